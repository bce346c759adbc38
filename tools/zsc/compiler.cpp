// The compiler proper: lexer, parser and code generator of the script language, in one pass per source
// file (plus a quick pre-scan that collects the global declarations of every file first, so that any
// file may use a global declared in another).
//
// Statements are compiled straight into the four areas of the script (instructions, arguments,
// expressions, line table); expressions are emitted as postfix byte code while they are parsed, their
// type worked out bottom-up, and the expression kind chosen once the whole expression is known.
// Condition blocks and loops are laid out as the engine's control-flow commands read them: jump targets
// are instruction indices in the length words of dummy arguments, patched when the block closes.
#include "tools/zsc/compiler_internal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "script/command_list.h"
#include "script/compiled_files.h"
#include "script/opcodes.h"
#include "script/system_variable_names.h"
#include "tools/zsc/constant_eval.h"

namespace zsc {

namespace {

// Tests the ASCII ranges directly, so the answer does not depend on the locale and a byte of 0x80
// or above is never part of a name. That keeps a two-byte character from joining an identifier and
// lets parse_statement() see it as story text.
bool is_ident_start(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(uint8_t c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------------------------------------------
// Tokens.
enum TokenKind : uint8_t {
  // At the end of the text next() leaves pos where it is and returns this kind again with length
  // 0, so parser loops may test for it repeatedly.
  tok_end,
  tok_newline,
  tok_ident,
  tok_int,
  tok_real,
  tok_string,
  tok_punct,
  tok_other,     // a byte that starts no token (non-ASCII, control): story text at a statement's start
  tok_bad,       // a malformed token (the lexer has recorded why)
};

// The order matters in one stretch: p_assign to p_caret_assign must stay contiguous and in the
// order of the assign_ codes. The parser recognises an assignment by that range and gets the
// stored code by subtracting p_assign, so = gives 0, += gives 1 and -= gives 2.
enum Punct : uint8_t {
  p_none, p_plus, p_minus, p_star, p_slash, p_percent, p_amp, p_pipe, p_caret, p_tilde, p_bang,
  p_lt, p_gt, p_le, p_ge, p_eqeq, p_ne, p_andand, p_oror,
  p_assign, p_plus_assign, p_minus_assign, p_star_assign, p_slash_assign, p_percent_assign,
  p_amp_assign, p_pipe_assign, p_caret_assign,
  p_lparen, p_rparen, p_lbrack, p_rbrack, p_lbrace, p_rbrace, p_comma, p_semicolon, p_colon, p_at,
};

// A token is a position in the source, not a copy of it: start and length are byte offsets into
// the lexer's text. The fields integer and real mean something only for tok_int and tok_real;
// next() does not clear them for other kinds.
struct Token {
  TokenKind kind = tok_end;
  Punct punct = p_none;
  uint32_t start = 0, length = 0;
  int line = 1;
  // Kept per token because the lexer's own line_start may already have moved on: reading a newline
  // token advances it to the following line, while an error at that newline still needs the column
  // in the old one.
  uint32_t line_start = 0;
  // Holds the 64 bits as read. A decimal 9223372036854775808 therefore arrives here as INT64_MIN,
  // and the parser compares the value as unsigned to tell it from a number that fits.
  int64_t integer = 0;
  double real = 0.0;
};

// A plain value that owns nothing: text belongs to the SourceFile and bad_reason points at a
// string literal. This lets the parser look ahead by copying the whole lexer, reading on, and
// assigning the copy back.
struct Lexer {
  const uint8_t* text = nullptr;
  uint32_t size = 0;
  uint32_t pos = 0;
  int line = 1;
  uint32_t line_start = 0;
  const char* bad_reason = nullptr;
  Token token;

  void skip_blanks_and_comments() {
    // Repeats because blanks and comments can follow each other in any order. A line comment stops
    // in front of its newline, so the newline still comes out as a token and ends the statement;
    // newlines inside a block comment are swallowed, so a statement can continue after one.
    for (;;) {
      while (pos < size && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
      if (pos + 1 < size && text[pos] == '/' && text[pos + 1] == '/') {
        while (pos < size && text[pos] != '\n') ++pos;
        continue;
      }
      if (pos + 1 < size && text[pos] == '/' && text[pos + 1] == '*') {
        pos += 2;
        while (pos < size && !(text[pos] == '*' && pos + 1 < size && text[pos + 1] == '/')) {
          if (text[pos] == '\n') {
            // Lines are counted inside the comment as well, otherwise every later diagnostic and
            // line table entry of the file would be too low.
            ++line;
            line_start = pos + 1;
          }
          ++pos;
        }
        // The scan stops short of size only when it stands on the closing pair, which is then
        // stepped over; without one, pos ends exactly at size.
        pos = pos < size ? pos + 2 : size;
        continue;
      }
      return;
    }
  }

  void next() {
    skip_blanks_and_comments();
    Token& t = token;
    // The position is taken after the blanks and before anything is consumed, so a newline token
    // carries the number of the line it ends, not of the one it starts.
    t.start = pos;
    t.line = line;
    t.line_start = line_start;
    t.punct = p_none;
    if (pos >= size) {
      t.kind = tok_end;
      t.length = 0;
      return;
    }
    const uint8_t c = text[pos];
    if (c == '\n') {
      ++pos;
      ++line;
      line_start = pos;
      t.kind = tok_newline;
      t.length = 1;
      return;
    }
    if (is_ident_start(c)) {
      uint32_t end = pos + 1;
      while (end < size && is_ident_char(text[end])) ++end;
      t.kind = tok_ident;
      t.length = end - pos;
      pos = end;
      return;
    }
    if (c >= '0' && c <= '9') return lex_number();
    if (c == '#') {   // #RRGGBB colour
      uint32_t end = pos + 1;
      uint64_t v = 0;
      // Takes up to eight digits, two more than are valid, so that a colour that is too long is
      // seen as one bad token. Only six digits give end - pos == 7. For #FF8000 the value is
      // 0xFF8000, that is 16744448, with red in the highest byte.
      while (end < size && end - pos <= 8 && std::isxdigit(text[end])) {
        v = v * 16 + static_cast<uint64_t>(hex_value(text[end]));
        ++end;
      }
      if (end - pos != 7 || (end < size && is_ident_char(text[end]))) return bad(end, "a colour is written #RRGGBB");
      t.kind = tok_int;
      t.integer = static_cast<int64_t>(v);
      t.length = end - pos;
      pos = end;
      return;
    }
    if (c == '"') {
      uint32_t end = pos + 1;
      // Two-byte characters are stepped over as pairs because the second byte of a Shift-JIS
      // character can be 0x5C, the backslash. Read alone it would look like an escape and could
      // hide the closing quote. Neither kind of pair may take in a newline, so the text still ends
      // with its line.
      while (end < size && text[end] != '"' && text[end] != '\n') {
        if (is_sjis_lead(text[end]) && end + 1 < size && text[end + 1] != '\n') end += 2;
        else if (text[end] == '\\' && end + 1 < size && text[end + 1] != '\n') end += 2;
        else ++end;
      }
      if (end >= size || text[end] != '"') return bad(end, "a text constant must end with \" on the same line");
      t.kind = tok_string;
      t.length = end + 1 - pos;
      pos = end + 1;
      return;
    }
    auto two = [&](char second) { return pos + 1 < size && text[pos + 1] == second; };
    Punct p = p_none;
    uint32_t length = 1;
    switch (c) {
      case '+': p = two('=') ? (length = 2, p_plus_assign) : p_plus; break;
      case '-': p = two('=') ? (length = 2, p_minus_assign) : p_minus; break;
      case '*': p = two('=') ? (length = 2, p_star_assign) : p_star; break;
      case '/': p = two('=') ? (length = 2, p_slash_assign) : p_slash; break;
      case '%': p = two('=') ? (length = 2, p_percent_assign) : p_percent; break;
      case '&': p = two('&') ? (length = 2, p_andand) : two('=') ? (length = 2, p_amp_assign) : p_amp; break;
      case '|': p = two('|') ? (length = 2, p_oror) : two('=') ? (length = 2, p_pipe_assign) : p_pipe; break;
      case '^': p = two('=') ? (length = 2, p_caret_assign) : p_caret; break;
      case '~': p = p_tilde; break;
      case '!': p = two('=') ? (length = 2, p_ne) : p_bang; break;
      case '<': p = two('=') ? (length = 2, p_le) : p_lt; break;
      case '>': p = two('=') ? (length = 2, p_ge) : p_gt; break;
      case '=': p = two('=') ? (length = 2, p_eqeq) : p_assign; break;
      case '(': p = p_lparen; break;
      case ')': p = p_rparen; break;
      case '[': p = p_lbrack; break;
      case ']': p = p_rbrack; break;
      case '{': p = p_lbrace; break;
      case '}': p = p_rbrace; break;
      case ',': p = p_comma; break;
      case ';': p = p_semicolon; break;
      case ':': p = p_colon; break;
      case '@': p = p_at; break;
      default: break;
    }
    // A two-byte character is consumed whole, so that its second byte cannot turn up as a token of
    // its own. ASCII characters without a meaning in the language land here too; parse_statement()
    // tells them from story text by the byte value.
    if (p == p_none) {
      t.kind = tok_other;
      t.length = is_sjis_lead(c) && pos + 1 < size ? 2 : 1;
      pos += t.length;
      return;
    }
    t.kind = tok_punct;
    t.punct = p;
    t.length = length;
    pos += length;
  }

  static int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  }

  // Must be called while pos still stands at the token's start. At least one byte is consumed, so
  // the lexer moves on whatever was wrong. Callers may pass one past the offending byte, which can
  // lie beyond the text, hence the clamp on pos.
  void bad(uint32_t end, const char* reason) {
    token.kind = tok_bad;
    token.length = (end > pos ? end : pos + 1) - pos;
    bad_reason = reason;
    pos = end > pos ? end : pos + 1;
    if (pos > size) pos = size;
  }

  void lex_number() {
    Token& t = token;
    uint32_t end = pos;
    if (text[pos] == '0' && pos + 1 < size && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      end = pos + 2;
      uint64_t v = 0;
      int digits = 0;
      while (end < size && std::isxdigit(text[end])) {
        // Sixteen digits fill all 64 bits, so refusing the seventeenth is what keeps v from
        // overflowing in the next step.
        if (++digits > 16) return bad(end + 1, "a hexadecimal number has at most 16 digits");
        v = v * 16 + static_cast<uint64_t>(hex_value(text[end]));
        ++end;
      }
      if (digits == 0 || (end < size && is_ident_char(text[end]))) return bad(end + 1, "malformed hexadecimal number");
      t.kind = tok_int;
      t.integer = static_cast<int64_t>(v);
      t.length = end - pos;
      pos = end;
      return;
    }
    while (end < size && text[end] >= '0' && text[end] <= '9') ++end;
    bool is_real = false;
    // A dot belongs to the number only when a digit follows it, so 1.5 is one real while 1. is the
    // integer 1 followed by a separate token.
    if (end + 1 < size && text[end] == '.' && text[end + 1] >= '0' && text[end + 1] <= '9') {
      is_real = true;
      end += 1;
      while (end < size && text[end] >= '0' && text[end] <= '9') ++end;
    }
    // The exponent is taken only if a digit follows, after an optional sign: 2e+3 is the real
    // 2000. In 2e the letter is left over, and the check for an identifier character below rejects
    // the whole number.
    if (end < size && (text[end] == 'e' || text[end] == 'E')) {
      uint32_t e = end + 1;
      if (e < size && (text[e] == '+' || text[e] == '-')) ++e;
      if (e < size && text[e] >= '0' && text[e] <= '9') {
        is_real = true;
        end = e;
        while (end < size && text[end] >= '0' && text[end] <= '9') ++end;
      }
    }
    if (end < size && is_ident_char(text[end])) return bad(end + 1, "malformed number");
    // The digits are copied because strtod() needs a terminating zero, which must not be expected
    // within the source text. One place is kept for it, so a number may have at most 63
    // characters.
    char buffer[64];
    const uint32_t length = end - pos;
    if (length >= sizeof buffer) return bad(end, "number too long");
    std::memcpy(buffer, text + pos, length);
    buffer[length] = 0;
    if (is_real) {
      t.kind = tok_real;
      t.real = std::strtod(buffer, nullptr);
      if (!std::isfinite(t.real)) return bad(end, "real number out of range");
    } else {
      uint64_t v = 0;
      for (uint32_t k = 0; k < length; ++k) {
        const uint64_t digit = static_cast<uint64_t>(buffer[k] - '0');
        // Tests before multiplying whether v * 10 + digit still fits into 64 bits. UINT64_MAX ends
        // in 5: with v = 1844674407370955161 the digit 5 is accepted, while for the digit 6 the
        // bound drops to 1844674407370955160 and the number is refused.
        if (v > (UINT64_MAX - digit) / 10) return bad(end, "integer out of range");
        v = v * 10 + digit;
      }
      // 9223372036854775808 is allowed only as the operand of a minus sign (checked by the parser).
      if (v > static_cast<uint64_t>(INT64_MAX) + 1) return bad(end, "integer out of range");
      t.kind = tok_int;
      t.integer = static_cast<int64_t>(v);
    }
    t.length = length;
    pos = end;
  }
};

// ---------------------------------------------------------------------------------------------------
enum class Type : uint8_t { none = 0, integer = 1, real = 2, text = 3 };

// The words are those of the language's declarations. They appear in messages and also in the type
// column of the symbol file, so changing one changes an output format. The numeric values of Type
// are written to the variables file in the same way and must stay as they are.
const char* type_name(Type t) {
  switch (t) {
    case Type::integer: return "int";
    case Type::real: return "real";
    case Type::text: return "text";
    default: return "nothing";
  }
}

// One record for system, global and local variables alike. The name tables hold the record's index
// in Project::variables, while byte code refers to the variable by number; the two are different
// and must not be mixed up.
struct Variable {
  std::string name;
  int number = 0;
  Type type = Type::none;
  uint8_t dimension_count = 0;
  // Only the first dimension_count entries count; a scalar has none.
  uint32_t dimensions[kMaxDimensions] = {};
  bool global = false;
  bool system = false;
  // Consulted only for system variables; variables declared in scripts keep the default.
  bool writable = true;
  int script = 0;
  int64_t initial_integer = 0;
  double initial_real = 0.0;
  // Byte code as it goes into the variables file, not the characters themselves. An empty text is
  // five bytes: the push operation, the length 2 in two bytes, and two delimiters.
  std::vector<uint8_t> initial_text;   // text expression
  std::string file;
  int line = 0;
};

// The depths record how many condition blocks and loops were open where the label stands; both are
// written to the label file next to the instruction index.
struct Label {
  std::string name;
  uint32_t crc = 0;
  int script = 0;
  uint32_t instruction = 0;
  uint8_t if_depth = 0, loop_depth = 0;
  int line = 0, column = 0;
};

// References are only collected during compilation, because the label may stand further down or in
// a file not compiled yet. compile_project() checks them once all files are done.
struct LabelUse {
  std::string name;
  int script = 0;
  int line = 0, column = 0;
};

// An instruction stores how many arguments it has but not where they begin, so the argument
// records have to stand in the same order as the instructions: all arguments of one instruction
// must be added before the next instruction that has any adds its own. An expression may be
// emitted earlier, as arguments refer to it by offset.
struct ScriptCode {
  std::vector<uint8_t> instructions, arguments, expressions;
  // One entry per instruction, pushed together with it, so lines.size() equals count.
  std::vector<uint32_t> lines;
  uint32_t count = 0;
  uint32_t argument_count = 0;
};

// Facts gathered while an expression is parsed.
struct ExprFlags {
  bool has_real = false;        // a real value takes part: the expression runs in real mode
  bool integer_only = false;    // %, &, |, ^ are used (no operation in real mode)
  // While this stays false the expression has a value known at compile time, which lets the parser
  // check ranges, level counts and label names.
  bool has_variable = false;
};

// Describes code that has already been emitted, not a value. The type decides which operators are
// allowed; whether the engine computes in real mode is a separate matter, kept in ExprFlags.
struct Expr {
  Type type = Type::none;
  bool is_variable = false;     // a plain variable reference (H, V...), or v
  bool whole = false;           // named as a whole (v)
  int variable = -1;            // index into variables
  bool literal_int = false;     // a lone integer constant (foldable by unary minus)
  int64_t literal = 0;
  size_t begin = 0;             // where its code starts in the output
};

struct Project;

// Name tables looked up by string_view without building a std::string per identifier.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameTable = std::unordered_map<std::string, int, NameHash, std::equal_to<>>;

struct Place { int line, column; };

// One object per source file, used in two steps: prescan_globals() for all files, then compile()
// for all files. The object has to live through both, because compile() needs the list of lines
// that its own pre-scan handled.
class FileCompiler {
 public:
  FileCompiler(Project& project, int script_index, const SourceFile& source);
  void prescan_globals();
  void compile();

 private:
  Project& project_;
  const int script_;
  const SourceFile& source_;
  Lexer lexer_;
  // Refers to an element of Project::scripts, so that vector must have its final size before the
  // first FileCompiler is made and must not grow afterwards.
  ScriptCode& code_;
  // Normally the script's expression area. parse_declaration() points it at a local buffer while
  // it parses an initial value and must set it back on every path, since the buffer dies with the
  // declaration.
  std::vector<uint8_t>* out_ = nullptr;    // where expression code goes
  ExprFlags flags_;
  // Raised and lowered by the parse methods around a bracketed part. A method that fails returns
  // without lowering it; recover() and the pre-scan set it back to zero.
  int nesting_ = 0;                        // parentheses / brackets: newlines are blanks inside
  bool failed_ = false;                    // the current statement reported an error
  NameTable locals_;
  int if_depth_ = 0, loop_depth_ = 0;
  // Set by a story line that does not end its message, cleared by the next statement of another
  // sort. Blank lines do not clear it, as parse_statements() skips them without calling
  // parse_statement().
  bool previous_line_was_story_ = false;
  // The line that begin_instruction() records for each new instruction. Statements that span
  // several lines update it so that their closing instructions get a line of their own.
  int statement_line_ = 1;
  // In ascending order, because the pre-scan runs from top to bottom; parse_statement() relies on
  // that for its binary search.
  std::vector<int> prescanned_lines_;
  Place expression_start_{1, 1};           // where the last argument expression began
  int expression_depth_ = 0;
  static constexpr int kMaxExpressionDepth = 200;      // lines whose global declaration the pre-scan took

  struct Block { bool is_loop; uint32_t header; size_t next_target_arg; size_t end_target_arg; };
  std::vector<Block> blocks_;

  // Tokens.
  const Token& tok() const { return lexer_.token; }
  void advance() {
    // This is the only place where nesting_ takes effect. Code that calls lexer_.next() directly,
    // as recover() and the search for else do, sees newlines whatever the nesting is.
    lexer_.next();
    while (nesting_ > 0 && lexer_.token.kind == tok_newline) lexer_.next();
  }
  bool is_punct(Punct p) const { return tok().kind == tok_punct && tok().punct == p; }
  bool is_ident(const char* word) const {
    return tok().kind == tok_ident && tok().length == std::strlen(word) &&
           std::memcmp(lexer_.text + tok().start, word, tok().length) == 0;
  }
  std::string_view token_text() const {
    return {reinterpret_cast<const char*>(lexer_.text) + tok().start, tok().length};
  }
  bool at_statement_end() const {
    // A closing brace ends a statement without being consumed, so that { a = 1 } works on one line
    // and the enclosing block still finds its end.
    return tok().kind == tok_newline || tok().kind == tok_end || is_punct(p_semicolon) || is_punct(p_rbrace);
  }
  // Counts characters, not bytes, starting at 1. With two two-byte characters at the start of a
  // line, a token at byte offset 4 is in column 3.
  int column_of(uint32_t line_start, uint32_t offset) const {
    int column = 1;
    for (uint32_t k = line_start; k < offset && k < lexer_.size; ++k, ++column)
      if (is_sjis_lead(lexer_.text[k]) && k + 1 < offset) ++k;
    return column;
  }

  // Diagnostics.
  bool error_at(int line, int column, const std::string& message);
  // Like error_at(), gives false in every case, so a parse method can report and fail in one
  // return statement.
  bool error(const std::string& message) {
    return error_at(tok().line, column_of(tok().line_start, tok().start), message);
  }
  Place here() const { return {tok().line, column_of(tok().line_start, tok().start)}; }
  bool error_at(const Place& p, const std::string& message) { return error_at(p.line, p.column, message); }
  bool expect(Punct p, const char* what) {
    if (is_punct(p)) {
      advance();
      return true;
    }
    return error(std::string("expected ") + what);
  }
  void recover();

  // Statements.
  void parse_statements(bool in_block);
  bool parse_statement();
  bool parse_block_body();
  bool parse_story_line();
  bool parse_label();
  bool parse_message_end();
  bool parse_declaration(bool global, bool define);
  bool parse_dim();
  bool parse_if();
  bool parse_loop(bool is_while);
  bool parse_level_command(int command, bool needs_loop);
  bool parse_jump();
  bool parse_call();
  bool parse_return();
  bool parse_wait();
  bool parse_assignment();
  bool parse_command(int command);

  // Code.
  uint32_t begin_instruction(int command);
  void end_instruction(uint32_t index, uint32_t argc);
  size_t add_argument(uint8_t parameter, uint8_t kind, uint8_t op, uint32_t length, uint32_t offset);
  void patch_target(size_t argument, uint32_t target);
  void emit_record(uint8_t op, const void* operand, uint16_t size);
  void emit_integer(int64_t v);
  void emit_real(double v);
  bool emit_text_constant(const std::string& bytes);
  void emit_variable(uint8_t op, int variable);
  void insert_to_text(size_t at);
  bool emit_constant_text_argument(uint8_t parameter, const std::string& text);

  // Expressions.
  bool expression(Expr& e);
  bool binary_level(Expr& e, int level);
  bool unary(Expr& e);
  bool primary(Expr& e);
  bool variable_reference(Expr& e, int variable, bool allow_whole, Place name);
  bool builtin_call(Expr& e, std::string_view name);
  int lookup_variable(std::string_view name) const;
  bool decode_string(const Token& t, std::string& out);
  uint8_t kind_for(const Expr& e) const;
  // Parses an expression into the expression area for an argument and returns its offset/length.
  bool argument_expression(Expr& e, uint32_t& offset, uint32_t& length);
  bool check_integer_only();
  bool check_evaluation_limits();
  uint32_t expression_offset_ = 0;   // where the last argument expression's code began
  bool check_constant(const Expr& e, uint8_t kind, uint32_t offset, uint32_t length, int command,
                      const ParameterSpec& spec, int line, int column);
  bool constant_of(uint32_t offset, uint32_t length, uint8_t kind, ConstantValue& value) const;
};

// ---------------------------------------------------------------------------------------------------
struct Project {
  // Everything the file compilers share: names, labels, the diagnostics list and the running
  // numbers. The files are processed one after another, so there is no locking, and the outcome
  // depends on the order of input.sources.
  const ProjectInput& input;
  std::vector<Diagnostic>& diagnostics;
  // Once set, parse_statements() returns at once in every file, and further errors are dropped.
  bool too_many = false;
  std::vector<Variable> variables;
  NameTable globals;                                     // global names -> variables index
  NameTable system_names;                                // system variable names -> variables index
  // The keys are views of the names in kCommands and are not copied.
  std::unordered_map<std::string_view, int> commands;   // command names -> index
  std::vector<Label> labels;
  // Maps a name to its position in labels. It is shared by all files, so label names are unique in
  // the whole project and any file can jump to any label.
  std::unordered_map<std::string, int> label_index;
  std::vector<LabelUse> label_uses;
  std::vector<ScriptCode> scripts;
  // One sequence serves all files. Two files may each have a local of the same name, and these
  // still get different numbers.
  int next_number = kFirstScriptVariable;
  // Counts message ends over the whole project. It is raised before use, so the first message has
  // number 1; inserting a message shifts the numbers of those compiled after it.
  uint32_t message_number = 0;

  Project(const ProjectInput& in, std::vector<Diagnostic>& d) : input(in), diagnostics(d) {
    for (int c = 0; c < kCommandCount; ++c) commands.emplace(kCommands[c].name, c);
    for (int k = 0; k < system_variable_count(); ++k) {
      const SystemVariableInfo& info = system_variable_at(k);
      Variable v;
      v.name = info.name;
      v.number = info.number;
      v.type = static_cast<Type>(info.type);
      v.system = true;
      v.global = true;
      v.writable = info.writable != 0;
      // A system variable has either no index or exactly one; a dimension of 0 marks the scalar.
      if (info.dimension) {
        v.dimension_count = 1;
        v.dimensions[0] = info.dimension;
      }
      // Entered before the record is appended: at this moment size() is the index the record is
      // about to get, and v.name has not been moved away yet.
      system_names.emplace(v.name, static_cast<int>(variables.size()));
      variables.push_back(std::move(v));
    }
  }

  bool add_error(const std::string& file, int line, int column, const std::string& message) {
    if (diagnostics.size() >= static_cast<size_t>(kMaxDiagnostics)) {
      // The closing notice is added once, so the list can hold one entry more than
      // kMaxDiagnostics.
      if (!too_many) diagnostics.push_back({file, 0, 0, "too many errors; compilation stopped"});
      too_many = true;
      return false;
    }
    diagnostics.push_back({file, line, column, message});
    return false;
  }
};

// Used only to refuse these words as variable names; parse_statement() compares the words itself.
// A new statement word belongs in both places, otherwise a variable could take it and a statement
// starting with that variable would be read as the keyword.
const char* const kKeywords[] = {"int", "real", "text", "global", "dim", "if", "else", "loop", "while",
                                 "break", "continue", "leave", "again", "jump", "call", "return",
                                 "wait", "let"};

bool is_keyword(std::string_view name) {
  for (const char* k : kKeywords)
    if (name == k) return true;
  return false;
}

FileCompiler::FileCompiler(Project& project, int script_index, const SourceFile& source)
    : project_(project), script_(script_index), source_(source), code_(project.scripts[static_cast<size_t>(script_index)]) {
  lexer_.text = reinterpret_cast<const uint8_t*>(source.text.data());
  lexer_.size = static_cast<uint32_t>(source.text.size());
  out_ = &code_.expressions;
}

bool FileCompiler::error_at(int line, int column, const std::string& message) {
  failed_ = true;
  return project_.add_error(source_.path, line, column, message);
}

// Skips the rest of a failed statement: to the end of its line, or to a } that may close the block the
// statement stood in (so that one error does not swallow the rest of the file).
void FileCompiler::recover() {
  // The nesting is dropped first, since a failed expression may have left brackets open and the
  // search must see newlines again. The newline or brace found is not consumed: the caller's loop
  // handles it.
  nesting_ = 0;
  while (tok().kind != tok_newline && tok().kind != tok_end && !is_punct(p_rbrace)) lexer_.next();
}

// ---------------------------------------------------------------------------------------------------
// The pre-scan: every line that starts with "global" is a global declaration, collected before any file
// is compiled. Block comments and story lines are stepped over as the parser would.
void FileCompiler::prescan_globals() {
  const uint8_t* text = lexer_.text;
  const uint32_t size = lexer_.size;
  uint32_t pos = 0;
  int line = 1;
  bool in_comment = false;
  // Works on physical lines and starts the real lexer only for a declaration. Comments therefore
  // have to be followed by hand across lines, or a line starting with global inside a block
  // comment would declare something.
  while (pos < size) {
    const uint32_t line_begin = pos;
    uint32_t line_end = pos;
    while (line_end < size && text[line_end] != '\n') ++line_end;
    uint32_t k = pos;
    if (in_comment) {
      while (k + 1 < line_end && !(text[k] == '*' && text[k + 1] == '/')) ++k;
      if (k + 1 < line_end) {
        in_comment = false;
        k += 2;
      } else {
        k = line_end;
      }
    }
    if (!in_comment) {
      while (k < line_end && (text[k] == ' ' || text[k] == '\t')) ++k;
      const bool story = k < line_end && (text[k] >= 0x80 || text[k] == '>');
      if (!story) {
        if (line_end - k > 7 && std::memcmp(text + k, "global", 6) == 0 && (text[k + 6] == ' ' || text[k + 6] == '\t')) {
          // Places the lexer on the word global with the right line data, so that the ordinary
          // declaration parser does the work and reports correct positions. compile() resets all
          // three fields later.
          lexer_.pos = k;
          lexer_.line = line;
          lexer_.line_start = line_begin;
          statement_line_ = line;
          // The first call loads the word global itself as the current token, the second moves on
          // to the type.
          advance();
          advance();   // past "global"
          failed_ = false;
          nesting_ = 0;
          if (parse_declaration(true, true) && !failed_ && !at_statement_end()) error("unexpected text after the declaration");
          nesting_ = 0;
          // Recorded even when the declaration failed. compile() then skips the line, so its
          // errors are not reported a second time.
          prescanned_lines_.push_back(line);
        }
        // Look for the start of a block comment outside text constants.
        bool in_string = false;
        // Follows the same rules as the lexer: quotes hide comment marks, a backslash or lead byte
        // takes the next byte with it, and // hides the rest of the line.
        for (uint32_t j = k; j < line_end; ++j) {
          const uint8_t c = text[j];
          if (in_string) {
            if (is_sjis_lead(c)) ++j;
            else if (c == '\\') ++j;
            else if (c == '"') in_string = false;
          } else if (c == '"') {
            in_string = true;
          } else if (c == '/' && j + 1 < line_end && text[j + 1] == '/') {
            break;
          } else if (c == '/' && j + 1 < line_end && text[j + 1] == '*') {
            uint32_t e = j + 2;
            while (e + 1 < line_end && !(text[e] == '*' && text[e + 1] == '/')) ++e;
            // The comment ends on this line, so scanning goes on behind it and can find a further
            // one.
            if (e + 1 < line_end) j = e + 1;
            else {
              in_comment = true;
              break;
            }
          }
        }
      }
    }
    // Steps over the newline. On a last line without one pos becomes size + 1, which ends the loop
    // as well.
    pos = line_end + 1;
    ++line;
  }
}

void FileCompiler::compile() {
  // The pre-scan left the lexer wherever its last declaration ended, so it is wound back to the
  // start of the file.
  lexer_.pos = 0;
  lexer_.line = 1;
  lexer_.line_start = 0;
  advance();
  parse_statements(false);
  if (!blocks_.empty()) error("a block is not closed: expected }");
}

// Runs until the end of the text, until the error limit, or, inside a block, until a closing
// brace. That brace is left as the current token so that parse_block_body() can tell a closed
// block from one cut off by the end of the file.
void FileCompiler::parse_statements(bool in_block) {
  for (;;) {
    if (project_.too_many) return;
    while (tok().kind == tok_newline || is_punct(p_semicolon)) advance();
    if (tok().kind == tok_end) return;
    if (is_punct(p_rbrace)) {
      if (in_block) return;
      error("} without a matching {");
      // The stray brace must be consumed here: recover() stops in front of braces, so the loop
      // would otherwise meet the same one for ever.
      advance();
      continue;
    }
    failed_ = false;
    statement_line_ = tok().line;
    const bool ok = parse_statement();
    // Tests failed_ as well as the result, because an error can have been reported by a method
    // whose caller went on and returned true.
    if (!ok || failed_) {
      recover();
      continue;
    }
    if (!at_statement_end()) {
      error("unexpected text after the statement");
      recover();
    }
  }
}

bool FileCompiler::parse_block_body() {
  // Newlines are not skipped before this test, so the opening brace has to stand on the same line
  // as the end of the condition, count or else.
  if (!is_punct(p_lbrace)) return error("expected {");
  // Remembered because a missing brace is noticed only at the end of the file, where the position
  // would say nothing about which block is meant.
  const Place open = here();
  advance();
  parse_statements(true);
  if (!is_punct(p_rbrace)) return error_at(open, "this block is not closed: expected }");
  advance();
  return true;
}

bool FileCompiler::parse_statement() {
  const Token& t = tok();
  const bool story = (t.kind == tok_other && lexer_.text[t.start] >= 0x80) || is_punct(p_gt);
  if (story) return parse_story_line();
  previous_line_was_story_ = false;
  if (is_punct(p_at)) return parse_message_end();
  if (is_punct(p_star)) return parse_label();
  if (t.kind == tok_bad) return error(lexer_.bad_reason ? lexer_.bad_reason : "malformed token");
  if (t.kind != tok_ident) return error("expected a statement");
  // The view points into the source text and not into the token, so it remains valid when the
  // lexer moves on and is set back below.
  const std::string_view word = token_text();
  if (word == "int" || word == "real" || word == "text") return parse_declaration(false, true);
  if (word == "global") {
    if (std::binary_search(prescanned_lines_.begin(), prescanned_lines_.end(), tok().line)) {
      recover();   // declared by the pre-scan
      return true;
    }
    // Reached when the pre-scan took no declaration from this line, as with int a; global int b.
    // Such a global is known only from this point of the compilation on.
    advance();
    return parse_declaration(true, true);
  }
  if (word == "dim") return parse_dim();
  if (word == "if") return parse_if();
  if (word == "else") return error("else without if");
  if (word == "loop") return parse_loop(false);
  if (word == "while") return parse_loop(true);
  if (word == "break") return parse_level_command(command_loop_break, true);
  if (word == "continue") return parse_level_command(command_loop_continue, true);
  if (word == "leave") return parse_level_command(command_if_leave, false);
  if (word == "again") return parse_level_command(command_if_again, false);
  if (word == "jump") return parse_jump();
  if (word == "call") return parse_call();
  if (word == "return") return parse_return();
  if (word == "wait") return parse_wait();
  if (word == "let") {
    advance();
    return parse_assignment();
  }
  // A variable being assigned, or a command.
  Lexer saved = lexer_;
  // One more token decides between the two readings: [ or an assignment operator means a variable,
  // whatever the first word is. The lexer is then set back, because both parse methods expect to
  // start at the name.
  advance();
  const bool assignment = tok().kind == tok_punct && (tok().punct == p_lbrack || (tok().punct >= p_assign && tok().punct <= p_caret_assign));
  lexer_ = saved;
  if (assignment) return parse_assignment();
  auto found = project_.commands.find(word);
  if (found != project_.commands.end()) return parse_command(found->second);
  if (lookup_variable(word) >= 0) return error("expected = or an assignment operator after " + std::string(word));
  return error("unknown command or statement '" + std::string(word) + "'");
}

// ---------------------------------------------------------------------------------------------------
// Code emission.
uint32_t FileCompiler::begin_instruction(int command) {
  // The index doubles as the jump target for blocks and labels. The second byte, the argument
  // count, stays 0 until end_instruction() fills it, so an instruction without arguments needs no
  // further call.
  const uint32_t index = code_.count++;
  const uint8_t bytes[4] = {static_cast<uint8_t>(command), 0, 0, 0};
  code_.instructions.insert(code_.instructions.end(), bytes, bytes + 4);
  code_.lines.push_back(static_cast<uint32_t>(statement_line_));
  return index;
}

void FileCompiler::end_instruction(uint32_t index, uint32_t argc) {
  code_.instructions[static_cast<size_t>(index) * 4 + 1] = static_cast<uint8_t>(argc);
}

// Writes one fixed-size record and returns its index, which patch_target() needs later. An index
// is handed out, not a pointer, because the vector may move when it grows.
size_t FileCompiler::add_argument(uint8_t parameter, uint8_t kind, uint8_t op, uint32_t length, uint32_t offset) {
  uint8_t record[kArgumentSize] = {parameter, 0, kind, op};
  std::memcpy(record + kArgLength, &length, 4);
  std::memcpy(record + kArgOffset, &offset, 4);
  code_.arguments.insert(code_.arguments.end(), record, record + kArgumentSize);
  return code_.argument_count++;
}

void FileCompiler::patch_target(size_t argument, uint32_t target) {
  // The length word is free for the target, since these arguments carry no expression. Blocks are
  // added with 0 here and patched when the instruction they lead to has been emitted.
  std::memcpy(code_.arguments.data() + argument * kArgumentSize + kArgLength, &target, 4);
}

// Every record is an operation byte, the operand size in two bytes with the low one first, and the
// operand. Operators without an operand take 3 bytes, which is why code that appends one adds 3 to
// a length.
void FileCompiler::emit_record(uint8_t op, const void* operand, uint16_t size) {
  std::vector<uint8_t>& out = *out_;
  out.push_back(op);
  out.push_back(static_cast<uint8_t>(size & 0xFF));
  out.push_back(static_cast<uint8_t>(size >> 8));
  const uint8_t* bytes = static_cast<const uint8_t*>(operand);
  out.insert(out.end(), bytes, bytes + size);
}

void FileCompiler::emit_integer(int64_t v) {
  // Chooses the narrowest form that holds the value. 5 becomes a record of 4 bytes, 3 of header
  // and 1 of operand; 300 does not fit into 8 bits and takes 5 bytes.
  if (v >= INT8_MIN && v <= INT8_MAX) {
    const int8_t b = static_cast<int8_t>(v);
    emit_record(op_push_int8, &b, 1);
  } else if (v >= INT16_MIN && v <= INT16_MAX) {
    const int16_t w = static_cast<int16_t>(v);
    emit_record(op_push_int16, &w, 2);
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    const int32_t i = static_cast<int32_t>(v);
    emit_record(op_push_int32, &i, 4);
  } else {
    emit_record(op_push_int64, &v, 8);
  }
}

void FileCompiler::emit_real(double v) { emit_record(op_push_real, &v, 8); }

// A text constant: a delimiter byte that does not occur in the text as a one-byte character, the text
// with its backslashes doubled, the delimiter again.
bool FileCompiler::emit_text_constant(const std::string& bytes) {
  // Only one-byte characters rule out a delimiter. The second byte of a two-byte character may
  // equal one, as 0x7C is also the character |, but it is read together with its lead byte and so
  // does no harm.
  bool used[256] = {};
  for (size_t k = 0; k < bytes.size(); ++k) {
    const uint8_t c = static_cast<uint8_t>(bytes[k]);
    if (is_sjis_lead(c) && k + 1 < bytes.size()) ++k;
    else used[c] = true;
  }
  static const uint8_t kCandidates[] = {'"', '\'', '`', '|', '~', '^', '#', '$', 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15};
  // Zero is not among the candidates, so it can stand for none found.
  uint8_t delimiter = 0;
  for (uint8_t c : kCandidates)
    if (!used[c]) {
      delimiter = c;
      break;
    }
  if (!delimiter) return error("this text constant uses every possible delimiter character");
  std::string operand;
  operand.reserve(bytes.size() + 2);
  operand += static_cast<char>(delimiter);
  for (size_t k = 0; k < bytes.size(); ++k) {
    const uint8_t c = static_cast<uint8_t>(bytes[k]);
    operand += static_cast<char>(c);
    // The second byte is copied as it is, even if it is 0x5C: doubling it would damage the
    // character.
    if (is_sjis_lead(c) && k + 1 < bytes.size()) operand += bytes[++k];
    else if (c == '\\') operand += '\\';
  }
  operand += static_cast<char>(delimiter);
  // The record stores its size in 16 bits. Text from decode_string() stays far below: 4095 bytes,
  // all of them backslashes, give 4095 * 2 + 2 = 8192. Label names passed in by jump and call have
  // no such limit of their own.
  if (operand.size() > 65535) return error("text constant too long");
  emit_record(op_push_text, operand.data(), static_cast<uint16_t>(operand.size()));
  return true;
}

void FileCompiler::emit_variable(uint8_t op, int variable) {
  const Variable& v = project_.variables[static_cast<size_t>(variable)];
  // The type is part of every reference, as a marker byte in front of the 16-bit number. Variable
  // 300 is thus written as marker, 44, 1.
  const uint8_t marker = v.type == Type::real ? marker_real : v.type == Type::text ? marker_text : marker_integer;
  const uint8_t operand[3] = {marker, static_cast<uint8_t>(v.number & 0xFF), static_cast<uint8_t>(v.number >> 8)};
  emit_record(op, operand, 3);
}

// Inserts an "s" record at `at` (after the left operand of a concatenation whose left side is a number).
void FileCompiler::insert_to_text(size_t at) {
  const uint8_t record[3] = {op_to_text, 0, 0};
  out_->insert(out_->begin() + static_cast<std::ptrdiff_t>(at), record, record + 3);
}

bool FileCompiler::emit_constant_text_argument(uint8_t parameter, const std::string& text) {
  const uint32_t offset = static_cast<uint32_t>(out_->size());
  if (!emit_text_constant(text)) return false;
  add_argument(parameter, kind_text, assign_set, static_cast<uint32_t>(out_->size()) - offset, offset);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Expressions. Precedence (lowest first): || && | ^ & (== !=) (< > <= >=) (+ -) (* / %) unary.
int FileCompiler::lookup_variable(std::string_view name) const {
  // Locals come before globals and globals before system variables. The result is an index into
  // Project::variables, or -1 for an unknown name, which callers have to test before they use it.
  auto local = locals_.find(name);
  if (local != locals_.end()) return local->second;
  auto global = project_.globals.find(name);
  if (global != project_.globals.end()) return global->second;
  auto system = project_.system_names.find(name);
  if (system != project_.system_names.end()) return system->second;
  return -1;
}

bool FileCompiler::decode_string(const Token& t, std::string& out) {
  out.clear();
  // Skips the opening quote, and the length below leaves out both quotes. That is valid because
  // the lexer produces tok_string only when it has found the closing one.
  const uint8_t* s = lexer_.text + t.start + 1;
  const uint32_t n = t.length - 2;
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t c = s[k];
    if (is_sjis_lead(c) && k + 1 < n) {
      out += static_cast<char>(c);
      out += static_cast<char>(s[++k]);
    } else if (c == '\\' && k + 1 < n) {
      const uint8_t e = s[++k];
      if (e == 'n') out += '\n';
      else if (e == 't') out += '\t';
      else if (is_sjis_lead(e) && k + 1 < n) {
        out += static_cast<char>(e);
        out += static_cast<char>(s[++k]);
      } else out += static_cast<char>(e);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (out.size() > 4095)
    return error_at(t.line, column_of(t.line_start, t.start), "text constant longer than 4095 bytes");
  return true;
}

bool FileCompiler::expression(Expr& e) { return binary_level(e, 0); }

namespace {
// The tables below drive the expression parser: the index in kLevels is the precedence, with the
// loosest binding first. A new operator needs an entry here and, if it restricts its operand
// types, a case in binary_level().
struct BinaryOp { Punct punct; uint8_t op; };
constexpr BinaryOp kLevel0[] = {{p_oror, op_logical_or}};
constexpr BinaryOp kLevel1[] = {{p_andand, op_logical_and}};
constexpr BinaryOp kLevel2[] = {{p_pipe, op_bit_or}};
constexpr BinaryOp kLevel3[] = {{p_caret, op_bit_xor}};
constexpr BinaryOp kLevel4[] = {{p_amp, op_bit_and}};
constexpr BinaryOp kLevel5[] = {{p_eqeq, op_equal}, {p_ne, op_not_equal}};
constexpr BinaryOp kLevel6[] = {{p_lt, op_less}, {p_gt, op_greater}, {p_le, op_less_equal}, {p_ge, op_greater_equal}};
constexpr BinaryOp kLevel7[] = {{p_plus, op_add}, {p_minus, op_subtract}};
constexpr BinaryOp kLevel8[] = {{p_star, op_multiply}, {p_slash, op_divide}, {p_percent, op_remainder}};
struct Level { const BinaryOp* ops; int count; };
constexpr Level kLevels[] = {{kLevel0, 1}, {kLevel1, 1}, {kLevel2, 1}, {kLevel3, 1}, {kLevel4, 1},
                             {kLevel5, 2}, {kLevel6, 4}, {kLevel7, 2}, {kLevel8, 3}};
// Must equal the number of entries in kLevels; the level after the last one is where
// binary_level() hands over to unary().
constexpr int kLevelCount = 9;
}  // namespace

bool FileCompiler::binary_level(Expr& e, int level) {
  if (level == kLevelCount) return unary(e);
  // The left operand is parsed one level tighter, then the loop collects operators of this level.
  // This makes them group from the left: 1 - 2 - 3 is emitted as 1 2 - 3 -, which is -4.
  if (!binary_level(e, level + 1)) return false;
  for (;;) {
    if (tok().kind != tok_punct) return true;
    const Level& l = kLevels[level];
    const BinaryOp* found = nullptr;
    for (int k = 0; k < l.count; ++k)
      if (l.ops[k].punct == tok().punct) found = &l.ops[k];
    if (!found) return true;
    const int line = tok().line, column = column_of(tok().line_start, tok().start);
    advance();
    // Marks where the left operand's code ends and the right one's begins, in case a conversion
    // has to be inserted between them.
    const size_t right_begin = out_->size();
    Expr right;
    if (!binary_level(right, level + 1)) return false;
    const uint8_t op = found->op;
    const bool left_text = e.type == Type::text, right_text = right.type == Type::text;
    Type result = Type::integer;
    // With a text on either side + joins texts, and the number is converted first. Since operators
    // group from the left, 1 + 2 + "a" adds the numbers and gives 3a, while "a" + 1 + 2 converts
    // each in turn and gives a12.
    if (op == op_add && (left_text || right_text)) {
      if (!left_text) {
        // The conversion works on the top of the stack, so it must run after the left value has
        // been pushed and before the right one is. 5 + "a" becomes push 5, convert, push "a", add.
        insert_to_text(right_begin);
        if (e.type == Type::real) flags_.has_real = true;
      }
      if (!right_text) {
        const uint8_t record[3] = {op_to_text, 0, 0};
        out_->insert(out_->end(), record, record + 3);
      }
      result = Type::text;
    } else if (op == op_equal || op == op_not_equal) {
      if (left_text != right_text)
        return error_at(line, column, "cannot compare a text with a number");
      result = Type::integer;
    } else {
      if (left_text || right_text)
        return error_at(line, column, "this operator needs numbers, not texts");
      // This catches a real as a direct operand. A real elsewhere in the expression, as in 7 % 2 +
      // 0.5, passes here; the flag set below lets check_integer_only() refuse it at the end.
      if (op == op_remainder || op == op_bit_and || op == op_bit_or || op == op_bit_xor) {
        if (e.type == Type::real || right.type == Type::real)
          return error_at(line, column, "%, &, | and ^ need integers");
        flags_.integer_only = true;
        result = Type::integer;
      } else if (op == op_add || op == op_subtract || op == op_multiply || op == op_divide) {
        // Only arithmetic can yield a real type. Comparisons and logical operators are typed as
        // integers even when they compare reals.
        result = (e.type == Type::real || right.type == Type::real) ? Type::real : Type::integer;
      }
    }
    emit_record(op, nullptr, 0);
    e.type = result;
    e.is_variable = false;
    e.whole = false;
    e.literal_int = false;
  }
}

bool FileCompiler::unary(Expr& e) {
  // Deeply nested expressions would exhaust the parser's stack (and the engine's 1024-entry operand stack).
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    // Runs on every return, failures included, so a rejected statement cannot leave the depth
    // raised for the next one.
    ~DepthGuard() { --depth; }
  } guard(expression_depth_);
  if (expression_depth_ > kMaxExpressionDepth) return error("expression nested too deeply");
  if (is_punct(p_minus) || is_punct(p_bang) || is_punct(p_tilde) || is_punct(p_plus)) {
    const Punct p = tok().punct;
    const int line = tok().line, column = column_of(tok().line_start, tok().start);
    advance();
    // Handled before the general case because primary() would refuse 9223372036854775808, which is
    // valid only with its minus sign.
    if (p == p_minus && tok().kind == tok_int) {   // a negative literal is one constant
      const uint64_t magnitude = static_cast<uint64_t>(tok().integer);
      e = Expr{};
      e.begin = out_->size();
      e.type = Type::integer;
      e.literal_int = true;
      // Negates in unsigned arithmetic, which wraps where a signed negation would overflow. 5
      // becomes 2^64 - 5 and then -5; 2^63 stays 2^63 and is read as INT64_MIN.
      e.literal = static_cast<int64_t>(0u - magnitude);
      emit_integer(e.literal);
      advance();
      return true;
    }
    if (p == p_minus && tok().kind == tok_real) {
      e = Expr{};
      e.begin = out_->size();
      e.type = Type::real;
      flags_.has_real = true;
      emit_real(-tok().real);
      advance();
      return true;
    }
    // Calls itself, so signs can be stacked, as in !-x. A unary plus emits nothing: it merely
    // insists on a number.
    if (!unary(e)) return false;
    if (e.type == Type::text) return error_at(line, column, "this operator needs a number, not a text");
    if (p == p_minus) {
      emit_record(op_negate, nullptr, 0);
    } else if (p == p_bang) {
      // There is no separate operation for !: the value is compared with 0, so !x is compiled as x
      // == 0.
      emit_integer(0);
      emit_record(op_equal, nullptr, 0);
      e.type = Type::integer;
    } else if (p == p_tilde) {
      if (e.type == Type::real) return error_at(line, column, "~ needs an integer");
      // Expressed through exclusive or, as all bits of -1 are set: for 5 the result is -6. It
      // counts as an integer-only operator for the same reason as ^.
      emit_integer(-1);
      emit_record(op_bit_xor, nullptr, 0);
      flags_.integer_only = true;
    }
    e.is_variable = false;
    e.whole = false;
    e.literal_int = false;
    return true;
  }
  return primary(e);
}

bool FileCompiler::primary(Expr& e) {
  e = Expr{};
  e.begin = out_->size();
  // A copy, because advance() overwrites the lexer's token and the start position is still needed
  // for messages.
  const Token t = tok();
  switch (t.kind) {
    case tok_int:
      // Compared as unsigned, so a value of 2^63 or more, stored as a negative number, is refused
      // here. The one such decimal that is allowed has already been taken by unary().
      if (static_cast<uint64_t>(t.integer) > static_cast<uint64_t>(INT64_MAX)) return error("integer out of range");
      e.type = Type::integer;
      e.literal_int = true;
      e.literal = t.integer;
      emit_integer(t.integer);
      advance();
      return true;
    case tok_real:
      e.type = Type::real;
      flags_.has_real = true;
      emit_real(t.real);
      advance();
      return true;
    case tok_string: {
      std::string bytes;
      if (!decode_string(t, bytes)) return false;
      if (!emit_text_constant(bytes)) return false;
      e.type = Type::text;
      advance();
      return true;
    }
    case tok_bad:
      return error(lexer_.bad_reason ? lexer_.bad_reason : "malformed token");
    case tok_punct:
      if (t.punct == p_lparen) {
        const Place open = here();
        advance();
        ++nesting_;
        if (!expression(e)) return false;
        // Lowered before advance() moves past the parenthesis. In the other order a newline right
        // after ) would be skipped and the next line would be read as part of this statement.
        --nesting_;
        if (!is_punct(p_rparen)) return error_at(open, "this ( is not closed");
        advance();
        e.is_variable = false;
        e.whole = false;
        return true;
      }
      return error("expected a value");
    case tok_ident: {
      const std::string_view name = token_text();
      const Place name_place = here();
      advance();
      // A name followed by ( can only be a built-in function, even if a variable has the same
      // name.
      if (is_punct(p_lparen)) return builtin_call(e, name);
      const int variable = lookup_variable(name);
      if (variable < 0) {
        return error_at(t.line, column_of(t.line_start, t.start),
                        (project_.commands.count(name) ? "a command cannot be used as a value: '" : "undefined variable '") +
                            std::string(name) + "'");
      }
      return variable_reference(e, variable, false, name_place);
    }
    default:
      return error("expected a value");
  }
}

// A variable (with its indices when it is an array). In `allow_whole` contexts an array named without
// indices means the whole variable ("v").
bool FileCompiler::variable_reference(Expr& e, int variable, bool allow_whole, Place name) {
  // The reference stays valid throughout, because parsing an expression never adds a variable.
  const Variable& v = project_.variables[static_cast<size_t>(variable)];
  e.variable = variable;
  e.is_variable = true;
  e.type = v.type;
  flags_.has_variable = true;
  if (v.type == Type::real) flags_.has_real = true;
  if (!is_punct(p_lbrack)) {
    if (v.dimension_count > 0) {
      if (!allow_whole) return error_at(name, "'" + v.name + "' is an array: give its index in [ ]");
      emit_variable(op_whole, variable);
      e.whole = true;
      return true;
    }
    emit_variable(op_variable, variable);
    return true;
  }
  if (v.dimension_count == 0) return error_at(name, "'" + v.name + "' is not an array");
  // An element is written as an opening record with the variable, the code of each index in order,
  // and a closing record. a[2][i] becomes element a, push 2, variable i, close.
  emit_variable(op_element, variable);
  int count = 0;
  // The index is judged on its own, so its flags are kept apart. With a real array r, r[k % 4]
  // would otherwise combine a real with % and be refused by check_integer_only().
  const ExprFlags saved = flags_;
  while (is_punct(p_lbrack)) {
    advance();
    ++nesting_;
    flags_ = ExprFlags{};
    Expr index;
    const Place index_place = here();
    if (!expression(index)) return false;
    // The type alone is not enough: x > 0.5 has the type integer but needs real arithmetic, and is
    // refused as an index.
    if (index.type != Type::integer || flags_.has_real) return error_at(index_place, "an array index must be an integer");
    --nesting_;
    if (!expect(p_rbrack, "]")) return false;
    ++count;
  }
  flags_ = saved;
  flags_.has_variable = true;
  if (v.type == Type::real) flags_.has_real = true;
  if (count != v.dimension_count)
    return error_at(name, "'" + v.name + "' has " + std::to_string(v.dimension_count) + " dimension(s), " +
                              std::to_string(count) + " index(es) given");
  emit_record(op_close_index, nullptr, 0);
  return true;
}

bool FileCompiler::builtin_call(Expr& e, std::string_view name) {
  const int line = tok().line, column = column_of(tok().line_start, tok().start);
  advance();   // (
  ++nesting_;
  if (name == "key_counter" || name == "key_presses" || name == "key_down") {
    if (tok().kind != tok_int) return error("the key must be a constant virtual-key code");
    const int64_t key = tok().integer;
    // The key must be a constant because the function exists only in the compiler: the code is
    // mapped here to the number of a system variable, and -1 marks a code outside 0..255.
    const int number = key < 0 || key > 255 ? -1
                       : name == "key_counter" ? key_counter_variable(static_cast<int>(key))
                       : name == "key_presses" ? key_presses_variable(static_cast<int>(key))
                                                : key_down_variable(static_cast<int>(key));
    if (number < 0) return error("the engine does not follow virtual key " + std::to_string(key));
    advance();
    --nesting_;
    if (!expect(p_rparen, ")")) return false;
    const SystemVariableInfo* info = system_variable_by_number(number);
    // From here on the call is an ordinary read of that variable, so at run time it costs no more
    // than naming the variable directly.
    return variable_reference(e, project_.system_names.at(info->name), false, {line, column});
  }
  if (name == "text" || name == "int") {
    if (!expression(e)) return false;
    --nesting_;
    if (!expect(p_rparen, ")")) return false;
    if (name == "text") {
      // Converts only when there is something to convert; text() of a text and int() of an integer
      // add no code.
      if (e.type != Type::text) emit_record(op_to_text, nullptr, 0);
      e.type = Type::text;
    } else {
      if (e.type == Type::real) return error_at(line, column, "int() converts texts; a real is truncated when stored into an int");
      if (e.type == Type::text) emit_record(op_to_integer, nullptr, 0);
      e.type = Type::integer;
    }
    e.is_variable = false;
    e.whole = false;
    e.literal_int = false;
    return true;
  }
  return error_at(line, column, "unknown function '" + std::string(name) + "' (commands are statements)");
}

uint8_t FileCompiler::kind_for(const Expr& e) const {
  // Goes by has_real and not by the type alone. 0.5 < 1 is typed as an integer, yet it has to be
  // evaluated as kind_real. The flags must still be those of this expression, so call this before
  // parsing another one.
  if (e.type == Type::text) return flags_.has_real ? kind_text_real : kind_text;
  return flags_.has_real ? kind_real : kind_integer;
}

bool FileCompiler::check_integer_only() {
  if (!check_evaluation_limits()) return false;
  if (flags_.has_real && flags_.integer_only)
    return error_at(expression_start_, "this expression contains a real, so it is computed in real arithmetic, where %, &, |, ^ and ~ do nothing");
  return true;
}

// The engine evaluates on a stack of 1024 positions with 1024 text slots per evaluation: refuse an
// expression that would need more (the code from expression_offset_ to the end of the output).
bool FileCompiler::check_evaluation_limits() {
  const std::vector<uint8_t>& out = *out_;
  int depth = 0, deepest = 0, texts = 0;
  // Walks over the emitted records, using the operand size to get from one to the next, and adds
  // up how each operation changes the stack. Text slots are counted but never given back, as the
  // limit holds for the whole evaluation.
  for (size_t pos = expression_offset_; pos + 3 <= out.size();) {
    const uint8_t op = out[pos];
    const size_t n = static_cast<size_t>(out[pos + 1]) | (static_cast<size_t>(out[pos + 2]) << 8);
    if (op == op_push_text || op == op_to_text || (op == op_variable && out[pos + 3] == marker_text) ||
        (op == op_element && out[pos + 3] == marker_text))
      ++texts;
    if (const OpcodeInfo* info = opcode_info(op)) depth += info->stack_effect;
    deepest = std::max(deepest, depth);
    pos += 3 + n;
  }
  // Staying at 1000 leaves 24 positions free. They also cover the few records that callers append
  // after this check, such as a conversion to text or the comparison in a while loop.
  if (deepest > 1000 || texts > 1000) return error_at(expression_start_, "expression too complex for the engine's evaluator");
  return true;
}

bool FileCompiler::argument_expression(Expr& e, uint32_t& offset, uint32_t& length) {
  // Starts each argument with clean flags. Callers rely on this: they read flags_ for the kind of
  // the argument directly after the call, before the next expression replaces them.
  flags_ = ExprFlags{};
  offset = static_cast<uint32_t>(out_->size());
  expression_offset_ = offset;
  expression_start_ = here();
  if (!expression(e)) return false;
  if (!check_integer_only()) return false;
  length = static_cast<uint32_t>(out_->size()) - offset;
  return true;
}

bool FileCompiler::constant_of(uint32_t offset, uint32_t length, uint8_t kind, ConstantValue& value) const {
  // Evaluates the very bytes that were emitted, so compile-time checks judge what the engine will
  // run and need no second form of the expression.
  return evaluate_constant(out_->data() + offset, length, kind, value);
}

bool FileCompiler::check_constant(const Expr&, uint8_t kind, uint32_t offset, uint32_t length, int command,
                                  const ParameterSpec& spec, int line, int column) {
  // Without a rule, or with a variable in the expression, there is nothing to decide at compile
  // time. A constant that cannot be evaluated passes as well, without an error.
  if (spec.check == 0 || flags_.has_variable) return true;
  ConstantValue value;
  if (!constant_of(offset, length, kind, value) || value.is_text) return true;
  const ProjectSettings& settings = project_.input.settings;
  // A width of 0 means that the desktop size is used, which is not known here, so limits that
  // depend on the screen cannot be tested.
  if ((spec.check == check_screen_x || spec.check == check_screen_y) && settings.width == 0) return true;
  int64_t low = 0, high = 0;
  const int code = check_value(spec.check, value.integer, static_cast<int>(settings.width),
                               static_cast<int>(settings.height), &low, &high);
  if (code == 0) return true;
  std::string range;
  if (code == 101010) range = "at least " + std::to_string(low);
  else if (code == 101020) range = "a colour 0x000000..0xFFFFFF or -1";
  else if (code == 101030) range = "a colour 0x000000..0xFFFFFF";
  else range = std::to_string(low) + ".." + std::to_string(high);
  return error_at(line, column, "value " + std::to_string(value.integer) + " of parameter '" + spec.name + "' of " +
                                    kCommands[command].name + " must be " + range);
}

// ---------------------------------------------------------------------------------------------------
// Statements.

// Story text: the line's bytes become message_append_text; {expression} inserts a value
// (message_append_value); \{ \} \@ \\ stand for the character itself; a final @ ends the message.
bool FileCompiler::parse_story_line() {
  // Works on the raw bytes and uses only the first token's position. Read as tokens, the line
  // would lose its blanks, and a // in the text would be taken for a comment.
  const uint8_t* text = lexer_.text;
  uint32_t pos = tok().start;
  const int line = tok().line;
  const uint32_t line_start = tok().line_start;
  // The mark lets a line begin with plain ASCII text. It is dropped together with one blank after
  // it; further blanks belong to the text.
  if (text[pos] == '>') {
    ++pos;
    if (pos < lexer_.size && text[pos] == ' ') ++pos;
  }
  uint32_t end = pos;
  while (end < lexer_.size && text[end] != '\n') ++end;
  uint32_t content_end = end;
  while (content_end > pos && (text[content_end - 1] == '\r' || text[content_end - 1] == ' ' || text[content_end - 1] == '\t'))
    --content_end;
  if (previous_line_was_story_) {   // a story line that follows another starts on a new line
    const uint32_t index = begin_instruction(command_message_set);
    const uint32_t offset = static_cast<uint32_t>(out_->size());
    emit_integer(1);
    add_argument(11, kind_integer, assign_set, static_cast<uint32_t>(out_->size()) - offset, offset);
    end_instruction(index, 1);
  }
  std::string segment;
  bool ends_message = false;
  // Writes the collected bytes as one instruction. They go into the expression area as plain text,
  // not as a push record, so the length is that of the text. >Score: {n}! thus becomes the text
  // "Score: ", the value n and the text "!".
  auto flush = [&]() -> bool {
    // Two values in a row, or a value at either end of the line, leave nothing between them and
    // produce no empty instruction.
    if (segment.empty()) return true;
    if (segment.size() > 8190) return error_at(line, 1, "story text line longer than 8190 bytes");
    const uint32_t index = begin_instruction(command_message_append_text);
    const uint32_t offset = static_cast<uint32_t>(out_->size());
    out_->insert(out_->end(), segment.begin(), segment.end());
    add_argument(0, kind_text, assign_set, static_cast<uint32_t>(segment.size()), offset);
    end_instruction(index, 1);
    segment.clear();
    return true;
  };
  for (uint32_t k = pos; k < content_end; ++k) {
    const uint8_t c = text[k];
    if (is_sjis_lead(c) && k + 1 < content_end) {
      segment += static_cast<char>(c);
      segment += static_cast<char>(text[++k]);
    } else if (c == '\\' && k + 1 < content_end) {
      segment += static_cast<char>(text[++k]);
      // An escaped two-byte character is taken whole: its second byte may be a backslash or a brace.
      if (is_sjis_lead(text[k]) && k + 1 < content_end) segment += static_cast<char>(text[++k]);
    } else if (c == '@' && k + 1 == content_end) {
      // Only an @ at the very end gets here; one in the middle of a line stays text, and an
      // escaped one at the end was taken by the branch above.
      ends_message = true;
    } else if (c == '{') {
      if (!flush()) return false;
      // The embedded expression, parsed by the lexer from here to the matching }.
      lexer_.pos = k + 1;
      lexer_.line = line;
      lexer_.line_start = line_start;
      // Raised so that parsing the value follows the rules for bracketed parts. A newline inside
      // the value would therefore be skipped, which the line comparison further down turns into an
      // error.
      ++nesting_;
      advance();
      // After an error the rest of the line is skipped here: left to recover(), its } would be read
      // as a block end and reported again.
      auto abandon = [&]() {
        lexer_.pos = end;
        lexer_.line = line;
        lexer_.line_start = line_start;
        nesting_ = 0;
        advance();
        return false;
      };
      Expr e;
      uint32_t offset, length;
      if (!argument_expression(e, offset, length)) return abandon();
      --nesting_;
      if (!is_punct(p_rbrace)) {
        error("expected } after the value in story text");
        return abandon();
      }
      if (e.type == Type::text && flags_.has_real) {
        error("a text with reals cannot be shown directly: put it into a text variable first");
        return abandon();
      }
      const uint32_t index = begin_instruction(command_message_append_value);
      add_argument(0, kind_for(e), assign_set, length, offset);
      end_instruction(index, 1);
      // The lexer has read just the closing brace, so its start is where the raw scan resumes; the
      // loop's own step then moves behind it.
      k = tok().start;   // the }
      if (lexer_.line != line) return error("a value in story text must end on the same line");
    } else {
      segment += static_cast<char>(c);
    }
  }
  if (!flush()) return false;
  previous_line_was_story_ = !ends_message;
  if (ends_message) {
    statement_line_ = line;
    const uint32_t index = begin_instruction(command_message_end);
    // A message end has no expression: the length word carries the message number itself.
    add_argument(0, 0, assign_set, ++project_.message_number, 0);
    end_instruction(index, 1);
  }
  // The raw scan went round the lexer, which still stands at the first token or after the last
  // value. It is moved to the newline so that the statement loop finds a regular statement end.
  lexer_.pos = end;
  lexer_.line = line;
  lexer_.line_start = line_start;
  nesting_ = 0;
  advance();
  return true;
}

bool FileCompiler::parse_message_end() {
  advance();
  const uint32_t index = begin_instruction(command_message_end);
  add_argument(0, 0, assign_set, ++project_.message_number, 0);
  end_instruction(index, 1);
  return true;
}

bool FileCompiler::parse_label() {
  const int line = tok().line, column = column_of(tok().line_start, tok().start);
  const uint32_t after_star = tok().start + 1;
  advance();
  // Compares offsets to make sure that no blank stands between the star and the name.
  if (tok().kind != tok_ident || tok().start != after_star) return error("expected a label name right after *");
  const std::string name(token_text());
  if (name.size() > kMaxLabelNameLength) return error("label name longer than 255 characters");
  advance();
  if (is_punct(p_colon)) advance();
  auto found = project_.label_index.find(name);
  if (found != project_.label_index.end()) {
    const Label& other = project_.labels[static_cast<size_t>(found->second)];
    return error_at(line, column, "label '" + name + "' is already defined in " +
                                      project_.input.sources[static_cast<size_t>(other.script)].path + ":" +
                                      std::to_string(other.line));
  }
  Label label;
  label.name = name;
  label.crc = crc_of(name);
  label.script = script_;
  // The count so far is the index of the next instruction to be emitted, so the label needs no
  // instruction of its own. A label at the end of a file points one past the last instruction.
  label.instruction = code_.count;
  // The casts lose nothing, since parse_if() and parse_loop() refuse to nest deeper than 63.
  label.if_depth = static_cast<uint8_t>(if_depth_);
  label.loop_depth = static_cast<uint8_t>(loop_depth_);
  label.line = line;
  label.column = column;
  project_.label_index.emplace(name, static_cast<int>(project_.labels.size()));
  project_.labels.push_back(std::move(label));
  return true;
}

// int / real / text NAME[size]... [= value] {, NAME ...}. `define` false: a global already declared by
// the pre-scan (the statement is checked only for its syntax there).
bool FileCompiler::parse_declaration(bool global, bool define) {
  // A declaration emits no instruction. Its initial value is worked out here and goes into the
  // variables file, so a declaration inside a loop does not set the variable again on each pass;
  // dim does that.
  if (!(is_ident("int") || is_ident("real") || is_ident("text"))) return error("expected int, real or text");
  const Type type = is_ident("int") ? Type::integer : is_ident("real") ? Type::real : Type::text;
  advance();
  for (;;) {
    if (tok().kind != tok_ident) return error("expected a variable name");
    const std::string name(token_text());
    const int line = tok().line, column = column_of(tok().line_start, tok().start);
    advance();
    Variable v;
    v.name = name;
    v.type = type;
    v.global = global;
    v.script = script_;
    v.file = source_.path;
    v.line = line;
    uint64_t elements = 1;
    while (is_punct(p_lbrack)) {
      advance();
      if (tok().kind != tok_int || tok().integer <= 0) return error("an array size must be a positive integer constant");
      if (v.dimension_count == kMaxDimensions) return error("an array has at most 8 dimensions");
      // Each size is limited before the multiplication. The product so far is at most 4000000 too,
      // so the result stays within 1.6e13 and cannot overflow 64 bits.
      if (tok().integer > 4000000) return error("an array has at most 4000000 elements");
      v.dimensions[v.dimension_count++] = static_cast<uint32_t>(tok().integer);
      elements *= static_cast<uint64_t>(tok().integer);
      if (elements > 4000000) return error("an array has at most 4000000 elements");
      advance();
      if (!expect(p_rbrack, "]")) return false;
    }
    if (is_punct(p_assign)) {
      advance();
      std::vector<uint8_t> scratch;
      std::vector<uint8_t>* saved = out_;
      // The value's code is collected in scratch so that nothing of it remains in the script's
      // expression area.
      out_ = &scratch;
      flags_ = ExprFlags{};
      Expr e;
      const bool ok = expression(e);
      // Restored before the result is tested, because a return would otherwise leave out_ pointing
      // at a buffer that no longer exists.
      out_ = saved;
      if (!ok) return false;
      if (flags_.has_variable) return error_at(line, column, "the initial value of '" + name + "' must be a constant");
      ConstantValue value;
      if (type == Type::text) {
        if (e.type != Type::text) {
          const uint8_t record[3] = {op_to_text, 0, 0};
          scratch.insert(scratch.end(), record, record + 3);
        }
        // For a text the evaluation serves only as a test. What is stored is the code, so text t =
        // 5 keeps a push of 5 followed by a conversion.
        if (!evaluate_constant(scratch.data(), scratch.size(), kind_text, value)) return error_at(line, column, "bad initial value");
        // The variables file stores this length in 16 bits.
        if (scratch.size() > 65535) return error_at(line, column, "initial text too long");
        v.initial_text = scratch;
      } else {
        if (e.type == Type::text) return error_at(line, column, "the initial value of '" + name + "' must be a number");
        if (!evaluate_constant(scratch.data(), scratch.size(), e.type == Type::real ? kind_real : kind_integer, value))
          return error_at(line, column, "bad initial value");
        if (type == Type::integer) {
          if (e.type == Type::real) return error_at(line, column, "the initial value of int '" + name + "' must be an integer");
          v.initial_integer = value.integer;
        } else {
          v.initial_real = e.type == Type::real ? value.real : static_cast<double>(value.integer);
        }
      }
    } else if (type == Type::text) {
      const uint8_t empty[5] = {op_push_text, 2, 0, '"', '"'};
      v.initial_text.assign(empty, empty + 5);
    }
    if (define) {
      if (is_keyword(name)) return error_at(line, column, "'" + name + "' is a keyword");
      if (project_.commands.count(name)) return error_at(line, column, "'" + name + "' is the name of a command");
      if (project_.system_names.count(name)) return error_at(line, column, "'" + name + "' is the name of a system variable");
      if (name == "key_counter" || name == "key_presses" || name == "key_down")
        return error_at(line, column, "'" + name + "' is the name of a function");
      auto g = project_.globals.find(name);
      // Applies to locals too: a local may not have the name of a global, and the pre-scan has
      // already collected the globals of every file, including those compiled later.
      if (g != project_.globals.end()) {
        const Variable& other = project_.variables[static_cast<size_t>(g->second)];
        return error_at(line, column, "'" + name + "' is already declared (global) at " + other.file + ":" + std::to_string(other.line));
      }
      if (!global && locals_.count(name)) {
        const Variable& other = project_.variables[static_cast<size_t>(locals_.at(name))];
        return error_at(line, column, "'" + name + "' is already declared at line " + std::to_string(other.line));
      }
      if (project_.next_number > kMaxVariableNumber) return error_at(line, column, "too many variables (at most 64536)");
      // Numbers are given out only after all checks, so a refused declaration uses none.
      v.number = project_.next_number++;
      const int index = static_cast<int>(project_.variables.size());
      project_.variables.push_back(std::move(v));
      // Locals belong to the whole file, not to a block: locals_ is never cleared, so a variable
      // declared inside braces can still be used after them.
      if (global) project_.globals.emplace(name, index);
      else locals_.emplace(name, index);
    }
    if (!is_punct(p_comma)) return true;
    advance();
  }
}

// dim NAME[size]... [= value]: declares the variable again at run time with new sizes (the same number
// of dimensions) and sets every element.
bool FileCompiler::parse_dim() {
  advance();
  if (tok().kind != tok_ident) return error("expected a variable name after dim");
  const int variable = lookup_variable(token_text());
  if (variable < 0) return error("undefined variable '" + std::string(token_text()) + "'");
  const Variable& v = project_.variables[static_cast<size_t>(variable)];
  if (v.system) return error("a system variable cannot be declared again");
  if (v.dimension_count == 0) return error("dim needs an array; '" + v.name + "' is not one");
  advance();
  const int command = v.type == Type::integer ? command_declare_integer : v.type == Type::real ? command_declare_real : command_declare_text;
  const uint32_t index = begin_instruction(command);
  flags_ = ExprFlags{};
  const uint32_t offset = static_cast<uint32_t>(out_->size());
  // The sizes are passed in the form of an element reference, with each size where the index would
  // be: dim a[n][10] is encoded just like a[n][10].
  emit_variable(op_element, variable);
  int count = 0;
  while (is_punct(p_lbrack)) {
    advance();
    ++nesting_;
    Expr size;
    if (!expression(size)) return false;
    if (size.type != Type::integer || flags_.has_real) return error("an array size must be an integer");
    --nesting_;
    if (!expect(p_rbrack, "]")) return false;
    ++count;
  }
  if (count != v.dimension_count)
    return error("'" + v.name + "' has " + std::to_string(v.dimension_count) + " dimension(s), " + std::to_string(count) + " size(s) given");
  emit_record(op_close_index, nullptr, 0);
  add_argument(0, kind_integer, assign_set, static_cast<uint32_t>(out_->size()) - offset, offset);
  uint32_t argc = 1;
  Expr value;
  uint32_t value_offset = 0, value_length = 0;
  if (is_punct(p_assign)) {
    advance();
    if (!argument_expression(value, value_offset, value_length)) return false;
  } else {
    // Without a value the code still passes one, 0 or an empty text, so the instruction has the
    // same two arguments in either form.
    value_offset = static_cast<uint32_t>(out_->size());
    if (v.type == Type::text) {
      const uint8_t empty[5] = {op_push_text, 2, 0, '"', '"'};
      out_->insert(out_->end(), empty, empty + 5);
      value.type = Type::text;
    } else {
      emit_integer(0);
      value.type = Type::integer;
    }
    value_length = static_cast<uint32_t>(out_->size()) - value_offset;
  }
  if (v.type == Type::text) {
    if (value.type != Type::text) {
      emit_record(op_to_text, nullptr, 0);
      // The conversion is appended directly behind the value's code, which is the last thing in
      // the output, so the argument grows by the 3 bytes of that record.
      value_length += 3;
    }
  } else if (value.type == Type::text) {
    return error("the value of '" + v.name + "' must be a number");
  }
  add_argument(1, kind_for(value), assign_set, value_length, value_offset);
  ++argc;
  end_instruction(index, argc);
  return true;
}

// if COND { } else if COND { } else { }
bool FileCompiler::parse_if() {
  // The depth is also stored in one byte with each label, so the limit has to stay within that
  // range.
  if (if_depth_ >= 63) return error("condition blocks nest at most 63 deep");
  advance();
  uint32_t offset, length;
  Expr cond;
  const uint32_t header = begin_instruction(command_if);
  if (!argument_expression(cond, offset, length)) return false;
  if (cond.type == Type::text) return error_at(expression_start_, "a condition must be a number (compare texts with == or !=)");
  add_argument(0, kind_for(cond), assign_set, length, offset);
  // Target for a false condition. It stays 0 when no branch follows. For if A { x } else { y } the
  // instructions are 0 if, 1 x, 2 skip, 3 else, 4 y, 5 end; this target becomes 3 and the end
  // target 5.
  size_t next_target = add_argument(1, 0, assign_set, 0, 0);
  // Only the header has an end target. The branches that follow carry a condition and a next
  // target at most.
  const size_t end_target = add_argument(2, 0, assign_set, 0, 0);
  end_instruction(header, 3);
  ++if_depth_;
  blocks_.push_back({false, header, next_target, end_target});
  bool ok = parse_block_body();
  for (;;) {
    if (!ok) break;
    // else (possibly on the next line)
    Lexer saved = lexer_;
    while (tok().kind == tok_newline) lexer_.next();
    if (!is_ident("else")) {
      // No else was found, so the newlines that were skipped are put back. They are what separates
      // this statement from the next.
      lexer_ = saved;
      break;
    }
    advance();
    statement_line_ = tok().line;
    // Closes the body before it: a branch that was carried out arrives here and must not run into
    // the next one. It comes directly before the branch instruction, so the target patched below
    // lies one behind it.
    begin_instruction(command_if_skip);
    const uint32_t branch = begin_instruction(command_if_else);
    patch_target(next_target, branch);
    if (is_ident("if")) {
      advance();
      Expr c;
      if (!argument_expression(c, offset, length)) {
        ok = false;
        break;
      }
      if (c.type == Type::text) {
        ok = error_at(expression_start_, "a condition must be a number (compare texts with == or !=)");
        break;
      }
      add_argument(0, kind_for(c), assign_set, length, offset);
      // From now on this branch's target is the open one; the previous one was patched above.
      next_target = add_argument(1, 0, assign_set, 0, 0);
      end_instruction(branch, 2);
      ok = parse_block_body();
      continue;
    }
    end_instruction(branch, 0);
    ok = parse_block_body();
    break;
  }
  statement_line_ = tok().line;
  // Done before the result is looked at, so that a failed body or condition does not leave the
  // block open for the statements after it.
  blocks_.pop_back();
  --if_depth_;
  if (!ok) return false;
  const uint32_t end = begin_instruction(command_if_end);
  patch_target(end_target, end);
  return true;
}

// loop COUNT { } / loop { } (endless) / while COND { }
bool FileCompiler::parse_loop(bool is_while) {
  if (loop_depth_ >= 63) return error("loops nest at most 63 deep");
  advance();
  uint32_t offset, length;
  const uint32_t header = begin_instruction(command_loop);
  Expr count;
  // while is built on the endless loop: both pass a count of -1, and the condition becomes a test
  // at the top of the body.
  if (is_while || is_punct(p_lbrace)) {
    flags_ = ExprFlags{};
    offset = static_cast<uint32_t>(out_->size());
    emit_integer(-1);
    length = static_cast<uint32_t>(out_->size()) - offset;
    add_argument(0, kind_integer, assign_set, length, offset);
  } else {
    if (!argument_expression(count, offset, length)) return false;
    if (count.type == Type::text) return error("a loop count must be a number");
    add_argument(0, kind_for(count), assign_set, length, offset);
  }
  const size_t end_target = add_argument(1, 0, assign_set, 0, 0);
  end_instruction(header, 2);
  ++loop_depth_;
  blocks_.push_back({true, header, 0, end_target});
  if (is_while) {
    // if !(COND) { break }
    Expr cond;
    // A while with one statement in its body is laid out as 0 loop, 1 if, 2 break, 3 end of if, 4
    // body, 5 end of loop. The test is complete before the body starts, so if_depth_ is not
    // raised, and leave inside the body does not see it.
    const uint32_t test = begin_instruction(command_if);
    if (!argument_expression(cond, offset, length)) return false;
    if (cond.type == Type::text) return error("a condition must be a number (compare texts with == or !=)");
    // Appending == 0 inverts the condition, since the test has to be true when the loop is to
    // stop. The two records add 4 + 3 = 7 bytes, which the next statement brings into the length.
    emit_integer(0);
    emit_record(op_equal, nullptr, 0);
    length += static_cast<uint32_t>(out_->size()) - (offset + length);
    add_argument(0, kind_for(cond), assign_set, length, offset);
    add_argument(1, 0, assign_set, 0, 0);
    const size_t test_end = add_argument(2, 0, assign_set, 0, 0);
    end_instruction(test, 3);
    end_instruction(begin_instruction(command_loop_break), 0);
    patch_target(test_end, begin_instruction(command_if_end));
  }
  const bool ok = parse_block_body();
  blocks_.pop_back();
  --loop_depth_;
  if (!ok) return false;
  statement_line_ = tok().line;
  const uint32_t end = begin_instruction(command_loop_end);
  patch_target(end_target, end);
  return true;
}

// break / continue / leave / again [LEVELS]
bool FileCompiler::parse_level_command(int command, bool needs_loop) {
  const std::string word(token_text());
  const Place keyword = here();
  advance();
  // The number of blocks open at this place in the source, which bounds the levels that can be
  // asked for.
  int static_depth = needs_loop ? loop_depth_ : if_depth_;
  if (static_depth == 0)
    return error_at(keyword, word + (needs_loop ? " outside a loop" : " outside a condition block"));
  const uint32_t index = begin_instruction(command);
  uint32_t argc = 0;
  if (!at_statement_end()) {
    Expr levels;
    uint32_t offset, length;
    const int line = tok().line, column = column_of(tok().line_start, tok().start);
    if (!argument_expression(levels, offset, length)) return false;
    if (levels.type != Type::integer) return error("the number of levels must be an integer");
    ConstantValue value;
    // A constant is checked now: in two nested loops break 2 is accepted and break 3 refused. A
    // computed number cannot be judged here and is passed on as it is.
    if (!flags_.has_variable && constant_of(offset, length, kind_integer, value)) {
      if (value.integer < 1 || value.integer > static_depth)
        return error_at(line, column, word + " " + std::to_string(value.integer) + ": only " + std::to_string(static_depth) +
                                          (needs_loop ? " loop(s)" : " condition block(s)") + " open here");
    }
    add_argument(0, kind_integer, assign_set, length, offset);
    argc = 1;
  }
  end_instruction(index, argc);
  return true;
}

// jump LABEL / jump *LABEL / jump (TEXT EXPRESSION)
bool FileCompiler::parse_jump() {
  advance();
  const uint32_t index = begin_instruction(command_jump);
  if (is_punct(p_star)) advance();
  // A bare name is always a label, even if a text variable has the same name; to jump to a label
  // named by a variable, it has to be put in parentheses. The name is stored as text, so no
  // instruction index is needed yet.
  if (tok().kind == tok_ident) {
    project_.label_uses.push_back({std::string(token_text()), script_, tok().line, column_of(tok().line_start, tok().start)});
    if (!emit_constant_text_argument(0, std::string(token_text()))) return false;
    advance();
  } else {
    Expr e;
    uint32_t offset, length;
    if (!argument_expression(e, offset, length)) return false;
    if (e.type != Type::text) return error("jump needs a label name or a text");
    add_argument(0, kind_text, assign_set, length, offset);
  }
  end_instruction(index, 1);
  return true;
}

// call LABEL(VALUE, ...): integers, reals and texts become the call's arguments 1..10 by position.
bool FileCompiler::parse_call() {
  advance();
  const uint32_t index = begin_instruction(command_call);
  if (is_punct(p_star)) advance();
  if (tok().kind == tok_ident) {
    project_.label_uses.push_back({std::string(token_text()), script_, tok().line, column_of(tok().line_start, tok().start)});
    if (!emit_constant_text_argument(0, std::string(token_text()))) return false;
    advance();
  } else if (is_punct(p_lparen)) {
    advance();
    ++nesting_;
    Expr e;
    uint32_t offset, length;
    if (!argument_expression(e, offset, length)) return false;
    if (e.type != Type::text) return error("call needs a label name or a text");
    --nesting_;
    if (!expect(p_rparen, ")")) return false;
    add_argument(0, kind_text, assign_set, length, offset);
  } else {
    return error("expected a label name after call");
  }
  uint32_t argc = 1;
  // The value list is separate from the target, so a computed target is followed by a second pair
  // of parentheses, as in call (t)(1, 2).
  if (is_punct(p_lparen)) {
    advance();
    ++nesting_;
    int position = 0;
    while (!is_punct(p_rparen)) {
      if (++position > 10) return error("a call passes at most 10 values");
      Expr e;
      uint32_t offset, length;
      if (!argument_expression(e, offset, length)) return false;
      // The type chooses the group and the position the place within it: integers use 1..10, reals
      // 11..20 and texts 21..30. call f(5, 1.5, "x") fills the parameters 1, 12 and 23.
      if (e.type == Type::text) {
        if (flags_.has_real) return error("a text argument of call is computed with integer numbers: put reals into a text variable first");
        add_argument(static_cast<uint8_t>(20 + position), kind_text, assign_set, length, offset);
      } else if (e.type == Type::real) {
        add_argument(static_cast<uint8_t>(10 + position), kind_real, assign_set, length, offset);
      } else {
        add_argument(static_cast<uint8_t>(position), kind_for(e), assign_set, length, offset);
      }
      ++argc;
      if (is_punct(p_comma)) advance();
      else if (!is_punct(p_rparen)) return error("expected , or )");
    }
    --nesting_;
    advance();
  }
  end_instruction(index, argc);
  return true;
}

// return [VALUE, ...]
bool FileCompiler::parse_return() {
  advance();
  const uint32_t index = begin_instruction(command_return);
  uint32_t argc = 0;
  int position = 0;
  while (!at_statement_end()) {
    if (++position > 10) return error("return gives at most 10 values");
    Expr e;
    uint32_t offset, length;
    if (!argument_expression(e, offset, length)) return false;
    // The same grouping as in parse_call(), but one lower, because return has no label in
    // parameter 0. return 5, 1.5, "x" fills the parameters 0, 11 and 22.
    if (e.type == Type::text) add_argument(static_cast<uint8_t>(19 + position), kind_for(e), assign_set, length, offset);
    else if (e.type == Type::real) add_argument(static_cast<uint8_t>(9 + position), kind_real, assign_set, length, offset);
    else add_argument(static_cast<uint8_t>(position - 1), kind_for(e), assign_set, length, offset);
    ++argc;
    if (is_punct(p_comma)) advance();
    else if (!at_statement_end()) return error("expected , between return values");
  }
  end_instruction(index, argc);
  return true;
}

// wait FRAMES / wait MILLISECONDS ms
bool FileCompiler::parse_wait() {
  advance();
  // A ( directly after wait always opens a parameter list and never an expression. The word wait
  // has already been consumed here, which is why parse_command() does not advance for this
  // command.
  if (is_punct(p_lparen)) return parse_command(command_wait);
  Expr e;
  uint32_t offset, length;
  const uint32_t index = begin_instruction(command_wait);
  if (!argument_expression(e, offset, length)) return false;
  if (e.type == Type::text) return error("wait needs a number of frames or milliseconds");
  // The value is the same in both forms; the unit is told by the parameter it is passed in, 0 for
  // frames and 1 for milliseconds. Frames are the default.
  uint8_t parameter = 0;
  if (is_ident("ms")) {
    parameter = 1;
    advance();
  } else if (is_ident("frames")) {
    advance();
  }
  add_argument(parameter, kind_for(e), assign_set, length, offset);
  end_instruction(index, 1);
  return true;
}

// VARIABLE [INDEX]... OP= VALUE
bool FileCompiler::parse_assignment() {
  if (tok().kind != tok_ident) return error("expected a variable");
  const int line = tok().line, column = column_of(tok().line_start, tok().start);
  const int variable = lookup_variable(token_text());
  if (variable < 0) return error("undefined variable '" + std::string(token_text()) + "'");
  advance();
  const uint32_t index = begin_instruction(command_let);
  Expr target;
  flags_ = ExprFlags{};
  // The target is stored as the code of a reference, index expressions included, and its extent is
  // noted before the value's code is added behind it.
  const uint32_t target_offset = static_cast<uint32_t>(out_->size());
  if (!variable_reference(target, variable, false, {line, column})) return false;
  const uint32_t target_length = static_cast<uint32_t>(out_->size()) - target_offset;
  const Variable& v = project_.variables[static_cast<size_t>(variable)];
  if (!(tok().kind == tok_punct && tok().punct >= p_assign && tok().punct <= p_caret_assign))
    return error("expected = or an assignment operator");
  // Relies on the operators in Punct having the order of the assign_ codes.
  const uint8_t op = static_cast<uint8_t>(tok().punct - p_assign);
  if (v.system) {
    if (!v.writable) return error_at(line, column, "system variable '" + v.name + "' is read-only");
    if (op != assign_set) return error("a system variable can only be set with =");
  }
  if (v.type == Type::text && op != assign_set && op != assign_add) return error("a text can only be set (=) or appended to (+=)");
  // The codes from assign_and upwards are the three bit operators, so one comparison covers them.
  if (v.type == Type::real && op >= assign_and) return error("&=, |= and ^= need an integer variable");
  advance();
  // The operator is kept with the target and not with the value, whose own record always says
  // assign_set.
  add_argument(0, kind_integer, op, target_length, target_offset);
  Expr value;
  uint32_t offset, length;
  const int value_line = tok().line, value_column = column_of(tok().line_start, tok().start);
  if (!argument_expression(value, offset, length)) return false;
  if (v.type == Type::text) {
    if (value.type != Type::text) {
      emit_record(op_to_text, nullptr, 0);
      length += 3;
    }
  } else if (value.type == Type::text) {
    return error_at(value_line, value_column, std::string("cannot store a text into ") + type_name(v.type) + " '" + v.name + "'");
  }
  // The value now ends as a text, but it may have been computed from a real. Changing just the
  // type makes kind_for() choose kind_text_real for s = 1.5 and kind_text for s = 1.
  Expr as_text = value;
  if (v.type == Type::text) as_text.type = Type::text;
  add_argument(1, kind_for(as_text), assign_set, length, offset);
  end_instruction(index, 2);
  return true;
}

// COMMAND(NAME = VALUE, NAME += VALUE, SWITCH, VALUE, ...)
bool FileCompiler::parse_command(int command) {
  const CommandSpec& spec = kCommands[command];
  // These need jump targets, message numbers or raw text that only the statement parsers supply,
  // so they cannot be written as plain commands.
  if (command == command_if || command == command_if_else || command == command_if_skip || command == command_if_end ||
      command == command_loop || command == command_loop_end || command == command_message_end ||
      command == command_message_append_text)
    return error(std::string(spec.name) + " is laid out by the compiler: use if/else, loop, story text and @");
  if (spec.handler_kind == handler_unknown) return error(std::string(spec.name) + " is not a command the engine carries out");
  if (command != command_wait) advance();
  const uint32_t index = begin_instruction(command);
  uint32_t argc = 0;
  // Indexed by parameter, so that one given by name and again by position is noticed.
  bool given[kParameterIndexCount] = {};
  if (is_punct(p_lparen)) {
    advance();
    ++nesting_;
    // Counts only the values given without a name. Named ones do not move it, so a value after a
    // named first parameter still goes to the first one and is refused as given twice.
    int positional = 0;
    while (!is_punct(p_rparen)) {
      const int line = tok().line, column = column_of(tok().line_start, tok().start);
      const ParameterSpec* parameter = nullptr;
      uint8_t op = assign_set;
      bool is_switch = false;
      if (tok().kind == tok_ident) {
        const std::string_view name = token_text();
        Lexer saved = lexer_;
        advance();
        // An identifier can be a parameter name or the start of a value, and the next token
        // decides. An assignment operator makes it a name; a comma or ) makes a known parameter
        // name a switch; anything else is a value, for which the lexer is set back.
        const bool named = tok().kind == tok_punct && tok().punct >= p_assign && tok().punct <= p_caret_assign;
        const bool bare = is_punct(p_comma) || is_punct(p_rparen);
        const ParameterSpec* found = find_parameter_by_name(command, name);
        if (named) {
          if (!found) return error_at(line, column, std::string(spec.name) + " has no parameter '" + std::string(name) + "'");
          parameter = found;
          op = static_cast<uint8_t>(tok().punct - p_assign);
          advance();
        } else if (bare && found) {
          // The parameter wins over a variable of the same name here: to pass such a variable,
          // write it with the parameter's name and =.
          parameter = found;
          is_switch = true;
        } else {
          lexer_ = saved;
        }
      }
      if (!parameter) {
        if (positional >= spec.parameter_count) return error_at(line, column, std::string(spec.name) + " takes no more parameters");
        parameter = &spec.parameters[positional++];
      }
      if (given[parameter->index]) return error_at(line, column, "parameter '" + std::string(parameter->name) + "' given twice");
      given[parameter->index] = true;
      if (is_literal_parameter(command, parameter->index) || is_target_parameter(command, parameter->index))
        return error_at(line, column, "parameter '" + std::string(parameter->name) + "' is written by the compiler");
      if (++argc > static_cast<uint32_t>(kMaxArguments)) return error("too many arguments");
      uint32_t offset, length;
      Expr e;
      if (is_switch) {
        flags_ = ExprFlags{};
        offset = static_cast<uint32_t>(out_->size());
        emit_integer(1);
        // The size of the record just emitted: 3 bytes of header and 1 byte for the value 1.
        length = 3 + 1;
        e.type = Type::integer;
        if (parameter->value_type == value_text) {
          return error_at(line, column, "parameter '" + std::string(parameter->name) + "' needs a text value");
        }
      } else if (names_variable(command, parameter->index)) {
        // The command needs the variable itself and not its value, so no expression is parsed,
        // only a reference. An array may be named without indices and then stands for the whole
        // variable.
        flags_ = ExprFlags{};
        offset = static_cast<uint32_t>(out_->size());
        if (tok().kind != tok_ident) return error("parameter '" + std::string(parameter->name) + "' needs a variable");
        const int variable = lookup_variable(token_text());
        if (variable < 0) return error("undefined variable '" + std::string(token_text()) + "'");
        const Place name = here();
        advance();
        const Variable& target = project_.variables[static_cast<size_t>(variable)];
        // A command that is given a variable this way may write to it, so read-only ones are
        // refused. The first parameters of the two commands named here are exempt.
        if (target.system && !target.writable && !(command == command_variable_edit && parameter->index == 0) &&
            !(command == command_variable_info && parameter->index == 0))
          return error_at(name, "system variable '" + target.name + "' is read-only");
        if (!variable_reference(e, variable, true, name)) return false;
        length = static_cast<uint32_t>(out_->size()) - offset;
        add_argument(parameter->index, kind_integer, op, length, offset);
        if (is_punct(p_comma)) advance();
        else if (!is_punct(p_rparen)) return error("expected , or )");
        // Leaves out the value checks below, which do not apply to a reference; the separator has
        // been handled above for that reason.
        continue;
      } else {
        if (!argument_expression(e, offset, length)) return false;
      }
      uint8_t kind = kind_for(e);
      if (parameter->value_type == value_integer && e.type == Type::text)
        return error_at(line, column, "parameter '" + std::string(parameter->name) + "' needs a number, not a text");
      if (parameter->value_type == value_text) {
        if (e.type != Type::text) {
          emit_record(op_to_text, nullptr, 0);
          length += 3;
        }
        // Chosen again after the conversion, since kind was worked out from the type before it.
        kind = flags_.has_real ? kind_text_real : kind_text;
      }
      if (parameter->value_type == value_integer && !check_constant(e, kind, offset, length, command, *parameter, line, column))
        return false;
      add_argument(parameter->index, kind, op, length, offset);
      if ((command == command_jump || command == command_call || command == command_label_exists) && parameter->index == 0 &&
          !flags_.has_variable) {
        ConstantValue value;
        // A constant label name is checked later like one in a jump statement. For
        // command_label_exists it is not, so a script may ask about a label that is not defined.
        if (constant_of(offset, length, kind, value) && value.is_text && command != command_label_exists)
          project_.label_uses.push_back({value.text, script_, line, column});
      }
      if (is_punct(p_comma)) advance();
      else if (!is_punct(p_rparen)) return error("expected , or )");
    }
    --nesting_;
    advance();
  } else if (!at_statement_end()) {
    // A command may stand without parentheses only if nothing follows it; it then has no
    // arguments.
    return error(std::string("expected ( after ") + spec.name);
  }
  end_instruction(index, argc);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Building the files.
namespace {

void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
// All numbers are written byte by byte with the low byte first, whatever the host's order is: 300
// becomes 44, 1.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put_bytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
// Eight bytes, tag and format version, at the start of every binary file built here; only the
// symbol table is plain text.
void put_header(std::vector<uint8_t>& out, const std::array<char, 4>& tag) {
  put_bytes(out, tag.data(), 4);
  put_u32(out, kScriptFormatVersion);
}

std::vector<uint8_t> build_error_texts(bool english) {
  std::vector<uint8_t> out;
  put_header(out, kTagErrorTexts);
  const auto& texts = error_texts();
  put_u32(out, static_cast<uint32_t>(texts.size()));
  put_u32(out, 0);
  for (const ErrorText& entry : texts) {
    put_u32(out, static_cast<uint32_t>(entry.code));
    // The built-in texts are UTF-8, the file holds Shift-JIS, so each one is converted. The zero
    // byte after it ends the entry, as no length is written.
    std::string sjis;
    utf8_to_sjis(english ? entry.english : entry.japanese, sjis);
    put_bytes(out, sjis.data(), sjis.size());
    put_u8(out, 0);
  }
  return out;
}

// The run-time library's error messages 0..36, by error number.
const char* const kLibraryErrors[kLibraryErrorTextCount] = {
    "No error", "Operation not permitted", "No such file or directory", "No such process",
    "Interrupted function call", "Input/output error", "No such device or address", "Arg list too long",
    "Exec format error", "Bad file descriptor", "No child processes", "Resource temporarily unavailable",
    "Not enough space", "Permission denied", "Bad address", "Unknown error", "Resource device", "File exists",
    "Improper link", "No such device", "Not a directory", "Is a directory", "Invalid argument",
    "Too many open files in system", "Too many open files", "Inappropriate I/O control operation",
    "Unknown error", "File too large", "No space left on device", "Invalid seek", "Read-only file system",
    "Too many links", "Broken pipe", "Domain error", "Result too large", "Unknown error",
    "Resource deadlock avoided"};

std::vector<uint8_t> build_command_list() {
  std::vector<uint8_t> out;
  put_header(out, kTagCommandList);
  put_u32(out, kCommandCount);
  put_u32(out, 0);
  for (int c = 0; c < kCommandCount; ++c) {
    const CommandSpec& spec = kCommands[c];
    put_bytes(out, spec.name, std::strlen(spec.name) + 1);
    const int length = parameter_list_length(c);
    put_u8(out, static_cast<uint8_t>(length));
    // The loop runs over parameter numbers, not over the parameters that exist. A gap gets an
    // empty name and neutral values, so that the position in the list always equals the parameter
    // number.
    for (int k = 0; k < length; ++k) {
      const ParameterSpec* parameter = find_parameter(c, k);
      const char* name = parameter ? parameter->name : "";
      put_bytes(out, name, std::strlen(name) + 1);
      put_u8(out, parameter ? parameter->value_type : value_integer);
      put_u8(out, parameter ? parameter->check : 0);
    }
  }
  // Written without a count, so the number of texts is fixed by the format and the table must keep
  // its length and order.
  for (const char* text : kLibraryErrors) put_bytes(out, text, std::strlen(text) + 1);
  // The 256-byte table: the Shift-JIS lead-byte table (1 for a lead byte).
  for (int b = 0; b < 256; ++b) put_u8(out, is_sjis_lead(static_cast<uint8_t>(b)) ? 1 : 0);
  return out;
}

std::vector<uint8_t> build_project_config(const ProjectSettings& s) {
  std::vector<uint8_t> out;
  put_header(out, kTagProjectConfig);
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, s.width);
  put_u32(out, s.height);
  put_u32(out, s.visible);
  // Single bytes are filled up with zeros so that the 32-bit values after them stay aligned. The
  // fixed part takes 64 bytes; the title's length follows at offset 64 and its bytes at 66.
  for (int k = 0; k < 4; ++k) put_u8(out, s.picture_order[k]);
  for (int k = 0; k < 4; ++k) put_u8(out, 0);
  put_u8(out, s.sound_order[0]);
  put_u8(out, s.sound_order[1]);
  put_u16(out, 0);
  put_u32(out, s.threaded_frames);
  put_u32(out, s.debug_mode);
  put_u32(out, s.sound);
  put_u32(out, s.resizable);
  put_u32(out, s.framed);
  put_u32(out, 0);
  put_u16(out, static_cast<uint16_t>(s.title.size()));
  put_bytes(out, s.title.data(), s.title.size());
  return out;
}

}  // namespace

uint32_t crc_of(const std::string& bytes) { return crc32_of(bytes.data(), bytes.size()); }

// Returns 0 with the files filled in, or -1 with at least one diagnostic and no files. The order
// is fixed: check the settings, collect globals, compile, check the labels, and only then build
// the output.
int compile_project(const ProjectInput& input, CompileOutput& output) {
  output.files.clear();
  output.diagnostics.clear();
  output.source_lines = 0;
  std::vector<Diagnostic>& diagnostics = output.diagnostics;
  const ProjectSettings& settings = input.settings;
  // Either both sizes are 0 or both are in range; a single 0 is refused.
  if (!((settings.width == 0 && settings.height == 0) ||
        (settings.width >= static_cast<uint32_t>(kConfigMinWidth) && settings.width <= static_cast<uint32_t>(kConfigMaxWidth) &&
         settings.height >= static_cast<uint32_t>(kConfigMinHeight) && settings.height <= static_cast<uint32_t>(kConfigMaxHeight))))
    diagnostics.push_back({kSettingsFileName, 0, 0, "the screen size must be 128..2048 x 16..2048 (or 0 x 0 for the desktop size)"});
  if (settings.title.size() > static_cast<size_t>(kConfigMaxTitleLength))
    diagnostics.push_back({kSettingsFileName, 0, 0, "the title is longer than 128 bytes in Shift-JIS"});
  if (input.sources.size() > static_cast<size_t>(kMaxScripts))
    diagnostics.push_back({"", 0, 0, "too many source files"});
  // Problems with the input as a whole stop everything before a source is read.
  if (!diagnostics.empty()) return -1;

  Project project(input, diagnostics);
  // Has to happen before the compilers are made, as each keeps a reference to its element.
  project.scripts.resize(input.sources.size());
  {
    std::vector<FileCompiler> compilers;
    compilers.reserve(input.sources.size());
    for (size_t k = 0; k < input.sources.size(); ++k) compilers.emplace_back(project, static_cast<int>(k), input.sources[k]);
    // All pre-scans must be finished before the first file is compiled, otherwise a global from a
    // later file would be unknown in an earlier one. The same objects are used for both loops
    // because they remember which lines were handled.
    for (auto& compiler : compilers) compiler.prescan_globals();
    for (auto& compiler : compilers) compiler.compile();
  }
  for (const SourceFile& source : input.sources)
    output.source_lines += static_cast<int>(std::count(source.text.begin(), source.text.end(), '\n')) + 1;
  for (const LabelUse& use : project.label_uses) {
    if (!project.label_index.count(use.name))
      project.add_error(input.sources[static_cast<size_t>(use.script)].path, use.line, use.column,
                        "undefined label '" + use.name + "'");
  }
  std::stable_sort(diagnostics.begin(), diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.file != b.file) return a.file < b.file;
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
  });
  // Reported only when there is no other error, as a mistake elsewhere may be the reason that the
  // label was not recorded.
  if (diagnostics.empty() && !project.label_index.count("SYSTEM_START"))
    project.add_error(input.sources.empty() ? std::string(kSettingsFileName) : input.sources.front().path, 0, 0,
                      "the project has no label *SYSTEM_START (where the engine starts)");
  if (!diagnostics.empty()) return -1;

  // zse.zbn, zsc.zbn
  output.files.push_back({"zsbin\\zse.zbn", build_error_texts(settings.english_errors)});
  output.files.push_back({"zsbin\\zsc.zbn", build_command_list()});
  // zst.zbn
  const int last_number = std::max(kFirstScriptVariable - 1, project.next_number - 1);
  {
    std::vector<uint8_t> out;
    put_header(out, kTagProjectHeader);
    put_u32(out, static_cast<uint32_t>(last_number));
    put_u32(out, static_cast<uint32_t>(settings.project_value));
    output.files.push_back({"zsbin\\zst.zbn", std::move(out)});
  }
  // zst_list.zbn
  {
    std::vector<uint8_t> out;
    put_header(out, kTagScriptList);
    put_u32(out, static_cast<uint32_t>(input.sources.size()));
    for (size_t k = 0; k < input.sources.size(); ++k) {
      const SourceFile& source = input.sources[k];
      put_u32(out, static_cast<uint32_t>(k));
      put_u32(out, static_cast<uint32_t>(source.path.size()));
      put_bytes(out, source.path.data(), source.path.size());
      put_u32(out, source.raw_size);
      put_u32(out, source.raw_crc);
      put_u32(out, 0);
      put_u32(out, 0);
    }
    output.files.push_back({"zsbin\\zst_list.zbn", std::move(out)});
  }
  // zsv.zbn: the array system variables (their sizes bound their indices), then every script variable.
  {
    std::vector<uint8_t> records;
    uint32_t count = 0;
    for (const Variable& v : project.variables) {
      // A scalar system variable has no size to pass on, so it is left out of the file and of the
      // count.
      if (v.system && v.dimension_count == 0) continue;
      ++count;
      put_u8(records, v.global ? scope_global : scope_script);
      put_u16(records, static_cast<uint16_t>(v.system ? 0 : v.script));
      put_u16(records, static_cast<uint16_t>(v.number));
      put_u8(records, static_cast<uint8_t>(v.type));
      put_u8(records, v.dimension_count);
      for (int d = 0; d < v.dimension_count; ++d) put_u32(records, v.dimensions[d]);
      if (v.type == Type::integer) {
        put_bytes(records, &v.initial_integer, 8);
      } else if (v.type == Type::real) {
        put_bytes(records, &v.initial_real, 8);
      } else {
        static const uint8_t kEmpty[5] = {op_push_text, 2, 0, '"', '"'};
        const std::vector<uint8_t> empty(kEmpty, kEmpty + 5);
        const std::vector<uint8_t>& text = v.system ? empty : v.initial_text;
        // The length fits, as parse_declaration() refuses an initial text of more than 65535
        // bytes.
        put_u16(records, static_cast<uint16_t>(text.size()));
        put_bytes(records, text.data(), text.size());
      }
    }
    if (count > static_cast<uint32_t>(kMaxVariableRecords)) {
      diagnostics.push_back({"", 0, 0, "too many variables"});
      // Some files have already been built at this point and are thrown away, so that a failure
      // never comes with partial output.
      output.files.clear();
      return -1;
    }
    std::vector<uint8_t> out;
    put_header(out, kTagVariables);
    put_u16(out, static_cast<uint16_t>(count));
    put_bytes(out, records.data(), records.size());
    output.files.push_back({"zsbin\\zsv.zbn", std::move(out)});
  }
  // zsl.zbn: labels ordered by the top byte of their CRC-32 (source order within a bucket).
  std::vector<int> order(project.labels.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return (project.labels[static_cast<size_t>(a)].crc >> 24) < (project.labels[static_cast<size_t>(b)].crc >> 24);
  });
  {
    std::vector<uint8_t> out;
    put_header(out, kTagLabels);
    put_u32(out, static_cast<uint32_t>(order.size()));
    size_t next = 0;
    // Entry b holds the position of the first label whose top byte is at least b, so the labels of
    // bucket b end where entry b + 1 begins. With top bytes 2, 2 and 5 the entries 0 to 2 are 0,
    // the entries 3 to 5 are 2 and the rest are 3.
    for (int bucket = 0; bucket < kLabelBucketCount; ++bucket) {
      while (next < order.size() && static_cast<int>(project.labels[static_cast<size_t>(order[next])].crc >> 24) < bucket) ++next;
      put_u32(out, static_cast<uint32_t>(next));
    }
    for (int k : order) {
      const Label& label = project.labels[static_cast<size_t>(k)];
      // One byte is enough because parse_label() limits a name to 255 characters.
      put_u8(out, static_cast<uint8_t>(label.name.size()));
      put_bytes(out, label.name.data(), label.name.size());
      put_u32(out, label.crc);
      put_u32(out, label.instruction);
      put_u16(out, static_cast<uint16_t>(label.script));
      put_u8(out, label.if_depth);
      put_u8(out, label.loop_depth);
    }
    output.files.push_back({"zsbin\\zsl.zbn", std::move(out)});
  }
  // zst%05d.zbn, scrambled with the script key.
  derive_script_key();
  for (size_t k = 0; k < project.scripts.size(); ++k) {
    const ScriptCode& code = project.scripts[k];
    std::vector<uint8_t> out;
    put_header(out, kTagScript);
    put_u32(out, code.count);
    put_u32(out, static_cast<uint32_t>(code.instructions.size()));
    put_u32(out, static_cast<uint32_t>(code.arguments.size()));
    put_u32(out, static_cast<uint32_t>(code.expressions.size()));
    put_u32(out, static_cast<uint32_t>(code.lines.size() * 4));
    put_u32(out, 0);
    auto area = [&](const uint8_t* data, size_t size) {
      // The offset is noted first and the address taken only after the bytes have been appended,
      // since appending may move the buffer. Each area is scrambled by its own call;
      // descramble_script() must split the data in the same way.
      const size_t start = out.size();
      put_bytes(out, data, size);
      scramble_area(out.data() + start, static_cast<uint32_t>(size), script_key.data());
    };
    area(code.instructions.data(), code.instructions.size());
    area(code.arguments.data(), code.arguments.size());
    area(code.expressions.data(), code.expressions.size());
    std::vector<uint8_t> lines;
    for (uint32_t line : code.lines) put_u32(lines, line);
    area(lines.data(), lines.size());
    char name[32];
    std::snprintf(name, sizeof name, "zsbin\\zst%05d.zbn", static_cast<int>(k));
    output.files.push_back({name, std::move(out)});
  }
  output.files.push_back({"zsbin\\zscfg.zbn", build_project_config(settings)});
  // zsymbols.tsv
  {
    std::string text = "# zsymbols.tsv written by zsc: name, number, type, dimensions, scope, script\n";
    for (const Variable& v : project.variables) {
      // System variables are the same in every project, so the list shows only what the scripts
      // declare.
      if (v.system) continue;
      text += v.name;
      text += '\t';
      text += std::to_string(v.number);
      text += '\t';
      text += type_name(v.type);
      text += '\t';
      // A scalar is shown as -, an array with its sizes joined by x, such as 3x4.
      if (v.dimension_count == 0) text += '-';
      for (int d = 0; d < v.dimension_count; ++d) {
        if (d) text += 'x';
        text += std::to_string(v.dimensions[d]);
      }
      text += v.global ? "\tglobal\t" : "\tlocal\t";
      text += input.sources[static_cast<size_t>(v.script)].path;
      text += '\n';
    }
    text += "# labels: #label, name, script, instruction, line\n";
    for (const Label& label : project.labels) {
      text += "#label\t" + label.name + '\t' + input.sources[static_cast<size_t>(label.script)].path + '\t' +
              std::to_string(label.instruction) + '\t' + std::to_string(label.line) + '\n';
    }
    output.files.push_back({"zsbin\\zsymbols.tsv", std::vector<uint8_t>(text.begin(), text.end())});
  }
  return 0;
}

// Works in place by applying scramble_area() a second time to each area, in the order in which
// compile_project() wrote them. If it returns false for an area that runs past the end of the
// data, the areas before it have already been changed.
bool descramble_script(std::vector<uint8_t>& data, const uint8_t key[4]) {
  if (data.size() < static_cast<size_t>(kScriptAreasOffset)) return false;
  uint32_t sizes[4];
  // The four sizes follow the 8-byte header and the instruction count, so they begin at byte 12.
  for (int k = 0; k < 4; ++k) std::memcpy(&sizes[k], data.data() + 12 + 4 * k, 4);
  // 64 bits wide so that adding four 32-bit sizes taken from the data cannot wrap round and slip
  // past the length check.
  uint64_t pos = kScriptAreasOffset;
  for (int k = 0; k < 4; ++k) {
    if (pos + sizes[k] > data.size()) return false;
    scramble_area(data.data() + pos, sizes[k], key);
    pos += sizes[k];
  }
  return true;
}

std::string format_diagnostic(const Diagnostic& d) {
  // A diagnostic without a file concerns the whole project and is shown under the tool's name; one
  // without a line is printed without a position.
  std::string text = d.file.empty() ? std::string("zsc") : d.file;
  if (d.line > 0) text += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
  return text + ": error: " + d.message;
}

}  // namespace zsc
