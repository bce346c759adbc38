// The BMP decoder: uncompressed 1-, 4-, 8-, 16-, 24- and 32-bit Windows bitmaps, stored bottom-up.
//
// Sizes, offsets and palette counts come from the file and are checked against it before any pixel is
// read: the palette and every row must lie inside the file, or the file is refused.
#include <cstring>

#include "graphics/picture_cursor.h"
#include "graphics/picture_loader.h"
#include "script/errors.h"

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// One colour channel of a 16-bit pixel: where its mask sits and how wide it is.
struct Channel {
  int shift = 0;
  uint32_t max = 0;   // mask >> shift: all ones
};

// A mask must be one run of ones inside the 16 bits; false otherwise.
bool channel_of(uint32_t mask, Channel* c) {
  if (mask == 0 || (mask & 0xFFFF0000u) != 0) return false;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t m = mask >> shift;
  if ((m & (m + 1)) != 0) return false;
  c->shift = shift;
  c->max = m;
  return true;
}

// The channel scaled to 0..255 with rounding, so that the largest value gives 255.
uint8_t expand(uint32_t pixel, const Channel& c) {
  uint32_t v = (pixel >> c.shift) & c.max;
  return uint8_t((v * 255 + c.max / 2) / c.max);
}

bool known_header_size(uint32_t size) {
  // Version 3 (40) and its later extensions; the older 12-byte core header has 16-bit fields that
  // this decoder does not read.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

int decode_bmp(std::span<const uint8_t> file, const char* name, DecodedPicture& out) {
  PictureCursor in(file);
  const uint8_t* header = in.take(14 + 40);
  if (!header || header[0] != 'B' || header[1] != 'M') return report_error(100070, 1, name);
  uint32_t pixel_offset = read_le32(header + 10);
  if (pixel_offset < 11) return report_error(100080, 1, name);
  uint32_t info_size = read_le32(header + 14);
  int32_t width = int32_t(read_le32(header + 18));
  int32_t height = int32_t(read_le32(header + 22));
  uint16_t bits = read_le16(header + 28);
  uint32_t compression = read_le32(header + 30);
  uint32_t colours_used = read_le32(header + 46);
  if (!known_header_size(info_size)) return report_error(100070, 1, name);

  if (width > kMaxPictureSide || height > kMaxPictureSide) return report_error(100091, 1, name);
  if (height < 0) return report_error(100092, 1, name);
  if (width < 1 || height < 1) return report_error(100070, 1, name);

  bool paletted = bits == 1 || bits == 4 || bits == 8;
  if (!paletted && bits != 16 && bits != 24 && bits != 32) return report_error(100070, 1, name);
  if (compression == kBiRle4 || compression == kBiRle8) return report_error(100090, 1, name);
  // 16 bits: 5-5-5 when uncompressed, else the three colour masks that follow the 40-byte header.
  // A picture of this depth is shown with its real colours rather than refused, since a game may
  // ship one; masks that are empty, broken or carry an alpha channel are refused.
  Channel red, green, blue;
  if (bits == 16) {
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (compression == kBiBitfields) {
      if (file.size() < 14 + 40 + 12) return report_error(100070, 1, name);
      for (int k = 0; k < 3; ++k) masks[k] = read_le32(file.data() + 54 + 4 * k);
      if (info_size >= 56 && file.size() >= 70 && read_le32(file.data() + 66) != 0)
        return report_error(100090, 1, name);
    } else if (compression != kBiRgb) {
      return report_error(100090, 1, name);
    }
    if (!channel_of(masks[0], &red) || !channel_of(masks[1], &green) || !channel_of(masks[2], &blue))
      return report_error(100090, 1, name);
  } else if (compression == kBiBitfields && bits == 32) {
    // Masks in the usual order are plain 32-bit pixels; any other layout is refused.
    const uint8_t* masks = file.size() >= 14 + 40 + 12 ? file.data() + 54 : nullptr;
    if (!masks || read_le32(masks) != 0x00FF0000 || read_le32(masks + 4) != 0x0000FF00 ||
        read_le32(masks + 8) != 0x000000FF)
      return report_error(100090, 1, name);
  } else if (compression != kBiRgb) {
    return report_error(100090, 1, name);
  }

  // Palette: the used-colours count, or all 2^bits entries; a count beyond that is a lying file.
  uint32_t palette[256];
  for (uint32_t& c : palette) c = 0xFF000000;   // indices beyond the palette show opaque black
  if (paletted) {
    uint32_t limit = 1u << bits;
    uint32_t count = colours_used ? colours_used : limit;
    if (count > limit) return report_error(100070, 1, name);
    size_t palette_start = 14 + size_t(info_size);
    if (palette_start + size_t(count) * 4 > file.size()) return report_error(100070, 1, name);
    const uint8_t* p = file.data() + palette_start;
    for (uint32_t i = 0; i < count; ++i, p += 4)
      palette[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | 0xFF000000;
  }

  uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
  uint64_t data_size = stride * uint64_t(height);
  if (pixel_offset > file.size() || data_size > file.size() - pixel_offset)
    return report_error(100070, 1, name);

  if (allocate_decoded(out, width, height, name) != 0) return -1;
  const uint8_t* rows = file.data() + pixel_offset;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = rows + stride * uint64_t(height - 1 - y);   // rows are stored bottom-up
    uint8_t* dst_bytes = out.pixels + size_t(y) * size_t(width) * 4;
    switch (bits) {
      case 1:
        for (int32_t x = 0; x < width; ++x) {
          uint32_t c = palette[(src[x >> 3] >> (7 - (x & 7))) & 1];
          memcpy(dst_bytes + size_t(x) * 4, &c, 4);
        }
        break;
      case 4:
        for (int32_t x = 0; x < width; ++x) {
          uint32_t c = palette[(x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4)];
          memcpy(dst_bytes + size_t(x) * 4, &c, 4);
        }
        break;
      case 8:
        for (int32_t x = 0; x < width; ++x) memcpy(dst_bytes + size_t(x) * 4, &palette[src[x]], 4);
        break;
      case 16:
        for (int32_t x = 0; x < width; ++x, src += 2, dst_bytes += 4) {
          uint32_t v = read_le16(src);
          dst_bytes[0] = expand(v, blue);
          dst_bytes[1] = expand(v, green);
          dst_bytes[2] = expand(v, red);
          dst_bytes[3] = 255;
        }
        break;
      case 24:
        for (int32_t x = 0; x < width; ++x, src += 3, dst_bytes += 4) {
          dst_bytes[0] = src[0];
          dst_bytes[1] = src[1];
          dst_bytes[2] = src[2];
          dst_bytes[3] = 255;
        }
        break;
      case 32:
        memcpy(dst_bytes, src, size_t(width) * 4);
        break;
    }
  }
  out.has_alpha = bits == 32;
  out.all_opaque = bits != 32;
  return 0;
}
