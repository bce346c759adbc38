// Fuzz target of the compiled-file loaders: the first byte chooses the file (error texts, command list,
// project header, script list, labels, variable file, or a compiled script that is then run for a few
// frames with the script machine's own commands); the rest is the file. Every input must end in
// success or a clean error: no crash, no read past a buffer, no endless frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "script/command_list.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"

namespace {

int quiet_dialog(int, const char*, const char*, int) { return 0; }
int quiet_box(int, const char*, const char*, uint32_t) { return IDNO; }

// Commands of other subsystems only decode their arguments here, so that the target stays on the
// script machine; every instruction counts against a budget so that an endless loop ends the frame.
CommandHandler own_handlers[256];
long budget = 0;
int budgeted() {
  if (--budget <= 0) { engine.quit_requested = 1; return 1; }
  return own_handlers[dispatch_state.current_command]();
}
int decode_only() { return decode_arguments() != 0 ? -1 : 0; }

bool is_script_machine_command(int c) {
  switch (c) {
    case command_if_else: case command_quit: case command_declare_real: case command_jump: case command_call:
    case command_if: case command_if_skip: case command_if_leave: case command_if_again: case command_if_end:
    case command_declare_integer: case command_label_exists: case command_let: case command_loop:
    case command_loop_break: case command_loop_continue: case command_loop_end: case command_return:
    case command_declare_text: case command_variable_edit: case command_wait:
      return true;
    default: return kCommands[static_cast<size_t>(c)].handler_kind != handler_own;
  }
}

void reset_machine() {
  release_tree_roots();
  release_script_files();
  reset_error_state();
  engine.quit_requested = 0;
  dispatch_state = DispatchState{};
  use_builtin_command_list();
  bind_handlers();
  for (int c = 0; c < 256; ++c) {
    CommandHandler h = command_handler(c);
    own_handlers[c] = (c < kCommandCount && !is_script_machine_command(c)) ? decode_only : h;
  }
  for (int c = 0; c < kCommandCount; ++c) set_command_handler(c, budgeted);
  message_wait_hook = nullptr;
  (void)allocate_variables(1100);
  trees.script_root = create_named_node(nullptr, "", 0, kGroupNode, 0);
  trees.script_root->payload = new_script_thread();
  trees.system_object = create_named_node(trees.script_root, "SYSTEM", 6, kLeafNode, 100);
  auto* t = new_script_thread();
  t->is_system = 1;
  trees.system_object->payload = t;
}

// A script list of two scripts and a label table with START and SUB in script 0.
const uint8_t kScriptList[] = {'Z', 'S', 'T', 'L', 0x94, 1, 0, 0, 2, 0, 0, 0,
                               0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               1, 0, 0, 0, 1, 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    platform.dialog.error_dialog = quiet_dialog;
    platform.dialog.message_box = quiet_box;
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  reset_machine();
  const uint8_t selector = data[0] % 7;
  const uint8_t* file = data + 1;
  const size_t n = size - 1;
  switch (selector) {
    case 0: (void)parse_error_texts(file, n); set_error_text_table(0, nullptr, nullptr); break;
    case 1: (void)parse_command_list(file, n); use_builtin_command_list(); break;
    case 2: (void)parse_project_header(file, n); break;
    case 3: (void)parse_script_list(file, n); break;
    case 4:
      if (parse_script_list(kScriptList, sizeof kScriptList) == 0) {
        (void)parse_labels(file, n);
        (void)find_label("START", 5);
      }
      break;
    case 5: {
      auto* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
      std::memcpy(copy, file, n);
      script_files.variable_file = copy;
      script_files.variable_file_size = n;
      (void)init_variables_from_file(1, 0);
      (void)init_variables_from_file(2, 1);
      break;
    }
    default: {
      if (parse_script_list(kScriptList, sizeof kScriptList) != 0) break;
      auto* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
      std::memcpy(copy, file, n);
      if (install_script_image(0, copy, n) != 0) break;
      auto* t = static_cast<ScriptThread*>(trees.system_object->payload);
      if (switch_thread_script(t, 0) != 0) break;
      budget = 20000;
      for (int frame = 0; frame < 3 && !engine.quit_requested; ++frame) {
        engine.frame_counter += 1;
        run_scripts(trees.script_root);
      }
      break;
    }
  }
  engine.quit_requested = 0;
  return 0;
}
