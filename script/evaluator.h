// The expression evaluator: runs the postfix byte code of one argument on a bounded operand stack and
// delivers an integer, a real or a text, remembering the variable it referred to last (last_variable).
//
// Called by decode_arguments, let, the declarations and the loaders (constant mode). Frame thread only;
// all state is global and valid for one evaluation.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kEvalStackSize = 1024;
constexpr int kTextSlotCount = 1024;     // slot 0 unused
constexpr int kTextSlotSize = 4096;      // a text on the stack holds at most 4095 bytes

// Expression kinds are ExpressionKind of script/opcodes.h (1 integer, 2 real, 3 text, 4 text with reals).

int64_t eval_integer(const uint8_t* expr, size_t length, int kind);
double eval_real(const uint8_t* expr, size_t length, int kind);
// Writes the text result (NUL-terminated, at most kTextSlotSize - 1 bytes) into out and returns its
// length; 0 and out untouched when the result is not a text.
size_t eval_text(char* out, const uint8_t* expr, size_t length, int kind);
// 0 when the last evaluation succeeded, -1 when an opcode failed (the failure has been reported).
extern int eval_last_status;
inline int eval_status() { return eval_last_status; }

// Constant mode: variable opcodes mark the expression as not constant and stop it.
void set_constant_mode(bool on);
bool eval_was_constant();   // the last evaluation in constant mode met no variable
// Declaration mode: the index list of the named variable becomes last_variable's dimension list.
void set_declaration_mode(bool on);

// The operand stack's text slots are allocated on first use; this makes them all at once (start-up,
// benchmarks). 0 or -1.
[[nodiscard]] int prepare_evaluator();
