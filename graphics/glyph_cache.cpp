// Rendered glyph canvases by font, height, weight and character: a direct-mapped table holding only the
// canvas rows that have ink. A budget on the bytes held keeps large sizes from growing it without bound:
// past the budget the table starts again empty.
#include "graphics/glyph_cache.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kCacheSlots = 2048;
constexpr size_t kCacheBudget = size_t{16} << 20;   // bytes of canvas rows held at most

struct CacheEntry {
  bool used = false;
  GlyphCacheKey key{};
  int first_row = 0;        // first canvas row kept
  int row_count = 0;        // rows kept (0: the canvas has no ink)
  std::vector<uint8_t> rows;
};

std::array<CacheEntry, kCacheSlots> entries;
size_t held_bytes = 0;

size_t slot_of(const GlyphCacheKey& k) {
  uint32_t h = 2166136261u;
  for (uint32_t v : {static_cast<uint32_t>(k.font), static_cast<uint32_t>(k.font_height), static_cast<uint32_t>(k.weight),
                     static_cast<uint32_t>(k.canvas_size), static_cast<uint32_t>(k.code)})
    h = (h ^ v) * 16777619u;
  return h % kCacheSlots;
}

}  // namespace

bool glyph_cache_restore(const GlyphCacheKey& key, uint8_t* bits, int stride) {
  const CacheEntry& e = entries[slot_of(key)];
  if (!e.used || !(e.key == key)) return false;
  if (e.row_count > 0)
    std::memcpy(bits + static_cast<size_t>(e.first_row) * stride, e.rows.data(), e.rows.size());
  return true;
}

void glyph_cache_store(const GlyphCacheKey& key, const uint8_t* bits, int stride) {
  const int n = key.canvas_size;
  int first = -1, last = -1;
  for (int y = 0; y < n; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(y) * stride;
    for (int b = 0; b < stride; ++b)
      if (row[b] != 0xFF) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  }
  const size_t bytes = first < 0 ? 0 : static_cast<size_t>(last - first + 1) * stride;
  if (bytes > kCacheBudget / 8) return;   // a single huge glyph is not worth keeping
  if (held_bytes + bytes > kCacheBudget) glyph_cache_clear();
  CacheEntry& e = entries[slot_of(key)];
  held_bytes -= e.rows.size();
  e.used = true;
  e.key = key;
  e.first_row = first < 0 ? 0 : first;
  e.row_count = first < 0 ? 0 : last - first + 1;
  e.rows.assign(first < 0 ? bits : bits + static_cast<size_t>(first) * stride,
                first < 0 ? bits : bits + static_cast<size_t>(last + 1) * stride);
  held_bytes += e.rows.size();
}

void glyph_cache_clear() {
  for (CacheEntry& e : entries) {
    e.used = false;
    std::vector<uint8_t>().swap(e.rows);
  }
  held_bytes = 0;
}
