// The text style commands: set_text_style (21) changes a style slot, get_text_style (22) reads the live
// style, the font list and text measurements. Registered by bind_message_commands.
//
// Frame thread only, like every command handler.
#include "graphics/text_style.h"

#include "platform/fonts.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/script_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Two command handlers edit and query the text styles held in text_state. Both decode the
// arguments first and then use has_param to see which parameters the script gave. The setter
// passes its numeric fields through assigned_value, so a script can assign a field or apply an
// operator to its present value. The getter works on slot 0 and hands back one result through
// parameter 16. Font numbers are 1-based in scripts and 0-based in the styles, so each crossing
// adds or subtracts 1.
constexpr int kSetTextStyle = 21;
constexpr int kGetTextStyle = 22;

// The value of a numeric field after the parameter's assignment operator, limited to lo..hi (an add
// stops at the upper end, a subtract at the lower one, the others at both). Division by zero keeps it.
int64_t assigned_value(int k, int64_t current, int64_t lo, int64_t hi) {
  // The parameter index k is first mapped to its argument slot; the value and the operator are
  // both read there. Callers test has_param(k) beforehand.
  const int slot = argument_slots.slot_of[k];
  const int64_t v = argument_slots.int_value[slot];
  int64_t r = current;
  switch (argument_slots.assign_op[slot]) {
    case 0: r = v; break;
    // On overflow the builtin leaves a wrapped number in r, so r is replaced by the limit on the
    // side where the true result lies.
    case 1: if (__builtin_add_overflow(current, v, &r)) r = hi; break;
    case 2: if (__builtin_sub_overflow(current, v, &r)) r = lo; break;
    case 3: if (__builtin_mul_overflow(current, v, &r)) r = ((current < 0) != (v < 0)) ? lo : hi; break;
    case 4: r = v != 0 ? current / v : current; break;
    case 5: r = v != 0 ? current % v : current; break;
    case 6: r = current & v; break;
    case 7: r = current | v; break;
    case 8: r = current ^ v; break;
    default: break;
  }
  // Results that did not overflow can still leave the range: size 20 plus 300 gives 320 and is
  // stored as 256, and 20 minus 30 gives -10 and is stored as 0.
  return std::clamp(r, lo, hi);
}

// Checks a script font number (1-based). 0, or -1 after reporting 101010 / 101240.
int check_font_number(int64_t number, int command, int parameter_index) {
  const char* name = command_name(command);
  const char* parameter = parameter_name(command, parameter_index);
  if (number <= 0) return report_error(101010, 1, name, parameter, number, 1);
  // With 5 fonts, 5 passes and 6 is refused. With an empty list every positive number is refused
  // here.
  if (number > text_state.font_count) return report_error(101240, 1, name, parameter, number, text_state.font_count);
  return 0;
}

// Fields are changed in place, one after another, so a refused font number ends the command before
// the later fields are touched. A slot out of range is refused before anything changes.
int set_text_style() {
  if (decode_arguments() != 0) return -1;
  int slot = 0;
  if (has_param(0)) {
    int64_t s = param_int(0, 0);
    if (s < 0 || s >= kTextStyleSlots)
      return report_error(101000, 1, command_name(kSetTextStyle), parameter_name(kSetTextStyle, 0), s, 0,
                          kTextStyleSlots - 1);
    slot = static_cast<int>(s);
  }
  // The edited slot is current only while the command runs; both exits below put it back to 0.
  text_state.current_slot = slot;
  TextStyle& style = text_state.styles[static_cast<size_t>(slot)];
  if (has_param(1)) {
    // The operator works on the script's number: stored font 2 is number 3, adding 1 gives 4, and
    // 3 is stored. The wide limits let a bad number reach the check instead of being clamped to a
    // valid font.
    int64_t number = assigned_value(1, style.font + 1, INT32_MIN, INT32_MAX);
    if (check_font_number(number, kSetTextStyle, 1) != 0) {
      text_state.current_slot = 0;
      return -1;
    }
    style.font = static_cast<int>(number - 1);
  }
  // Runs after the font number, so a face name that is found wins over it; an unknown name leaves
  // the font as it is.
  if (has_param(2)) {
    int number = find_font_by_face(param_text(2));
    if (number > 0) style.font = number - 1;
  }
  if (has_param(3)) style.smooth = static_cast<uint8_t>(assigned_value(3, style.smooth, 0, 255));
  if (has_param(4)) style.colour_top = static_cast<uint32_t>(assigned_value(4, style.colour_top, 0, 0xFFFFFF));
  if (has_param(5)) {
    const int s = argument_slots.slot_of[5];
    // Only a plain assignment of -1 is caught here, because assigned_value would clamp it to 0.
    // Any other operator on a bottom colour of -1 starts from the top colour.
    if (argument_slots.assign_op[s] == 0 && argument_slots.int_value[s] == -1)
      style.colour_bottom = -1;   // the same colour as the top row
    else
      style.colour_bottom = static_cast<int32_t>(
          assigned_value(5, style.colour_bottom < 0 ? style.colour_top : style.colour_bottom, 0, 0xFFFFFF));
  }
  if (has_param(6)) style.blend = static_cast<uint8_t>(assigned_value(6, style.blend, 0, 1));
  if (has_param(7)) style.size = static_cast<int>(assigned_value(7, style.size, 0, kMaxTextSize));
  if (has_param(8)) style.height = static_cast<int>(assigned_value(8, style.height, 0, kMaxTextSize));
  if (has_param(9)) style.bold = static_cast<uint8_t>(assigned_value(9, style.bold, 0, 1));
  text_state.current_slot = 0;
  return 0;
}

// The queries are tested in a fixed order and the first that applies decides the result; if none
// does, 0 is stored. A given font number is checked even when the chosen query does not use it.
int get_text_style() {
  if (decode_arguments() != 0) return -1;
  const TextStyle& live = text_state.styles[0];
  int64_t font_number = live.font + 1;
  if (has_param(0)) {
    font_number = param_int(0, font_number);
    if (check_font_number(font_number, kGetTextStyle, 0) != 0) return -1;
  }
  // Parameters 1, 9 and 11 count as queries only when their value is 1; for the others, being
  // present is enough.
  auto is_one = [](int k) { return has_param(k) && param_int(k, 0) == 1; };
  auto measured = [&](bool height, int64_t* out) {
    const char* text = param_text(15);
    *out = 0;
    if (text[0] == '\0') return 0;
    // Only the first character is measured. If a lead byte ends the text, the second byte read is
    // the terminator, so the read stays inside the string.
    uint8_t ch[2] = {static_cast<uint8_t>(text[0]),
                     static_cast<uint8_t>(is_sjis_lead_byte(static_cast<uint8_t>(text[0])) ? text[1] : 0)};
    GlyphMetrics m;
    if (measure_glyph(ch, 0, live, &m) != 0) return -1;
    *out = height ? m.height : m.advance;
    return 0;
  };
  int64_t value = 0;
  if (has_param(2)) value = live.smooth;
  else if (has_param(3)) value = live.colour_top;
  else if (has_param(4)) value = live.colour_bottom;
  else if (has_param(5)) value = live.blend;
  else if (has_param(6)) value = live.size;
  else if (has_param(7)) value = live.height;
  else if (has_param(8)) value = live.bold;
  else if (is_one(9)) value = text_state.font_count;
  else if (has_param(10)) value = 0;
  else if (has_param(12)) { if (measured(false, &value) != 0) return -1; }
  else if (has_param(13)) { if (measured(true, &value) != 0) return -1; }
  else if (is_one(1)) {
    const FontListEntry* f = platform_font(static_cast<int>(font_number - 1));
    const char* face = f ? f->face : "";
    // The face name is a text result, so this branch returns here and skips the integer store
    // below.
    return store_param_text(16, face, std::strlen(face)) != 0 ? -1 : 0;
  } else if (is_one(11)) {
    const FontListEntry* f = platform_font(static_cast<int>(font_number - 1));
    value = f ? f->non_japanese : 0;
  }
  return store_param_integer(16, value) != 0 ? -1 : 0;
}

}  // namespace

void bind_text_style_commands() {
  set_command_handler(kSetTextStyle, set_text_style);
  set_command_handler(kGetTextStyle, get_text_style);
}
