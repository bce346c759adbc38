// Script threads and command dispatch.
//
// Owns the two handler tables, the argument slots and the runner's state. run_scripts is called by the
// frame function once per frame (frame thread); handlers of every subsystem register through
// set_command_handler. The runner fetches one 4-byte instruction at a time, checks the pc against the
// script's instruction count (compiled files are not trusted), and calls the handler of its command
// byte; the tables have 256 entries so that any byte selects a defined handler.
#include "script/dispatch.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "graphics/layer_commands.h"
#include "platform/platform.h"
#include "script/command_list.h"
#include "script/control_flow.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/opcodes.h"
#include "script/message_commands.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/window_slots.h"

ArgumentSlots argument_slots;
DispatchState dispatch_state;
MessageWaitHook message_wait_hook = nullptr;

namespace {

constexpr int kErrorUnknownCommand = 900050;
constexpr int kErrorNotAvailable = 900052;    // a command whose subsystem is not part of this build yet
constexpr int kErrorBadInstruction = 900034;

// マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？
constexpr char kTextCornerEscape[] =
    "\203}\203E\203X\202\311\202\346\202\351\211\346\226\312\216l\213\367\202\326\202\314\210\332\223\256\202\360"
    "\214\237\217o\202\265\202\334\202\265\202\275\201B\012\012\213\255\220\247\223I\202\311\217I\227\271\202\265"
    "\202\334\202\267\201B\202\346\202\353\202\265\202\242\202\305\202\267\202\251\201H";
// [デバッグ機能]
constexpr char kTextDebugCaption[] = "[\203f\203o\203b\203O\213@\224\134]";

std::array<CommandHandler, 256> dispatch_table{};
std::array<CommandHandler, 256> suspended_table{};

int unknown_command() { return report_error(kErrorUnknownCommand, 1, static_cast<int>(dispatch_state.current_command)); }

int not_available_command() {
  const char* name = command_name(dispatch_state.current_command);
  log_line("ERR", "command %s is not available in this build", name);
  return report_error(kErrorNotAvailable, 1, name);
}

int decode_only_command() { return decode_arguments() != 0 ? -1 : 0; }
int ignore_command() { return 0; }

// Every entry of the suspended table: waits while the engine is suspended, then runs the instruction.
int suspended_wait() {
  while (dispatch_state.engine_suspended) {
    pause_bookkeeping();
    for (;;) {
      const int r = platform.window.pump_one ? platform.window.pump_one() : 2;
      if (r == 0) { engine.main_loop_running = 0; break; }
      if (r != 1) break;
    }
    if (!engine.main_loop_running || engine.quit_requested) return 1;
    if (!dispatch_state.engine_suspended) break;
    if (platform.clock.sleep_ms) platform.clock.sleep_ms(10);
  }
  return dispatch_table[dispatch_state.current_command]();
}

void corner_check() {
  int x = 0, y = 0;
  if (platform.window.cursor_position == nullptr) return;
  platform.window.cursor_position(&x, &y);
  const int w = engine.facts.desktop_width, h = engine.facts.desktop_height;
  if (x <= 8 && y <= 8) dispatch_state.corner_marks |= 1;
  else if (x <= 8 && y >= h - 9) dispatch_state.corner_marks |= 2;
  else if (x >= w - 9 && y <= 8) dispatch_state.corner_marks |= 4;
  else if (x >= w - 9 && y >= h - 9) dispatch_state.corner_marks |= 8;
  if (dispatch_state.corner_marks == 15) {
    dispatch_state.corner_marks = 0;
    if (platform.dialog.message_box &&
        platform.dialog.message_box(window_slots[0].window, kTextCornerEscape, kTextDebugCaption,
                                    MB_YESNO | MB_ICONINFORMATION) == IDYES)
      engine.quit_requested = 1;
  }
}

// Where the running script is, for located error reports.
bool script_location(const char** file_name, int* line) {
  const ScriptThread* t = dispatch_state.current_thread;
  if (!script_files.script_list_loaded || !dispatch_state.any_thread_ran || t == nullptr) return false;
  if (t->script >= script_files.script_count) return false;
  *file_name = script_files.script_names[t->script];
  uint32_t value = 1;
  const uint32_t k = dispatch_state.current_instruction;
  if (t->lines != nullptr && k < t->line_count) std::memcpy(&value, t->lines + 4u * k, 4);
  *line = static_cast<int>(value);
  return true;
}

void report_check(int code, int parameter, int64_t v, int64_t low, int64_t high) {
  const char* command = command_name(dispatch_state.current_command);
  const char* name = parameter_name(dispatch_state.current_command, parameter);
  const long long value = static_cast<long long>(v);
  switch (code) {
    case 101010: report_error(code, 1, command, name, value, static_cast<long long>(low)); break;
    case 101000: report_error(code, 1, command, name, value, static_cast<long long>(low), static_cast<long long>(high)); break;
    case 101210: report_error(code, 1, command, name, value, static_cast<long long>(high)); break;
    default: report_error(code, 1, command, name, value); break;
  }
}

// The expression of an argument record, checked against the current script's expression area.
inline bool expression_of(const uint8_t* record, const uint8_t** expr, uint32_t* length) {
  uint32_t size, offset;
  std::memcpy(&size, record + kArgLength, 4);
  std::memcpy(&offset, record + kArgOffset, 4);
  const ScriptThread* t = dispatch_state.current_thread;
  if (offset > t->expression_size || size > t->expression_size - offset) return false;
  *expr = t->expressions + offset;
  *length = size;
  return true;
}

int decode(bool call_variant) {
  ArgumentSlots& a = argument_slots;
  std::memset(a.slot_of, 0, sizeof a.slot_of);
  const int argc = dispatch_state.current_argc;
  if (argc == 0) return 0;
  if (argc >= kArgumentSlots) return report_error(kErrorBadInstruction, 1);
  const uint8_t* record = current_argument_records();
  const int command = dispatch_state.current_command;
  for (int i = 1; i <= argc; ++i, record += kArgumentSize) {
    const uint8_t p = record[kArgParameterIndex];
    if (p >= kParameterIndexCount) return report_error(kErrorBadInstruction, 1);
    a.param_index[i] = p;
    a.kind[i] = record[kArgKind];
    a.assign_op[i] = record[kArgOperator];
    std::memcpy(&a.expr_length[i], record + kArgLength, 4);
    std::memcpy(&a.expr_offset[i], record + kArgOffset, 4);
    a.slot_of[p] = static_cast<uint8_t>(i);
    a.var_number[i] = 0;
    a.var_element[i] = 0;
    a.var_whole[i] = 0;
    a.int_value[i] = 0;
    a.text_length[i] = 0;
    a.raw_expr[i] = nullptr;
    uint8_t value_type = value_none, check = 0;
    if (command < script_files.command_count && p < script_files.commands[command].parameter_count) {
      value_type = script_files.commands[command].value_types[p];
      check = script_files.commands[command].checks[p];
    }
    if (value_type > value_raw) continue;   // nothing is evaluated
    // A call's label resolved at load time (bytes 2-3) needs no text: the name is not evaluated again.
    if (call_variant && p == 0 && (record[2] | record[3]) != 0) continue;
    const uint8_t* expr;
    uint32_t length;
    if (!expression_of(record, &expr, &length)) {
      // Control-flow targets use the length word; they are raw and never read as expressions here.
      if (value_type == value_raw) continue;
      return report_error(kErrorBadInstruction, 1);
    }
    if (value_type == value_integer) {
      a.int_value[i] = eval_integer(expr, length, a.kind[i]);
    } else if (value_type == value_text) {
      if (a.text_value[i] == nullptr) {
        a.text_value[i] = static_cast<char*>(std::malloc(kSlotTextCapacity));
        if (a.text_value[i] == nullptr) return report_error(100010, 1);
      }
      a.text_value[i][0] = '\0';
      a.text_length[i] = static_cast<uint32_t>(eval_text(a.text_value[i], expr, length, call_variant ? static_cast<int>(kind_text) : static_cast<int>(a.kind[i])));
    } else {
      a.raw_expr[i] = expr;
      continue;
    }
    if (eval_status() != 0) return -1;
    a.var_number[i] = last_variable.number;
    a.var_element[i] = last_variable.element;
    a.var_whole[i] = last_variable.whole;
    if (check != 0) {
      int64_t low = 0, high = 0;
      const int code = check_value(check, a.int_value[i], static_cast<int>(engine.config.screen_width),
                                   static_cast<int>(engine.config.screen_height), &low, &high);
      if (code != 0) {
        report_check(code, p, a.int_value[i], low, high);
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace

// ---- owned texts ----------------------------------------------------------------------------------

int set_owned_text(OwnedText& text, const char* value, size_t length) {
  if (length + 1 > text.capacity) {
    if (length + 1 > 0x7FFFFFF0u) return report_error(100010, 1);
    char* buffer = static_cast<char*>(std::malloc(length + 1));
    if (buffer == nullptr) return report_error(100010, 1);
    std::free(text.data);
    text.data = buffer;
    text.capacity = static_cast<uint32_t>(length + 1);
  }
  std::memmove(text.data, value, length);
  text.data[length] = '\0';
  text.length = static_cast<uint32_t>(length);
  return 0;
}

void release_owned_text(OwnedText& text) {
  std::free(text.data);
  text = OwnedText{};
}

// ---- threads --------------------------------------------------------------------------------------

ScriptThread* new_script_thread() {
  auto* t = static_cast<ScriptThread*>(new_record(sizeof(ScriptThread)));
  if (t == nullptr) return nullptr;
  t->run_flag_a = 1;
  t->run_flag_b = 1;
  return t;
}

void release_script_thread(ScriptThread* t) {
  if (t == nullptr) return;
  for (int level = 0; level < kStackLevels; ++level)
    for (int k = 0; k < kCallValues; ++k) {
      release_owned_text(t->call_text_args[level][k]);
      release_owned_text(t->return_texts[level][k]);
    }
  for (int k = 0; k < kCallValues; ++k) release_owned_text(t->start_texts[k]);
  std::free(t);
}

int switch_thread_script(ScriptThread* t, int script_index) {
  ScriptImage* image = ensure_script_loaded(script_index);
  if (image == nullptr) return report_error(kErrorBadInstruction, 1);
  if (!image->usable) {
    char name[64];
    std::snprintf(name, sizeof name, kScriptFileFormat, script_index);
    return report_error(104010, 1, name);
  }
  t->script = static_cast<uint16_t>(script_index);
  t->instructions = image->instructions;
  t->argument_table = image->argument_table;
  t->expressions = image->expressions;
  t->expression_size = image->expression_size;
  t->lines = image->lines;
  t->line_count = image->line_count;
  t->instruction_count = image->instruction_count;
  return 0;
}

// ---- arguments ------------------------------------------------------------------------------------

int decode_arguments() { return decode(false); }
int decode_call_arguments() { return decode(true); }

int64_t param_int(int k, int64_t absent_value) {
  if (!has_param(k)) return absent_value;
  return argument_slots.int_value[argument_slots.slot_of[k]];
}

const char* param_text(int k) {
  if (!has_param(k)) return "";
  const char* t = argument_slots.text_value[argument_slots.slot_of[k]];
  return t ? t : "";
}

uint32_t param_text_length(int k) {
  if (!has_param(k) || argument_slots.text_value[argument_slots.slot_of[k]] == nullptr) return 0;
  return argument_slots.text_length[argument_slots.slot_of[k]];
}

int store_param_integer(int k, int64_t value) {
  if (!has_param(k)) return 0;
  const int slot = argument_slots.slot_of[k];
  return store_integer(argument_slots.var_number[slot], argument_slots.var_element[slot], value);
}

int store_param_real(int k, double value) {
  if (!has_param(k)) return 0;
  const int slot = argument_slots.slot_of[k];
  return store_real(argument_slots.var_number[slot], argument_slots.var_element[slot], value);
}

int store_param_text(int k, const char* text, size_t length) {
  if (!has_param(k)) return 0;
  const int slot = argument_slots.slot_of[k];
  return store_text(argument_slots.var_number[slot], argument_slots.var_element[slot], text, length);
}

// ---- handler tables -------------------------------------------------------------------------------

void set_command_handler(int command_index, CommandHandler handler) {
  if (command_index < 0 || command_index >= kCommandCount) return;
  dispatch_table[static_cast<size_t>(command_index)] = handler;
}

CommandHandler command_handler(int command_index) {
  if (command_index < 0 || command_index > 255) return nullptr;
  return dispatch_table[static_cast<size_t>(command_index)];
}

void bind_handlers() {
  for (auto& entry : suspended_table) entry = suspended_wait;
  for (int c = kCommandCount; c < 256; ++c) dispatch_table[static_cast<size_t>(c)] = unknown_command;

  // The kinds of the shared command list, then the script machine's own handlers.
  for (int c = 0; c < kCommandCount; ++c) {
    switch (kCommands[static_cast<size_t>(c)].handler_kind) {
      case handler_decode_only: dispatch_table[static_cast<size_t>(c)] = decode_only_command; break;
      case handler_ignore: dispatch_table[static_cast<size_t>(c)] = ignore_command; break;
      case handler_unknown: dispatch_table[static_cast<size_t>(c)] = unknown_command; break;
      default: break;   // own handlers: below, or from their subsystem
    }
  }
  set_command_handler(command_if_else, if_else_command);
  set_command_handler(command_quit, quit_command);
  set_command_handler(command_declare_real, declare_real_command);
  set_command_handler(command_jump, jump_command);
  set_command_handler(command_call, call_command);
  set_command_handler(command_if, if_command);
  set_command_handler(command_if_skip, if_skip_command);
  set_command_handler(command_if_leave, if_leave_command);
  set_command_handler(command_if_again, if_again_command);
  set_command_handler(command_if_end, if_end_command);
  set_command_handler(command_declare_integer, declare_integer_command);
  set_command_handler(command_label_exists, label_exists_command);
  set_command_handler(command_let, let_command);
  set_command_handler(command_loop, loop_command);
  set_command_handler(command_loop_break, loop_break_command);
  set_command_handler(command_loop_continue, loop_continue_command);
  set_command_handler(command_loop_end, loop_end_command);
  set_command_handler(command_return, return_command);
  set_command_handler(command_declare_text, declare_text_command);
  set_command_handler(command_variable_edit, variable_edit_command);
  set_command_handler(command_wait, wait_command);

  // Commands of other subsystems that have not registered yet report that they are not available.
  for (int c = 0; c < kCommandCount; ++c)
    if (dispatch_table[static_cast<size_t>(c)] == nullptr) dispatch_table[static_cast<size_t>(c)] = not_available_command;

  bind_layer_commands();
  bind_message_commands();

  error_location_hook = script_location;
  pause_bookkeeping_hook = pause_bookkeeping;
}

// ---- the runner -----------------------------------------------------------------------------------

int run_scripts(ObjectNode* node) {
  if (node == nullptr) return 0;
  for (int k = node->child_count; k >= 1; --k) {
    if (engine.quit_requested) return 0;
    ObjectNode* child = nth_child(node, k);
    if (child == nullptr) continue;
    auto* t = static_cast<ScriptThread*>(child->payload);
    if (t != nullptr && (t->run_flag_a & t->run_flag_b) == 0) continue;
    if (child->kind == kGroupNode) {
      run_scripts(child);
      continue;
    }
    if (t == nullptr || t->ended) continue;
    dispatch_state.current_thread = t;
    dispatch_state.current_object = child;
    if (t->last_frame == engine.frame_counter) continue;
    t->last_frame = engine.frame_counter;
    if (message_wait_hook != nullptr) {
      message_wait_hook(t, child);
      if (t->message_wait) continue;
    }
    if (t->wait_frames > 0) t->wait_frames -= 1;
    if (t->wait_until != 0 && platform.clock.now_ms && platform.clock.now_ms() >= t->wait_until) t->wait_until = 0;
    if (t->wait_frames != 0 || t->wait_until != 0) continue;
    if (engine.quit_requested) return 0;
    dispatch_state.any_thread_ran = true;

    const bool debug = engine.config.debug_mode != 0;
    for (;;) {
      const uint32_t pc = t->pc;
      dispatch_state.current_instruction = pc;
      if (pc >= t->instruction_count) {
        // A thread that has run its script's last instruction stays at the end, idle (a story that
        // ends without quit keeps its last screen). A pc beyond the end comes from a damaged label
        // or target: an error rather than a read past the instruction area.
        if (pc > t->instruction_count || t->instructions == nullptr) report_error(kErrorBadInstruction, 1);
        break;
      }
      t->pc = pc + 1;
      const uint8_t* instruction = t->instructions + 4u * pc;
      dispatch_state.current_command = instruction[0];
      dispatch_state.current_argc = instruction[1];
      const CommandHandler handler = (engine.keep_running_inactive || !dispatch_state.engine_suspended)
                                         ? dispatch_table[instruction[0]]
                                         : suspended_table[instruction[0]];
      const int yield = handler();
      if (debug) {
        dispatch_state.command_counter += 1;
        if ((dispatch_state.command_counter & 1023u) == 0) corner_check();
      }
      if (yield != 0 || engine.quit_requested || t->ended) break;
    }
    if (t->ended) {
      // The thread ended itself and its node is out of the tree: now that the runner has left it,
      // nothing refers to either any more.
      dispatch_state.current_thread = nullptr;
      dispatch_state.current_object = nullptr;
      release_script_thread(t);
      free_node(child);
    }
    if (engine.quit_requested) return 0;
  }
  return 0;
}

void pause_bookkeeping() {
  if (engine.keep_running_inactive) {
    dispatch_state.engine_suspended = 0;
    return;
  }
  const int window = window_slots[0].window;
  const bool active = (platform.window.is_active && window != 0) ? platform.window.is_active(window) : true;
  const uint32_t now = platform.clock.now_ms ? platform.clock.now_ms() : 0;
  if (!active && !dispatch_state.engine_suspended) {
    dispatch_state.engine_suspended = 1;
    dispatch_state.suspend_start = now;
  } else if (active && dispatch_state.engine_suspended) {
    const uint32_t d = now - dispatch_state.suspend_start;
    for (size_t k = 0; k < engine.script_timers.size(); ++k)
      if (engine.timer_pause_flags[k]) engine.script_timers[k] += d;
    dispatch_state.engine_suspended = 0;
    dispatch_state.suspend_start = 0;
  }
}
