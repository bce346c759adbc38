// Message commands and the message wait: the settings and keys of message text, the wait a thread enters
// when it ends a message (typing runs there, continue and skip keys are read there), and the commands
// message_end (63), message_set (79), message_get (80), message_append_value (85) and
// message_append_text (90). The buffer and the typing loop live in graphics/message_buffer.h.
//
// Who calls it: the dispatcher's runner calls message_wait_step for every runnable thread before its
// instructions (through message_wait_hook); bind_handlers calls bind_message_commands. Frame thread only.
#pragma once

#include <array>
#include <cstdint>

struct ScriptThread;
struct ObjectNode;

constexpr int kNoMessageKey = 1023;

struct MessageSettings {
  int64_t mode = 0;             // 1: messages are typed and waited for; otherwise a message ends at once
  int64_t end_line_feed = 0;    // nonzero: message end adds a line feed mark
  int64_t end_page = 0;         // nonzero: message end adds a page mark
  int64_t end_wait = 0;         // nonzero: message end adds a wait mark
  uint8_t clear_pending = 0;    // the buffer is cleared when the wait ends
  std::array<int, 4> continue_keys{1, 13, kNoMessageKey, kNoMessageKey};   // counted when pressed now
  std::array<int, 4> skip_keys{17, kNoMessageKey, kNoMessageKey, kNoMessageKey};  // counted while held
};
extern MessageSettings message_settings;

// The message wait of a thread (called before it runs; leaves thread->message_wait set while showing).
void message_wait_step(ScriptThread* thread, ObjectNode* node = nullptr);

// Registers the message commands and the text style commands, and installs the message-wait hook.
void bind_message_commands();
