// PNG output of presented pictures (headless shots, the window test): BGRA in, 8-bit RGB out,
// written to a temporary file that is renamed into place, so a failed write leaves no half file.
#include "platform/internal.h"

#include <cstdio>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

int write_png_file(const char* path_utf8, const uint32_t* pixels, int width, int height) {
  if (!path_utf8 || !pixels || width <= 0 || height <= 0) return -1;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0, count = static_cast<size_t>(width) * static_cast<size_t>(height); i < count; ++i) {
    uint32_t p = pixels[i];
    rgb[i * 3 + 0] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  std::string temporary = std::string(path_utf8) + ".part" + std::to_string(::getpid());
  if (!png_image_write_to_file(&image, temporary.c_str(), 0, rgb.data(), width * 3, nullptr)) {
    std::fprintf(stderr, "zepra: cannot write %s: %s\n", path_utf8, image.message);
    ::unlink(temporary.c_str());
    return -1;
  }
  if (std::rename(temporary.c_str(), path_utf8) != 0) {
    std::perror(path_utf8);
    ::unlink(temporary.c_str());
    return -1;
  }
  return 0;
}
