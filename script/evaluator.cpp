// The expression evaluator.
//
// Owns the operand stack (1024 positions), the 1024 text slots of 4096 bytes, the index frames and
// last_variable. Called by decode_arguments, let, the declarations and the script loader (constant mode),
// always on the frame thread. Dispatch is a 256-entry table of opcode routines indexed by the opcode
// byte; bytes without a routine report 900030.
//
// Expressions come from compiled files, so nothing here trusts them: every record head and operand is
// checked against the expression's length, every push against the stack's size, every pop against its
// height, every text against its slot. Such a fault is an internal error (fatal), never a write past a
// table. Integer arithmetic wraps in 64 bits, division of the most negative value by -1 included.
#include "script/evaluator.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "script/errors.h"
#include "script/opcodes.h"
#include "script/variables.h"
#include "shell/engine_state.h"

LastVariable last_variable;
int eval_last_status = 0;

namespace {

// Internal error codes of the evaluator (texts in zse.zbn).
constexpr int kErrorNoRoutine = 900030;       // opcode without a routine
constexpr int kErrorBadRecord = 900031;       // record or operand runs past the expression
constexpr int kErrorStack = 900032;           // operand stack or index frames exhausted / underflow
constexpr int kErrorTextSlots = 900033;       // text slots exhausted or a text longer than a slot
constexpr int kErrorMixedText = 160010;
constexpr int kErrorIndex = 107010;
constexpr int kErrorNoVariable = 108010;

constexpr int kMaxIndexFrames = 64;

struct StackPosition {
  int64_t i;
  double r;
  int32_t text;   // text slot, 0 = not a text
};

struct IndexFrame {
  int32_t position;   // where the placeholder was pushed
  int32_t variable;
};

struct EvalState {
  std::array<StackPosition, kEvalStackSize> stack;
  int top = 0;                 // number of positions in use; the next push goes to stack[top]
  int next_slot = 1;
  int depth = 0;               // index depth
  bool base_real = false;      // real mode of this evaluation
  bool real = false;           // numbers are reals now (base_real and depth 0)
  bool constant_mode = false;
  bool not_constant = false;
  bool declaration_mode = false;
  std::array<IndexFrame, kMaxIndexFrames> frames;
  std::array<char*, kTextSlotCount> slots{};          // each slot's own 4096-byte buffer
  std::array<const char*, kTextSlotCount> slot_text{};  // the slot's text: its buffer, or borrowed
  std::array<uint32_t, kTextSlotCount> slot_length{};
};
EvalState ev;

// Result of an opcode routine: 0 go on, -1 failed (reported), 1 stop without a report (constant mode).
using OpcodeRoutine = int (*)(const uint8_t* operand, uint32_t n);

inline int64_t wrap_add(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t wrap_sub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t wrap_mul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

inline bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Failure paths are kept out of line so that the opcode routines stay small.
[[gnu::cold, gnu::noinline]] int fail(int code) { return report_error(code, 1); }
[[gnu::cold, gnu::noinline]] int fail_stack() { return report_error(kErrorStack, 1); }

// A new text slot, allocated on first use. -1 when none is left (reported) or memory is exhausted.
int take_text_slot() {
  if (ev.next_slot >= kTextSlotCount) {
    fail(kErrorTextSlots);
    return -1;
  }
  const int slot = ev.next_slot;
  if (ev.slots[static_cast<size_t>(slot)] == nullptr) {
    ev.slots[static_cast<size_t>(slot)] = static_cast<char*>(std::malloc(kTextSlotSize));
    if (ev.slots[static_cast<size_t>(slot)] == nullptr) {
      engine.quit_requested = 1;   // no memory for a text slot: stop without a report
      return -1;
    }
  }
  ev.next_slot += 1;
  ev.slots[static_cast<size_t>(slot)][0] = '\0';
  ev.slot_text[static_cast<size_t>(slot)] = ev.slots[static_cast<size_t>(slot)];
  ev.slot_length[static_cast<size_t>(slot)] = 0;
  return slot;
}

inline int push_number_int(int64_t v) {
  if (ev.top >= kEvalStackSize) return fail_stack();
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  if (ev.real) { p.r = static_cast<double>(v); p.i = 0; }
  else { p.i = v; p.r = 0.0; }
  p.text = 0;
  return 0;
}

inline int push_number_real(double v) {
  if (ev.top >= kEvalStackSize) return fail_stack();
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  if (ev.real) { p.r = v; p.i = 0; }
  else { p.i = real_to_integer(v); p.r = 0.0; }
  p.text = 0;
  return 0;
}

// Pushes a copy of text (at most kTextSlotSize - 1 bytes, else an internal error).
int push_text(const char* text, size_t length) {
  if (ev.top >= kEvalStackSize) return fail_stack();
  if (length >= static_cast<size_t>(kTextSlotSize)) return fail(kErrorTextSlots);
  const int slot = take_text_slot();
  if (slot < 0) return -1;
  char* buffer = ev.slots[static_cast<size_t>(slot)];
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  ev.slot_length[static_cast<size_t>(slot)] = static_cast<uint32_t>(length);
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  p.i = 0;
  p.r = 0.0;
  p.text = slot;
  return 0;
}

// Pushes a script variable's text without copying it: variables cannot change during an evaluation,
// so the text stays valid until the result is taken. A borrowed text may be longer than a slot; it is
// copied (and checked) only when an operator changes it or it becomes the result.
int push_borrowed_text(const char* text, size_t length) {
  if (ev.top >= kEvalStackSize) return fail_stack();
  if (ev.next_slot >= kTextSlotCount) return fail(kErrorTextSlots);
  const int slot = ev.next_slot++;
  ev.slot_text[static_cast<size_t>(slot)] = text;
  ev.slot_length[static_cast<size_t>(slot)] = static_cast<uint32_t>(length);
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  p.i = 0;
  p.r = 0.0;
  p.text = slot;
  return 0;
}

// Makes a slot's text its own (copied into its buffer), so that it can be changed. -1 when it does not
// fit (reported) or there is no memory.
int own_text(int slot) {
  const size_t k = static_cast<size_t>(slot);
  if (ev.slots[k] != nullptr && ev.slot_text[k] == ev.slots[k]) return 0;
  if (ev.slot_length[k] >= static_cast<uint32_t>(kTextSlotSize)) return fail(kErrorTextSlots);
  if (ev.slots[k] == nullptr) {
    ev.slots[k] = static_cast<char*>(std::malloc(kTextSlotSize));
    if (ev.slots[k] == nullptr) { engine.quit_requested = 1; return -1; }
  }
  std::memcpy(ev.slots[k], ev.slot_text[k], ev.slot_length[k]);
  ev.slots[k][ev.slot_length[k]] = '\0';
  ev.slot_text[k] = ev.slots[k];
  return 0;
}

inline void set_number_result(StackPosition& p, bool truth) {
  p.text = 0;
  if (ev.real) { p.r = truth ? 1.0 : 0.0; p.i = 0; }
  else { p.i = truth ? 1 : 0; p.r = 0.0; }
}

inline bool is_nonzero(const StackPosition& p) { return ev.real ? p.r != 0.0 : p.i != 0; }

// ---- constants ------------------------------------------------------------------------------------

int op_int8(const uint8_t* o, uint32_t n) {
  if (n < 1) return fail(kErrorBadRecord);
  return push_number_int(static_cast<int8_t>(o[0]));
}
int op_int16(const uint8_t* o, uint32_t n) {
  if (n < 2) return fail(kErrorBadRecord);
  return push_number_int(static_cast<int16_t>(static_cast<uint16_t>(o[0] | (o[1] << 8))));
}
int op_int32(const uint8_t* o, uint32_t n) {
  if (n < 4) return fail(kErrorBadRecord);
  uint32_t v;
  std::memcpy(&v, o, 4);
  return push_number_int(static_cast<int32_t>(v));
}
int op_int64(const uint8_t* o, uint32_t n) {
  if (n < 8) return fail(kErrorBadRecord);
  int64_t v;
  std::memcpy(&v, o, 8);
  return push_number_int(v);
}
int op_real(const uint8_t* o, uint32_t n) {
  if (n < 8) return fail(kErrorBadRecord);
  double v;
  std::memcpy(&v, o, 8);
  return push_number_real(v);
}

// "M": delimiter, text, delimiter; escapes \\ \n \t, a backslash before any other byte is dropped.
int op_text(const uint8_t* o, uint32_t n) {
  if (ev.top >= kEvalStackSize) return fail_stack();
  const int slot = take_text_slot();
  if (slot < 0) return -1;
  char* out = ev.slots[static_cast<size_t>(slot)];
  uint32_t length = 0;
  if (n >= 1) {
    const uint8_t delimiter = o[0];
    uint32_t k = 1;
    while (k < n) {
      uint8_t b = o[k];
      if (b == delimiter) break;
      if (is_lead_byte(b) && k + 1 < n) {
        if (length + 2 >= static_cast<uint32_t>(kTextSlotSize)) return fail(kErrorTextSlots);
        out[length++] = static_cast<char>(b);
        out[length++] = static_cast<char>(o[k + 1]);
        k += 2;
        continue;
      }
      if (b == '\\' && k + 1 < n) {
        const uint8_t next = o[k + 1];
        if (next == '\\' || next == 'n' || next == 't') {
          if (length + 1 >= static_cast<uint32_t>(kTextSlotSize)) return fail(kErrorTextSlots);
          out[length++] = next == '\\' ? '\\' : (next == 'n' ? '\n' : '\t');
          k += 2;
          continue;
        }
        k += 1;   // dropped; the next byte is handled normally (a delimiter ends the text)
        continue;
      }
      if (b == '\\') { k += 1; continue; }
      if (length + 1 >= static_cast<uint32_t>(kTextSlotSize)) return fail(kErrorTextSlots);
      out[length++] = static_cast<char>(b);
      k += 1;
    }
  }
  out[length] = '\0';
  ev.slot_length[static_cast<size_t>(slot)] = length;
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  p.i = 0;
  p.r = 0.0;
  p.text = slot;
  return 0;
}

// ---- variables ------------------------------------------------------------------------------------

inline int variable_operand(const uint8_t* o, uint32_t n, int32_t* number) {
  if (n < 3) return fail(kErrorBadRecord);
  *number = static_cast<int32_t>(o[1] | (o[2] << 8));
  return 0;
}

// Pushes element `element` of variable `number` (already checked to exist for script variables).
// System-variable readers report their own failures (a dropped-file index beyond the count) and still
// hand back a value; such a report stops the evaluation like a failed opcode.
[[gnu::cold, gnu::noinline]] int push_system_value(int32_t number, int64_t element) {
  const int reports = error_state.report_count;
  int status;
  switch (system_variable_type(number)) {
    case variable_real: status = push_number_real(read_system_real(number, element)); break;
    case variable_text: {
      const char* text = "";
      const size_t length = read_system_text(number, element, &text);
      status = push_text(text, length);
      break;
    }
    default: status = push_number_int(read_system_integer(number, element)); break;
  }
  return error_state.report_count != reports ? -1 : status;
}

int push_variable_value(int32_t number, int64_t element) {
  if (number < kFirstScriptVariable) return push_system_value(number, element);
  const VariableRecord& v = variables.records[number];
  const bool valid = element >= 0 && element < v.element_count;
  switch (v.type) {
    case variable_integer: return push_number_int(valid ? v.int_elements[element] : 0);
    case variable_real: return push_number_real(valid ? v.real_elements[element] : 0.0);
    case variable_text: {
      if (!valid) return push_text("", 0);
      const char* t = v.text_elements[element];
      return push_borrowed_text(t, std::strlen(t));
    }
    default: return push_number_int(0);
  }
}

inline int check_script_variable(int32_t number) {
  if (number >= kFirstScriptVariable && number >= variables.count) return report_error(kErrorNoVariable, 1, number);
  return 0;
}

int op_variable(const uint8_t* o, uint32_t n) {
  if (ev.constant_mode) { ev.not_constant = true; return 1; }
  int32_t number = 0;
  if (variable_operand(o, n, &number) != 0) return -1;
  if (check_script_variable(number) != 0) return -1;
  last_variable.number = number;
  last_variable.element = 0;
  last_variable.whole = 0;
  if (number >= kFirstScriptVariable && !ev.real) {
    const VariableRecord& v = variables.records[number];
    if (v.type == variable_integer && v.element_count > 0) {   // the common case, without the switch
      if (ev.top >= kEvalStackSize) return fail_stack();
      StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
      p.i = v.int_elements[0];
      p.r = 0.0;
      p.text = 0;
      return 0;
    }
  }
  return push_variable_value(number, 0);
}

int op_element(const uint8_t* o, uint32_t n) {
  if (ev.constant_mode) { ev.not_constant = true; return 1; }
  int32_t number = 0;
  if (variable_operand(o, n, &number) != 0) return -1;
  if (check_script_variable(number) != 0) return -1;
  if (ev.depth >= kMaxIndexFrames || ev.top >= kEvalStackSize) return fail_stack();
  ev.frames[static_cast<size_t>(ev.depth)] = IndexFrame{ev.top, number};
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top++)];
  p.i = 0;
  p.r = 0.0;
  p.text = 0;
  ev.depth += 1;
  ev.real = false;   // indices are integers
  return 0;
}

int op_close_index(const uint8_t*, uint32_t) {
  if (ev.depth <= 0) return fail_stack();
  ev.depth -= 1;
  ev.real = ev.base_real && ev.depth == 0;
  const IndexFrame frame = ev.frames[static_cast<size_t>(ev.depth)];
  const int first = frame.position + 1;
  const int count = ev.top - first;
  if (count < 0) return fail_stack();
  for (int k = first; k < ev.top; ++k)
    if (ev.stack[static_cast<size_t>(k)].text != 0) return fail(kErrorMixedText);
  const int32_t number = frame.variable;

  if (ev.declaration_mode && ev.depth == 0) {
    if (count > kMaxDimensions) return report_error(kErrorIndex, 1, number);
    last_variable.number = number;
    last_variable.element = 0;
    last_variable.dimension_count = static_cast<uint8_t>(count);
    for (int j = 0; j < count; ++j) {
      const int64_t size = ev.stack[static_cast<size_t>(first + j)].i;
      // Sizes outside 0..UINT32_MAX become 0 or the largest size, which the element count refuses.
      last_variable.dimensions[j] = size <= 0 ? 0u : (size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(size));
    }
    ev.top = frame.position;
    return 0;
  }

  static const VariableRecord kNoRecord{};
  const VariableRecord& v = number < variables.count ? variables.records[number] : kNoRecord;
  uint64_t element = 0;
  if (number >= kFirstScriptVariable || v.dimension_count != 0) {
    if (count != v.dimension_count) return report_error(kErrorIndex, 1, number);
    for (int j = 0; j < count; ++j) {
      const uint64_t index = static_cast<uint64_t>(ev.stack[static_cast<size_t>(first + j)].i);
      if (index >= v.dimensions[j]) return report_error(kErrorIndex, 1, number);
      element = element * v.dimensions[j] + index;
    }
  } else if (count > 0) {
    // A system variable without a declared dimension list: the last index selects the component.
    element = static_cast<uint64_t>(ev.stack[static_cast<size_t>(ev.top - 1)].i);
  }
  ev.top = frame.position;
  last_variable.number = number;
  last_variable.element = static_cast<int64_t>(element);
  last_variable.whole = 0;
  return push_variable_value(number, static_cast<int64_t>(element));
}

int op_whole(const uint8_t* o, uint32_t n) {
  if (ev.constant_mode) { ev.not_constant = true; return 1; }
  int32_t number = 0;
  if (variable_operand(o, n, &number) != 0) return -1;
  if (check_script_variable(number) != 0) return -1;
  last_variable.number = number;
  last_variable.element = 0;
  last_variable.whole = 1;
  return push_number_int(0);
}

// ---- unary ------------------------------------------------------------------------------------------

int op_negate(const uint8_t*, uint32_t) {
  if (ev.top < 1) return fail_stack();
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top - 1)];
  if (ev.real) p.r = -p.r;
  else p.i = wrap_sub(0, p.i);
  p.text = 0;
  return 0;
}

int op_to_text(const uint8_t*, uint32_t) {
  if (ev.top < 1) return fail_stack();
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top - 1)];
  if (p.text != 0) return 0;
  char buffer[400];
  int length = ev.real ? std::snprintf(buffer, sizeof buffer, "%f", p.r)
                       : std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(p.i));
  if (length < 0) length = 0;
  if (length >= static_cast<int>(sizeof buffer)) length = static_cast<int>(sizeof buffer) - 1;
  const int slot = take_text_slot();
  if (slot < 0) return -1;
  std::memcpy(ev.slots[static_cast<size_t>(slot)], buffer, static_cast<size_t>(length) + 1);
  ev.slot_length[static_cast<size_t>(slot)] = static_cast<uint32_t>(length);
  p.i = 0;
  p.r = 0.0;
  p.text = slot;
  return 0;
}

int op_to_integer(const uint8_t*, uint32_t) {
  if (ev.top < 1) return fail_stack();
  StackPosition& p = ev.stack[static_cast<size_t>(ev.top - 1)];
  if (p.text == 0) return 0;
  // Texts in slots are NUL-terminated, borrowed ones too (a variable's text ends with its NUL).
  const int64_t v = text_to_integer(ev.slot_text[static_cast<size_t>(p.text)]);
  p.text = 0;
  if (ev.real) { p.r = static_cast<double>(v); p.i = 0; }
  else { p.i = v; p.r = 0.0; }
  return 0;
}

// ---- binary -----------------------------------------------------------------------------------------

// Pops the right operand; *left and *right point at the two positions.
inline int binary_operands(StackPosition** left, StackPosition** right) {
  if (ev.top < 2) return fail_stack();
  ev.top -= 1;
  *right = &ev.stack[static_cast<size_t>(ev.top)];
  *left = &ev.stack[static_cast<size_t>(ev.top - 1)];
  return 0;
}

int op_add(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (l->text != 0 || r->text != 0) {
    if (l->text == 0 || r->text == 0) return fail(kErrorMixedText);
    const uint32_t a = ev.slot_length[static_cast<size_t>(l->text)];
    const uint32_t b = ev.slot_length[static_cast<size_t>(r->text)];
    if (static_cast<uint64_t>(a) + b >= static_cast<uint64_t>(kTextSlotSize)) return fail(kErrorTextSlots);
    if (own_text(l->text) != 0) return -1;
    std::memcpy(ev.slots[static_cast<size_t>(l->text)] + a, ev.slot_text[static_cast<size_t>(r->text)], b);
    ev.slots[static_cast<size_t>(l->text)][a + b] = '\0';
    ev.slot_length[static_cast<size_t>(l->text)] = a + b;
    return 0;
  }
  if (ev.real) l->r += r->r;
  else l->i = wrap_add(l->i, r->i);
  return 0;
}

int op_subtract(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (ev.real) l->r -= r->r;
  else l->i = wrap_sub(l->i, r->i);
  l->text = 0;
  return 0;
}

int op_multiply(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (ev.real) l->r *= r->r;
  else l->i = wrap_mul(l->i, r->i);
  l->text = 0;
  return 0;
}

int op_divide(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (ev.real) l->r = r->r == 0.0 ? 0.0 : l->r / r->r;
  else l->i = r->i == 0 ? 0 : wrapping_divide(l->i, r->i);
  l->text = 0;
  return 0;
}

int op_remainder(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (!ev.real) l->i = r->i == 0 ? 0 : wrapping_remainder(l->i, r->i);
  l->text = 0;
  return 0;
}

// "=" and "!": texts byte for byte (the result is an integer even in real mode; the real field says
// the same), exactly one text is an error.
int compare_equal(bool want_equal) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (l->text != 0 || r->text != 0) {
    if (l->text == 0 || r->text == 0) return fail(kErrorMixedText);
    const uint32_t a = ev.slot_length[static_cast<size_t>(l->text)];
    const uint32_t b = ev.slot_length[static_cast<size_t>(r->text)];
    const bool equal = a == b && std::memcmp(ev.slot_text[static_cast<size_t>(l->text)], ev.slot_text[static_cast<size_t>(r->text)], a) == 0;
    const bool truth = want_equal ? equal : !equal;
    l->text = 0;
    l->i = truth ? 1 : 0;
    l->r = truth ? 1.0 : 0.0;
    return 0;
  }
  const bool equal = ev.real ? l->r == r->r : l->i == r->i;
  set_number_result(*l, want_equal ? equal : !equal);
  return 0;
}
int op_equal(const uint8_t*, uint32_t) { return compare_equal(true); }
int op_not_equal(const uint8_t*, uint32_t) { return compare_equal(false); }

template <typename Compare>
int compare_order(Compare compare) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  const bool truth = ev.real ? compare(l->r, r->r) : compare(l->i, r->i);
  set_number_result(*l, truth);
  return 0;
}
int op_greater(const uint8_t*, uint32_t) { return compare_order([](auto a, auto b) { return a > b; }); }
int op_less(const uint8_t*, uint32_t) { return compare_order([](auto a, auto b) { return a < b; }); }
int op_greater_equal(const uint8_t*, uint32_t) { return compare_order([](auto a, auto b) { return a >= b; }); }
int op_less_equal(const uint8_t*, uint32_t) { return compare_order([](auto a, auto b) { return a <= b; }); }

template <typename Combine>
int bitwise(Combine combine) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  if (!ev.real) l->i = combine(l->i, r->i);
  l->text = 0;
  return 0;
}
int op_bit_and(const uint8_t*, uint32_t) { return bitwise([](int64_t a, int64_t b) { return a & b; }); }
int op_bit_or(const uint8_t*, uint32_t) { return bitwise([](int64_t a, int64_t b) { return a | b; }); }
int op_bit_xor(const uint8_t*, uint32_t) { return bitwise([](int64_t a, int64_t b) { return a ^ b; }); }

int op_logical_and(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  set_number_result(*l, is_nonzero(*l) && is_nonzero(*r));
  return 0;
}
int op_logical_or(const uint8_t*, uint32_t) {
  StackPosition *l = nullptr, *r = nullptr;
  if (binary_operands(&l, &r) != 0) return -1;
  set_number_result(*l, is_nonzero(*l) || is_nonzero(*r));
  return 0;
}

int op_nop(const uint8_t*, uint32_t) { return 0; }

int op_missing(const uint8_t*, uint32_t) { return report_error(kErrorNoRoutine, 1); }

// The routines of the opcode table, in the order of kOpcodeInfo.
constexpr std::array<OpcodeRoutine, kOpcodeInfo.size()> kRoutines{
    op_int8, op_int16, op_int32, op_int64, op_real, op_text, op_variable, op_element, op_close_index,
    op_whole, op_negate, op_to_text, op_to_integer, op_add, op_subtract, op_multiply, op_divide,
    op_remainder, op_equal, op_not_equal, op_greater, op_less, op_greater_equal, op_less_equal,
    op_bit_and, op_bit_or, op_bit_xor, op_logical_and, op_logical_or, op_nop};
static_assert(kRoutines.size() == kOpcodeInfo.size(), "one routine per opcode");

constexpr std::array<OpcodeRoutine, 256> kDispatch = [] {
  std::array<OpcodeRoutine, 256> table{};
  for (auto& entry : table) entry = op_missing;
  for (size_t i = 0; i < kOpcodeInfo.size(); ++i) table[kOpcodeInfo[i].byte] = kRoutines[i];
  return table;
}();

// Runs one expression. Returns the status (0 or -1).
int evaluate(const uint8_t* expr, size_t length, bool real_mode) {
  ev.top = 0;
  ev.next_slot = 1;
  ev.depth = 0;
  ev.base_real = real_mode;
  ev.real = real_mode;
  ev.not_constant = false;
  last_variable.number = 0;
  last_variable.element = 0;
  last_variable.whole = 0;
  last_variable.dimension_count = 0;
  StackPosition& first = ev.stack[0];
  first.i = 0;
  first.r = 0.0;
  first.text = 0;
  int status = 0;
  size_t pos = 0;
  if (expr == nullptr) length = 0;
  while (pos < length) {
    if (length - pos < static_cast<size_t>(kOpcodeRecordHead)) { status = fail(kErrorBadRecord); break; }
    const uint8_t opcode = expr[pos];
    const uint32_t n = static_cast<uint32_t>(expr[pos + 1] | (expr[pos + 2] << 8));
    if (length - pos - kOpcodeRecordHead < n) { status = fail(kErrorBadRecord); break; }
    const int r = kDispatch[opcode](expr + pos + kOpcodeRecordHead, n);
    if (r != 0) { status = -1; break; }   // failed (reported), or stopped in constant mode
    pos += kOpcodeRecordHead + n;
  }
  if (status != 0) {
    // A failed evaluation leaves a defined result: position 0 as it stands, or 0 when the stack is empty.
    if (ev.top == 0) { first.i = 0; first.r = 0.0; first.text = 0; }
  }
  eval_last_status = status;
  return status;
}

inline bool real_kind(int kind) { return kind == kind_real || kind == kind_text_real; }

}  // namespace

int64_t eval_integer(const uint8_t* expr, size_t length, int kind) {
  const bool real = real_kind(kind);
  evaluate(expr, length, real);
  const StackPosition& p = ev.stack[0];
  if (p.text != 0) return 0;
  return real ? real_to_integer(p.r) : p.i;
}

double eval_real(const uint8_t* expr, size_t length, int kind) {
  const bool real = real_kind(kind);
  evaluate(expr, length, real);
  const StackPosition& p = ev.stack[0];
  if (p.text != 0) return 0.0;
  return real ? p.r : static_cast<double>(p.i);
}

size_t eval_text(char* out, const uint8_t* expr, size_t length, int kind) {
  evaluate(expr, length, kind == kind_text_real);
  const StackPosition& p = ev.stack[0];
  if (p.text == 0 || ev.top == 0) return 0;
  const uint32_t n = ev.slot_length[static_cast<size_t>(p.text)];
  if (n >= static_cast<uint32_t>(kTextSlotSize)) {
    // A borrowed variable text longer than a result buffer holds.
    eval_last_status = fail(kErrorTextSlots);
    return 0;
  }
  std::memcpy(out, ev.slot_text[static_cast<size_t>(p.text)], n);
  out[n] = '\0';
  return n;
}


void set_constant_mode(bool on) { ev.constant_mode = on; }
bool eval_was_constant() { return !ev.not_constant; }
void set_declaration_mode(bool on) { ev.declaration_mode = on; }

int prepare_evaluator() {
  for (int k = 1; k < kTextSlotCount; ++k) {
    if (ev.slots[static_cast<size_t>(k)] == nullptr) {
      ev.slots[static_cast<size_t>(k)] = static_cast<char*>(std::malloc(kTextSlotSize));
      if (ev.slots[static_cast<size_t>(k)] == nullptr) return report_error(100010, 1);
      ev.slots[static_cast<size_t>(k)][0] = '\0';
    }
  }
  return 0;
}
