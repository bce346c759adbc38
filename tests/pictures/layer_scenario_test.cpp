// Scenes built by a script, run by the headless engine and compared shot by shot with pictures this
// test computes on its own (the composition formulas written out for each step): a background,
// characters with alpha, a mask wipe stepped over frames, a blend mode, a shared record, a canvas
// partly off-screen, a deletion, and the loader's edge cases (opacity add limited to 256, a picture
// cropped and padded to a given size, the probe order, an upper-case extension).
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/pictures/picture_test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 128, kH = 64;   // the smallest screen the compiler accepts is 128 wide

// A picture as the test holds it: B, G, R, A per pixel.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Picture() = default;
  Picture(int width, int height, std::function<uint32_t(int, int)> f) : w(width), h(height), px(size_t(width) * height * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v = f(x, y);
        memcpy(&px[(size_t(y) * w + x) * 4], &v, 4);
      }
  }
  uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

bool read_png_rgb(const std::string& path, Picture* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  out->w = int(png_get_image_width(png, info));
  out->h = int(png_get_image_height(png, info));
  out->px.assign(size_t(out->w) * out->h * 4, 0);
  std::vector<png_bytep> rows(size_t(out->h));
  for (int y = 0; y < out->h; ++y) rows[size_t(y)] = out->at(0, y);
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return true;
}

// The composition steps, as the engine defines them.
// An opaque picture drawn at (x, y), clipped.
void draw_copy(Picture& dst, const Picture& src, int x, int y) {
  for (int j = 0; j < src.h; ++j)
    for (int i = 0; i < src.w; ++i)
      if (x + i >= 0 && x + i < dst.w && y + j >= 0 && y + j < dst.h) memcpy(dst.at(x + i, y + j), src.at(i, j), 4);
}
// A picture with alpha, full opacity: colour = (d (256 - sa) + s (sa + 1)) >> 8.
void draw_alpha(Picture& dst, const Picture& src, int x, int y) {
  for (int j = 0; j < src.h; ++j)
    for (int i = 0; i < src.w; ++i) {
      if (x + i < 0 || x + i >= dst.w || y + j < 0 || y + j >= dst.h) continue;
      uint8_t* d = dst.at(x + i, y + j);
      const uint8_t* s = src.at(i, j);
      int sa = s[3];
      uint8_t sc[3] = {s[0], s[1], s[2]};
      if (sa == 0) sc[0] = sc[1] = sc[2] = 0x80;   // the transparent fill
      for (int k = 0; k < 3; ++k) d[k] = uint8_t((d[k] * (256 - sa) + sc[k] * (sa + 1)) >> 8);
    }
}
// A hard-edged mask wipe at level L: the picture shows where the mask's blue is at least 256 - L.
void draw_wipe(Picture& dst, const Picture& src, const Picture& mask, int level) {
  for (int j = 0; j < src.h; ++j)
    for (int i = 0; i < src.w; ++i)
      if (mask.at(i, j)[0] >= 256 - level) memcpy(dst.at(i, j), src.at(i, j), 3);
}
// Blend mode 8 (difference), opaque: |s - d| per channel.
void draw_difference(Picture& dst, const Picture& src) {
  for (int j = 0; j < src.h; ++j)
    for (int i = 0; i < src.w; ++i)
      for (int k = 0; k < 3; ++k) dst.at(i, j)[k] = uint8_t(std::abs(int(src.at(i, j)[k]) - int(dst.at(i, j)[k])));
}

// Mismatching pixels (colour bytes apart by more than `tolerance`).
int mismatches(const Picture& got, const Picture& want, int tolerance, std::string* first) {
  if (got.w != want.w || got.h != want.h) return -1;
  int bad = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(got.at(x, y)[k]) - int(want.at(x, y)[k])) > tolerance) {
          if (bad++ == 0) {
            char t[128];
            snprintf(t, sizeof t, "(%d, %d): got %02x%02x%02x want %02x%02x%02x", x, y, got.at(x, y)[2], got.at(x, y)[1],
                     got.at(x, y)[0], want.at(x, y)[2], want.at(x, y)[1], want.at(x, y)[0]);
            *first = t;
          }
          break;
        }
  return bad;
}

std::string binary(const char* name) { return std::string(ZEPRA_BINARY_DIR) + "/" + name; }

int run(const std::string& command) {
  int rc = std::system((command + " > /dev/null 2>&1").c_str());
  return rc;
}

class LayerScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(binary("zsc")) || !fs::exists(binary("zpack")) || !fs::exists(binary("zepra")))
      GTEST_SKIP() << "zsc, zpack or zepra not built";
    game_ = fs::temp_directory_path() / ("zepra_layer_scenario_" + std::to_string(getpid()));
    fs::remove_all(game_);
    fs::create_directories(game_);
  }
  void TearDown() override {
    if (!game_.empty() && !HasFailure() && !getenv("KEEP")) fs::remove_all(game_);
  }
  void write_png(const std::string& name, const Picture& p, bool alpha) {
    ASSERT_TRUE(write_whole_file((game_ / name).string(), make_png(p.w, p.h, p.px, alpha)));
  }
  // Compiles and packs the game, runs it headless for `frames` frames with a shot after each frame.
  void run_game(const std::string& script, int frames, const std::string& extra = "") {
    std::ofstream(game_ / "zsproject.ini") << "title = scenes\nwidth = " << kW << "\nheight = " << kH << "\n";
    std::ofstream(game_ / "main.zs") << script;
    ASSERT_EQ(run(binary("zsc") + " " + game_.string()), 0) << "zsc failed";
    ASSERT_EQ(run(binary("zpack") + " create " + (game_ / "data.zpf").string() + " --compress " +
                  (game_ / "zsbin").string() + "=zsbin"), 0);
    std::string command = binary("zepra") + " --headless --frames " + std::to_string(frames);
#ifdef ZEPRA_SANITIZE
    // What is checked here is the picture; leaks of the engine's libraries are the leak checker's
    // business in the engine's own tests, not a reason for a shot to fail.
    command = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + command;
#endif
    for (int f = 1; f <= frames; ++f)
      command += " --shot " + std::to_string(f) + ":" + (game_ / ("shot" + std::to_string(f) + ".png")).string();
    command += " " + extra + " " + game_.string();
    ASSERT_EQ(run(command), 0) << command;
  }
  Picture shot(int frame) {
    Picture p;
    EXPECT_TRUE(read_png_rgb((game_ / ("shot" + std::to_string(frame) + ".png")).string(), &p)) << "shot " << frame;
    return p;
  }
  void expect_shot(int frame, const Picture& want, int tolerance = 1) {
    Picture got = shot(frame);
    std::string first;
    EXPECT_EQ(mismatches(got, want, tolerance, &first), 0) << "shot " << frame << " first " << first;
  }
  fs::path game_;
};

TEST_F(LayerScenario, SceneOfLayersOverFrames) {
  const Picture bg(kW, kH, [](int x, int y) { return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | 0x30u; });
  const Picture chara(20, 30, [](int x, int y) {
    uint32_t a = x < 3 ? 0 : (x < 10 ? uint32_t(x * 25) : 255u);
    return a << 24 | 0x00F0u << 8 | uint32_t(y * 8);
  });
  const Picture chara2(20, 30, [](int, int) { return 0xFF2040F0u; });
  const Picture fg(kW, kH, [](int x, int y) { return 0xFF000000u | uint32_t(255 - x) << 8 | uint32_t(y * 3); });
  const Picture mask(kW, kH, [](int x, int) { return 0xFF000000u | uint32_t(x * 2) * 0x010101u; });
  const Picture overlay(kW, kH, [](int x, int y) { return 0xFF000000u | uint32_t((x * 7) & 255) << 16 | uint32_t((y * 9) & 255) << 8 | 0x80u; });
  const Picture small(10, 8, [](int x, int) { return 0xFFFFFF00u | uint32_t(x * 20); });
  const Picture wide(100, 50, [](int x, int) { return 0xFF000000u | uint32_t(x * 2) << 8 | 0xFFu; });
  for (auto [name, pic, alpha] : {std::tuple{"bg.png", &bg, false}, std::tuple{"chara.png", &chara, true},
                                  std::tuple{"chara2.png", &chara2, false}, std::tuple{"fg.png", &fg, false},
                                  std::tuple{"mask.png", &mask, false}, std::tuple{"overlay.png", &overlay, false},
                                  std::tuple{"small.png", &small, false}, std::tuple{"wide.png", &wide, false}})
    write_png(name, *pic, alpha);
  // Probe order png, bmp, jpg, gif: "probe" has both; the PNG is the one shown.
  const Picture probe_png(8, 8, [](int, int) { return 0xFF00FF00u; });
  const Picture probe_bmp(8, 8, [](int, int) { return 0xFFFF0000u; });
  write_png("probe.png", probe_png, false);
  ASSERT_TRUE(write_whole_file((game_ / "probe.bmp").string(), make_bmp24(8, 8, probe_bmp.px)));
  // ".JPG": a flat JPEG named in upper case by the script.
  const Picture photo(8, 8, [](int, int) { return 0xFF3060C0u; });
  ASSERT_TRUE(write_whole_file((game_ / "photo.jpg").string(), make_jpeg(8, 8, photo.px, 100)));

  run_game(R"(*SYSTEM_START
set_layer(path = "bg", order = 1, picture = "bg")
set_layer(path = "chara", order = 2, picture = "chara", x = 10, y = 5)
wait 1
set_layer(path = "chara", opacity = 200)
set_layer(path = "chara", opacity += 100)
set_layer(path = "mask", order = 0, picture = "mask", visible = 0)
set_layer(path = "fg", order = 3, picture = "fg", mask = "mask", mask_level = 64, mask_softness = 256)
wait 1
set_layer(path = "fg", mask_level += 64)
wait 1
delete_layer(path = "fg")
set_layer(path = "blend", order = 4, picture = "overlay", blend = 8)
set_layer(path = "glow", order = 5, picture = "small", blend = 1, x = 100, y = 40)
wait 1
delete_layer(path = "blend")
delete_layer(path = "glow")
set_layer(path = "twin", order = 5, share = "chara", x = 40, y = 10)
wait 1
set_layer(path = "chara", picture = "chara2")
wait 1
set_layer(path = "box/", order = 6, width = 30, height = 20, x = -10, y = 25)
set_layer(path = "box/in", order = 1, picture = "small", x = 2, y = 3)
wait 1
delete_layer(path = "box/")
set_layer(path = "crop", order = 7, picture = "wide", width = 80, height = 80, x = -30, y = -40)
set_layer(path = "probe", order = 8, picture = "probe", x = 50, y = 0)
set_layer(path = "photo", order = 9, picture = "photo.JPG", x = 50, y = 20)
wait 1
wait 100
)",
           8);

  Picture want = bg;
  draw_alpha(want, chara, 10, 5);
  expect_shot(1, want);

  // Opacity 200 + 100 is limited to 256: the character is drawn as before; the wipe opens a quarter.
  Picture base = want;
  draw_wipe(want, fg, mask, 64);
  expect_shot(2, want);
  want = base;
  draw_wipe(want, fg, mask, 128);
  expect_shot(3, want);

  // Blend modes: difference (8) over the whole scene, add (1) in a corner.
  want = base;
  draw_difference(want, overlay);
  for (int j = 0; j < small.h; ++j)
    for (int i = 0; i < small.w; ++i)
      for (int k = 0; k < 3; ++k) {
        uint8_t* d = want.at(100 + i, 40 + j);
        d[k] = uint8_t(std::min(255, d[k] + small.at(i, j)[k]));
      }
  expect_shot(4, want);

  // A second node sharing the character's record: the position is part of the record, so both nodes
  // now draw the character at (40, 10), one over the other.
  want = bg;
  draw_alpha(want, chara, 40, 10);
  draw_alpha(want, chara, 40, 10);
  expect_shot(5, want);

  // A picture loaded through one node shows through both.
  want = bg;
  draw_copy(want, chara2, 40, 10);
  Picture scene = want;
  expect_shot(6, want);

  // A canvas partly off-screen, drawn opaque: black where it has no child.
  Picture box(30, 20, [](int, int) { return 0u; });
  draw_copy(box, small, 2, 3);
  draw_copy(want, box, -10, 25);
  expect_shot(7, want);

  // The canvas deleted; the 100 x 50 picture cropped and padded to 80 x 80; the probe's PNG; the JPEG.
  want = scene;
  Picture crop(80, 80, [&](int x, int y) {
    uint32_t v = 0xFF000000u;
    if (y < 50) memcpy(&v, wide.at(x, y), 4);
    return v;
  });
  draw_copy(want, crop, -30, -40);
  draw_copy(want, probe_png, 50, 0);
  draw_copy(want, photo, 50, 20);
  expect_shot(8, want, 3);   // JPEG: within a few steps
}

// get_layer and set_layer as a script reaches them: named parameters, switches, operators and a result
// variable, read back from the variable dump.
TEST_F(LayerScenario, QueriesThroughTheScript) {
  // 32 x 16 with alpha: visible only in x 12..20, y 3..9; the visible part white.
  const Picture edge(32, 16, [](int x, int y) {
    return (x >= 12 && x <= 20 && y >= 3 && y <= 9) ? 0xFFFFFFFFu : 0x00123456u;
  });
  write_png("edge.png", edge, true);
  run_game(R"(*SYSTEM_START
int w, h, top, left, right, bottom, opacity, white, grey, at, missing, order, outside
text mask
set_layer(path = "pic", order = 3, picture = "edge", x = 5, y = 6, opacity = 200, mask = "none")
set_layer(path = "pic", opacity += 100)
set_layer(path = "pic", order += 4)
get_layer(path = "pic", width, result = w)
get_layer(path = "pic", height, result = h)
get_layer(path = "pic", edge, point_x = 1, result = top)
get_layer(path = "pic", edge, point_x = 2, result = bottom)
get_layer(path = "pic", edge, point_x = 3, result = left)
get_layer(path = "pic", edge, point_x = 4, result = right)
get_layer(path = "pic", opacity, result = opacity)
get_layer(path = "pic", count_colour, point_x = 0xFFFFFF, result = white)
get_layer(path = "pic", count_colour, point_x = 0x808080, result = grey)
get_layer(path = "pic", colour_at, point_x = 12, point_y = 3, result = at)
get_layer(path = "pic", window_pixel = 0, point_x = 17, point_y = 9, result = outside)
get_layer(path = "nothing", width, result = missing)
get_layer(path = "pic", order, result = order)
get_layer(path = "pic", mask, result = mask)
wait 100
)",
           2, "--dump-vars " + (game_ / "vars.tsv").string());
  std::ifstream in(game_ / "vars.tsv");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    std::string name = line.substr(0, line.find('\t'));
    values[name] = line.substr(line.rfind('\t') + 1);
  }
  const std::pair<const char*, const char*> want[] = {
      {"w", "32"}, {"h", "16"}, {"top", "3"}, {"bottom", "9"}, {"left", "12"}, {"right", "20"},
      {"opacity", "256"},                        // 200 + 100, limited to 256
      {"white", "63"}, {"grey", "449"},          // transparent pixels hold the fill 0x808080
      {"at", "16777215"}, {"outside", "-1"},    // (17, 9) in the window is (12, 3) in the layer: opaque white
      {"missing", "0"}, {"order", "7"}, {"mask", "\"none\""},
  };
  for (auto [name, value] : want) EXPECT_EQ(values[name], value) << name;
}

}  // namespace
