// The expression byte code shared by the compiler (tools/zsc) and the evaluator.
//
// An expression is a sequence of records: 1 byte opcode, 2-byte little-endian operand length n, n operand
// bytes; the evaluator steps by 3 + n whatever the opcode consumed. Operands are postfix: the left operand
// of a binary operator is the stack position below the top. The opcode byte is a printable character, so
// a dump of the expression area can be read by eye.
//
// Declared once: the enum names every opcode, kOpcodeInfo gives its properties in the same order, and
// kOpcodeByByte maps an opcode byte back to its entry (-1 for bytes without a routine).
#pragma once

#include <array>
#include <cstdint>

enum Opcode : uint8_t {
  op_push_int8 = 'B',       // 1 byte: push a signed 8-bit constant
  op_push_int16 = 'W',      // 2 bytes: push a signed 16-bit constant
  op_push_int32 = 'I',      // 4 bytes: push a signed 32-bit constant
  op_push_int64 = 'L',      // 8 bytes: push a signed 64-bit constant
  op_push_real = 'F',       // 8 bytes: push an IEEE double (truncated toward zero in integer mode)
  op_push_text = 'M',       // delimiter, text, delimiter: push a text constant (escapes \\ \n \t)
  op_variable = 'H',        // marker, 2-byte number: push element 0 of the variable
  op_element = 'V',         // marker, 2-byte number: open an index frame, push a placeholder
  op_close_index = ')',     // close the innermost index frame and push the element
  op_whole = 'v',           // marker, 2-byte number: the variable named as a whole; pushes 0
  op_negate = 'R',          // negate the top
  op_to_text = 's',         // top to text: integers in decimal, reals with "%f"
  op_to_integer = 'i',      // top text to a 64-bit integer
  op_add = '+',             // add; two texts are concatenated
  op_subtract = '-',        // subtract
  op_multiply = '*',        // multiply
  op_divide = '/',          // divide; zero divisor gives 0
  op_remainder = '%',       // integer remainder; zero divisor gives 0; no operation in real mode
  op_equal = '=',           // equal -> 1 / 0 (texts byte for byte)
  op_not_equal = '!',       // not equal -> 1 / 0
  op_greater = '>',         // greater -> 1 / 0
  op_less = '<',            // less -> 1 / 0
  op_greater_equal = 'Z',   // greater or equal -> 1 / 0
  op_less_equal = 'S',      // less or equal -> 1 / 0
  op_bit_and = 'A',         // bitwise and (no operation in real mode)
  op_bit_or = 'O',          // bitwise or (no operation in real mode)
  op_bit_xor = '^',         // bitwise exclusive or (no operation in real mode)
  op_logical_and = '&',     // 1 when both operands are nonzero
  op_logical_or = '|',      // 1 when either operand is nonzero
  op_nop = ',',             // no operation (separates the indices of an element)
};

// Operand shapes, for the disassembler and the load-time check.
enum OperandShape : uint8_t {
  operand_none = 0,      // n = 0
  operand_fixed = 1,     // n = operand_size
  operand_text = 2,      // delimiter, bytes, delimiter (n >= 2)
  operand_variable = 3,  // marker byte, 2-byte variable number (n = 3)
};

// How many stack positions an opcode takes and leaves: binary operators pop one.
struct OpcodeInfo {
  uint8_t byte;
  const char* name;     // readable name (disassembly)
  const char* symbol;   // the source operator it comes from, or "" for none
  OperandShape shape;
  uint8_t operand_size;  // for operand_fixed
  int8_t stack_effect;   // change of the stack height (close_index: variable, given as 0)
};

inline constexpr std::array<OpcodeInfo, 30> kOpcodeInfo{{
    {op_push_int8, "int8", "", operand_fixed, 1, 1},
    {op_push_int16, "int16", "", operand_fixed, 2, 1},
    {op_push_int32, "int32", "", operand_fixed, 4, 1},
    {op_push_int64, "int64", "", operand_fixed, 8, 1},
    {op_push_real, "real", "", operand_fixed, 8, 1},
    {op_push_text, "text", "", operand_text, 0, 1},
    {op_variable, "var", "", operand_variable, 3, 1},
    {op_element, "element", "", operand_variable, 3, 1},
    {op_close_index, "close_index", "", operand_none, 0, 0},
    {op_whole, "whole", "", operand_variable, 3, 1},
    {op_negate, "negate", "-", operand_none, 0, 0},
    {op_to_text, "to_text", "", operand_none, 0, 0},
    {op_to_integer, "to_integer", "", operand_none, 0, 0},
    {op_add, "add", "+", operand_none, 0, -1},
    {op_subtract, "sub", "-", operand_none, 0, -1},
    {op_multiply, "mul", "*", operand_none, 0, -1},
    {op_divide, "div", "/", operand_none, 0, -1},
    {op_remainder, "rem", "%", operand_none, 0, -1},
    {op_equal, "eq", "==", operand_none, 0, -1},
    {op_not_equal, "ne", "!=", operand_none, 0, -1},
    {op_greater, "gt", ">", operand_none, 0, -1},
    {op_less, "lt", "<", operand_none, 0, -1},
    {op_greater_equal, "ge", ">=", operand_none, 0, -1},
    {op_less_equal, "le", "<=", operand_none, 0, -1},
    {op_bit_and, "bit_and", "&", operand_none, 0, -1},
    {op_bit_or, "bit_or", "|", operand_none, 0, -1},
    {op_bit_xor, "bit_xor", "^", operand_none, 0, -1},
    {op_logical_and, "and", "&&", operand_none, 0, -1},
    {op_logical_or, "or", "||", operand_none, 0, -1},
    {op_nop, "nop", ",", operand_none, 0, 0},
}};

// Opcode byte -> index into kOpcodeInfo, or -1 when the byte has no routine.
inline constexpr std::array<int8_t, 256> kOpcodeByByte = [] {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (size_t i = 0; i < kOpcodeInfo.size(); ++i) table[kOpcodeInfo[i].byte] = static_cast<int8_t>(i);
  return table;
}();
static_assert(kOpcodeByByte['B'] == 0 && kOpcodeByByte[','] == 29, "opcode tables out of order");

constexpr const OpcodeInfo* opcode_info(uint8_t byte) {
  return kOpcodeByByte[byte] < 0 ? nullptr : &kOpcodeInfo[static_cast<size_t>(kOpcodeByByte[byte])];
}

// Size of a record's head: opcode byte and 2-byte operand length.
inline constexpr int kOpcodeRecordHead = 3;

// Expression kinds (argument byte 2): which evaluator reads the expression.
enum ExpressionKind : uint8_t {
  kind_integer = 1,     // integer mode; text results with integer numbers
  kind_real = 2,        // real mode; text results with integer numbers
  kind_text = 3,        // text mode with numbers as integers (integer mode for numeric results)
  kind_text_real = 4,   // text mode with numbers as reals (real mode for numeric results)
};
inline constexpr std::array<const char*, 5> kExpressionKindNames{"none", "int", "real", "text", "text_real"};

// Assignment operators (argument byte 3), applied by commands that write a result into a variable.
enum AssignOperator : uint8_t {
  assign_set = 0,          // =
  assign_add = 1,          // +=
  assign_subtract = 2,     // -=
  assign_multiply = 3,     // *=
  assign_divide = 4,       // /=
  assign_remainder = 5,    // %=
  assign_and = 6,          // &=
  assign_or = 7,           // |=
  assign_xor = 8,          // ^=
};
inline constexpr std::array<const char*, 9> kAssignOperatorSymbols{"=", "+=", "-=", "*=", "/=",
                                                                   "%=", "&=", "|=", "^="};

// Marker byte of the variable opcodes: not read by the evaluator; the compiler writes the variable's
// type so that a disassembly shows it.
enum VariableMarker : uint8_t { marker_integer = 'i', marker_real = 'r', marker_text = 't' };
