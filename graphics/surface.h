// Pixel surfaces: the one pixel format of the engine (32-bit blue, green, red, alpha; rows top-down,
// pitch width * 4, no padding) and the allocation rule every pixel buffer follows.
//
// Who calls it: every subsystem that holds pixels (layers, decoders, text, image effects), on the frame
// thread. Buffers come from the C heap (malloc / free), so a decoder's buffer can be handed to a layer.
#pragma once

#include <cstddef>
#include <cstdint>

struct Surface {
  int32_t width = 1;          // pixels per row, at least 1
  int32_t height = 1;         // rows, at least 1
  uint8_t* pixels = nullptr;  // owned (malloc); width * 4 bytes per row plus one spare row and 4 bytes
  uint8_t has_alpha = 0;      // 1: byte 3 of every pixel is an opacity; 0: treated as opaque
};

// Largest side a surface may have; larger requests are refused before any size arithmetic can overflow.
constexpr int32_t kMaxSurfaceSide = 32768;

// Bytes of a buffer for width x height: width*4 + width*4*height + 4 (one spare row, four spare bytes).
// 0 when a side is below 1 or above kMaxSurfaceSide.
size_t surface_buffer_size(int32_t width, int32_t height);

// (Re)allocates the buffer for a new size; clear = 1 fills it with zero (transparent black), as canvases
// need. The old pixels are freed. Returns 0, or -1 after reporting 100010 (the surface is left as it was).
[[nodiscard]] int allocate_surface(Surface& surface, int32_t width, int32_t height, bool clear);
// Frees the pixels; the surface becomes 1 x 1 without pixels.
void free_surface(Surface& surface);

// First byte of pixel (x, y); the caller has clipped x and y.
inline uint8_t* surface_row(const Surface& surface, int32_t x, int32_t y) {
  return surface.pixels + (static_cast<size_t>(y) * static_cast<size_t>(surface.width) + static_cast<size_t>(x)) * 4;
}
