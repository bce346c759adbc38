// Fuzz target of the expression evaluator over random byte code: byte 0 chooses the kind and the mode
// (normal, constant, declaration), the rest is the expression. Variables of every type, scalars and
// arrays, exist so that variable opcodes reach real records. Every input must end in a value or a clean
// error: no crash, no write past the stack or a text slot.
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "shell/engine_state.h"

namespace {
int quiet_dialog(int, const char*, const char*, int) { return 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    platform.dialog.error_dialog = quiet_dialog;
    if (allocate_variables(1010) != 0) return false;
    const uint32_t dims2[2] = {3, 4};
    const uint32_t dims1[1] = {5};
    (void)declare_variable(1000, variable_integer, 0, nullptr, 7, 0, nullptr, 0);
    (void)declare_variable(1001, variable_real, 0, nullptr, 0, 2.5, nullptr, 0);
    (void)declare_variable(1002, variable_text, 0, nullptr, 0, 0, "text", 4);
    (void)declare_variable(1003, variable_integer, 2, dims2, 1, 0, nullptr, 0);
    (void)declare_variable(1004, variable_text, 1, dims1, 0, 0, "abc", 3);
    (void)declare_variable(1005, variable_real, 1, dims1, 0, -1.0, nullptr, 0);
    return true;
  }();
  if (!once || size < 1) return 0;
  reset_error_state();
  engine.quit_requested = 0;
  const int kind = 1 + (data[0] & 3);
  const int mode = (data[0] >> 2) % 3;
  const int result = (data[0] >> 4) % 3;
  set_constant_mode(mode == 1);
  set_declaration_mode(mode == 2);
  static char out[kTextSlotSize];
  if (result == 0) (void)eval_integer(data + 1, size - 1, kind);
  else if (result == 1) (void)eval_real(data + 1, size - 1, kind);
  else (void)eval_text(out, data + 1, size - 1, kind);
  set_constant_mode(false);
  set_declaration_mode(false);
  engine.quit_requested = 0;
  return 0;
}
