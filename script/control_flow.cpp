// Control flow: the handlers that move a thread's pc and keep its block, loop and call stacks.
//
// Each stack holds 64 levels; every push is checked before it writes, and every jump target read from
// an argument's length word is checked against the current script (a compiled file is not trusted).
// Frame thread only.
#include "script/control_flow.h"

#include <cstring>

#include "platform/platform.h"
#include "script/command_list.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/opcodes.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"

namespace {

// Runs the compiled commands that change which instruction a script thread executes next. Targets
// come either from argument records of the current instruction, as instruction indices, or from
// the label table, whose entries may lie in another script. Blocks and loops push the places to
// resume or leave at when they open, and the later commands read those entries back, so an opener
// has to run before its else, leave or end. Calls write values one level up and returns write them
// one level down. A handler that leaves pc alone lets execution go on in sequence.
constexpr int kErrorFull = 101600;
constexpr int kErrorNotOpen = 101300;
constexpr int kErrorLoopEnd = 108120;
constexpr int kErrorNoLabel = 108180;
constexpr int kErrorBadInstruction = 900034;

inline ScriptThread& thread() { return *dispatch_state.current_thread; }

// k counts records from 0, while argument_slots counts from 1, so record 0 and slot 1 are the same
// argument.
const uint8_t* argument_record(int k) {
  if (k >= dispatch_state.current_argc) return nullptr;
  return current_argument_records() + static_cast<size_t>(k) * kArgumentSize;
}

// The instruction index carried in argument k's length word; -1 after an error.
int64_t target_of(int k) {
  const uint8_t* record = argument_record(k);
  if (record == nullptr) return report_error(kErrorBadInstruction, 1);
  uint32_t target;
  std::memcpy(&target, record + kArgLength, 4);
  // A target equal to instruction_count is accepted: it is the position just past the last
  // instruction.
  if (target > thread().instruction_count) return report_error(kErrorBadInstruction, 1);
  return target;
}

// Evaluates argument k's expression as an integer with its kind; *ok false after an error.
int64_t argument_integer(int k, bool* ok) {
  const uint8_t* record = argument_record(k);
  *ok = false;
  if (record == nullptr) { report_error(kErrorBadInstruction, 1); return 0; }
  uint32_t size, offset;
  std::memcpy(&size, record + kArgLength, 4);
  std::memcpy(&offset, record + kArgOffset, 4);
  const ScriptThread& t = thread();
  // Compares by subtraction because offset + size could wrap in 32 bits. With an area of 100 bytes
  // and offset 90, a size of 20 fails as 20 > 10. The first test keeps the subtraction from going
  // below zero.
  if (offset > t.expression_size || size > t.expression_size - offset) { report_error(kErrorBadInstruction, 1); return 0; }
  // The value alone cannot signal failure, since 0 and -1 are ordinary results; eval_status
  // decides.
  const int64_t v = eval_integer(t.expressions + offset, size, record[kArgKind]);
  *ok = eval_status() == 0;
  return v;
}

int report_full(int command) {
  return report_error(kErrorFull, 1, command_name(command), command_name(command), kStackLevels);
}

int report_not_open(int command, int opener) {
  return report_error(kErrorNotOpen, 1, command_name(command), command_name(command), command_name(opener));
}

// The level count of if_leave, if_again, loop_break and loop_continue (parameter 0; absent: 1).
int64_t level_count() { return param_int(0, 1); }

int find_label_text(const char* name, size_t length) {
  const int label = find_label(name, length);
  if (label < 0) return report_error(kErrorNoLabel, 1, name);
  return label;
}

// Reloads nothing when the thread is already in the script with its instructions present. Callers
// run this before they set pc, because an instruction index has meaning only within its own
// script.
int switch_if_needed(int script) {
  ScriptThread& t = thread();
  if (t.script == script && t.instructions != nullptr) return 0;
  return switch_thread_script(&t, script);
}

}  // namespace

// Depths stored in a label count from the start of its own script or routine, so inside a call the
// caller's saved depths are added. A label at block depth 1, reached in a routine called at depth
// 2, gives 3. The limits and the script switch come first, so a failure there leaves both depths
// and pc as they were.
int go_to_label(int label_index) {
  if (label_index < 0 || label_index >= script_files.label_count) return report_error(kErrorBadInstruction, 1);
  const LabelRecord& label = script_files.labels[label_index];
  ScriptThread& t = thread();
  int if_depth = label.if_depth, loop_depth = label.loop_depth;
  if (t.call_depth > 0) {
    if_depth += t.call_saved_if_depth[t.call_depth - 1];
    loop_depth += t.call_saved_loop_depth[t.call_depth - 1];
  }
  if (if_depth >= kStackLevels) return report_full(command_if);
  if (loop_depth >= kStackLevels) return report_full(command_loop);
  if (switch_if_needed(label.script) != 0) return -1;
  t.if_depth = static_cast<int8_t>(if_depth);
  t.loop_depth = static_cast<int8_t>(loop_depth);
  t.pc = label.instruction;
  return 0;
}

// ---- condition blocks -------------------------------------------------------------------------------

int if_command() {
  // Argument 0 is the condition, 1 the next branch and 2 the end of the block. The block is pushed
  // whatever the condition yields, since the else branches and if_end_command need its entry.
  ScriptThread& t = thread();
  const int d = t.if_depth;
  // The highest depth reached is kStackLevels - 1, so with 64 levels the 64th nested block is
  // refused.
  if (d + 1 >= kStackLevels) return report_full(command_if);
  const int64_t end = target_of(2);
  if (end < 0) return -1;
  t.if_start[d] = dispatch_state.current_instruction;
  // Remembered so that leaving or repeating the block from inside a loop also drops the loops
  // opened within it.
  t.if_saved_loop_depth[d] = static_cast<uint8_t>(t.loop_depth);
  t.if_end[d] = static_cast<uint32_t>(end);
  t.if_depth = static_cast<int8_t>(d + 1);
  bool ok;
  const int64_t condition = argument_integer(0, &ok);
  if (!ok) return -1;
  if (condition == 0) {
    const int64_t other = target_of(1);
    if (other < 0) return -1;
    // A branch target of 0 means there is no else, so control goes to the end with the block still
    // open.
    t.pc = other != 0 ? static_cast<uint32_t>(other) : static_cast<uint32_t>(end);
  }
  return 0;
}

int if_else_command() {
  ScriptThread& t = thread();
  const int d = t.if_depth;
  if (d <= 0) return report_not_open(command_if_else, command_if);
  // An else without arguments has no condition, so its body is simply entered.
  if (dispatch_state.current_argc == 0) return 0;
  bool ok;
  const int64_t condition = argument_integer(0, &ok);
  if (!ok) return -1;
  if (condition == 0) {
    int64_t other = 0;
    if (dispatch_state.current_argc >= 2) {
      other = target_of(1);
      if (other < 0) return -1;
    }
    // Uses the end stored by if_command, as this instruction carries only its own condition and
    // next branch.
    t.pc = other != 0 ? static_cast<uint32_t>(other) : t.if_end[d - 1];
  }
  return 0;
}

int if_skip_command() {
  ScriptThread& t = thread();
  if (t.if_depth <= 0) return report_not_open(command_if_else, command_if);
  t.pc = t.if_end[t.if_depth - 1];
  return 0;
}

// Leaves n blocks but keeps the outermost of them counted, so that if_end_command can close it at
// the end target. With depth 3 and n = 2, d is 2: pc comes from entry 1 and the depth becomes 2.
int if_leave_command() {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int64_t n = level_count();
  if (n <= 0) return 0;
  if (n > t.if_depth) return report_not_open(command_if_leave, command_if);
  const int d = static_cast<int>(t.if_depth - n + 1);
  t.if_depth = static_cast<int8_t>(d);
  t.pc = t.if_end[d - 1];
  t.loop_depth = static_cast<int8_t>(t.if_saved_loop_depth[d - 1]);
  return 0;
}

int if_again_command() {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int64_t n = level_count();
  if (n <= 0) return 0;
  if (n > t.if_depth) return report_not_open(command_if_again, command_if);
  const int d = static_cast<int>(t.if_depth - n + 1);
  t.pc = t.if_start[d - 1];
  t.loop_depth = static_cast<int8_t>(t.if_saved_loop_depth[d - 1]);
  // One lower than in if_leave_command, because pc returns to the if itself, which pushes the
  // block again and evaluates its condition anew.
  t.if_depth = static_cast<int8_t>(d - 1);
  return 0;
}

int if_end_command() {
  ScriptThread& t = thread();
  if (t.if_depth <= 0) return report_not_open(command_if_end, command_if);
  t.if_depth -= 1;
  t.if_end[t.if_depth] = 0;
  return 0;
}

// ---- counted loops ----------------------------------------------------------------------------------

int loop_command() {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int l = t.loop_depth;
  if (l + 1 >= kStackLevels) return report_full(command_loop);
  const int64_t end = target_of(1);
  if (end < 0) return -1;
  // Repeats start after the loop instruction, so the count is evaluated once, on entry.
  t.loop_body_start[l] = dispatch_state.current_instruction + 1;
  t.loop_saved_if_depth[l] = static_cast<uint8_t>(t.if_depth);
  t.loop_end[l] = static_cast<uint32_t>(end);
  const int64_t count = dispatch_state.current_argc >= 1 ? argument_slots.int_value[1] : 0;
  t.loop_depth = static_cast<int8_t>(l + 1);
  t.loop_counter[l + 1] = 1;
  t.loop_limit[l + 1] = count;
  // A count of 0 skips the body; with counter and limit both 0, loop_end_command closes the level
  // at once.
  if (count == 0) {
    t.loop_counter[l + 1] = 0;
    t.loop_limit[l + 1] = 0;
    t.pc = t.loop_end[l];
  }
  return 0;
}

int loop_end_command() {
  ScriptThread& t = thread();
  const int l = t.loop_depth;
  if (l <= 0) return report_error(kErrorLoopEnd, 1);
  // The counter starts at 1, so a limit of 3 repeats at 1 and 2 and closes at 3, giving three
  // passes. A limit of -1 never closes here; other negative limits close after one pass.
  if (t.loop_limit[l] != -1 && t.loop_counter[l] >= t.loop_limit[l]) {
    t.loop_depth = static_cast<int8_t>(l - 1);
    t.loop_counter[l] = 0;
    t.loop_limit[l] = 0;
    t.loop_body_start[l - 1] = 0;
    return 0;
  }
  // Added as unsigned because an endless loop keeps counting and signed overflow would be
  // undefined.
  t.loop_counter[l] = static_cast<int64_t>(static_cast<uint64_t>(t.loop_counter[l]) + 1);
  t.pc = t.loop_body_start[l - 1];
  // Drops condition blocks the body left open, which would otherwise pile up with each pass.
  t.if_depth = static_cast<int8_t>(t.loop_saved_if_depth[l - 1]);
  return 0;
}

// Both commands jump to the end of the n-th loop outwards with that loop still open. The counter
// decides what loop_end_command does next: kept, it counts on and may repeat; zeroed, 0 >= 0
// closes the loop. Zeroing the limit also removes a -1, so an endless loop can be left.
static int leave_loops(int command, bool keep_counter) {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int64_t n = level_count();
  if (n <= 0) return 0;
  if (n > t.loop_depth) return report_not_open(command, command_loop);
  const int l = static_cast<int>(t.loop_depth - n + 1);
  t.loop_depth = static_cast<int8_t>(l);
  t.pc = t.loop_end[l - 1];
  t.if_depth = static_cast<int8_t>(t.loop_saved_if_depth[l - 1]);
  if (!keep_counter) {
    t.loop_counter[l] = 0;
    t.loop_limit[l] = 0;
  }
  return 0;
}

int loop_break_command() { return leave_loops(command_loop_break, false); }
int loop_continue_command() { return leave_loops(command_loop_continue, true); }

// ---- jumps, calls, returns --------------------------------------------------------------------------

int jump_command() {
  const uint8_t* record = argument_record(0);
  if (record == nullptr) return report_error(kErrorBadInstruction, 1);
  uint32_t length;
  std::memcpy(&length, record + kArgLength, 4);
  int label;
  // The top four bits tell a label resolved at load time from an expression length: 0x10000005 is
  // label 5. go_to_label checks the index against the table.
  if ((length & 0xF0000000u) != 0) {
    label = static_cast<int>(length & kResolvedLabelMask);
  } else {
    uint32_t offset;
    std::memcpy(&offset, record + kArgOffset, 4);
    const ScriptThread& t = thread();
    if (offset > t.expression_size || length > t.expression_size - offset) return report_error(kErrorBadInstruction, 1);
    // One static buffer serves all threads, which relies on the handlers running on the frame
    // thread only.
    static char name[kSlotTextCapacity];
    name[0] = '\0';
    const size_t n = eval_text(name, t.expressions + offset, length, record[kArgKind]);
    if (eval_status() != 0) return -1;
    label = find_label_text(name, n);
    if (label < 0) return -1;
  }
  return go_to_label(label);
}

// Values go to level c + 1 while call_depth is still c, so the caller's own arguments stay intact
// and a failure leaves the thread at its old depth. Value i comes from parameter i as integer, 10
// + i as real or 20 + i as text, in that order of preference; value 1 thus uses 1, 11 or 21.
int call_command() {
  if (decode_call_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int c = t.call_depth;
  if (c + 1 >= kStackLevels) return report_full(command_call);
  const int level = c + 1;
  for (int i = 1; i < kCallValues; ++i) {
    if (has_param(i)) {
      t.call_int_args[level][i] = param_int(i, 0);
      t.call_real_args[level][i] = 0.0;
      clear_owned_text(t.call_text_args[level][i]);
    } else if (has_param(10 + i)) {
      const int slot = argument_slots.slot_of[10 + i];
      if (argument_slots.raw_expr[slot] == nullptr) return report_error(kErrorBadInstruction, 1);   // outside the area
      t.call_real_args[level][i] = eval_real(argument_slots.raw_expr[slot], argument_slots.expr_length[slot], kind_real);
      if (eval_status() != 0) return -1;
      t.call_int_args[level][i] = 0;
      clear_owned_text(t.call_text_args[level][i]);
    } else if (has_param(20 + i)) {
      if (set_owned_text(t.call_text_args[level][i], param_text(20 + i), param_text_length(20 + i)) != 0) return -1;
      t.call_int_args[level][i] = 0;
      t.call_real_args[level][i] = 0.0;
    } else {
      // An omitted value is cleared in all three forms, or one from an earlier call at this level
      // would show through.
      t.call_int_args[level][i] = 0;
      t.call_real_args[level][i] = 0.0;
      clear_owned_text(t.call_text_args[level][i]);
    }
  }
  int label = -1;
  const uint8_t* record = argument_record(0);
  if (record == nullptr) return report_error(kErrorBadInstruction, 1);
  // A resolved label index sits in the record's kind and operator bytes, low byte first: 0x2C,
  // 0x01 gives 300. Zero means unresolved, so label 0 is found by name.
  const int resolved = record[2] | (record[3] << 8);
  if (resolved != 0) {
    label = resolved;
  } else {
    label = find_label_text(param_text(0), param_text_length(0));
    if (label < 0) return -1;
  }
  // The upper bound suffices, as label cannot be negative here.
  if (label >= script_files.label_count) return report_error(kErrorBadInstruction, 1);
  t.call_return_pc[c] = dispatch_state.current_instruction + 1;
  t.call_return_script[c] = t.script;
  // go_to_label adds these depths to a label's own when the called routine jumps.
  t.call_saved_if_depth[c] = static_cast<uint8_t>(t.if_depth);
  t.call_saved_loop_depth[c] = static_cast<uint8_t>(t.loop_depth);
  const LabelRecord& target = script_files.labels[label];
  if (switch_if_needed(target.script) != 0) return -1;
  t.call_depth = static_cast<int8_t>(level);
  t.pc = target.instruction;
  return 0;
}

// Return values go to the caller's level, c - 1. Numbering starts one lower than in call_command
// because no label takes parameter 0: value 1 comes from parameter 0, 10 or 20.
int return_command() {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int c = t.call_depth;
  if (c <= 0) {
    if (t.is_system) return report_not_open(command_return, command_call);
    // Any other thread ends: its node leaves the tree; the record stays valid while the runner is in it.
    if (dispatch_state.current_object != nullptr) unlink_node(dispatch_state.current_object);
    t.ended = 1;
    return -1;
  }
  const int level = c - 1;
  for (int i = 1; i < kCallValues; ++i) {
    if (has_param(i - 1)) {
      t.return_ints[level][i] = param_int(i - 1, 0);
      t.return_reals[level][i] = 0.0;
      clear_owned_text(t.return_texts[level][i]);
    } else if (has_param(9 + i)) {
      const int slot = argument_slots.slot_of[9 + i];
      if (argument_slots.raw_expr[slot] == nullptr) return report_error(kErrorBadInstruction, 1);   // outside the area
      t.return_reals[level][i] = eval_real(argument_slots.raw_expr[slot], argument_slots.expr_length[slot], kind_real);
      if (eval_status() != 0) return -1;
      t.return_ints[level][i] = 0;
      clear_owned_text(t.return_texts[level][i]);
    } else if (has_param(19 + i)) {
      if (set_owned_text(t.return_texts[level][i], param_text(19 + i), param_text_length(19 + i)) != 0) return -1;
      t.return_ints[level][i] = 0;
      t.return_reals[level][i] = 0.0;
    } else {
      t.return_ints[level][i] = 0;
      t.return_reals[level][i] = 0.0;
      clear_owned_text(t.return_texts[level][i]);
    }
  }
  // The return pc belongs to the calling script, so that script must be current before pc is set.
  if (switch_if_needed(t.call_return_script[level]) != 0) return -1;
  t.call_depth = static_cast<int8_t>(level);
  t.pc = t.call_return_pc[level];
  return 0;
}

// ---- label_exists, wait, quit -----------------------------------------------------------------------

int label_exists_command() {
  if (decode_arguments() != 0) return -1;
  if (!has_param(2)) return 0;
  // Uses find_label directly, because a missing label is an answer here and not an error.
  const int exists = find_label(param_text(0), param_text_length(0)) >= 0 ? 1 : 0;
  const int slot = argument_slots.slot_of[1];
  // Slots are numbered from 1, so 0 means the argument was not given.
  if (slot == 0) return 0;
  const int32_t number = argument_slots.var_number[slot];
  if (variable_type(number) == variable_text) return report_error(101140, 1);
  return store_integer(number, argument_slots.var_element[slot], exists) != 0 ? -1 : 0;
}

// A non-zero frame count takes precedence over milliseconds. The -1 returned after setting a wait
// comes without a reported error, as when return_command ends a thread.
int wait_command() {
  if (decode_arguments() != 0) return -1;
  ScriptThread& t = thread();
  const int64_t frames = param_int(0, 0);
  if (has_param(0) && frames != 0) {
    t.wait_frames = static_cast<uint32_t>(static_cast<uint64_t>(frames));
    return -1;
  }
  const int64_t ms = param_int(1, 0);
  if (has_param(1) && ms != 0) {
    const uint32_t now = platform.clock.now_ms ? platform.clock.now_ms() : 0;
    // The sum may wrap with the 32-bit clock: at 0xFFFFFFF0, a wait of 16 ms gives exactly 0,
    // which is moved to 1.
    uint32_t until = now + static_cast<uint32_t>(static_cast<uint64_t>(ms));
    if (until == 0) until = 1;   // 0 means "no wait"
    t.wait_until = until;
    return -1;
  }
  return 0;
}

int quit_command() {
  if (decode_arguments() != 0) return -1;
  // Without the parameter, restart_requested keeps its earlier value.
  if (has_param(0)) engine.restart_requested = static_cast<uint8_t>(param_int(0, 0));
  engine.quit_requested = 1;
  return 0;
}
