// Text styles: the font list as scripts see it, the eight style slots and the lookup tables of glyph
// drawing. Built once by the engine's start-up (init_text_resources), released at shutdown.
//
// Who calls it: start-up and shutdown; the text style commands; glyph drawing reads the tables. Frame
// thread only.
#include "graphics/text_style.h"

#include "graphics/glyph_cache.h"
#include "platform/fonts.h"
#include "script/errors.h"

#include <array>
#include <cstring>

TextState text_state;

namespace {

// The faces a game expects to find, in the order the default is chosen (Shift-JIS): the gothic and
// mincho faces of a Japanese system.
constexpr std::array<const char*, 5> kDefaultFaces{
    "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E",          // MS gothic
    "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E",              // standard gothic
    "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E",  // MS proportional gothic
    "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9",                          // MS mincho
    "\x95\x57\x8F\x80\x96\xBE\x92\xA9",                              // standard mincho
};

void build_lookup_tables() {
  for (int b = 0; b < 256; ++b) {
    int high = 0, low = 0;
    for (int bit = 0; bit < 4; ++bit) {
      if (!(b & (0x80 >> bit))) ++high;
      if (!(b & (0x08 >> bit))) ++low;
    }
    text_state.zero_bits_pair[static_cast<size_t>(b)] = static_cast<uint16_t>(high | low << 8);
  }
  for (int c = 0; c < 16; ++c) text_state.coverage_alpha[static_cast<size_t>(c)] = static_cast<uint8_t>(16 * c);
  text_state.coverage_alpha[16] = 255;
}

void release_canvases() {
  for (GlyphCanvas& canvas : text_state.canvases) {
    if (canvas.font_handle > 0) close_glyph_font(canvas.font_handle);
    canvas = GlyphCanvas{};
  }
  glyph_cache_clear();   // font numbers may mean other fonts after a new list
}

}  // namespace

void build_font_list() {
  release_canvases();
  int count = build_platform_font_list();
  text_state.font_count = count > 0 ? count : 0;
  int default_font = 0;
  bool found = false;
  for (const char* wanted : kDefaultFaces) {
    for (int i = 0; i < text_state.font_count && !found; ++i) {
      if (std::strcmp(platform_font(i)->face, wanted) == 0) {
        default_font = i;
        found = true;
      }
    }
    if (found) break;
  }
  for (TextStyle& style : text_state.styles) {
    style = TextStyle{};
    style.font = default_font;
  }
  text_state.current_slot = 0;
}

int find_font_by_face(const char* face) {
  for (int i = 0; i < text_state.font_count; ++i)
    if (std::strcmp(platform_font(i)->face, face) == 0) return i + 1;
  for (int i = 0; i < text_state.font_count; ++i) {
    const FontListEntry* f = platform_font(i);
    if (f->alternate_face[0] != '\0' && std::strcmp(f->alternate_face, face) == 0) return i + 1;
  }
  return 0;
}

int init_text_resources() {
  build_lookup_tables();
  build_font_list();
  if (text_state.font_count == 0)
    log_line("text", "no font is installed: text is not drawn");
  text_state.ready = true;
  return 0;
}

void release_text_resources() {
  release_canvases();
  release_platform_fonts();
  text_state.font_count = 0;
  text_state.ready = false;
}
