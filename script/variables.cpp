// Script variables: the records of variables 1000 and up, their element routines, initialisation and
// declaration, the assignment command, and the --dump-vars writer.
//
// Owns VariableTable. Called by the evaluator (reads), by every command that writes a result, by the
// declaration commands and let, and by the loaders (initialisation from zsv.zbn). Frame thread only.
//
// Storage is replaced only after the new storage exists, so a failed declaration keeps the old contents.
#include "script/variables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "data/file_access.h"
#include "platform/platform.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/opcodes.h"
#include "script/script_files.h"

// Keeps each script variable as one record with a flat array of integers, reals or text pointers,
// found by using the variable number itself as the index. allocate_variables has to run first.
// Declarations and the init functions go through declare_variable, which builds a complete new
// record and then swaps it in; stores and reads look the record up and check type and element.
// Numbers below kFirstScriptVariable are handed to the system variable functions. let_command
// takes its target from the evaluator, evaluates the value, then changes the element in place.
// Text elements either own their buffer or borrow a common one, told apart by text_capacity.
VariableTable variables;

namespace {

// Stands in for empty text wherever a valid pointer is needed. Elements that point here have
// capacity 0, which keeps the store routines from writing to it and free_storage from freeing it.
char kEmptyText[1] = {'\0'};

constexpr int kErrorTooMany = 101100;
constexpr int kErrorBadCount = 101110;
// Reported for a type that does not suit the request and also for an operator the variable's type
// does not support, such as assign_multiply on text.
constexpr int kErrorWrongType = 101140;
constexpr int kErrorNoVariable = 108010;
constexpr int kErrorBadInstruction = 900034;

void free_storage(VariableRecord& v) {
  if (v.text_elements != nullptr) {
    // A capacity of 0 marks a pointer borrowed from shared_text or kEmptyText. Freeing such an
    // element would release the same block once per element, so only elements with a capacity of
    // their own are freed here; shared_text is freed once below.
    for (int64_t k = 0; k < v.element_count; ++k)
      if (v.text_capacity[k] != 0) std::free(v.text_elements[k]);
  }
  std::free(v.int_elements);
  std::free(v.real_elements);
  std::free(v.text_elements);
  std::free(v.text_capacity);
  std::free(v.shared_text);
  // The pointers are cleared so that a second call on the same record finds nothing left to free.
  v.int_elements = nullptr;
  v.real_elements = nullptr;
  v.text_elements = nullptr;
  v.text_capacity = nullptr;
  v.shared_text = nullptr;
}

// Product of the dimension sizes, checked without overflow: 101100 above 4 000 000, 101110 for 0.
int element_count_of(int dimension_count, const uint32_t* dimensions, int64_t* out) {
  // With no dimensions neither loop runs and the count stays 1, so a plain variable is stored as
  // an array of one element.
  int64_t count = 1;
  // A zero size anywhere makes the product 0 (101110), however large the sizes before it.
  for (int j = 0; j < dimension_count; ++j)
    if (dimensions[j] == 0) return report_error(kErrorBadCount, 1);
  for (int j = 0; j < dimension_count; ++j) {
    // Each size is tested on its own before the product is formed, so both factors are at most
    // kMaxElements and the product fits easily in 64 bits. Sizes 2000 and 3000 give 6 000 000 and
    // are refused; 2000 and 2000 give exactly 4 000 000 and pass.
    if (static_cast<int64_t>(dimensions[j]) > kMaxElements || count * static_cast<int64_t>(dimensions[j]) > kMaxElements)
      return report_error(kErrorTooMany, 1, static_cast<int>(kMaxElements));
    count *= dimensions[j];
  }
  *out = count;
  return 0;
}

// Makes the element own a buffer of at least `need` bytes. 0 or -1 after 100010.
int reserve_text(VariableRecord& v, int64_t element, size_t need) {
  // A borrowed text has capacity 0, so any need of at least one byte gets past the next test and
  // gives the element its own copy before anything is written.
  uint32_t capacity = v.text_capacity[element];
  if (capacity >= need) return 0;
  if (need > 0x7FFFFFF0u) return report_error(100010, 1);
  size_t grown = need;
  // Growing by half keeps repeated appends from reallocating each time. With capacity 100, a need
  // of 120 yields 150 bytes, while a need of 200 yields exactly 200. A first own buffer gets just
  // what is needed.
  if (capacity != 0 && capacity + static_cast<size_t>(capacity / 2) > grown) grown = capacity + capacity / 2;
  // If growing by half passes the limit, fall back to the exact need, which was already checked
  // against it.
  if (grown > 0x7FFFFFF0u) grown = need;
  char* buffer = static_cast<char*>(std::malloc(grown));
  if (buffer == nullptr) return report_error(100010, 1);
  const char* old = v.text_elements[element];
  const size_t old_length = std::strlen(old);
  // The old text is copied with its terminator because the caller appends after it. This must
  // happen before the old buffer is freed on the next line.
  std::memcpy(buffer, old, (old_length < grown ? old_length : grown - 1) + 1);
  // Only an owned buffer is released; a borrowed one may still be in use by other elements.
  if (capacity != 0) std::free(v.text_elements[element]);
  v.text_elements[element] = buffer;
  v.text_capacity[element] = static_cast<uint32_t>(grown);
  return 0;
}

}  // namespace

int allocate_variables(int32_t count) {
  // The previous table goes first, so this can be called again to start over. If the allocation
  // below then fails, the table is left empty with count 0 and every lookup returns null.
  release_variables();
  // count is one more than the highest usable number, since records are indexed from 0. A count of
  // zero or less still gives a one-record table, which holds no script variable.
  if (count <= 0) count = 1;
  // Zeroed records have null pointers and an element count of 0, so free_storage can run on a
  // variable that was never declared, and reads of it yield 0 or empty text.
  variables.records = static_cast<VariableRecord*>(std::calloc(static_cast<size_t>(count), sizeof(VariableRecord)));
  if (variables.records == nullptr) return report_error_plain(100010, 1);
  variables.count = count;
  return 0;
}

void release_variables() {
  if (variables.records != nullptr) {
    for (int32_t n = 0; n < variables.count; ++n) free_storage(variables.records[n]);
    std::free(variables.records);
  }
  variables.records = nullptr;
  variables.count = 0;
}

VariableRecord* variable_record(int32_t number) {
  // Returns null for system variable numbers too, so callers that support those must branch before
  // calling or handle the null. The records below kFirstScriptVariable exist but are reached only
  // by declare_variable and by the release loop.
  if (number < kFirstScriptVariable || number >= variables.count) return nullptr;
  return &variables.records[number];
}

uint8_t variable_type(int32_t variable) {
  if (variable < kFirstScriptVariable) return system_variable_type(variable);
  const VariableRecord* v = variable_record(variable);
  return v ? v->type : static_cast<uint8_t>(variable_none);
}

// ---- conversions ----------------------------------------------------------------------------------

int64_t real_to_integer(double value) {
  // cvttsd2si gives the "integer indefinite" value for NaN and anything outside the int64 range.
  if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
    return std::numeric_limits<int64_t>::min();
  // Only values that fit reach the cast, which cuts toward zero: 2.9 becomes 2 and -2.9 becomes
  // -2. The upper test includes 2^63 itself because the largest int64 is one less, while -2^63 is
  // representable.
  return static_cast<int64_t>(value);
}

// Reads the leading number and ignores what follows: "12abc" gives 12 and "abc" gives 0. Values
// beyond the int64 range are clamped to its limits, not wrapped.
int64_t text_to_integer(const char* text) { return static_cast<int64_t>(std::strtoll(text, nullptr, 10)); }
double text_to_real(const char* text) { return std::strtod(text, nullptr); }

// The smallest int64 divided by -1 does not fit and would be undefined, so that divisor is handled
// by unsigned negation, which wraps back to the smallest int64. b must not be 0; let_command tests
// this before calling.
int64_t wrapping_divide(int64_t a, int64_t b) {
  if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
  return a / b;
}
int64_t wrapping_remainder(int64_t a, int64_t b) {
  // Any remainder by -1 is 0, and returning it directly avoids the same overflow as in the
  // division. Otherwise the sign follows the dividend: -7 by 2 gives -1.
  if (b == -1) return 0;
  return a % b;
}

// ---- element routines -----------------------------------------------------------------------------

int store_integer(int32_t variable, int64_t element, int64_t value) {
  // The value is converted to the type the variable already has; a store never changes that type.
  // A missing variable or a text variable reports an error, but an element out of range only
  // returns -1 with no report from here.
  if (variable < kFirstScriptVariable) return write_system_integer(variable, element, value);
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  if (v->type != variable_integer && v->type != variable_real) return report_error(kErrorWrongType, 1);
  if (element < 0 || element >= v->element_count) return -1;
  if (v->type == variable_integer) v->int_elements[element] = value;
  else v->real_elements[element] = static_cast<double>(value);
  return 0;
}

int store_real(int32_t variable, int64_t element, double value) {
  // System variables are written as integers here, so a fraction is cut off: 2.9 is passed on as
  // 2.
  if (variable < kFirstScriptVariable) return write_system_integer(variable, element, real_to_integer(value));
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  if (v->type != variable_integer && v->type != variable_real) return report_error(kErrorWrongType, 1);
  if (element < 0 || element >= v->element_count) return -1;
  if (v->type == variable_real) v->real_elements[element] = value;
  else v->int_elements[element] = real_to_integer(value);
  return 0;
}

int store_text(int32_t variable, int64_t element, const char* text, size_t length) {
  if (variable < kFirstScriptVariable) return write_system_text(variable, element, text, length);
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  if (v->type != variable_text) return report_error(kErrorWrongType, 1);
  if (element < 0 || element >= v->element_count) return -1;
  // For a borrowed text the capacity is 0 and this holds even for an empty string, which needs one
  // byte. The write below therefore reaches only a buffer the element owns, and the other elements
  // keep the shared text.
  if (v->text_capacity[element] < length + 1) {
    // The old text is not kept: allocate afresh rather than copying it over.
    if (length + 1 > 0x7FFFFFF0u) return report_error(100010, 1);
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (buffer == nullptr) return report_error(100010, 1);
    // The old buffer is released only after the new one was obtained, so a failed allocation
    // leaves the element's text as it was.
    if (v->text_capacity[element] != 0) std::free(v->text_elements[element]);
    v->text_elements[element] = buffer;
    v->text_capacity[element] = static_cast<uint32_t>(length + 1);
  }
  // memmove allows the source to overlap the element's own buffer, which is possible because
  // read_text hands out pointers into it.
  std::memmove(v->text_elements[element], text, length);
  v->text_elements[element][length] = '\0';
  return 0;
}

int store_text(int32_t variable, int64_t element, const char* text) {
  return store_text(variable, element, text, std::strlen(text));
}

// Appends to a text element (let with operator 1).
static int append_text(VariableRecord& v, int64_t element, const char* text, size_t length) {
  const size_t old_length = std::strlen(v.text_elements[element]);
  // Catches a sum that wrapped around the size_t range, which would otherwise ask reserve_text for
  // too small a buffer.
  if (old_length + length + 1 < old_length) return report_error(100010, 1);
  if (reserve_text(v, element, old_length + length + 1) != 0) return -1;
  // reserve_text may have replaced the buffer, so its address is read again from the record, while
  // the old length stays valid because the text was copied along.
  std::memmove(v.text_elements[element] + old_length, text, length);
  v.text_elements[element][old_length + length] = '\0';
  return 0;
}

// Reads do not report errors for script variables: an unknown number, an element out of range or a
// text variable gives 0. Text is not parsed here; text_to_integer exists for that.
int64_t read_integer(int32_t variable, int64_t element) {
  if (variable < kFirstScriptVariable) {
    if (system_variable_type(variable) == variable_real) return real_to_integer(read_system_real(variable, element));
    return read_system_integer(variable, element);
  }
  const VariableRecord* v = variable_record(variable);
  if (v == nullptr || element < 0 || element >= v->element_count) return 0;
  if (v->type == variable_integer) return v->int_elements[element];
  if (v->type == variable_real) return real_to_integer(v->real_elements[element]);
  return 0;
}

double read_real(int32_t variable, int64_t element) {
  if (variable < kFirstScriptVariable) {
    if (system_variable_type(variable) == variable_real) return read_system_real(variable, element);
    return static_cast<double>(read_system_integer(variable, element));
  }
  const VariableRecord* v = variable_record(variable);
  if (v == nullptr || element < 0 || element >= v->element_count) return 0.0;
  if (v->type == variable_real) return v->real_elements[element];
  if (v->type == variable_integer) return static_cast<double>(v->int_elements[element]);
  return 0.0;
}

// For a script variable the result points into its storage, not to a copy, so it must not be kept
// past the next store, declaration or resize of that variable. On an unknown number, wrong type or
// bad element it is empty text, never null.
size_t read_text(int32_t variable, int64_t element, const char** out) {
  *out = kEmptyText;
  if (variable < kFirstScriptVariable) return read_system_text(variable, element, out);
  const VariableRecord* v = variable_record(variable);
  if (v == nullptr || v->type != variable_text || element < 0 || element >= v->element_count) return 0;
  *out = v->text_elements[element];
  return std::strlen(*out);
}

// ---- initialisation -------------------------------------------------------------------------------

int declare_variable(int32_t variable, uint8_t type, int dimension_count, const uint32_t* dimensions,
                     int64_t int_value, double real_value, const char* text_value, size_t text_length) {
  // This lookup fails for system variables as well as for unknown numbers, and the branch below
  // separates the two. For script variables nothing in the record changes until the new storage is
  // complete.
  VariableRecord* target = variable_record(variable);
  if (target == nullptr) {
    if (variable >= 0 && variable < kFirstScriptVariable && variable < variables.count) {
      // System variables keep only their dimension list (the values come from the engine).
      VariableRecord& s = variables.records[variable];
      s.dimension_count = static_cast<uint8_t>(dimension_count);
      // Sizes past dimension_count are set to 0, so none remain from an earlier declaration with
      // more dimensions.
      for (int j = 0; j < kMaxDimensions; ++j) s.dimensions[j] = j < dimension_count ? dimensions[j] : 0;
      s.type = type;
      return 0;
    }
    return report_error(kErrorNoVariable, 1, variable);
  }
  if (dimension_count < 0 || dimension_count > kMaxDimensions) return report_error(kErrorBadCount, 1);
  int64_t count = 1;
  if (element_count_of(dimension_count, dimensions, &count) != 0) return -1;

  // Built on the side, with null pointers for the arrays its type does not use, so free_storage
  // can later treat every type alike.
  VariableRecord fresh{};
  fresh.type = type;
  fresh.dimension_count = static_cast<uint8_t>(dimension_count);
  for (int j = 0; j < dimension_count; ++j) fresh.dimensions[j] = dimensions[j];
  fresh.element_count = count;
  const size_t n = static_cast<size_t>(count);
  switch (type) {
    case variable_integer:
      fresh.int_elements = static_cast<int64_t*>(std::malloc(n * sizeof(int64_t)));
      if (fresh.int_elements == nullptr) return report_error(100010, 1);
      for (size_t k = 0; k < n; ++k) fresh.int_elements[k] = int_value;
      break;
    case variable_real:
      fresh.real_elements = static_cast<double*>(std::malloc(n * sizeof(double)));
      if (fresh.real_elements == nullptr) return report_error(100010, 1);
      for (size_t k = 0; k < n; ++k) fresh.real_elements[k] = real_value;
      break;
    case variable_text: {
      fresh.text_elements = static_cast<char**>(std::malloc(n * sizeof(char*)));
      // Zeroed capacities mark all elements as borrowed, as the loop below points them at one
      // common text.
      fresh.text_capacity = static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t)));
      char* shared = kEmptyText;
      if (text_length > 0) {
        fresh.shared_text = static_cast<char*>(std::malloc(text_length + 1));
        shared = fresh.shared_text;
      }
      if (fresh.text_elements == nullptr || fresh.text_capacity == nullptr || shared == nullptr) {
        free_storage(fresh);
        return report_error(100010, 1);
      }
      if (text_length > 0) {
        std::memcpy(shared, text_value, text_length);
        shared[text_length] = '\0';
      }
      // One copy of the initial text serves the whole array: 1000 elements starting as "abc" need
      // a single 4-byte text. An element gets its own buffer the first time it is written.
      for (size_t k = 0; k < n; ++k) fresh.text_elements[k] = shared;
      break;
    }
    default: return report_error(kErrorWrongType, 1);
  }
  // Freeing comes after the initial text was copied, so text_value may point into the variable
  // being replaced. The assignment that follows is a plain copy of the record and hands the new
  // arrays over to the table.
  free_storage(*target);
  *target = fresh;
  return 0;
}

// Refills the variable while keeping its dimensions, and may change its type. A record never
// declared has no dimensions and becomes a single integer. System variables are refused here,
// unlike in declare_variable.
int init_integer(int32_t variable, int64_t value) {
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  // The dimension list is passed from a copy, so declare_variable does not depend on the record it
  // is about to overwrite.
  const VariableRecord old = *v;
  return declare_variable(variable, variable_integer, old.dimension_count, old.dimensions, value, 0.0, nullptr, 0);
}

int init_real(int32_t variable, double value) {
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  const VariableRecord old = *v;
  return declare_variable(variable, variable_real, old.dimension_count, old.dimensions, 0, value, nullptr, 0);
}

int init_text(int32_t variable, const char* value, size_t length) {
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  const VariableRecord old = *v;
  return declare_variable(variable, variable_text, old.dimension_count, old.dimensions, 0, 0.0, value, length);
}

// Keeps the values of the elements that remain and gives new ones 0 or empty text, not the
// variable's initial value. The result has one dimension: a 2x3 array resized to 8 keeps its 6
// values in storage order and gains two zeros.
int resize_array(int32_t variable, int64_t count) {
  VariableRecord* v = variable_record(variable);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, variable);
  if (count <= 0) return report_error(kErrorBadCount, 1);
  if (count > kMaxElements) return report_error(kErrorTooMany, 1, static_cast<int>(kMaxElements));
  const size_t n = static_cast<size_t>(count);
  const int64_t old_count = v->element_count;
  switch (v->type) {
    case variable_integer: {
      // On failure realloc leaves the old block valid, and the record still points to it with its
      // old count, so the variable stays usable.
      auto* p = static_cast<int64_t*>(std::realloc(v->int_elements, n * sizeof(int64_t)));
      if (p == nullptr) return report_error(100010, 1);
      for (int64_t k = old_count; k < count; ++k) p[k] = 0;
      v->int_elements = p;
      break;
    }
    case variable_real: {
      auto* p = static_cast<double*>(std::realloc(v->real_elements, n * sizeof(double)));
      if (p == nullptr) return report_error(100010, 1);
      for (int64_t k = old_count; k < count; ++k) p[k] = 0.0;
      v->real_elements = p;
      break;
    }
    case variable_text: {
      // Elements that fall off are emptied at once, so that a failed reallocation below leaves no
      // element pointing at a freed buffer.
      for (int64_t k = count; k < old_count; ++k) {
        // shared_text is not touched, since remaining elements may still point to it; it lives
        // until the whole storage is freed.
        if (v->text_capacity[k] != 0) { std::free(v->text_elements[k]); v->text_capacity[k] = 0; }
        v->text_elements[k] = kEmptyText;
      }
      auto* t = static_cast<char**>(std::realloc(v->text_elements, n * sizeof(char*)));
      if (t == nullptr) return report_error(100010, 1);
      // Stored at once because realloc may have moved the array; the record must not keep the old
      // address if the next reallocation fails.
      v->text_elements = t;
      auto* c = static_cast<uint32_t*>(std::realloc(v->text_capacity, n * sizeof(uint32_t)));
      if (c == nullptr) {
        // Keep the record consistent: the element count stays the smaller of the two arrays' sizes.
        if (count < old_count) v->element_count = count;
        return report_error(100010, 1);
      }
      v->text_capacity = c;
      // Runs only when growing. Both arrays have their new size by now, and capacity 0 marks the
      // new elements as borrowing kEmptyText.
      for (int64_t k = old_count; k < count; ++k) { t[k] = kEmptyText; c[k] = 0; }
      break;
    }
    default: return report_error(kErrorWrongType, 1);
  }
  v->element_count = count;
  v->dimension_count = 1;
  v->dimensions[0] = static_cast<uint32_t>(count);
  return 0;
}

// ---- declaration commands -------------------------------------------------------------------------

namespace {

// The expression of one argument record of the current instruction, checked against the area.
[[gnu::cold, gnu::noinline]] int bad_argument() { return report_error(kErrorBadInstruction, 1); }

// Inlined: let runs it twice per instruction.
[[gnu::always_inline]] inline int argument_expression(const uint8_t* record, const uint8_t** expr, uint32_t* length) {
  uint32_t offset, size;
  // Copied byte by byte because the fields in the instruction record need not be aligned for a
  // direct 32-bit read.
  std::memcpy(&size, record + kArgLength, 4);
  std::memcpy(&offset, record + kArgOffset, 4);
  const ScriptThread* t = dispatch_state.current_thread;
  const uint32_t area = t->expression_size;
  // Written as a subtraction because offset + size could wrap: offset 0xFFFFFFF0 with size 0x20
  // would sum to 0x10 and look valid. The first test ensures area - offset is not negative.
  if (offset > area || size > area - offset) [[unlikely]] return bad_argument();
  *expr = t->expressions + offset;
  *length = size;
  return 0;
}

// Shared body of the three declaration commands. The first argument names the variable and its
// dimensions; an optional second gives the initial value, which defaults to 0 or empty text.
int declare_command(uint8_t type) {
  if (dispatch_state.current_argc < 1) return report_error(kErrorBadInstruction, 1);
  const uint8_t* records = current_argument_records();
  const uint8_t* expr = nullptr;
  uint32_t length = 0;
  if (argument_expression(records, &expr, &length) != 0) return -1;
  set_declaration_mode(true);
  // Evaluated for its side effect: the variable number and dimensions it leaves in last_variable.
  // The returned value is dropped.
  eval_integer(expr, length, records[kArgKind]);
  // Switched off before the status check, so a failed evaluation does not leave declaration mode
  // on for later expressions.
  set_declaration_mode(false);
  if (eval_status() != 0) return -1;
  // Copied now because evaluating the initial value below can name other variables and overwrite
  // last_variable.
  const LastVariable target = last_variable;
  int64_t int_value = 0;
  double real_value = 0.0;
  static char text_value[kSlotTextCapacity];
  size_t text_length = 0;
  text_value[0] = '\0';
  if (dispatch_state.current_argc >= 2) {
    const uint8_t* value = records + kArgumentSize;
    if (argument_expression(value, &expr, &length) != 0) return -1;
    if (type == variable_integer) int_value = eval_integer(expr, length, value[kArgKind]);
    else if (type == variable_real) real_value = eval_real(expr, length, value[kArgKind]);
    else text_length = eval_text(text_value, expr, length, value[kArgKind]);
    if (eval_status() != 0) return -1;
  }
  return declare_variable(target.number, type, target.dimension_count, target.dimensions, int_value,
                          real_value, text_value, text_length);
}

}  // namespace

int declare_integer_command() { return declare_command(variable_integer) != 0 ? -1 : 0; }
int declare_real_command() { return declare_command(variable_real) != 0 ? -1 : 0; }
int declare_text_command() { return declare_command(variable_text) != 0 ? -1 : 0; }

// ---- let --------------------------------------------------------------------------------------------

int let_command() {
  if (dispatch_state.current_argc != 2) return report_error(kErrorBadInstruction, 1);
  const uint8_t* records = current_argument_records();
  const uint8_t* target_expr = nullptr;
  uint32_t target_length = 0;
  if (argument_expression(records, &target_expr, &target_length) != 0) return -1;
  int32_t number;
  int64_t element;
  if (target_length == 6 && target_expr[0] == 'H' && target_expr[1] == 3 && target_expr[2] == 0) {
    // A plain variable as the target (the common case): its value is not needed, only its name, so
    // the evaluation is skipped. Same facts and the same error as the evaluator's "H".
    number = static_cast<int32_t>(target_expr[4] | (target_expr[5] << 8));
    // Numbers below kFirstScriptVariable pass here because they are handled by the system branch
    // further down, not by a record.
    if (number >= kFirstScriptVariable && number >= variables.count) return report_error(kErrorNoVariable, 1, number);
    element = 0;
  } else {
    eval_integer(target_expr, target_length, records[kArgKind]);
    if (eval_status() != 0) return -1;
    // Taken before the value is evaluated, since that evaluation can replace last_variable.
    number = last_variable.number;
    element = last_variable.element;
  }
  // The operator is held in the target's argument record, not in the value's.
  const uint8_t op = records[kArgOperator];
  const uint8_t* value_record = records + kArgumentSize;
  const uint8_t* value_expr = nullptr;
  uint32_t value_length = 0;
  if (argument_expression(value_record, &value_expr, &value_length) != 0) return -1;
  const uint8_t kind = value_record[kArgKind];

  if (number < kFirstScriptVariable) {
    if (system_variable_type(number) == variable_text) {
      static char text[kSlotTextCapacity];
      text[0] = '\0';
      const size_t n = eval_text(text, value_expr, value_length, kind);
      if (eval_status() != 0) return -1;
      return write_system_text(number, element, text, n) != 0 ? -1 : 0;
    }
    // Every system variable that is not text takes this path, so a real one also receives an
    // integer.
    const int64_t value = eval_integer(value_expr, value_length, kind);
    if (eval_status() != 0) return -1;
    return write_system_integer(number, element, value) != 0 ? -1 : 0;
  }

  VariableRecord* v = variable_record(number);
  if (v == nullptr) return report_error(kErrorNoVariable, 1, number);
  switch (v->type) {
    case variable_integer: {
      const int64_t b = eval_integer(value_expr, value_length, kind);
      if (eval_status() != 0) return -1;
      // An assignment outside the array is skipped and still counts as success, whereas
      // store_integer returns -1 for it. The test follows the evaluation, so errors in the value
      // expression are still reported.
      if (element < 0 || element >= v->element_count) return 0;
      int64_t& a = v->int_elements[element];
      // Add, subtract and multiply work on unsigned copies because signed overflow is undefined;
      // the largest int64 plus 1 wraps to the smallest.
      const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
      switch (op) {
        case assign_set: a = b; break;
        case assign_add: a = static_cast<int64_t>(ua + ub); break;
        case assign_subtract: a = static_cast<int64_t>(ua - ub); break;
        case assign_multiply: a = static_cast<int64_t>(ua * ub); break;
        // Division or remainder by zero leaves the variable unchanged and reports nothing.
        case assign_divide: if (b != 0) a = wrapping_divide(a, b); break;
        case assign_remainder: if (b != 0) a = wrapping_remainder(a, b); break;
        case assign_and: a &= b; break;
        case assign_or: a |= b; break;
        case assign_xor: a ^= b; break;
        default: return report_error(kErrorWrongType, 1);
      }
      return 0;
    }
    case variable_real: {
      const double b = eval_real(value_expr, value_length, kind);
      if (eval_status() != 0) return -1;
      if (element < 0 || element >= v->element_count) return 0;
      double& a = v->real_elements[element];
      // Remainder and the bit operators have no meaning on doubles, so they work on the truncated
      // values and store the result back as a real.
      const int64_t ia = real_to_integer(a), ib = real_to_integer(b);
      switch (op) {
        case assign_set: a = b; break;
        case assign_add: a += b; break;
        case assign_subtract: a -= b; break;
        case assign_multiply: a *= b; break;
        case assign_divide: if (b != 0.0) a /= b; break;
        // The truncated divisor needs its own test: 0.5 is not zero but becomes 0, and the
        // variable is then left alone. With 7.9 and 2.5 the result is 7 % 2, so 1.
        case assign_remainder: if (b != 0.0 && ib != 0) a = static_cast<double>(wrapping_remainder(ia, ib)); break;
        case assign_and: a = static_cast<double>(ia & ib); break;
        case assign_or: a = static_cast<double>(ia | ib); break;
        case assign_xor: a = static_cast<double>(ia ^ ib); break;
        default: return report_error(kErrorWrongType, 1);
      }
      return 0;
    }
    case variable_text: {
      // Checked before the value is evaluated, so an unsupported operator fails without running
      // the expression. For text, assign_add means append.
      if (op != assign_set && op != assign_add) return report_error(kErrorWrongType, 1);
      static char text[kSlotTextCapacity];
      text[0] = '\0';
      const size_t n = eval_text(text, value_expr, value_length, kind);
      if (eval_status() != 0) return -1;
      // append_text does not check the element itself, so this test has to come before it.
      if (element < 0 || element >= v->element_count) return 0;
      if (op == assign_set) return store_text(number, element, text, n) != 0 ? -1 : 0;
      return append_text(*v, element, text, n) != 0 ? -1 : 0;
    }
    default: return report_error(kErrorWrongType, 1);
  }
}

// ---- --dump-vars ------------------------------------------------------------------------------------

namespace {

std::string to_utf8(const char* sjis, size_t length) {
  // Without a converter, or when conversion fails, the bytes are passed through unchanged so that
  // the dump still shows something.
  if (platform.text.sjis_to_utf8 == nullptr) return std::string(sjis, length);
  // A single-byte half-width katakana takes three bytes in UTF-8, the largest growth per input
  // byte, hence the factor 3.
  std::vector<char> out(length * 3 + 4);
  const int n = platform.text.sjis_to_utf8(sjis, length, out.data(), out.size());
  if (n < 0) return std::string(sjis, length);
  return std::string(out.data(), static_cast<size_t>(n));
}

std::string quoted(const char* sjis, size_t length) {
  // Conversion comes before escaping because the second byte of a Shift-JIS character can equal
  // the backslash code and would be escaped as if it were one.
  const std::string utf8 = to_utf8(sjis, length);
  std::string out = "\"";
  // Taken as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall into the
  // control character test.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char esc[8];   // octal: three digits at most, so a following digit never joins it
          std::snprintf(esc, sizeof esc, "\\%03o", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// zsymbols.tsv: one variable per line, "name<TAB>number[<TAB>...]" (lines starting with "#" are
// comments). Names are Shift-JIS like every text of the compiled files.
std::vector<std::string> read_symbol_names() {
  // Indexed by variable number, like the records. Names that are not found stay empty, and
  // dump_variables then prints the number instead; a symbol file that fails to load gives the same
  // result for all.
  std::vector<std::string> names(static_cast<size_t>(variables.count > 0 ? variables.count : 0));
  // Through the file access layer: a packed game has the symbol file in its pack.
  FileHandle handle;
  if (load_file(&handle, kSymbolFile, false) != load_ok) return names;
  std::string content(reinterpret_cast<const char*>(handle.data), static_cast<size_t>(handle.size > 0 ? handle.size : 0));
  std::free(handle.data);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    // Lets the last line count even when it has no line break.
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t f = 0;
    for (;;) {
      const size_t tab = line.find('\t', f);
      fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
      if (tab == std::string::npos) break;
      f = tab + 1;
    }
    // The number is the first field that is all digits; the name the first field before it.
    for (size_t k = 1; k < fields.size(); ++k) {
      const std::string& s = fields[k];
      if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) continue;
      const long number = std::strtol(s.c_str(), nullptr, 10);
      // For "hp", "int", "1005" the second field is not numeric, so 1005 gets the name hp. Numbers
      // outside the table are ignored, and a later line for the same number replaces the earlier
      // name.
      if (number >= 0 && number < variables.count && !fields[0].empty()) names[static_cast<size_t>(number)] = fields[0];
      // The first numeric field settles the line, even when its number was out of range; later
      // numeric columns are not tried.
      break;
    }
  }
  return names;
}

}  // namespace

// Writes one tab-separated line per declared script variable: name, number, type, dimensions, then
// all elements in storage order. Returns 0 on success and -1 when the file cannot be opened or
// fully written.
int dump_variables(const char* path) {
  if (platform.files.open_write == nullptr) return -1;
  const std::vector<std::string> names = read_symbol_names();
  std::string out;
  for (int32_t number = kFirstScriptVariable; number < variables.count; ++number) {
    const VariableRecord& v = variables.records[number];
    if (v.type == variable_none) continue;
    const std::string& name = names[static_cast<size_t>(number)];
    out += name.empty() ? std::to_string(number) : to_utf8(name.data(), name.size());
    out += '\t';
    out += std::to_string(number);
    out += '\t';
    out += v.type == variable_integer ? "int" : (v.type == variable_real ? "real" : "text");
    out += '\t';
    // A single variable shows "-" in this column and a 2 by 3 array shows "2x3", so the two kinds
    // stay distinguishable even for an array of one element.
    if (v.dimension_count == 0) {
      out += '-';
    } else {
      for (int j = 0; j < v.dimension_count; ++j) {
        if (j) out += 'x';
        out += std::to_string(v.dimensions[j]);
      }
    }
    for (int64_t k = 0; k < v.element_count; ++k) {
      out += '\t';
      if (v.type == variable_integer) {
        out += std::to_string(v.int_elements[k]);
      } else if (v.type == variable_real) {
        char buffer[64];
        // 17 significant digits are enough to read back the same double, at the price of forms
        // such as 0.10000000000000001 for 0.1.
        std::snprintf(buffer, sizeof buffer, "%.17g", v.real_elements[k]);
        out += buffer;
      } else {
        // Quoting also escapes tabs and line breaks, so text cannot break up the columns or lines
        // of the dump.
        out += quoted(v.text_elements[k], std::strlen(v.text_elements[k]));
      }
    }
    out += '\n';
  }
  // Opened only once the whole text is ready, so the file handle is held just for a single write.
  const int handle = platform.files.open_write(path, false);
  if (handle < 0) return -1;
  const int64_t written = platform.files.write(handle, out.data(), out.size());
  platform.files.close(handle);
  // A short write counts as failure; the handle has been closed by then in either case.
  return written == static_cast<int64_t>(out.size()) ? 0 : -1;
}
