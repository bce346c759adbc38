// Text conversion: the engine's Shift-JIS (code page 932) to UTF-8 and back, through iconv.
//
// Each thread keeps its own pair of iconv descriptors (a descriptor carries state and must not be
// shared). The single-character lookup used by glyph rendering is a table built once, so drawing
// text never calls iconv.
#include "platform/internal.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace {

// One pair per thread, opened on the thread's first use and closed when the thread ends. The value
// -1 is what iconv_open returns on failure, so a failed open leaves exactly what convert() tests
// for.
struct Converters {
  iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t to_sjis = reinterpret_cast<iconv_t>(-1);
  Converters() {
    to_utf8 = iconv_open("UTF-8", "CP932");
    to_sjis = iconv_open("CP932", "UTF-8");
  }
  ~Converters() {
    if (to_utf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(to_utf8);
    if (to_sjis != reinterpret_cast<iconv_t>(-1)) iconv_close(to_sjis);
  }
};

Converters& converters() {
  thread_local Converters held;
  return held;
}

// Converts all of `in`; false on an invalid or incomplete sequence (or no converter).
bool convert(iconv_t cd, const char* in, size_t length, std::string* out) {
  out->clear();
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Resets the descriptor: an earlier call that returned on bad input may have left it in the
  // middle of a sequence.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* source = const_cast<char*>(in);
  size_t left = length;
  char buffer[1024];
  while (left > 0) {
    char* target = buffer;
    size_t room = sizeof buffer;
    size_t result = iconv(cd, &source, &left, &target, &room);
    out->append(buffer, static_cast<size_t>(target - buffer));
    // E2BIG only means the buffer is full; source and left have advanced, so the loop goes on from
    // there. On other errors out keeps the part converted before the bad bytes, which is why the
    // fallback loops clear it first.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  char* target = buffer;
  size_t room = sizeof buffer;
  // Flushes whatever the descriptor still holds back at the end of the text.
  iconv(cd, nullptr, nullptr, &target, &room);
  out->append(buffer, static_cast<size_t>(target - buffer));
  return true;
}

// Hands out the whole text or nothing: 5 bytes need an out_size of at least 6 for the closing
// zero. Otherwise out becomes an empty string and the result is -1.
int store(bool ok, const std::string& text, char* out, size_t out_size) {
  if (!ok || text.size() >= out_size) {
    if (out_size > 0) out[0] = 0;
    return -1;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return static_cast<int>(text.size());
}

int text_sjis_to_utf8(const char* sjis, size_t length, char* out, size_t out_size) {
  std::string text;
  // store() takes text by reference and reads it after the conversion has filled it, whatever
  // order the arguments are evaluated in.
  return store(sjis_to_utf8_string(sjis, length, &text), text, out, out_size);
}

int text_utf8_to_sjis(const char* utf8, size_t length, char* out, size_t out_size) {
  std::string text;
  return store(utf8_to_sjis_string(utf8, length, &text), text, out, out_size);
}

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana.
bool is_lead_byte(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Code points of every Shift-JIS character: index first * 256 + second for two-byte ones, the
// byte itself for single ones. Built on first use.
std::array<uint32_t, 65536>* unicode_table = nullptr;
std::once_flag unicode_once;

// Returns the code point only if the text is exactly one UTF-8 sequence, else 0. E3 81 82 gives 3
// << 12 | 1 << 6 | 2 = 0x3042.
uint32_t decode_utf8(const std::string& text) {
  if (text.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); };
  uint32_t c = byte(0);
  if (c < 0x80) return text.size() == 1 ? c : 0;
  if ((c & 0xE0) == 0xC0 && text.size() == 2) return ((c & 0x1F) << 6) | (byte(1) & 0x3F);
  if ((c & 0xF0) == 0xE0 && text.size() == 3)
    return ((c & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  if ((c & 0xF8) == 0xF0 && text.size() == 4)
    return ((c & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  return 0;
}

// Entries that do not convert stay 0. The pair 82 A0 lands at index 0x82A0 and holds 0x3042.
void build_unicode_table() {
  static std::array<uint32_t, 65536> table{};
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string text;
    for (unsigned first = 1; first < 256; ++first) {
      if (is_lead_byte(first)) {
        for (unsigned second = 0x40; second <= 0xFC; ++second) {
          if (second == 0x7F) continue;
          char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
          if (convert(cd, pair, 2, &text)) table[first * 256 + second] = decode_utf8(text);
        }
      } else {
        char one = static_cast<char>(first);
        if (convert(cd, &one, 1, &text)) table[first] = decode_utf8(text);
      }
    }
    iconv_close(cd);
  }
  // Set even when iconv_open failed, so the lookup then reads zeros instead of following a null
  // pointer.
  unicode_table = &table;
}

// For a single-byte character second is ignored. Two-byte indexes start at 0x8100, so they cannot
// collide with the single ones below 256.
uint32_t text_sjis_char_to_unicode(unsigned first, unsigned second) {
  std::call_once(unicode_once, build_unicode_table);
  first &= 0xFF;
  if (is_lead_byte(first)) return (*unicode_table)[first * 256 + (second & 0xFF)];
  return (*unicode_table)[first];
}

}  // namespace

bool sjis_to_utf8_string(const char* sjis, size_t length, std::string* out) {
  return convert(converters().to_utf8, sjis, length, out);
}

bool utf8_to_sjis_string(const char* utf8, size_t length, std::string* out) {
  return convert(converters().to_sjis, utf8, length, out);
}

std::string display_utf8(const char* sjis) {
  std::string result, piece;
  if (!sjis) return result;
  size_t length = std::strlen(sjis);
  if (sjis_to_utf8_string(sjis, length, &result)) return result;
  // Convert character by character, showing what does not convert as '?'.
  result.clear();
  for (size_t i = 0; i < length;) {
    // A lead byte at the very end has no partner; it is tried alone.
    size_t step = is_lead_byte(static_cast<unsigned char>(sjis[i])) && i + 1 < length ? 2 : 1;
    if (sjis_to_utf8_string(sjis + i, step, &piece)) result += piece;
    else result += '?';
    i += step;
  }
  return result;
}

std::string lossy_sjis(const char* utf8, size_t length) {
  std::string result, piece;
  if (utf8_to_sjis_string(utf8, length, &result)) return result;
  result.clear();
  for (size_t i = 0; i < length;) {
    unsigned c = static_cast<unsigned char>(utf8[i]);
    size_t step = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // A sequence cut off by the end of the text must not read past it.
    if (i + step > length) step = length - i;
    if (utf8_to_sjis_string(utf8 + i, step, &piece)) result += piece;
    else result += '?';
    i += step;
  }
  return result;
}

// Cuts only between characters and returns the bytes copied. A max_chars of 0 or less sets no
// limit. With out_size 4 and two two-byte characters only the first fits, as 2 + 2 leaves no room
// for the zero. out_size must be at least 1.
size_t copy_whole_characters(const std::string& sjis, int max_chars, char* out, size_t out_size) {
  size_t cut = 0;
  int characters = 0;
  while (cut < sjis.size()) {
    size_t step = is_lead_byte(static_cast<unsigned char>(sjis[cut])) && cut + 1 < sjis.size() ? 2 : 1;
    if ((max_chars > 0 && characters >= max_chars) || cut + step >= out_size) break;
    cut += step;
    ++characters;
  }
  std::memcpy(out, sjis.data(), cut);
  out[cut] = 0;
  return cut;
}

void fill_posix_text(PlatformText* text) {
  text->sjis_to_utf8 = text_sjis_to_utf8;
  text->utf8_to_sjis = text_utf8_to_sjis;
  text->sjis_char_to_unicode = text_sjis_char_to_unicode;
}
