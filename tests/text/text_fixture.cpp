/*
 * Sets up what the text tests share and gives them a layer whose pixels they can inspect. The
 * platform and text resources start once per process, while the clock and the styles are put back
 * on each call.
 */
#include "text_fixture.h"

#include "graphics/surface.h"

#include <cstring>

namespace text_test {

void start_text_environment() {
  static bool started = false;
  if (!started) {
    PlatformOptions options;
    options.headless = true;
    ASSERT_EQ(platform_start(options), 0);
    ASSERT_EQ(init_text_resources(), 0);
    started = true;
  }
  platform.clock.now_ms = fake_clock;
  // Every test starts from the default styles.
  for (TextStyle& s : text_state.styles) {
    // The font is carried over the reset, since the resources are not built again for later tests.
    int font = s.font;
    s = TextStyle{};
    s.font = font;
  }
}

TestLayer::TestLayer(int width, int height) {
  record = new_layer_record();
  EXPECT_NE(record, nullptr);
  EXPECT_EQ(allocate_surface(record->surface, width, height, true), 0);
  record->surface.has_alpha = 1;
  node.kind = kLeafNode;
  node.payload = record;
}

// The layer owns its record; the node only points to it.
TestLayer::~TestLayer() { release_layer_record(record); }

uint32_t TestLayer::pixel(int x, int y) const {
  uint32_t v;
  std::memcpy(&v, surface_row(record->surface, x, y), 4);
  return v;
}

void TestLayer::fill(uint32_t value) {
  for (int y = 0; y < record->surface.height; ++y)
    for (int x = 0; x < record->surface.width; ++x) std::memcpy(surface_row(record->surface, x, y), &value, 4);
}

// The cell is clipped at the right and bottom edges only, so x and y must not be negative.
bool TestLayer::cell_has_ink(int x, int y, int w, int h) const {
  for (int r = y; r < y + h && r < record->surface.height; ++r)
    for (int c = x; c < x + w && c < record->surface.width; ++c)
      if ((pixel(c, r) >> 24) != 0) return true;
  return false;
}

std::vector<uint8_t> sjis(const char* utf8) {
  char out[1024];
  int n = platform.text.utf8_to_sjis(utf8, std::strlen(utf8), out, sizeof out);
  EXPECT_GE(n, 0);
  return std::vector<uint8_t>(out, out + (n > 0 ? n : 0));
}

}  // namespace text_test
