// variable_edit (command 83): number/text conversion, substrings, removal, full-width and half-width
// conversion, case conversion of Shift-JIS text, and resizing, insertion and deletion in 1-D arrays.
//
// Frame thread only. Texts are Shift-JIS: a lead byte and its second byte count as one character and the
// second byte is never taken for a letter.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/opcodes.h"
#include "script/variables.h"

namespace {

// Runs one script command that edits a variable's text or array, chosen by which parameters are
// present. variable_edit_command decodes the arguments and turns parameters 0 and 1 into a source
// and a destination; conversion, substring and removal each end the command, while the text
// changes and array operations run in a fixed sequence. The text helpers work on std::string
// copies and write back through store_text, whereas shift moves elements directly in the
// variable's record. Script mistakes go to report_error or a message box and make the command
// return -1.
constexpr int kErrorConvertType = 108200;
constexpr int kErrorNotNumber = 108210;
constexpr int kErrorNeedText = 108220;

// 配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。
constexpr char kTextResizeNot1D[] =
    "\224z\227\361\203T\203C\203Y\202\360\225\317\215X\202\265\202\346\202\244\202\306\202\265\202\334\202\265\202\275"
    "\202\252\201A\202\261\202\314\225\317\220\224\202\315\202P\216\237\214\263\224z\227\361\202\305\202\315\202\240"
    "\202\350\202\334\202\271\202\361\201B";
// 配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。
constexpr char kTextInsertNot1D[] =
    "\224z\227\361\221}\223\374\217\210\227\235\202\360\202\265\202\346\202\244\202\306\202\265\202\334\202\265\202\275"
    "\202\252\201A\202\261\202\314\225\317\220\224\202\315\202P\216\237\214\263\224z\227\361\202\305\202\315\202\240"
    "\202\350\202\334\202\271\202\361\201B";
// 配列削除処理をしようとしましたが、この変数は１次元配列ではありません。
constexpr char kTextDeleteNot1D[] =
    "\224z\227\361\215\355\217\234\217\210\227\235\202\360\202\265\202\346\202\244\202\306\202\265\202\334\202\265\202\275"
    "\202\252\201A\202\261\202\314\225\317\220\224\202\315\202P\216\237\214\263\224z\227\361\202\305\202\315\202\240"
    "\202\350\202\334\202\271\202\361\201B";
// 変更後の配列サイズが不正です。
constexpr char kTextBadSize[] = "\225\317\215X\214\343\202\314\224z\227\361\203T\203C\203Y\202\252\225s\220\263\202\305\202\267\201B";

// One-byte character -> its two-byte form in code page 932 (0 = none): ASCII 0x20-0x7E and the
// half-width katakana 0xA1-0xDF, as the run-time library's multibyte conversion maps them.
constexpr std::array<uint16_t, 256> kFullWidth{
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};

// Two-byte form -> one-byte character, the inverse of kFullWidth (the first one-byte character wins).
struct HalfWidthEntry { uint16_t wide; uint8_t narrow; };
// Built at compile time from kFullWidth, so the two tables cannot drift apart. Filled entries come
// first; the rest keep wide = 0.
constexpr auto kHalfWidth = [] {
  std::array<HalfWidthEntry, 256> table{};
  int n = 0;
  for (int c = 0; c < 256; ++c) {
    if (kFullWidth[static_cast<size_t>(c)] == 0) continue;
    bool seen = false;
    for (int k = 0; k < n; ++k) seen = seen || table[static_cast<size_t>(k)].wide == kFullWidth[static_cast<size_t>(c)];
    if (!seen) table[static_cast<size_t>(n++)] = {kFullWidth[static_cast<size_t>(c)], static_cast<uint8_t>(c)};
  }
  return table;
}();

// The gap between the two ranges holds the half-width katakana 0xA1-0xDF, which are single bytes.
inline bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Number of characters of a text (a lead byte at the very end counts as one character).
size_t char_count(const std::string& text) {
  // The letter A followed by 0x82 0xA0 is three bytes but two characters. The test on i + 1 keeps
  // a lone lead byte at the end from stepping past the text.
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) i += (is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  return count;
}

// Byte offset of character k (k <= count).
size_t byte_offset(const std::string& text, size_t k) {
  // Must step exactly as char_count does, or positions checked against the count would land inside
  // a character. In the example above, k = 1 gives 1 and k = 2 gives 3. A larger k stops at the
  // text's end.
  size_t i = 0;
  for (size_t c = 0; c < k && i < text.size(); ++c) i += (is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  return i;
}

// Half-width input grows, up to twice its length: the letter A (0x41) becomes the bytes 0x82 0x60.
// Control characters and other bytes without a wide form are kept.
std::string to_full_width(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    // Existing two-byte characters are copied whole, since their second byte could look like a
    // letter and be widened by mistake.
    if (is_lead_byte(b) && i + 1 < text.size()) { out.append(text, i, 2); i += 2; continue; }
    const uint16_t wide = kFullWidth[b];
    if (wide != 0) { out += static_cast<char>(wide >> 8); out += static_cast<char>(wide & 0xFF); }
    else out += static_cast<char>(b);
    i += 1;
  }
  return out;
}

std::string to_half_width(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (is_lead_byte(b) && i + 1 < text.size()) {
      // The lead byte is the high half, the same layout as in the tables: 0x82 and 0x60 give
      // 0x8260, which finds the letter A.
      const uint16_t wide = static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(text[i + 1]));
      int narrow = -1;
      // Unused table entries have wide = 0, which a pair starting with a lead byte cannot equal.
      for (const HalfWidthEntry& e : kHalfWidth)
        if (e.wide == wide && e.wide != 0) { narrow = e.narrow; break; }
      // Characters without a one-byte form, such as kanji, stay as they are.
      if (narrow >= 0) out += static_cast<char>(narrow);
      else out.append(text, i, 2);
      i += 2;
      continue;
    }
    out += static_cast<char>(b);
    i += 1;
  }
  return out;
}

// ASCII letters and the full-width Roman letters (0x8260-0x8279 upper, 0x8281-0x829A lower).
std::string change_case(const std::string& text, bool upper) {
  std::string out = text;
  for (size_t i = 0; i < out.size();) {
    const uint8_t b = static_cast<uint8_t>(out[i]);
    if (is_lead_byte(b) && i + 1 < out.size()) {
      const uint8_t s = static_cast<uint8_t>(out[i + 1]);
      // The two full-width alphabets lie 0x21 apart in the second byte: 0x81 (small a) becomes
      // 0x60 (capital A). The text's length does not change, so it is edited in place.
      if (b == 0x82 && upper && s >= 0x81 && s <= 0x9A) out[i + 1] = static_cast<char>(s - 0x21);
      if (b == 0x82 && !upper && s >= 0x60 && s <= 0x79) out[i + 1] = static_cast<char>(s + 0x21);
      // Skips the second byte. In 0x83 0x41, a katakana character, it equals the ASCII letter A,
      // and changing it would produce another character.
      i += 2;
      continue;
    }
    if (upper && b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 32);
    if (!upper && b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
    i += 1;
  }
  return out;
}

// A variable number together with the element the script addressed.
struct Target { int32_t number; int64_t element; };

// slot_of leads from a parameter number to its argument slot, so the parameter must be present;
// callers test has_param first.
Target target_of_param(int k) {
  const int slot = argument_slots.slot_of[k];
  return Target{argument_slots.var_number[slot], argument_slots.var_element[slot]};
}

// Takes a copy because the destination defaults to the source: the store that follows may
// overwrite the bytes just read.
std::string text_of(const Target& t) {
  const char* p = "";
  const size_t n = read_text(t.number, t.element, &p);
  return std::string(p, n);
}

// Returns -1 even when the platform has no message box, so callers can pass the result on as their
// failure.
int show_box(const char* text) {
  if (platform.dialog.message_box) platform.dialog.message_box(0, text, "", MB_OK | MB_SYSTEMMODAL);
  return -1;
}

// Converts a number to text or text to a number; the source type sets the direction, and number to
// number or text to text is refused.
int convert(const Target& source, const Target& destination) {
  const uint8_t from = variable_type(source.number), to = variable_type(destination.number);
  if (from == variable_integer || from == variable_real) {
    if (to != variable_text) return report_error(kErrorConvertType, 1);
    char buffer[400];
    // 400 bytes are enough for "%f" of the largest double, which has 309 digits before the point
    // and six after it. 1.5 becomes "1.500000".
    if (from == variable_integer) std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(read_integer(source.number, source.element)));
    else std::snprintf(buffer, sizeof buffer, "%f", read_real(source.number, source.element));
    return store_text(destination.number, destination.element, buffer);
  }
  if (from != variable_text || to == variable_text || to == variable_none) return report_error(kErrorConvertType, 1);
  const std::string text = text_of(source);
  bool real = false;
  // Only digits and points pass, so a sign or a blank ends in kErrorNotNumber.
  for (char ch : text) {
    if (ch == '.') real = true;
    else if (ch < '0' || ch > '9') return report_error(kErrorNotNumber, 1, text.c_str());
  }
  // The text, not the destination's type, decides how it is parsed: "12.5" goes through store_real
  // and "12" through store_integer.
  if (real) return store_real(destination.number, destination.element, text_to_real(text.c_str()));
  return store_integer(destination.number, destination.element, text_to_integer(text.c_str()));
}

// Substring (keep = true) or removal of characters start..start+length-1 (start counts from 1).
int cut(const Target& source, const Target& destination, bool keep) {
  if (variable_type(source.number) != variable_text || variable_type(destination.number) != variable_text)
    return report_error(kErrorNeedText, 1);
  const std::string text = text_of(source);
  const size_t count = char_count(text);
  // The script counts characters from 1, the code from 0. Without a start parameter the cut begins
  // at the first character.
  const int64_t skip = param_int(4, 1) - 1;
  // The sign is tested before the cast, as a negative value would turn into a huge unsigned one. A
  // start just after the last character is allowed and leaves nothing to take.
  if (skip < 0 || static_cast<uint64_t>(skip) > count) return report_error(keep ? 120010 : 120110, 1);
  // Without a length the cut runs to the end of the text.
  const int64_t take = param_int(5, static_cast<int64_t>(count) - skip);
  // The subtraction cannot wrap, because skip <= count was checked above.
  if (take < 0 || static_cast<uint64_t>(take) > count - static_cast<uint64_t>(skip)) return report_error(keep ? 120020 : 120120, 1);
  const size_t from = byte_offset(text, static_cast<size_t>(skip));
  const size_t to = byte_offset(text, static_cast<size_t>(skip + take));
  // With "ABCDE", start 2 and length 3, skip is 1 and take is 3: keeping gives "BCD", removing
  // gives "AE".
  const std::string result = keep ? text.substr(from, to - from) : text.substr(0, from) + text.substr(to);
  return store_text(destination.number, destination.element, result.data(), result.size());
}

// The new text is complete before store_text runs, so source and destination may be the same
// variable.
int transform_text(const Target& source, const Target& destination, std::string (*change)(const std::string&)) {
  if (variable_type(source.number) != variable_text || variable_type(destination.number) != variable_text)
    return report_error(kErrorNeedText, 1);
  const std::string result = change(text_of(source));
  return store_text(destination.number, destination.element, result.data(), result.size());
}

// Fixes the flag of change_case, so that both directions fit the one-argument function pointer of
// transform_text.
std::string upper_case(const std::string& t) { return change_case(t, true); }
std::string lower_case(const std::string& t) { return change_case(t, false); }

// Gives the record for array work, or shows the message and gives nullptr; callers then return -1
// without a second report.
VariableRecord* one_dimensional(const Target& t, const char* message) {
  VariableRecord* v = variable_record(t.number);
  if (v == nullptr || v->dimension_count != 1) {
    show_box(message);
    return nullptr;
  }
  return v;
}

int resize(const Target& t) {
  VariableRecord* v = one_dimensional(t, kTextResizeNot1D);
  if (v == nullptr) return -1;
  // The slot is read directly rather than through param_int, because the assignment operator
  // stored beside the value is needed as well.
  const int slot = argument_slots.slot_of[11];
  const int64_t value = argument_slots.int_value[slot];
  const int64_t size = v->element_count;
  int64_t n = value;
  // The operator is applied to the current size: with 10 elements, adding 5 gives 15 and a
  // remainder by 4 gives 2. A plain assignment takes the default case and uses the value itself.
  switch (argument_slots.assign_op[slot]) {
    // Computed unsigned so that a huge script value wraps instead of causing undefined signed
    // overflow; a negative outcome is caught by the size test below.
    case assign_add: n = static_cast<int64_t>(static_cast<uint64_t>(size) + static_cast<uint64_t>(value)); break;
    case assign_subtract: n = static_cast<int64_t>(static_cast<uint64_t>(size) - static_cast<uint64_t>(value)); break;
    case assign_multiply: n = static_cast<int64_t>(static_cast<uint64_t>(size) * static_cast<uint64_t>(value)); break;
    // Division by zero, here and in the remainder, leaves the size as it is.
    case assign_divide: n = value == 0 ? size : wrapping_divide(size, value); break;
    case assign_remainder: n = value == 0 ? size : wrapping_remainder(size, value); break;
    case assign_and: n = size & value; break;
    case assign_or: n = size | value; break;
    case assign_xor: n = size ^ value; break;
    default: break;
  }
  // Arrays keep at least one element: 10 minus 10 is refused with the message, and the array stays
  // untouched.
  if (n <= 0) return show_box(kTextBadSize);
  return resize_array(t.number, n);
}

char kEmpty[1] = {'\0'};

// Inserts (insert = true) or deletes one element at index, shifting the later ones.
int shift(const Target& t, int parameter, bool insert) {
  VariableRecord* v = one_dimensional(t, insert ? kTextInsertNot1D : kTextDeleteNot1D);
  if (v == nullptr) return -1;
  const int64_t index = param_int(parameter, 0);
  const int64_t count = v->element_count;
  // The index must name an existing element, so inserting just after the last one is refused too.
  if (index < 0 || index >= count) return report_error(107010, 1, t.number);
  // Number of elements behind the index. With 5 elements and index 1, three of them move.
  const size_t moved = static_cast<size_t>(count - index - 1);
  switch (v->type) {
    case variable_integer:
      // The array keeps its size, so the last element is lost: inserting at 1 turns 1 2 3 4 5 into
      // 1 0 2 3 4. memmove is required because the two ranges overlap.
      if (insert) { std::memmove(v->int_elements + index + 1, v->int_elements + index, moved * sizeof(int64_t)); v->int_elements[index] = 0; }
      else { std::memmove(v->int_elements + index, v->int_elements + index + 1, moved * sizeof(int64_t)); v->int_elements[count - 1] = 0; }
      return 0;
    case variable_real:
      if (insert) { std::memmove(v->real_elements + index + 1, v->real_elements + index, moved * sizeof(double)); v->real_elements[index] = 0.0; }
      else { std::memmove(v->real_elements + index, v->real_elements + index + 1, moved * sizeof(double)); v->real_elements[count - 1] = 0.0; }
      return 0;
    case variable_text: {
      // Move the buffers with their capacities; the element that falls off gives its buffer, emptied, to
      // the element that becomes empty, so that nothing is lost or freed twice.
      const int64_t freed = insert ? count - 1 : index;
      // Must be saved before the moves below, which overwrite this slot.
      char* buffer = v->text_elements[freed];
      const uint32_t capacity = v->text_capacity[freed];
      if (insert) {
        // Pointers and capacities have to move in step, or an element would claim the size of
        // another one's buffer.
        std::memmove(v->text_elements + index + 1, v->text_elements + index, moved * sizeof(char*));
        std::memmove(v->text_capacity + index + 1, v->text_capacity + index, moved * sizeof(uint32_t));
      } else {
        std::memmove(v->text_elements + index, v->text_elements + index + 1, moved * sizeof(char*));
        std::memmove(v->text_capacity + index, v->text_capacity + index + 1, moved * sizeof(uint32_t));
      }
      const int64_t emptied = insert ? index : count - 1;
      v->text_capacity[emptied] = capacity;
      // A real buffer is reused as an empty text. With capacity 0 there is none to write to, so
      // the element gets the shared empty text.
      if (capacity != 0) { v->text_elements[emptied] = buffer; buffer[0] = '\0'; }
      else v->text_elements[emptied] = kEmpty;
      return 0;
    }
    default: return report_error(101140, 1);
  }
}

}  // namespace

// Entry point of the command: 0 on success, -1 on failure. Steps completed before a failure keep
// their effect.
int variable_edit_command() {
  if (decode_arguments() != 0) return -1;
  // Without a source variable there is nothing to edit, and that counts as success.
  if (!has_param(0)) return 0;
  const Target source = target_of_param(0);
  // Without parameter 1 the source is edited in place.
  const Target destination = has_param(1) ? target_of_param(1) : source;
  // The first match ends the command, so conversion wins over substring, and substring over
  // removal; further operations in the same call are not run.
  if (has_param(6)) return convert(source, destination) != 0 ? -1 : 0;
  if (has_param(3)) return cut(source, destination, true) != 0 ? -1 : 0;
  if (has_param(2)) return cut(source, destination, false) != 0 ? -1 : 0;
  // The remaining operations chain: the first reads the source, later ones the destination.
  Target from = source;
  struct TextStep { int parameter; std::string (*change)(const std::string&); };
  // The array order is the order of execution, not the parameter numbers: width changes come
  // before case changes.
  static constexpr TextStep kSteps[] = {{9, to_full_width}, {10, to_half_width}, {7, upper_case}, {8, lower_case}};
  for (const TextStep& step : kSteps) {
    if (!has_param(step.parameter)) continue;
    if (transform_text(from, destination, step.change) != 0) return -1;
    // The next step must build on the stored result. With parameters 10 and 7, a full-width small
    // a becomes a half-width one and then A; reading the source again would lose the width change.
    from = destination;
  }
  // Resizing comes before insertion and deletion, so their indexes are checked against the new
  // size.
  if (has_param(11) && resize(destination) != 0) return -1;
  if (has_param(12) && shift(destination, 12, true) != 0) return -1;
  // Runs after an insertion in the same call, so its index refers to the already shifted elements.
  if (has_param(13) && shift(destination, 13, false) != 0) return -1;
  return 0;
}
