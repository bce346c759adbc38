// A cache of rendered glyph canvases, so that a character drawn again with the same font, height and
// weight is copied back into its slot's canvas instead of being rendered by the font engine again.
// The canvas after a hit is bit for bit the canvas the font engine drew, so the output is identical.
//
// Who calls it: glyph drawing only (frame thread).
#pragma once

#include <cstdint>

struct GlyphCacheKey {
  int font;
  int font_height;
  int weight;
  int canvas_size;
  uint16_t code;   // the character's Shift-JIS bytes (one-byte characters in the low byte)
  bool operator==(const GlyphCacheKey&) const = default;
};

// Copies a cached canvas into `bits` (already white) and returns true, or returns false on a miss.
bool glyph_cache_restore(const GlyphCacheKey& key, uint8_t* bits, int stride);
// Keeps the rows of `bits` that hold ink (all of it when it has none).
void glyph_cache_store(const GlyphCacheKey& key, const uint8_t* bits, int stride);
void glyph_cache_clear();
