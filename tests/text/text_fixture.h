// Shared set-up of the text tests: the platform (headless) for text conversion, a controllable clock,
// the font list, and a content layer node to draw into.
#pragma once

#include "graphics/layers.h"
#include "graphics/text_style.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace text_test {

inline uint32_t fake_now = 0;
inline uint32_t fake_clock() { return fake_now; }

// Starts the headless platform once, swaps in the test clock and builds the text resources.
void start_text_environment();

// A content layer (a leaf node with its own record and pixels), not linked into any tree.
struct TestLayer {
  ObjectNode node{};
  LayerRecord* record = nullptr;
  TestLayer(int width, int height);
  ~TestLayer();
  TestLayer(const TestLayer&) = delete;
  TestLayer& operator=(const TestLayer&) = delete;
  uint32_t pixel(int x, int y) const;
  void fill(uint32_t value);
  bool cell_has_ink(int x, int y, int w, int h) const;   // any pixel with alpha > 0
};

// The Shift-JIS bytes of a UTF-8 text.
std::vector<uint8_t> sjis(const char* utf8);

}  // namespace text_test
