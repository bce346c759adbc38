// The GIF decoder: the block structure, LZW with clear and end codes, interlacing, local colour tables,
// transparency and the extension blocks, written here because the engine keeps every frame's colour
// indices for the animation effect.
//
// Output: the surface gets the logical screen size, cleared to 0 first (the transparent fill makes
// that 0x00808080), with the first frame drawn at its place; the frame list gets one record per image
// descriptor (up to kGifFrameSlots), indices de-interlaced.
//
// LZW decoding copies each code's string from where it was already written in the output: a
// dictionary entry is an (offset, length) pair into the frame's own index buffer, so a code costs one
// short copy instead of a walk down a prefix chain.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/picture_cursor.h"
#include "graphics/picture_loader.h"
#include "script/errors.h"

namespace {

constexpr size_t kFrameBudget = size_t(512) << 20;   // all frame records of one file together
constexpr int kCopySlack = 16;                      // spare bytes after every index buffer

struct GraphicControl {
  int32_t disposal = 0, transparent = 0, delay = 0, transparent_index = 0;
};

// Collects the data sub-blocks that follow; false when the file ends before the terminating
// zero-length block.
bool gather_sub_blocks(PictureCursor& in, std::vector<uint8_t>* data) {
  for (;;) {
    uint8_t n = in.u8();
    if (in.overrun) return false;
    if (n == 0) return true;
    const uint8_t* p = in.take(n);
    if (!p) return false;
    if (data) data->insert(data->end(), p, p + n);
  }
}

enum LzwResult { kLzwOk = 0, kLzwBadCode = -1 };

// Decodes codes from `data` into out[0..total); pixels the data does not reach stay as they were
// (zero). out must have kCopySlack spare bytes. *max_root receives the largest colour index written.
int lzw_decode(const uint8_t* data, size_t size, int min_code_size, uint8_t* out, size_t total,
               int* max_root) {
  const uint32_t clear = 1u << min_code_size;
  const uint32_t end_code = clear + 1;
  static thread_local uint32_t offset[4096];
  static thread_local uint16_t length[4096];

  uint32_t code_size = uint32_t(min_code_size) + 1;
  uint32_t next = clear + 2;
  bool have_prev = false;
  size_t prev_start = 0, prev_len = 0;
  size_t pos = 0;
  uint64_t bits = 0;
  uint32_t nbits = 0;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  int max_index = 0;

  while (pos < total) {
    while (nbits < code_size) {
      if (p == end) goto done;   // the data ends: the remaining pixels read as index 0
      bits |= uint64_t(*p++) << nbits;
      nbits += 8;
    }
    uint32_t code = uint32_t(bits) & ((1u << code_size) - 1);
    bits >>= code_size;
    nbits -= code_size;

    if (code == clear) {
      code_size = uint32_t(min_code_size) + 1;
      next = clear + 2;
      have_prev = false;
      continue;
    }
    if (code == end_code) break;

    size_t cur_len;
    size_t room = total - pos;
    if (!have_prev) {
      if (code > clear) return kLzwBadCode;   // the first code after a clear must be a colour
      out[pos] = uint8_t(code);
      if (int(code) > max_index) max_index = int(code);
      have_prev = true;
      prev_start = pos;
      prev_len = 1;
      pos += 1;
      continue;
    }
    if (code < clear) {
      out[pos] = uint8_t(code);
      if (int(code) > max_index) max_index = int(code);
      cur_len = 1;
    } else if (code < next) {
      size_t src = offset[code];
      cur_len = length[code];
      size_t n = cur_len < room ? cur_len : room;
      if (n <= 8 && pos - src >= 8) {
        uint64_t v;
        memcpy(&v, out + src, 8);
        memcpy(out + pos, &v, 8);   // may write up to 7 bytes into the slack; they are rewritten
      } else {
        memcpy(out + pos, out + src, n);
      }
    } else if (code == next) {
      // The string of the previous code followed by its own first index.
      cur_len = prev_len + 1;
      size_t n = prev_len < room ? prev_len : room;
      memcpy(out + pos, out + prev_start, n);
      if (prev_len < room) out[pos + prev_len] = out[prev_start];
    } else {
      return kLzwBadCode;
    }
    if (next < 4096) {
      offset[next] = uint32_t(prev_start);
      length[next] = uint16_t(prev_len + 1);
      ++next;
      if (next == (1u << code_size) && code_size < 12) ++code_size;
    }
    prev_start = pos;
    prev_len = cur_len;
    if (cur_len >= room) {
      pos = total;
      break;
    }
    pos += cur_len;
  }
done:
  // Bytes copied into the slack by the 8-byte copies are not picture data.
  memset(out + total, 0, kCopySlack);
  *max_root = max_index;
  return kLzwOk;
}

// Rows of an interlaced frame come in four passes: from rows 0, 4, 2, 1 with steps 8, 8, 4, 2.
void deinterlace(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height) {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  size_t row = 0;
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < height; y += kStep[pass], ++row)
      memcpy(dst + size_t(y) * size_t(width), src + row * size_t(width), size_t(width));
}

int gif_fail(const char* name, const char* why) {
  log_line("picture", "[%s] GIF: %s", name, why);
  return report_error(100215, 1, name);
}

}  // namespace

int decode_gif(std::span<const uint8_t> file, const char* name, DecodedPicture& out) {
  PictureCursor in(file);
  const uint8_t* signature = in.take(6);
  if (!signature || memcmp(signature, "GIF", 3) != 0) return gif_fail(name, "no GIF signature");
  int32_t screen_width = in.u16();
  int32_t screen_height = in.u16();
  uint8_t flags = in.u8();
  in.u8();   // background index
  in.u8();   // aspect
  if (in.overrun) return gif_fail(name, "truncated header");
  if (screen_width > kMaxPictureSide || screen_height > kMaxPictureSide)
    return report_error(100091, 1, name);
  if (screen_width == 0 || screen_height == 0) return gif_fail(name, "empty logical screen");

  uint8_t global_table[768] = {};
  int global_count = 0;
  if (flags & 0x80) {
    global_count = 2 << (flags & 7);
    const uint8_t* p = in.take(size_t(global_count) * 3);
    if (!p) return gif_fail(name, "truncated colour table");
    memcpy(global_table, p, size_t(global_count) * 3);
  }

  out.gif_frames = static_cast<uint8_t**>(calloc(kGifFrameSlots, sizeof(uint8_t*)));
  if (!out.gif_frames) return report_error(100010, 1);

  GraphicControl control;
  int32_t loop_count = 1;
  int frame_count = 0;
  size_t budget = kFrameBudget;
  std::vector<uint8_t> data;
  std::vector<uint8_t> interlaced;
  data.reserve(file.size());

  for (;;) {
    if (in.at_end()) {
      // A file that stops where the next block would begin has only lost its trailer.
      if (frame_count > 0) break;
      return gif_fail(name, "no image");
    }
    uint8_t introducer = in.u8();
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      uint8_t label = in.u8();
      uint8_t n = in.u8();
      if (in.overrun) return gif_fail(name, "truncated extension");
      const uint8_t* first = in.take(n);
      if (!first) return gif_fail(name, "truncated extension");
      if (label == 0xF9 && n >= 4) {
        control.disposal = (first[0] >> 2) & 7;
        control.transparent = first[0] & 1;
        control.delay = read_le16(first + 1);
        control.transparent_index = first[3];
      } else if (label == 0xFF && n != 0) {
        // The loop count sub-block: size 3, identifier 1, 16-bit count (whatever the application).
        uint8_t m = in.u8();
        if (in.overrun) return gif_fail(name, "truncated extension");
        if (m != 0) {
          const uint8_t* sub = in.take(m);
          if (!sub) return gif_fail(name, "truncated extension");
          if (m == 3 && sub[0] == 1) loop_count = read_le16(sub + 1);
        } else {
          continue;   // the block ended with its identification
        }
      }
      if (n != 0 && !gather_sub_blocks(in, nullptr)) return gif_fail(name, "truncated extension");
      continue;
    }
    if (introducer != 0x2C) return gif_fail(name, "unknown block");

    int32_t left = in.u16(), top = in.u16(), width = in.u16(), height = in.u16();
    uint8_t image_flags = in.u8();
    if (in.overrun) return gif_fail(name, "truncated image descriptor");
    uint8_t table[768];
    memcpy(table, global_table, sizeof table);
    int table_count = global_count;
    if (image_flags & 0x80) {
      // A local table replaces the first entries for this frame only.
      int local_count = 2 << (image_flags & 7);
      const uint8_t* p = in.take(size_t(local_count) * 3);
      if (!p) return gif_fail(name, "truncated colour table");
      memcpy(table, p, size_t(local_count) * 3);
      table_count = local_count;
    }
    int min_code_size = in.u8();
    if (in.overrun) return gif_fail(name, "truncated image data");
    if (min_code_size < 1 || min_code_size > 11) return gif_fail(name, "bad LZW code size");
    if (width > kMaxPictureSide || height > kMaxPictureSide) return report_error(100091, 1, name);

    data.clear();
    bool keep = frame_count < kGifFrameSlots;
    if (!gather_sub_blocks(in, keep ? &data : nullptr)) return gif_fail(name, "truncated image data");
    if (!keep) {
      ++frame_count;
      continue;
    }
    size_t pixels = size_t(width) * size_t(height);
    size_t record_size = kGifFrameAllocExtra + pixels;
    if (record_size > budget) return gif_fail(name, "frames too large");
    budget -= record_size;
    auto* record = static_cast<uint8_t*>(calloc(1, record_size));
    if (!record) {
      report_memory_message(name, width, height);
      return report_error(100010, 1);
    }
    out.gif_frames[frame_count] = record;
    GifFrameHeader header{left, top, width, height, control.disposal, control.transparent,
                          control.delay, control.transparent_index, loop_count};
    memcpy(record, &header, sizeof header);
    memcpy(record + kGifPaletteOffset, table, sizeof table);
    uint8_t* indices = record + kGifFrameHeaderSize;

    if (pixels > 0) {
      uint8_t* target = indices;
      bool is_interlaced = (image_flags & 0x40) != 0;
      if (is_interlaced) {
        interlaced.assign(pixels + kCopySlack, 0);
        target = interlaced.data();
      }
      int max_index = 0;
      if (lzw_decode(data.data(), data.size(), min_code_size, target, pixels, &max_index) != kLzwOk)
        return gif_fail(name, "invalid LZW code");
      if (max_index >= table_count) return gif_fail(name, "colour index beyond the colour table");
      if (is_interlaced) deinterlace(target, indices, width, height);
    }
    ++frame_count;
  }
  if (frame_count == 0) return gif_fail(name, "no image");
  out.gif_frame_count = frame_count < kGifFrameSlots ? frame_count : kGifFrameSlots;

  // The surface: the logical screen, cleared, with the first frame drawn at its place (clipped).
  if (allocate_decoded(out, screen_width, screen_height, name) != 0) return -1;
  memset(out.pixels, 0, size_t(screen_width) * size_t(screen_height) * 4);
  const uint8_t* first = out.gif_frames[0];
  GifFrameHeader h;
  memcpy(&h, first, sizeof h);
  const uint8_t* colours = first + kGifPaletteOffset;
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = uint32_t(colours[i * 3 + 2]) | (uint32_t(colours[i * 3 + 1]) << 8) |
             (uint32_t(colours[i * 3]) << 16) | 0xFF000000u;
  if (h.transparent) {
    lut[h.transparent_index & 255] &= 0x00FFFFFF;
    out.has_alpha = 1;
  }
  // Fully covered by an opaque first frame: every pixel is written with alpha 255.
  out.all_opaque = !h.transparent && h.left == 0 && h.top == 0 && h.width >= screen_width &&
                   h.height >= screen_height;
  int32_t x0 = h.left, y0 = h.top;
  int32_t x1 = h.left + h.width < screen_width ? h.left + h.width : screen_width;
  int32_t y1 = h.top + h.height < screen_height ? h.top + h.height : screen_height;
  const uint8_t* indices = first + kGifFrameHeaderSize;
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* src = indices + size_t(y - h.top) * size_t(h.width);
    auto* dst = reinterpret_cast<uint32_t*>(out.pixels + (size_t(y) * size_t(screen_width) + size_t(x0)) * 4);
    for (int32_t x = 0; x < x1 - x0; ++x) dst[x] = lut[src[x]];
  }
  return 0;
}
