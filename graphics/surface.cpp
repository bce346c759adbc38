// Pixel surfaces: allocation by the engine's size rule. See surface.h.
#include "graphics/surface.h"

#include <cstdlib>
#include <cstring>

#include "script/errors.h"

size_t surface_buffer_size(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return 0;
  // Both sides are at most 2^15, so the product stays far below the range of size_t.
  const size_t row = static_cast<size_t>(width) * 4;
  return row + row * static_cast<size_t>(height) + 4;
}

int allocate_surface(Surface& surface, int32_t width, int32_t height, bool clear) {
  const size_t size = surface_buffer_size(width, height);
  if (size == 0) return report_error(100010, 0);
  auto* pixels = static_cast<uint8_t*>(clear ? std::calloc(size, 1) : std::malloc(size));
  if (!pixels) return report_error(100010, 0);
  if (!clear) std::memset(pixels + static_cast<size_t>(width) * 4 * static_cast<size_t>(height), 0,
                          static_cast<size_t>(width) * 4 + 4);   // the spare row reads as zero
  std::free(surface.pixels);
  surface.pixels = pixels;
  surface.width = width;
  surface.height = height;
  return 0;
}

void free_surface(Surface& surface) {
  std::free(surface.pixels);
  surface.pixels = nullptr;
  surface.width = 1;
  surface.height = 1;
}
