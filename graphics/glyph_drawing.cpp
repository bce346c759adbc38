// Glyph drawing: renders one Shift-JIS character into its slot's one-bit canvas through the platform
// fonts, measures it, and draws its cell into 32-bit pixels with the vertical colour gradient, smoothed
// (4 x 4 coverage of a four-times canvas) or one bit per pixel, blended or written.
//
// Who calls it: message typing and the image effects' text drawing. Frame thread only.
#include "graphics/text_style.h"

#include "graphics/glyph_cache.h"
#include "graphics/layers.h"

#include "platform/fonts.h"
#include "platform/platform.h"
#include "script/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

int canvas_side(int size) { return (4 * size / 32) * 32 + 64; }

uint32_t unicode_of(const uint8_t* ch) {
  unsigned first = ch[0];
  unsigned second = is_sjis_lead_byte(ch[0]) ? ch[1] : 0;
  if (platform.text.sjis_char_to_unicode != nullptr) return platform.text.sjis_char_to_unicode(first, second);
  return first < 0x80 ? first : 0;   // without a platform only ASCII has a known code point
}

// Makes the slot's canvas fit the style (rebuilt only when its inputs changed) and fills it with white.
int prepare_canvas(int slot, const TextStyle& style) {
  GlyphCanvas& canvas = text_state.canvases[static_cast<size_t>(slot)];
  int font_height = style.smooth == 1 ? 4 * style.size : style.size;
  int weight = style.bold ? 700 : 400;
  int side = canvas_side(style.size);
  if (canvas.font_handle <= 0 || canvas.font != style.font || canvas.font_height != font_height ||
      canvas.weight != weight || canvas.canvas_size != side) {
    if (canvas.font_handle > 0) close_glyph_font(canvas.font_handle);
    canvas.font_handle = 0;
    if (canvas.canvas_size != side || !canvas.bits) {
      canvas.bits.reset(new (std::nothrow) uint8_t[static_cast<size_t>(side) * side / 8]);
      if (!canvas.bits) {
        canvas.canvas_size = 0;
        return report_error(100010, 0);
      }
      canvas.canvas_size = side;
      canvas.stride = side / 8;
    }
    const bool failed_before = canvas.font_failed && canvas.font == style.font &&
                               canvas.font_height == font_height && canvas.weight == weight;
    if (failed_before) return -1;
    canvas.font = style.font;
    canvas.font_height = font_height;
    canvas.weight = weight;
    int handle = open_glyph_font(style.font, font_height, weight);
    if (handle <= 0) {
      // Reported once per style, not once per character of every message.
      canvas.font_failed = true;
      return report_error(102040, 0);
    }
    canvas.font_failed = false;
    canvas.font_handle = handle;
  }
  std::memset(canvas.bits.get(), 0xFF, static_cast<size_t>(canvas.stride) * canvas.canvas_size);
  return 0;
}

// Renders the character into the canvas and measures it.
int render_and_measure(const uint8_t* ch, int slot, const TextStyle& style, GlyphMetrics* out) {
  *out = GlyphMetrics{};
  if (slot < 0 || slot >= kTextStyleSlots) return report_error(900010, 0);
  if (style.size <= 0) return 0;   // an empty cell: nothing to render, no advance
  if (prepare_canvas(slot, style) != 0) return -1;
  GlyphCanvas& canvas = text_state.canvases[static_cast<size_t>(slot)];
  const bool two_bytes = is_sjis_lead_byte(ch[0]);
  const GlyphCacheKey key{canvas.font, canvas.font_height, canvas.weight, canvas.canvas_size,
                          static_cast<uint16_t>(two_bytes ? (ch[0] << 8 | ch[1]) : ch[0])};
  if (!glyph_cache_restore(key, canvas.bits.get(), canvas.stride)) {
    render_glyph_bits(canvas.font_handle, unicode_of(ch), canvas.bits.get(), canvas.canvas_size, canvas.stride);
    glyph_cache_store(key, canvas.bits.get(), canvas.stride);
  }
  const FontListEntry* font = platform_font(style.font);
  if (font != nullptr && font->pitch == 0) {
    out->advance = two_bytes ? style.size : style.size / 2;
    out->height = style.size;
    return 0;
  }
  // Proportional: the ink extent, in output pixels (a four-times canvas is divided by four).
  int n = canvas.canvas_size;
  int last_column = -1, first_row = -1;
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = canvas.bits.get() + static_cast<size_t>(y) * canvas.stride;
    for (int b = canvas.stride - 1; b >= 0; --b) {
      if (row[b] == 0xFF) continue;
      if (first_row < 0) first_row = y;
      int bit = 7;
      while ((row[b] & (0x80 >> bit)) != 0) --bit;   // rightmost zero bit of the byte
      last_column = std::max(last_column, b * 8 + bit);
      break;
    }
  }
  if (last_column < 0) {
    out->advance = std::min(style.size, 4);
    out->height = std::min(style.size, 4);
    return 0;
  }
  int scale = style.smooth == 1 ? 4 : 1;
  out->advance = std::min(style.size, last_column / scale + 4);
  out->height = std::min(style.size, (n - first_row) / scale + 4);
  return 0;
}

struct RowColour {
  int r, g, b;
};

RowColour row_colour(const TextStyle& style, int r, int h) {
  uint32_t top = style.colour_top & 0xFFFFFF;
  uint32_t bottom = style.colour_bottom < 0 ? top : static_cast<uint32_t>(style.colour_bottom) & 0xFFFFFF;
  int tr = (top >> 16) & 0xFF, tg = (top >> 8) & 0xFF, tb = top & 0xFF;
  if (h <= 1) return {tr, tg, tb};   // one row: no gradient to spread
  int br = (bottom >> 16) & 0xFF, bg = (bottom >> 8) & 0xFF, bb = bottom & 0xFF;
  return {tr + (br - tr) * r / (h - 1), tg + (bg - tg) * r / (h - 1), tb + (bb - tb) * r / (h - 1)};
}

// Reciprocals for the blend's divisions by A' + 1 (1..256): for |x| <= 255 * 256 the product with
// floor(2^32 / q) + 1 shifted down by 32 is exactly floor(|x| / q), and it keeps the divider out of the
// per-pixel loop (a third of the smoothed drawing time with it).
constexpr auto kReciprocals = [] {
  std::array<uint64_t, 257> r{};
  for (uint64_t q = 1; q <= 256; ++q) r[q] = (uint64_t{1} << 32) / q + 1;
  return r;
}();

inline int divide_toward_zero(int x, int q) {
  const uint64_t m = kReciprocals[static_cast<size_t>(q)];
  const int magnitude = static_cast<int>((static_cast<uint64_t>(x < 0 ? -x : x) * m) >> 32);
  return x < 0 ? -magnitude : magnitude;
}

inline void write_pixel(uint8_t* p, const RowColour& c, int alpha);

inline void blend_pixel(uint8_t* p, const RowColour& c, int alpha) {
  int a = p[3];
  // The cases most pixels of a cell fall in, with the results the formula gives for them: full ink
  // gives (c, 255); no ink over transparent gives (c, 0); no ink over opaque changes nothing.
  if (alpha == 255 || (alpha == 0 && a == 0)) return write_pixel(p, c, alpha);
  if (alpha == 0 && a == 255) return;
  int out_alpha = a + alpha - ((alpha + 1) * a) / 256;
  int weight = alpha + 1, divisor = out_alpha + 1;
  p[0] = static_cast<uint8_t>(p[0] + divide_toward_zero((c.b - p[0]) * weight, divisor));
  p[1] = static_cast<uint8_t>(p[1] + divide_toward_zero((c.g - p[1]) * weight, divisor));
  p[2] = static_cast<uint8_t>(p[2] + divide_toward_zero((c.r - p[2]) * weight, divisor));
  p[3] = static_cast<uint8_t>(out_alpha);
}

inline void write_pixel(uint8_t* p, const RowColour& c, int alpha) {
  p[0] = static_cast<uint8_t>(c.b);
  p[1] = static_cast<uint8_t>(c.g);
  p[2] = static_cast<uint8_t>(c.r);
  p[3] = static_cast<uint8_t>(alpha);
}

// Draws the rendered canvas of `slot` as one w x h cell at (x, y); the caller has checked the bounds.
void draw_cell(int slot, const TextStyle& style, int x, int y, const GlyphTarget& target) {
  const GlyphCanvas& canvas = text_state.canvases[static_cast<size_t>(slot)];
  const int w = style.size, h = style.height;
  const int divisor = 100 * h / w;   // canvas rows per output row, in hundredths
  const int n = canvas.canvas_size;
  const size_t pitch = static_cast<size_t>(target.width) * 4;
  for (int r = 0; r < h; ++r) {
    RowColour c = row_colour(style, r, h);
    uint8_t* out = target.pixels + static_cast<size_t>(y + r) * pitch + static_cast<size_t>(x) * 4;
    if (style.smooth == 1) {
      int s = 400 * r / divisor;
      if (s >= 4 * h || s + 3 >= n) continue;
      const uint8_t* rows[4];
      for (int k = 0; k < 4; ++k) rows[k] = canvas.bits.get() + static_cast<size_t>(s + k) * canvas.stride;
      const uint16_t* pair = text_state.zero_bits_pair.data();
      for (int i = 0; i < w; i += 2) {
        int j = i / 2;
        // Both pixels' ink counts in one sum: the high nibble's in the low byte, the low nibble's above.
        const int both = pair[rows[0][j]] + pair[rows[1][j]] + pair[rows[2][j]] + pair[rows[3][j]];
        const int high = both & 0xFF, low = both >> 8;
        int a0 = text_state.coverage_alpha[static_cast<size_t>(high)];
        int a1 = text_state.coverage_alpha[static_cast<size_t>(low)];
        uint8_t* p = out + static_cast<size_t>(i) * 4;
        if (style.blend == 1) {
          blend_pixel(p, c, a0);
          if (i + 1 < w) blend_pixel(p + 4, c, a1);
        } else {
          write_pixel(p, c, a0);
          if (i + 1 < w) write_pixel(p + 4, c, a1);
        }
      }
    } else {
      int s = 100 * r / divisor;
      if (s >= n) continue;
      const uint8_t* row = canvas.bits.get() + static_cast<size_t>(s) * canvas.stride;
      for (int i = 0; i < w; ++i) {
        bool ink = (row[i >> 3] & (0x80 >> (i & 7))) == 0;
        uint8_t* p = out + static_cast<size_t>(i) * 4;
        if (ink)
          write_pixel(p, c, 255);
        else if (style.blend != 1)
          write_pixel(p, RowColour{0, 0, 0}, 255);
      }
    }
  }
}

bool cell_inside(int x, int y, int w, int h, const GlyphTarget& target) {
  return !(y < 0 || static_cast<int64_t>(y) + h - 1 >= target.height || x < 0 ||
           static_cast<int64_t>(x) + w - 1 >= target.width);
}

}  // namespace

int measure_glyph(const uint8_t* ch, int slot, const TextStyle& style, GlyphMetrics* out) {
  return render_and_measure(ch, slot, style, out);
}

int draw_glyph_into(const uint8_t* ch, int slot, const TextStyle& style, int x, int y, int thickness,
                    const GlyphTarget& target) {
  GlyphMetrics m;
  if (render_and_measure(ch, slot, style, &m) != 0) return -1;
  // Sizes the cell mapping cannot express (no width, a single row whose gradient would divide by zero,
  // fewer than one canvas row per hundred output rows) draw nothing.
  if (style.size <= 0 || style.height <= 1 || 100 * style.height / style.size == 0) return m.advance;
  if (target.pixels == nullptr || target.width <= 0 || target.height <= 0) return m.advance;
  const int w = style.size, h = style.height;
  if (thickness <= 0) {
    if (cell_inside(x, y, w, h, target)) draw_cell(slot, style, x, y, target);
    return m.advance;
  }
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int64_t cx = static_cast<int64_t>(x) + static_cast<int64_t>(dx) * thickness;
      int64_t cy = static_cast<int64_t>(y) + static_cast<int64_t>(dy) * thickness;
      if (cx < 0 || cy < 0 || cx > target.width || cy > target.height) continue;
      if (cell_inside(static_cast<int>(cx), static_cast<int>(cy), w, h, target))
        draw_cell(slot, style, static_cast<int>(cx), static_cast<int>(cy), target);
    }
  return m.advance;
}

int draw_glyph(const uint8_t* ch, int slot, const TextStyle& style, int x, int y, int thickness,
               ObjectNode* layer) {
  LayerRecord* record = layer_of(layer);
  GlyphTarget target;
  if (record != nullptr && record->surface.pixels != nullptr)
    target = GlyphTarget{record->surface.pixels, record->surface.width, record->surface.height};
  int advance = draw_glyph_into(ch, slot, style, x, y, thickness, target);
  if (record != nullptr && record->surface.pixels != nullptr) mark_rect_dirty(layer);
  return advance;
}
