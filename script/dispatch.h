// Script threads and command dispatch: the per-object thread record, the once-per-frame runner over the
// script-object tree, the 100-entry handler table, argument decoding with its range checks, the
// suspended-engine wait and pause bookkeeping.
//
// run_scripts is called by the frame function once per frame; handlers of every subsystem register
// through set_command_handler and start with decode_arguments. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjectNode;
struct ScriptImage;

constexpr int kStackLevels = 64;       // condition blocks, loops and calls each hold 64 levels
constexpr int kCallValues = 11;        // call arguments and return values 1..10 (entry 0 unused)
constexpr int kArgumentSlots = 96;     // slots 1..95
constexpr int kSlotTextCapacity = 4096;

// A heap text that grows as needed and never shrinks.
struct OwnedText {
  char* data = nullptr;
  uint32_t length = 0;
  uint32_t capacity = 0;
};
[[nodiscard]] int set_owned_text(OwnedText& text, const char* value, size_t length);
inline void clear_owned_text(OwnedText& text) {
  if (text.data) text.data[0] = '\0';
  text.length = 0;
}
inline const char* owned_text_c(const OwnedText& text) { return text.data ? text.data : ""; }   // "" when empty
void release_owned_text(OwnedText& text);

struct ScriptThread {
  uint64_t last_frame;
  uint8_t is_system;
  uint8_t message_wait;
  int8_t if_depth;
  uint8_t if_saved_loop_depth[kStackLevels];
  uint32_t if_start[kStackLevels];
  uint32_t if_end[kStackLevels];
  uint8_t state_byte_a;
  int8_t call_depth;
  uint8_t call_saved_if_depth[kStackLevels];
  uint8_t call_saved_loop_depth[kStackLevels];
  uint32_t call_return_pc[kStackLevels];
  uint16_t call_return_script[kStackLevels];
  int8_t loop_depth;
  uint8_t loop_saved_if_depth[kStackLevels];
  uint32_t loop_body_start[kStackLevels];
  uint32_t loop_end[kStackLevels];
  int64_t loop_counter[kStackLevels];
  int64_t loop_limit[kStackLevels];
  uint8_t state_byte_b;
  int64_t call_int_args[kStackLevels][kCallValues];
  double call_real_args[kStackLevels][kCallValues];
  OwnedText call_text_args[kStackLevels][kCallValues];
  int64_t return_ints[kStackLevels][kCallValues];
  double return_reals[kStackLevels][kCallValues];
  OwnedText return_texts[kStackLevels][kCallValues];
  int64_t start_ints[kCallValues];
  double start_reals[kCallValues];
  OwnedText start_texts[kCallValues];
  int32_t message_mark_a, message_mark_b;
  uint8_t run_flag_a, run_flag_b;
  uint32_t wait_frames;
  uint32_t wait_until;
  uint32_t pc;
  const uint8_t* instructions;
  uint8_t* const* argument_table;
  const uint8_t* expressions;
  const uint8_t* lines;
  uint32_t line_count;
  uint16_t script;
  uint32_t instruction_count;   // of the current script, so that a pc past the end is caught
  uint32_t expression_size;     // of the current script's expression area
  uint8_t ended;                // unlinked by its own command: the runner leaves it at once and then
                                // frees the thread and its node
};

// Allocates a zero-filled thread with both run flags set (nullptr after reporting 100010).
ScriptThread* new_script_thread();
void release_script_thread(ScriptThread* thread);

// Points the thread at another script: loads it if needed and takes its ScriptImage areas.
// Returns 0, or -1 after an error (a script outside the list, or one whose file could not be read).
[[nodiscard]] int switch_thread_script(ScriptThread* thread, int script_index);

// Decoded arguments of the current instruction, slot = position of the argument (1..95).
struct ArgumentSlots {
  uint8_t param_index[kArgumentSlots];
  uint8_t kind[kArgumentSlots];
  uint8_t assign_op[kArgumentSlots];   // 0 set, 1 add, 2 subtract, 3 multiply, 4 divide, 5 remainder,
                                       // 6 and, 7 or, 8 exclusive or
  uint32_t expr_length[kArgumentSlots];
  uint32_t expr_offset[kArgumentSlots];
  int64_t int_value[kArgumentSlots];
  char* text_value[kArgumentSlots];    // 4096-byte buffer, allocated on first use and kept
  uint32_t text_length[kArgumentSlots];
  const uint8_t* raw_expr[kArgumentSlots];
  int32_t var_number[kArgumentSlots];
  int64_t var_element[kArgumentSlots];
  uint8_t var_whole[kArgumentSlots];
  uint8_t slot_of[kArgumentSlots];     // per parameter index: its slot, 0 when not given
};
extern ArgumentSlots argument_slots;

// Decodes the current instruction's arguments (value types and checks from the command list).
// 0, or -1 after an error has been reported (later arguments are not decoded).
[[nodiscard]] int decode_arguments();
// The call variant: text arguments are always evaluated with the text evaluator of kind 3.
[[nodiscard]] int decode_call_arguments();

// Helpers for handlers, valid after decode_arguments.
inline bool has_param(int k) { return k >= 0 && k < kArgumentSlots && argument_slots.slot_of[k] != 0; }
int64_t param_int(int k, int64_t absent_value);
const char* param_text(int k);                 // "" when absent
uint32_t param_text_length(int k);
// Stores a result into the variable (and element) that parameter k named, converted to its type (the
// slot's assignment operator is not applied; handlers that honour it read assign_op themselves). Nothing
// happens when k is not given. 0, or -1 after an error.
[[nodiscard]] int store_param_integer(int k, int64_t value);
[[nodiscard]] int store_param_real(int k, double value);
[[nodiscard]] int store_param_text(int k, const char* text, size_t length);

// A handler takes nothing and returns 0 to continue with the next instruction, nonzero (1 or -1) to
// yield for this frame. A failing handler reports the error and returns -1.
using CommandHandler = int (*)();
void set_command_handler(int command_index, CommandHandler handler);
CommandHandler command_handler(int command_index);

// Fills both dispatch tables: the script machine's own handlers, a "not available yet" error for
// commands whose subsystem has not registered, then asks the layer and message owners to register.
void bind_handlers();

// Runs every runnable thread under node, the last child first. Called once per frame with the
// script-object root, after frame_counter has been incremented. Returns 0.
int run_scripts(ObjectNode* node);
void pause_bookkeeping();

// The message wait of the message commands: called for a thread before it runs; when it leaves
// thread->message_wait set, the thread does not run in this frame. nullptr = no message system.
using MessageWaitHook = void (*)(ScriptThread* thread, ObjectNode* node);
extern MessageWaitHook message_wait_hook;

// Engine-wide state of the runner.
struct DispatchState {
  ScriptThread* current_thread = nullptr;
  ObjectNode* current_object = nullptr;
  uint32_t current_instruction = 0;
  uint8_t current_command = 0;
  uint8_t current_argc = 0;
  uint8_t engine_suspended = 0;
  uint32_t suspend_start = 0;
  uint64_t command_counter = 0;
  uint8_t corner_marks = 0;
  bool any_thread_ran = false;   // a thread has run (error locations need one)
};
extern DispatchState dispatch_state;

// The first argument record of the current instruction (12 bytes each).
inline const uint8_t* current_argument_records() {
  return dispatch_state.current_thread->argument_table[dispatch_state.current_instruction];
}
