// Message text: the engine's one buffer of character entries and control marks, the typing loop that
// draws the entries whose time has come into the text target layer, and the Japanese line-breaking
// rules it applies at the right edge.
//
// Who calls it: the message commands append and clear (script/message_commands.h); the message wait
// runs type_message once per frame for the waiting thread. Frame thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "graphics/text_style.h"

struct ObjectNode;

constexpr int kMessageBytes = 8192;
constexpr int kMessageEntries = 8192;
constexpr int kMessageValueLimit = 8189;   // appended values may fill the bytes up to this length
constexpr int kMessageTextLimit = 8190;    // appended literal text up to this length
constexpr int kMessageValueMaxLength = 1024;

// Entry ops (the bytes the buffer stores).
enum : uint8_t {
  kOpOneByte = '1',    // one-byte character (its byte is the next one in bytes)
  kOpTwoByte = '2',    // two-byte character (its two bytes are next in bytes)
  kOpLineFeed = 'R',   // x = 0, y += the entry's height ('r' does the same)
  kOpPage = 'P',       // clear the target to transparent black, x = y = 0 ('p' does the same)
  kOpWait = 'C',       // stop here until the player continues
  kOpEnd = 'E',        // end of the message (no action)
};

struct MessageEntry {
  uint8_t op;
  uint16_t delay;       // milliseconds
  uint16_t size;
  uint16_t height;
  uint32_t colour_top;
  int32_t colour_bottom;
  uint8_t bold;
};

// The live style of message text is text style slot 0 (text_state.styles[0]): new entries take their
// size, height, colours and weight from it; drawing takes font, blend and smoothing from it.
struct MessageBuffer {
  std::array<char, kMessageBytes> bytes{};    // zero-terminated
  int byte_length = 0;
  std::array<MessageEntry, kMessageEntries> entries{};
  int entry_count = 0;
  ObjectNode* target = nullptr;   // content layer the text is drawn into
  int x = 0, y = 0;               // pen: top-left of the next character cell
  int next_entry = 0;
  int next_byte = 0;
  uint8_t waiting = 0;            // stopped at a wait mark
  uint8_t instant = 0;            // the rest of the run is shown without delays
  uint8_t restart_timer = 1;      // timer_base := now before the next entry (so also for the first one)
  uint32_t timer_base = 0;        // when the previous character became due
  int64_t char_delay = 0;         // per two-byte character; one-byte characters get half
};
extern MessageBuffer message_buffer;

enum class LineBreak {
  draw_here,       // draw the character at the (possibly new) pen position
  already_drawn,   // drawn by the rule itself (small kana on the last cell, "！？" together)
  dropped,         // the text does not fit below: not drawn
};

// Appends one control mark with the live size and height. 0, or -1 after reporting 102000 (full).
[[nodiscard]] int append_message_mark(uint8_t op);
// Appends characters: one entry per character (two-byte characters as units), delay char_delay for
// two-byte and char_delay / 2 for one-byte ones. `replace_controls` turns one-byte characters outside
// 32..126 into spaces (appended values). `limit` is the byte length the buffer may reach. 0, or -1 after
// reporting 102000 with nothing appended.
[[nodiscard]] int append_message_characters(const char* text, int length, int limit, bool replace_controls);
// Appends a value already turned into text: 102000 when the buffer would pass 8189 bytes, 102030 when
// the text is longer than 1024 bytes (nothing appended either way); one-byte characters outside 32..126
// become spaces.
[[nodiscard]] int append_message_value(const char* text, size_t length);
// Zeroes bytes, entries and counts and sets restart_timer.
void clear_message_buffer();
// Makes `node` (a content layer, or nullptr) the text target: flags updated, pen at 0, 0.
void set_message_target(ObjectNode* node);

// Draws the entries that are due into the target. Once per frame from the message wait.
void type_message();
// The line-breaking rule for character entry i (see message_buffer.cpp).
LineBreak break_line_before(int i);
