// Glyph drawing speed: 1000 characters of Japanese story text at size 24, smoothed and one-bit, drawn
// into a 1280 x 720 layer with blending. items_per_second counts characters.
#include "graphics/text_style.h"
#include "platform/platform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// A passage with the usual mix of kana, kanji and punctuation (UTF-8, converted once).
constexpr const char* kPassage =
    "夕暮れの駅に、彼女は一人で立っていた。「お待たせしました」と声をかけると、少し驚いた顔で振り返った。"
    "雨の匂いがまだ残っている。線路の向こうに灯りがともり、遠くで汽笛が鳴った！　本当に来てくれるなんて？";

struct BenchSetup {
  std::vector<uint8_t> text;   // Shift-JIS
  std::vector<uint8_t> pixels;
  bool ok = false;
  // Each early return leaves ok false, which BM_DrawText turns into a skipped benchmark; ok is set
  // last, once both buffers are filled.
  BenchSetup() {
    PlatformOptions options;
    options.headless = true;
    if (platform_start(options) != 0 || init_text_resources() != 0 || text_state.font_count == 0) return;
    char sjis[4096];
    int n = platform.text.utf8_to_sjis(kPassage, std::strlen(kPassage), sjis, sizeof sjis);
    if (n <= 0) return;
    // Whole characters only, repeated to 1000.
    std::vector<std::vector<uint8_t>> chars;
    for (int i = 0; i < n;) {
      // A lead byte in the last position counts as one byte, so the copied range cannot run past
      // n.
      int len = is_sjis_lead_byte(static_cast<uint8_t>(sjis[i])) && i + 1 < n ? 2 : 1;
      chars.emplace_back(sjis + i, sjis + i + len);
      i += len;
    }
    // At one or two bytes a character the text stays within 2000 bytes, so k ends the loop; the
    // modulo starts the passage again when it runs out.
    for (size_t k = 0; text.size() < 4000 && k < 1000; ++k) {
      const auto& c = chars[k % chars.size()];
      text.insert(text.end(), c.begin(), c.end());
    }
    pixels.assign(1280 * 720 * 4 + 1280 * 4 + 4, 0);
    ok = true;
  }
};

// Built on the first call and shared by both benchmarks, so the platform starts once although the
// library may run a benchmark function several times to settle its iteration count.
BenchSetup& setup() {
  static BenchSetup s;
  return s;
}

void BM_DrawText(benchmark::State& state, int smooth) {
  BenchSetup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no font or no platform");
    return;
  }
  TextStyle style = text_state.styles[0];
  style.size = style.height = 24;
  style.smooth = static_cast<uint8_t>(smooth);
  style.blend = 1;
  style.colour_top = 0xFFFFFF;
  style.colour_bottom = 0xC0C0FF;
  GlyphTarget target{s.pixels.data(), 1280, 720};
  int64_t characters = 0;
  for (auto _ : state) {
    int x = 0, y = 0, count = 0;
    for (size_t i = 0; i < s.text.size() && count < 1000; ++count) {
      const uint8_t* ch = s.text.data() + i;
      i += is_sjis_lead_byte(*ch) ? 2 : 1;
      // With an advance of 24 a line takes 53 glyphs (x from 0 to 1248), and x = 1272 wraps. The
      // modulo keeps y at 672 or less, so a 24-pixel cell stays inside the layer.
      if (x + 24 >= 1280) {
        x = 0;
        y = (y + 24) % 696;
      }
      x += draw_glyph_into(ch, 1, style, x, y, 0, target);
    }
    characters += count;
    benchmark::DoNotOptimize(s.pixels.data());
  }
  state.SetItemsProcessed(characters);
}

BENCHMARK_CAPTURE(BM_DrawText, smooth, 1);
BENCHMARK_CAPTURE(BM_DrawText, mono, 0);

}  // namespace
