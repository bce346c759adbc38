// Picture finding and decoding: names to files (with the configured probe order), files to pixels.
//
// Owns the BMP and GIF decoders (written here), the PNG and JPEG decoders (on libpng 1.6 and libjpeg
// 62), the PSD refusal and the transparent fill. Called by the layer command (set_layer) and the image
// effects on the frame thread; the decoders keep no state and may run on any thread.
//
// Every decoder reads through a bounded cursor over the whole file and decodes into a fresh
// DecodedPicture; load_picture puts the result into the layer only when the decode succeeded, so a
// truncated or lying file leaves the layer as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct FileHandle;
struct LayerRecord;

// Kind groups of find_picture_file.
enum : int { kPictureGroup = 0, kSoundGroup = 1 };

// File kind codes (the file access layer uses the same numbers).
enum : uint8_t { kKindUnknown = 0, kKindBmp = 1, kKindPng = 2, kKindJpeg = 3, kKindGif = 4,
                 kKindWav = 5, kKindOgg = 6, kKindPsd = 7 };

constexpr int kMaxPictureSide = 8192;      // wider or higher pictures are refused (100091)
constexpr uint32_t kTransparentFill = 0x00808080;

// The GIF frame list kept in a layer record: kGifFrameSlots entries, each null or one malloc'ed frame
// record of kGifFrameHeaderSize + width*height bytes (layout below); freed with free().
constexpr int kGifFrameSlots = 8192;
constexpr size_t kGifFrameHeaderSize = 1024;   // indices start here
constexpr size_t kGifFrameAllocExtra = 1040;   // header + 16 spare bytes
struct GifFrameHeader {            // bytes 0..35 of a frame record; 36..63 zero
  int32_t left, top, width, height;
  int32_t disposal;                // bits 2..4 of the last graphic control block
  int32_t transparent;             // bit 0 of the last graphic control block
  int32_t delay;                   // hundredths of a second
  int32_t transparent_index;
  int32_t loop_count;              // 1 until an application block gives one
};
constexpr size_t kGifPaletteOffset = 64;       // 256 x (red, green, blue)
static_assert(sizeof(GifFrameHeader) == 36);

// The result of one decode: a pixel buffer allocated with the surface size rule
// (width*4 + width*4*height + 4 bytes), blue-green-red-alpha, top-down.
struct DecodedPicture {
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;       // malloc'ed; owned until taken
  uint8_t has_alpha = 0;
  uint8_t all_opaque = 0;          // the decoder wrote alpha 255 everywhere: no transparent fill needed
  uint8_t** gif_frames = nullptr;  // GIF only: a new frame list (kGifFrameSlots entries), owned
  int32_t gif_frame_count = 0;

  DecodedPicture() = default;
  DecodedPicture(const DecodedPicture&) = delete;
  DecodedPicture& operator=(const DecodedPicture&) = delete;
  ~DecodedPicture();
  void reset();
};

size_t picture_buffer_size(int32_t width, int32_t height);   // 0 when the size is out of range
// Shows "メモリ確保エラーです。[name](width, height)" (the caller then reports its error code).
void report_memory_message(const char* name, int32_t width, int32_t height);
// Allocates out.pixels for width x height; reports the memory message and 100010 on failure.
[[nodiscard]] int allocate_decoded(DecodedPicture& out, int32_t width, int32_t height, const char* name);

// The decoders. `name` is the file name used in messages. Each returns 0, or -1 after reporting.
[[nodiscard]] int decode_bmp(std::span<const uint8_t> file, const char* name, DecodedPicture& out);
[[nodiscard]] int decode_png(std::span<const uint8_t> file, const char* name, DecodedPicture& out);
[[nodiscard]] int decode_jpeg(std::span<const uint8_t> file, const char* name, DecodedPicture& out);
[[nodiscard]] int decode_gif(std::span<const uint8_t> file, const char* name, DecodedPicture& out);
[[nodiscard]] int refuse_psd(std::span<const uint8_t> file, const char* name);

// Decodes by kind code and applies the transparent fill: what load_picture does between reading the
// file and replacing the layer's pixels. 0, -1 after a reported failure (out is then empty), or -2 for
// a kind without a decoder (not reported: load_picture reports it with the script's name).
[[nodiscard]] int decode_picture(uint8_t kind, std::span<const uint8_t> file, const char* name,
                                 DecodedPicture& out);
void apply_transparent_fill(DecodedPicture& picture);

// kind_group 0 = pictures, 1 = sounds. Returns -1 after a reported error, 1 when no file was found,
// 0 when found: the handle then carries the file's source and its kind code, and found_path (when
// given, kPicturePathCapacity bytes) the normalised name that was found.
constexpr size_t kPicturePathCapacity = 272;
[[nodiscard]] int find_picture_file(FileHandle& handle, const char* name, int kind_group,
                                    char* found_path = nullptr);

// Loads a picture into the layer's surface (a missing file or empty name gives the 1 x 1 placeholder
// and counts as success). Returns 0, or -1 on failure with the layer unchanged.
[[nodiscard]] int load_picture(LayerRecord* layer, const char* name);
