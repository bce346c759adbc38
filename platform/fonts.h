// Fonts: the list of installed font families and one-bit glyph rendering, for the text drawing of the
// engine. fontconfig lists the families; FreeType renders one character black on white at a pixel height
// and weight, one bit per pixel. Engine code reaches fonts only through this header.
//
// The list is built once at start-up (build_platform_font_list); entries are numbered from 0 here (the
// scripts' font number n is entry n - 1). A family is listed once per character set it supports, its
// Japanese entry first. Japanese gothic families come first in the list (fixed-pitch ones before
// proportional ones), so that entry 0 is a Japanese face whenever one is installed.
//
// Glyph geometry: a font opened at pixel height h has a cell h pixels high (its ascent plus descent, the
// OS/2 Windows metrics when the font has them) and draws a character with the cell's top at row 0 and the
// pen at column 0, so that the baseline lies at the scaled ascent.
//
// Thread: the frame thread only (the FreeType library is not shared with other threads).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFontFaceCapacity = 96;

// Windows character-set codes that the list distinguishes.
enum : int { kCharsetWestern = 0, kCharsetShiftJis = 128 };

struct FontListEntry {
  char face[kFontFaceCapacity];            // Shift-JIS; the Japanese name of the family when it has one
  char alternate_face[kFontFaceCapacity];  // another name of the family (Shift-JIS), or ""
  uint8_t non_japanese;                    // 0 for the Japanese character-set entry, 1 otherwise
  uint8_t pitch;                           // 0 fixed (also dual-width), 1 variable or default, 255 other
  int charset;                             // Windows character-set code this entry stands for
};

// Builds the list (again). Returns the number of entries (0 when no font is installed), or -1 after the
// failure was written to stderr (fontconfig could not start).
int build_platform_font_list();
int platform_font_count();
const FontListEntry* platform_font(int index);       // nullptr outside 0..count-1
// The font file that renders entry `index` at `weight` (400 or 700), and its face index in that file.
// `synthetic_bold` (may be null) tells whether the weight is made by emboldening the regular face.
const char* platform_font_file(int index, int weight, int* face_index, bool* synthetic_bold);
void release_platform_fonts();

// Opens entry `font_index` at a cell height of `pixel_height` pixels and a weight (400 regular, 700 bold).
// Returns a handle > 0, or -1 (no such entry, the file cannot be read, or no free handle).
int open_glyph_font(int font_index, int pixel_height, int weight);
void close_glyph_font(int handle);

// Draws one character (a Unicode code point) in black into a one-bit canvas that the caller has filled
// with white: `canvas_size` × `canvas_size` pixels, rows top-down `stride` bytes apart, the leftmost pixel
// of each byte in its top bit, bit 0 = ink. Ink outside the canvas is clipped. Returns 0 (also for a
// character the font lacks, which draws nothing), -1 when the handle is not open.
int render_glyph_bits(int handle, uint32_t codepoint, uint8_t* bits, int canvas_size, int stride);
