// Message commands and the message wait. A script appends text to the one message buffer and ends the
// message; the thread that ended it then waits here, once per frame before it would run: the text is
// typed (type_message), the continue keys step past wait marks or show the rest at once, the skip keys
// do both while held, and when every entry is done the thread runs again (the buffer cleared first when
// the message asked for it).
//
// Who calls it: the runner of the script machine through message_wait_hook; the dispatch table for
// commands 63, 79, 80, 85 and 90. Frame thread only.
#include "script/message_commands.h"

#include "graphics/layers.h"
#include "graphics/message_buffer.h"
#include "graphics/text_style.h"
#include "script/compiled_files.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "shell/input.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

MessageSettings message_settings;

namespace {

constexpr int kMessageEnd = 63;
constexpr int kMessageSet = 79;
constexpr int kMessageGet = 80;
constexpr int kMessageAppendValue = 85;
constexpr int kMessageAppendText = 90;

bool key_pressed_now(int key) { return key >= 0 && key < 256 && input.counter[static_cast<size_t>(key)] == 1; }
bool key_held(int key) { return key >= 0 && key < 256 && input.counter[static_cast<size_t>(key)] > 0; }

bool any_continue_pressed() {
  for (int key : message_settings.continue_keys)
    if (key_pressed_now(key)) return true;
  return false;
}

bool any_skip_held() {
  for (int key : message_settings.skip_keys)
    if (key_held(key)) return true;
  return false;
}

void continue_past_wait() {
  message_buffer.restart_timer = 1;
  message_buffer.waiting = 0;
  message_buffer.next_entry += 1;
}

// The first argument record of the current instruction, or nullptr when it has none.
const uint8_t* first_argument() {
  if (dispatch_state.current_argc == 0) return nullptr;
  return current_argument_records();
}

uint32_t read_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr int kErrorBadInstruction = 900034;

// The expression bytes of an argument record. 0 with *expr = nullptr when the thread has no expression
// area; -1 after reporting a bad instruction when the bytes would lie outside the area (a damaged
// compiled file: nothing past it is read).
int expression_of(const uint8_t* record, const uint8_t** expr, uint32_t* length) {
  *expr = nullptr;
  *length = 0;
  const ScriptThread* t = dispatch_state.current_thread;
  if (t == nullptr || t->expressions == nullptr) return 0;
  const uint32_t size = read_u32(record + kArgLength), offset = read_u32(record + kArgOffset);
  if (offset > t->expression_size || size > t->expression_size - offset) return report_error(kErrorBadInstruction, 1);
  *expr = t->expressions + offset;
  *length = size;
  return 0;
}

int key_value(int64_t v) { return v == 0 ? kNoMessageKey : static_cast<int>(std::clamp<int64_t>(v, 0, kNoMessageKey)); }

int message_end() {
  ScriptThread* t = dispatch_state.current_thread;
  if (const uint8_t* record = first_argument(); record != nullptr && t != nullptr) {
    int32_t a;
    std::memcpy(&a, record, 4);
    t->message_mark_a = a;
    t->message_mark_b = static_cast<int32_t>(read_u32(record + kArgLength));
  }
  const MessageSettings& s = message_settings;
  if (s.mode != 0) {
    if (s.end_wait && append_message_mark(kOpWait) != 0) return -1;
    if (s.end_line_feed && append_message_mark(kOpLineFeed) != 0) return -1;
    if (s.end_page && append_message_mark(kOpPage) != 0) return -1;
  } else {
    message_settings.clear_pending = 1;
  }
  if (append_message_mark(kOpEnd) != 0) return -1;
  if (t != nullptr) t->message_wait = 1;
  return -1;
}

int message_set() {
  if (decode_arguments() != 0) return -1;
  MessageSettings& s = message_settings;
  if (has_param(0)) {
    char path[kObjectPathCapacity];
    const char* given = param_text(0);
    ObjectNode* node = nullptr;
    int kind = resolve_path(path, given, trees.layer_base, false);
    if (kind < 0) return -1;
    if (kind == 0 && trees.layer_root != nullptr) node = find_node(trees.layer_root, path, kFindLeaf);
    if (node == nullptr || node->kind != kLeafNode || layer_of(node) == nullptr)
      return report_error(101250, 1, command_name(kMessageSet), given);
    set_message_target(node);
  }
  if (has_param(1)) s.mode = param_int(1, s.mode);
  for (int k = 0; k < 4; ++k)
    if (has_param(2 + k)) s.continue_keys[static_cast<size_t>(k)] = key_value(param_int(2 + k, 0));
  for (int k = 0; k < 4; ++k)
    if (has_param(6 + k)) s.skip_keys[static_cast<size_t>(k)] = key_value(param_int(6 + k, 0));
  if (has_param(10)) message_buffer.char_delay = param_int(10, 0);
  if (has_param(15) && param_int(15, 0) == 1) {
    if (append_message_mark(kOpWait) != 0) return -1;
    if (s.mode != 0) return -1;   // yield before the rest
  }
  constexpr uint8_t kMarks[4] = {'R', 'P', 'r', 'p'};
  for (int k = 0; k < 4; ++k)
    if (has_param(11 + k) && param_int(11 + k, 0) == 1 && append_message_mark(kMarks[k]) != 0) return -1;
  if (has_param(16) && param_int(16, 0) == 1) clear_message_buffer();
  if (has_param(17)) s.end_line_feed = param_int(17, 0);
  if (has_param(18)) s.end_page = param_int(18, 0);
  if (has_param(19)) s.end_wait = param_int(19, 0);
  return 0;
}

int message_get() {
  if (decode_arguments() != 0) return -1;
  const MessageSettings& s = message_settings;
  int64_t value = 0;
  if (has_param(1)) value = s.mode;
  else if (has_param(2)) value = message_buffer.x;
  else if (has_param(3)) value = message_buffer.y;
  else if (has_param(4)) value = message_buffer.waiting;
  else if (has_param(5)) value = s.end_line_feed;
  else if (has_param(6)) value = s.end_page;
  else if (has_param(7)) value = s.end_wait;
  return store_param_integer(8, value) != 0 ? -1 : 0;
}

int message_append_value() {
  const uint8_t* record = first_argument();
  if (record == nullptr) return 0;
  uint32_t length = 0;
  const uint8_t* expr = nullptr;
  if (expression_of(record, &expr, &length) != 0) return -1;
  const int kind = record[kArgKind];
  char text[kTextSlotSize];
  size_t text_length = 0;
  text[0] = '\0';
  if (expr != nullptr) {
    if (kind == 1) {
      int64_t v = eval_integer(expr, length, kind);
      if (eval_status() != 0) return -1;
      text_length = static_cast<size_t>(std::snprintf(text, sizeof text, "%" PRId64, v));
    } else if (kind == 2) {
      double v = eval_real(expr, length, kind);
      if (eval_status() != 0) return -1;
      int n = std::snprintf(text, sizeof text, "%f", v);
      text_length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
    } else if (kind == 3 || kind == 4) {   // texts, also those built with reals
      text_length = eval_text(text, expr, length, kind);
      if (eval_status() != 0) return -1;
    }
  }
  return append_message_value(text, text_length) != 0 ? -1 : 0;
}

int message_append_text() {
  const uint8_t* record = first_argument();
  if (record == nullptr) return 0;
  uint32_t length = 0;
  const uint8_t* expr = nullptr;
  if (expression_of(record, &expr, &length) != 0) return -1;
  if (expr == nullptr || length == 0) return 0;
  if (static_cast<int64_t>(message_buffer.byte_length) + length > kMessageTextLimit) return report_error(102000, 1);
  return append_message_characters(reinterpret_cast<const char*>(expr), static_cast<int>(length), kMessageTextLimit,
                                   false) != 0
             ? -1
             : 0;
}

void drop_text_target(ObjectNode* node) {
  if (message_buffer.target == node) message_buffer.target = nullptr;
}

}  // namespace

void message_wait_step(ScriptThread* thread, ObjectNode*) {
  if (thread == nullptr || !thread->message_wait) return;
  MessageBuffer& m = message_buffer;
  MessageSettings& s = message_settings;
  if (s.mode == 1) {
    const bool skipping = any_skip_held();
    if (skipping) {
      if (m.waiting) continue_past_wait();
      else m.instant = 1;
    }
    type_message();
    int c = m.next_entry;
    if (m.entry_count > 0) {
      if (any_continue_pressed() || skipping) {
        if (m.waiting) continue_past_wait();
        else if (m.next_entry < m.entry_count) m.instant = 1;
      }
      c = m.next_entry;
    }
    if (c < m.entry_count) return;   // still showing
    if (c > 0) s.clear_pending = 1;
  }
  if (s.clear_pending) {
    clear_message_buffer();
    s.clear_pending = 0;
  }
  thread->message_wait = 0;
}

void bind_message_commands() {
  set_command_handler(kMessageEnd, message_end);
  set_command_handler(kMessageSet, message_set);
  set_command_handler(kMessageGet, message_get);
  set_command_handler(kMessageAppendValue, message_append_value);
  set_command_handler(kMessageAppendText, message_append_text);
  bind_text_style_commands();
  message_wait_hook = message_wait_step;
  text_target_release_hook = drop_text_target;
}
