// The expression evaluator over hand-built byte code: the arithmetic table in both modes, conversions,
// text constants and concatenation, array elements, and the bounds of the stack and text slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/evaluator.h"
#include "script/opcodes.h"
#include "script/variables.h"
#include "shell/window_slots.h"
#include "tests/script/script_machine.h"

using namespace script_test;

namespace {

int64_t as_int(const Bytes& e, int kind = kind_integer) { return eval_integer(e.data(), e.size(), kind); }
double as_real(const Bytes& e, int kind = kind_real) { return eval_real(e.data(), e.size(), kind); }
std::string as_text(const Bytes& e, int kind = kind_text) {
  static char out[kTextSlotSize];
  out[0] = 0;
  const size_t n = eval_text(out, e.data(), e.size(), kind);
  return std::string(out, n);
}

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

}  // namespace

TEST(Evaluator, IntegerArithmeticTable) {
  Machine m;
  struct Case { Bytes expr; int64_t want; };
  const Case cases[] = {
      {cat({i8(7), i8(2), op('/')}), 3},
      {cat({i8(-7), i8(2), op('/')}), -3},
      {cat({i8(-7), i8(2), op('%')}), -1},
      {cat({i8(5), i8(0), op('/')}), 0},
      {cat({i8(5), i8(0), op('%')}), 0},
      {cat({i64(kMin), i8(-1), op('/')}), kMin},    // wraps instead of trapping
      {cat({i64(kMin), i8(-1), op('%')}), 0},
      {cat({i64(INT64_MAX), i8(1), op('+')}), kMin},
      {cat({i64(kMin), op('R')}), kMin},
      {cat({real(2.9)}), 2},
      {cat({real(-2.9)}), -2},
      {cat({real(NAN)}), kMin},
      {cat({real(INFINITY)}), kMin},
      {cat({real(1e19)}), kMin},
      {cat({i8(6), i8(3), op('A')}), 2},
      {cat({i8(6), i8(3), op('O')}), 7},
      {cat({i8(6), i8(3), op('^')}), 5},
      {cat({i8(2), i8(0), op('&')}), 0},
      {cat({i8(2), i8(0), op('|')}), 1},
      {cat({i8(-1), i8(1), op('<')}), 1},
      {cat({i8(3), i8(3), op('Z')}), 1},
      {cat({i8(3), i8(4), op('S')}), 1},
      {cat({i8(3), i8(4), op('>')}), 0},
      {cat({i8(3), i8(3), op('!')}), 0},
      {cat({text("123abc"), op('i')}), 123},
      {cat({text("99999999999999999999"), op('i')}), INT64_MAX},   // saturates as strtoll
      {cat({text("ab"), text("ab"), op('=')}), 1},
      {cat({text("ab"), text("abc"), op('!')}), 1},
      {cat({i8(1), op(','), i8(2), op('+')}), 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_int(c.expr), c.want) << testing::PrintToString(c.expr);
    EXPECT_EQ(eval_status(), 0);
  }
}

TEST(Evaluator, RealModeTable) {
  Machine m;
  EXPECT_EQ(as_real(cat({i8(5), i8(0), op('/')})), 0.0);
  EXPECT_EQ(as_real(cat({i8(7), i8(2), op('/')})), 3.5);
  EXPECT_EQ(as_real(cat({real(7.5), i8(2), op('%')})), 7.5);   // no operation in real mode
  EXPECT_EQ(as_real(cat({i8(6), i8(3), op('A')})), 6.0);
  EXPECT_EQ(as_real(cat({i8(1), i8(2), op('<')})), 1.0);
  // Kind 1 converts the integer result; kind 2 truncates the real result toward zero.
  EXPECT_EQ(as_real(cat({i8(7), i8(2), op('/')}), kind_integer), 3.0);
  EXPECT_EQ(as_int(cat({i8(-7), i8(2), op('/')}), kind_real), -3);
}

TEST(Evaluator, TextConstantsAndConversions) {
  Machine m;
  EXPECT_EQ(as_text(text("a\\nb")), "a\nb");
  EXPECT_EQ(as_text(text("a\\tb\\\\c")), "a\tb\\c");
  EXPECT_EQ(as_text(text("\\x")), "x");
  // A backslash before the delimiter is dropped and the delimiter ends the text.
  EXPECT_EQ(as_text(record('M', Bytes{'"', 'a', '\\', '"', 'b', '"'})), "a");
  // A Shift-JIS pair whose second byte is a backslash or the delimiter is copied as a pair.
  EXPECT_EQ(as_text(text("\x95\\x")), "\x95\\x");
  EXPECT_EQ(as_text(record('M', Bytes{'"', 0x83, '"', '"'})), "\x83\"");
  EXPECT_EQ(as_text(cat({text("ab"), text("cd"), op('+')})), "abcd");
  EXPECT_EQ(as_text(cat({i8(-42), op('s')})), "-42");
  EXPECT_EQ(as_text(cat({real(1.5), op('s')}), kind_text_real), "1.500000");
  EXPECT_EQ(as_text(cat({real(1.5), op('s')}), kind_text), "1");
  // A numeric result gives no text and leaves the buffer alone.
  EXPECT_EQ(as_text(i8(5)), "");
}

TEST(Evaluator, MixedTextIsAnError) {
  struct Case { Bytes expr; };
  const Case cases[] = {
      {cat({text("a"), i8(1), op('+')})},
      {cat({i8(1), text("a"), op('=')})},
      {cat({text("a"), i8(1), op('!')})},
  };
  for (const Case& c : cases) {
    Machine m;
    as_int(c.expr);
    EXPECT_EQ(eval_status(), -1);
    EXPECT_EQ(last_error(), 160010);
  }
  // Other operators take a text as 0.
  Machine m;
  EXPECT_EQ(as_int(cat({text("5"), i8(3), op('-')})), -3);
}

TEST(Evaluator, ArrayElementsAndVariableFacts) {
  Machine m;
  m.declare_int(1000, {3, 4});
  ASSERT_EQ(store_integer(1000, 9, 77), 0);
  EXPECT_EQ(as_int(cat({elem(1000), i8(2), op(','), i8(1), close()})), 77);
  EXPECT_EQ(last_variable.number, 1000);
  EXPECT_EQ(last_variable.element, 9);
  // Nested element as an index, and an element inside arithmetic.
  m.declare_int(1001, {5}, 2);
  EXPECT_EQ(as_int(cat({i8(1), elem(1000), elem(1001), i8(0), close(), op(','), i8(1), close(), op('+')})), 78);
  // Indices are integers even in real mode.
  EXPECT_EQ(as_real(cat({elem(1000), i8(2), op(','), i8(1), close()})), 77.0);

  struct Bad { Bytes expr; int code; };
  const Bad bad[] = {
      {cat({elem(1000), i8(3), op(','), i8(0), close()}), 107010},   // beyond the first dimension
      {cat({elem(1000), i8(-1), op(','), i8(0), close()}), 107010},  // negative
      {cat({elem(1000), i8(1), close()}), 107010},                   // too few indices
      {cat({elem(1000), text("1"), op(','), i8(0), close()}), 160010},
      {var(1099 + 5), 108010},                                        // beyond the variable table
  };
  for (const Bad& b : bad) {
    Machine fresh;
    fresh.declare_int(1000, {3, 4});
    as_int(b.expr);
    EXPECT_EQ(eval_status(), -1);
    EXPECT_EQ(last_error(), b.code);
  }
}

TEST(Evaluator, DeclarationAndConstantModes) {
  Machine m;
  set_declaration_mode(true);
  as_int(cat({elem(1000), i8(3), op(','), i8(4), close()}));
  set_declaration_mode(false);
  EXPECT_EQ(last_variable.number, 1000);
  ASSERT_EQ(last_variable.dimension_count, 2);
  EXPECT_EQ(last_variable.dimensions[0], 3u);
  EXPECT_EQ(last_variable.dimensions[1], 4u);

  set_constant_mode(true);
  as_text(text("label"));
  EXPECT_TRUE(eval_was_constant());
  as_text(cat({text("a"), var(1000), op('s'), op('+')}));
  EXPECT_FALSE(eval_was_constant());
  set_constant_mode(false);
  EXPECT_EQ(last_error(), 0);
}

TEST(Evaluator, BoundsAreInternalErrorsNotOverruns) {
  struct Case { Bytes expr; int code; };
  Bytes deep;
  for (int k = 0; k < kEvalStackSize + 1; ++k) { Bytes p = i8(1); deep.insert(deep.end(), p.begin(), p.end()); }
  Bytes many_texts;
  for (int k = 0; k < kTextSlotCount; ++k) { Bytes p = text("x"); many_texts.insert(many_texts.end(), p.begin(), p.end()); }
  Bytes long_text;
  {
    Bytes p = text(std::string(3000, 'a'));
    long_text = cat({p, p, op('+')});
  }
  const Case cases[] = {
      {deep, 900032},
      {many_texts, 900033},
      {long_text, 900033},
      {op('+'), 900032},                          // nothing to add
      {op(')'), 900032},                          // no index frame open
      {Bytes{'I', 4, 0, 1}, 900031},              // operand runs past the expression
      {Bytes{'B', 0, 0}, 900031},                 // operand too short for its opcode
      {Bytes{'B'}, 900031},                       // truncated record head
      {op('?'), 900030},                          // no routine
  };
  for (const Case& c : cases) {
    Machine m;
    as_int(c.expr);
    EXPECT_EQ(eval_status(), -1);
    EXPECT_EQ(last_error(), c.code) << testing::PrintToString(c.expr);
  }
}

TEST(Evaluator, FailedSystemVariableReadFailsTheEvaluation) {
  // Dropped-file names beyond the count report 107010; the evaluation must not go on as a success.
  Machine m;
  window_events.dropped_files = {"a.png"};
  EXPECT_EQ(as_text(cat({elem(14), i8(0), close()})), "a.png");
  EXPECT_EQ(eval_status(), 0);
  as_text(cat({elem(14), i8(1), close()}));
  EXPECT_EQ(eval_status(), -1);
  EXPECT_EQ(last_error(), 107010);
  window_events.dropped_files.clear();
}
