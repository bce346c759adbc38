// Text styles and glyph drawing: the font list seen by scripts, the eight text style slots, the per-slot
// one-bit glyph canvas, and drawing of one character cell into a layer's pixels (smoothed from a
// four-times canvas, or one bit per pixel) with a vertical colour gradient.
//
// Who calls it: the engine's start-up (init_text_resources) and shutdown (release_text_resources); the
// message typing (slot 0, the live style); the text drawing of the image effects (slots 1-7); the text
// style commands. Frame thread only: the canvases are not shared with the row workers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

struct ObjectNode;

constexpr int kTextStyleSlots = 8;
constexpr int kMaxTextSize = 256;

struct TextStyle {
  int font = 0;                     // index into the font list (the scripts' font number - 1)
  int size = 20;                    // 0..256: font size in pixels and width of the character cell
  int height = 20;                  // 0..256: drawn height of the cell and line advance
  uint32_t colour_top = 0xFFFFFF;   // 0xRRGGBB of the top row
  int32_t colour_bottom = 0xFFFFFF; // 0xRRGGBB of the bottom row, or -1 = colour_top
  uint8_t blend = 0;                // 1: blend the glyph over the layer; 0: write the cell
  uint8_t smooth = 1;               // 1: smoothed (4 x 4 supersampled); other values: one-bit glyphs
  uint8_t bold = 0;                 // 1: weight 700 instead of 400
};

// The one-bit canvas of a slot: N x N pixels, N = floor(4 * size / 32) * 32 + 64, top-down rows of N / 8
// bytes, leftmost pixel in the top bit, bit 1 = white, bit 0 = ink. Rebuilt only when the size, the
// height passed to the font, the weight or the font change.
struct GlyphCanvas {
  int font_handle = 0;    // platform glyph font, 0 = none
  int font = -1;
  int font_height = -1;   // size, or 4 * size when smoothing
  int weight = 0;
  bool font_failed = false;   // the font of these inputs could not be opened (reported once)
  int canvas_size = 0;    // N
  int stride = 0;         // N / 8
  std::unique_ptr<uint8_t[]> bits;
};

struct TextState {
  std::array<TextStyle, kTextStyleSlots> styles{};
  std::array<GlyphCanvas, kTextStyleSlots> canvases{};
  int current_slot = 0;
  int font_count = 0;
  // Per canvas byte: the zero (ink) bits of its high nibble in the low byte and of its low nibble in the
  // high byte, so that the 4 x 4 coverage of two neighbouring pixels is one sum over four rows.
  std::array<uint16_t, 256> zero_bits_pair{};
  std::array<uint8_t, 17> coverage_alpha{};    // ink samples of a 4 x 4 block -> alpha
  bool ready = false;
};
extern TextState text_state;

// Builds the font list and the lookup tables and sets every slot to its defaults. 0, or -1 after an
// error has been reported.
[[nodiscard]] int init_text_resources();
void release_text_resources();
// Enumerates the fonts and sets the default font of every slot (and the other fields to their defaults).
void build_font_list();

// A Shift-JIS character: one byte, or two when the first is a lead byte (0x81-0x9F, 0xE0-0xFC).
inline bool is_sjis_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

struct GlyphMetrics {
  int advance = 0;
  int height = 0;
};

// A pixel area to draw into: 32-bit blue, green, red, alpha, top-down, pitch width * 4.
struct GlyphTarget {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// Renders one character (1 or 2 bytes at `ch`) into slot `slot`'s canvas with `style` and measures it.
// 0, or -1 after an error has been reported (100010 canvas, 102040 font).
[[nodiscard]] int measure_glyph(const uint8_t* ch, int slot, const TextStyle& style, GlyphMetrics* out);
// Renders, then draws the w x h cell with its top-left at (x, y). Returns the advance width, or -1 after
// an error has been reported. draw_glyph marks the layer's rectangle dirty.
int draw_glyph_into(const uint8_t* ch, int slot, const TextStyle& style, int x, int y, int thickness,
                    const GlyphTarget& target);
int draw_glyph(const uint8_t* ch, int slot, const TextStyle& style, int x, int y, int thickness,
               ObjectNode* layer);

// Script font number (1-based) of a face name: the first entry with exactly that name, then the first
// whose other name matches; 0 when none.
int find_font_by_face(const char* face);

// Registers set_text_style (21) and get_text_style (22).
void bind_text_style_commands();
