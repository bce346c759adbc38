// Message text layout and typing. The buffer collects characters and marks from the message commands;
// type_message draws the due entries into the target layer one after the other, breaking lines by the
// Japanese rules of break_line_before, and stops at wait marks until the player continues (the message
// wait of the script machine clears `waiting` and steps past the mark).
//
// Who calls it: the message commands (appending, clearing, the target) and the message wait (typing),
// both on the frame thread.
#include "graphics/message_buffer.h"

#include "graphics/layers.h"
#include "platform/platform.h"
#include "script/errors.h"

#include <algorithm>
#include <cstring>

MessageBuffer message_buffer;

namespace {

// Shift-JIS pairs the line-breaking rules look for.
constexpr uint16_t kExclamation = 0x8149;   // "！"
constexpr uint16_t kQuestion = 0x8148;      // "？"
constexpr std::array<uint16_t, 3> kOpeningBrackets{0x8175, 0x8177, 0x8169};   // "「" "『" "（"
// Small kana and closing punctuation that may take the last cell of a line.
constexpr std::array<uint16_t, 23> kLastCellCharacters{
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82E1, 0x82E3, 0x82E5, 0x82C1,   // ぁぃぅぇぉゃゅょっ
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,   // ァィゥェォャュョッ
    0x8142, 0x8141, 0x8176, 0x8178, 0x816A,                                   // 。、」』）
};


uint16_t pair_at(int byte) {
  if (byte < 0 || byte + 1 >= kMessageBytes) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(message_buffer.bytes[static_cast<size_t>(byte)]) << 8) |
                               static_cast<uint8_t>(message_buffer.bytes[static_cast<size_t>(byte) + 1]));
}

bool in_list(uint16_t pair, const auto& list) { return std::find(list.begin(), list.end(), pair) != list.end(); }

// Height of entry i for the line rules; past the last entry the last one stands in.
int entry_height(int i) {
  const MessageBuffer& m = message_buffer;
  if (m.entry_count == 0) return 0;
  i = std::clamp(i, 0, m.entry_count - 1);
  return m.entries[static_cast<size_t>(i)].height;
}

TextStyle entry_style(const MessageEntry& e) {
  TextStyle style = text_state.styles[0];
  style.size = e.size;
  style.height = e.height;
  style.colour_top = e.colour_top;
  style.colour_bottom = e.colour_bottom;
  style.bold = e.bold;
  return style;
}

void target_size(int* width, int* height) {
  const LayerRecord* layer = layer_of(message_buffer.target);
  *width = layer ? layer->surface.width : 0;
  *height = layer ? layer->surface.height : 0;
}

// Draws the character of entry i at the pen with `style` and moves the pen and next_byte on.
void draw_entry_character(int i, const TextStyle& style) {
  MessageBuffer& m = message_buffer;
  const bool two = m.entries[static_cast<size_t>(i)].op == kOpTwoByte;
  uint8_t ch[2] = {static_cast<uint8_t>(m.bytes[static_cast<size_t>(m.next_byte)]),
                   static_cast<uint8_t>(two ? m.bytes[static_cast<size_t>(m.next_byte) + 1] : 0)};
  // A lone lead byte left as a one-byte entry would pull in the following byte: draw it as a space.
  if (!two && is_sjis_lead_byte(ch[0])) ch[0] = ' ';
  int advance = draw_glyph(ch, 0, style, m.x, m.y, 0, m.target);
  if (advance > 0) m.x += advance;
  m.next_byte += two ? 2 : 1;
}

LineBreak drop_rest(int i) {
  // The rest does not fit below. The character's bytes are stepped over (not the whole text), so that
  // a page mark later in the buffer starts again with the right characters.
  message_buffer.next_byte += message_buffer.entries[static_cast<size_t>(i)].op == kOpTwoByte ? 2 : 1;
  return LineBreak::dropped;
}

LineBreak break_line(int i, int target_height) {
  MessageBuffer& m = message_buffer;
  m.x = 0;
  m.y += entry_height(i);
  if (static_cast<int64_t>(m.y) + entry_height(i + 1) + 2 >= target_height) return drop_rest(i);
  return LineBreak::draw_here;
}

}  // namespace

// W, H = the target's size, w = the entry's size. Text that would not fit below is dropped; a character
// whose cell would come within 2 pixels of the right edge breaks the line; ordinary characters break one
// cell earlier, while small kana and closing punctuation may take that last cell; within four cells of
// the edge an opening bracket moves to the next line and "！" directly followed by "？" is drawn
// together with it.
LineBreak break_line_before(int i) {
  MessageBuffer& m = message_buffer;
  int width = 0, height = 0;
  target_size(&width, &height);
  const MessageEntry& e = m.entries[static_cast<size_t>(i)];
  const int64_t x = m.x, w = e.size;
  if (static_cast<int64_t>(m.y) + entry_height(i + 1) + 2 >= height) return drop_rest(i);
  if (x + 2 + w >= width) return break_line(i, height);
  const bool two = e.op == kOpTwoByte;
  const uint16_t pair = two ? pair_at(m.next_byte) : 0;
  if (x + 2 + 2 * w < width) {
    if (x + 2 + 4 * w < width || !two) return LineBreak::draw_here;
    if (pair == kExclamation && i + 1 < m.entry_count && m.entries[static_cast<size_t>(i) + 1].op == kOpTwoByte &&
        pair_at(m.next_byte + 2) == kQuestion) {
      const TextStyle style = entry_style(e);
      draw_entry_character(i, style);
      draw_entry_character(i + 1, style);
      m.next_entry += 1;   // the "？" is consumed with the "！"
      return LineBreak::already_drawn;
    }
    if (in_list(pair, kOpeningBrackets)) return break_line(i, height);
    return LineBreak::draw_here;
  }
  if (two && in_list(pair, kLastCellCharacters)) {
    draw_entry_character(i, entry_style(e));
    return LineBreak::already_drawn;
  }
  return break_line(i, height);
}

void type_message() {
  MessageBuffer& m = message_buffer;
  if (m.target == nullptr) return;
  while (m.next_entry < m.entry_count) {
    if (m.restart_timer) {
      m.restart_timer = 0;
      m.timer_base = platform.clock.now_ms();
    }
    const int i = m.next_entry;
    const MessageEntry& e = m.entries[static_cast<size_t>(i)];
    switch (e.op) {
      case kOpOneByte:
      case kOpTwoByte: {
        if (!m.instant && m.next_byte != 0) {
          uint32_t now = platform.clock.now_ms();
          if (now - m.timer_base < e.delay) return;   // due in a later frame
          m.timer_base += e.delay;
        }
        if (break_line_before(i) == LineBreak::draw_here) draw_entry_character(i, entry_style(e));
        break;
      }
      case kOpWait:
        m.waiting = 1;
        m.instant = 0;
        return;
      case 'R':
      case 'r':
        m.x = 0;
        m.y += e.height;
        break;
      case 'P':
      case 'p': {
        LayerRecord* layer = layer_of(m.target);
        if (layer != nullptr && layer->surface.pixels != nullptr) {
          std::memset(layer->surface.pixels, 0,
                      static_cast<size_t>(layer->surface.width) * 4 * static_cast<size_t>(layer->surface.height));
          mark_rect_dirty(m.target);
        }
        m.x = 0;
        m.y = 0;
        break;
      }
      case kOpEnd:
        break;
      default:
        report_error(900010, 0);
        return;
    }
    m.next_entry += 1;
  }
  m.instant = 0;
}

int append_message_mark(uint8_t op) {
  MessageBuffer& m = message_buffer;
  if (m.entry_count >= kMessageEntries) return report_error(102000, 1);
  const TextStyle& live = text_state.styles[0];
  MessageEntry& e = m.entries[static_cast<size_t>(m.entry_count++)];
  e = MessageEntry{};
  e.op = op;
  e.size = static_cast<uint16_t>(live.size);
  e.height = static_cast<uint16_t>(live.height);
  e.colour_top = live.colour_top;
  e.colour_bottom = live.colour_bottom;
  e.bold = live.bold;
  return 0;
}

int append_message_characters(const char* text, int length, int limit, bool replace_controls) {
  MessageBuffer& m = message_buffer;
  if (length < 0 || static_cast<int64_t>(m.byte_length) + length > limit) return report_error(102000, 1);
  // Count the entries first, so that a text that does not fit adds nothing.
  int characters = 0;
  for (int k = 0; k < length; ++characters) k += (is_sjis_lead_byte(static_cast<uint8_t>(text[k])) && k + 1 < length) ? 2 : 1;
  if (m.entry_count + characters > kMessageEntries) return report_error(102000, 1);
  const TextStyle& live = text_state.styles[0];
  const int64_t delay_two = std::clamp<int64_t>(m.char_delay, 0, 65535);
  const int64_t delay_one = std::clamp<int64_t>(m.char_delay / 2, 0, 65535);
  for (int k = 0; k < length;) {
    uint8_t b = static_cast<uint8_t>(text[k]);
    bool two = is_sjis_lead_byte(b) && k + 1 < length;
    MessageEntry& e = m.entries[static_cast<size_t>(m.entry_count++)];
    e = MessageEntry{};
    e.op = two ? kOpTwoByte : kOpOneByte;
    e.delay = static_cast<uint16_t>(two ? delay_two : delay_one);
    e.size = static_cast<uint16_t>(live.size);
    e.height = static_cast<uint16_t>(live.height);
    e.colour_top = live.colour_top;
    e.colour_bottom = live.colour_bottom;
    e.bold = live.bold;
    if (two) {
      m.bytes[static_cast<size_t>(m.byte_length++)] = text[k];
      m.bytes[static_cast<size_t>(m.byte_length++)] = text[k + 1];
      k += 2;
    } else {
      if (replace_controls && (b < 32 || b > 126)) b = ' ';
      m.bytes[static_cast<size_t>(m.byte_length++)] = static_cast<char>(b);
      k += 1;
    }
  }
  m.bytes[static_cast<size_t>(m.byte_length)] = '\0';
  return 0;
}

int append_message_value(const char* text, size_t length) {
  if (static_cast<int64_t>(message_buffer.byte_length) + static_cast<int64_t>(length) > kMessageValueLimit)
    return report_error(102000, 1);
  if (length > static_cast<size_t>(kMessageValueMaxLength)) return report_error(102030, 1);
  return append_message_characters(text, static_cast<int>(length), kMessageValueLimit, true);
}

void clear_message_buffer() {
  MessageBuffer& m = message_buffer;
  m.bytes.fill(0);
  m.entries.fill(MessageEntry{});
  m.byte_length = 0;
  m.entry_count = 0;
  m.next_entry = 0;
  m.next_byte = 0;
  m.waiting = 0;
  m.instant = 0;
  m.restart_timer = 1;
}

void set_message_target(ObjectNode* node) {
  MessageBuffer& m = message_buffer;
  if (LayerRecord* old = layer_of(m.target)) old->is_text_target = 0;
  m.target = node;
  if (LayerRecord* now = layer_of(node)) now->is_text_target = 1;
  m.x = 0;
  m.y = 0;
}
