// set_layer, delete_layer and get_layer, called on decoded arguments (the slots are filled here as the
// decoder would fill them), over a real layer tree with W0 of 64 x 48 and pictures served as
// developer-link files.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/file_access.h"
#include "graphics/blend.h"
#include "graphics/layer_commands.h"
#include "graphics/layers.h"
#include "graphics/picture_loader.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"
#include "platform/platform.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/pictures/picture_test_support.h"

namespace {

constexpr int kScreenW = 64, kScreenH = 48;
constexpr int32_t kIntVar = 1000, kTextVar = 1001;

struct Arg {
  int param;
  int64_t value = 0;
  const char* text = nullptr;
  uint8_t op = 0;
};
Arg num(int param, int64_t value, uint8_t op = 0) { return Arg{param, value, nullptr, op}; }
Arg txt(int param, const char* text) { return Arg{param, 0, text, 0}; }

// Fills argument_slots as decode_arguments would; parameter 20 names variable 1000 (or 1001).
void set_args(std::initializer_list<Arg> args, int32_t result_var = kIntVar) {
  memset(argument_slots.slot_of, 0, sizeof argument_slots.slot_of);
  int slot = 1;
  for (const Arg& a : args) {
    argument_slots.param_index[slot] = uint8_t(a.param);
    argument_slots.slot_of[a.param] = uint8_t(slot);
    argument_slots.assign_op[slot] = a.op;
    argument_slots.int_value[slot] = a.value;
    if (!argument_slots.text_value[slot]) argument_slots.text_value[slot] = static_cast<char*>(calloc(1, kSlotTextCapacity));
    snprintf(argument_slots.text_value[slot], kSlotTextCapacity, "%s", a.text ? a.text : "");
    argument_slots.text_length[slot] = uint32_t(strlen(argument_slots.text_value[slot]));
    argument_slots.var_number[slot] = a.param == 20 ? result_var : 0;
    argument_slots.var_element[slot] = 0;
    ++slot;
  }
}

std::vector<uint8_t> solid(int w, int h, uint32_t bgra) {
  std::vector<uint8_t> v(size_t(w) * h * 4);
  for (size_t i = 0; i < v.size(); i += 4) memcpy(&v[i], &bgra, 4);
  return v;
}

uint32_t pixel_at(const Surface& s, int x, int y) {
  uint32_t p;
  memcpy(&p, surface_row(s, x, y), 4);
  return p;
}

class LayerCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PlatformOptions options;
    options.headless = true;
    ASSERT_EQ(platform_start(options), 0);
    build_arithmetic_tables();
    select_row_ops();
    build_blend_tables();
    window_slots[0].width = kScreenW;
    window_slots[0].height = kScreenH;
    ASSERT_EQ(create_tree_roots(), 0);
    ASSERT_EQ(allocate_variables(1010), 0);
    ASSERT_EQ(declare_variable(kIntVar, variable_integer, 0, nullptr, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(declare_variable(kTextVar, variable_text, 0, nullptr, 0, 0, "", 0), 0);
    // Pictures: a 100 x 50 red one, a 10 x 10 one with a blue ramp, and a small pair of a name.
    std::vector<uint8_t> wide = solid(100, 50, 0xFFFF0000);
    ASSERT_EQ(add_link_file("pics\\wide.bmp", make_bmp24(100, 50, wide).data(), make_bmp24(100, 50, wide).size()), 0);
    std::vector<uint8_t> ramp(10 * 10 * 4);
    for (int i = 0; i < 100; ++i) { ramp[i * 4] = uint8_t(i * 2); ramp[i * 4 + 1] = 9; ramp[i * 4 + 2] = 7; ramp[i * 4 + 3] = 255; }
    std::vector<uint8_t> ramp_bmp = make_bmp24(10, 10, ramp);
    ASSERT_EQ(add_link_file("pics\\ramp.bmp", ramp_bmp.data(), ramp_bmp.size()), 0);
    std::vector<uint8_t> green = make_bmp24(4, 4, solid(4, 4, 0xFF00FF00));
    ASSERT_EQ(add_link_file("pics\\green.bmp", green.data(), green.size()), 0);
    std::vector<uint8_t> blue = make_bmp24(6, 6, solid(6, 6, 0xFF0000FF));
    ASSERT_EQ(add_link_file("pics\\blue.bmp", blue.data(), blue.size()), 0);
  }

  void SetUp() override {
    error_state.error_dialog_shown = true;
    error_state.last_code = 0;
    engine.quit_requested = 0;
    // Every test starts from an empty W0.
    while (ObjectNode* c = trees.main_layer->first_child) {
      if (c->kind == kGroupNode) {
        set_args({txt(0, (std::string(c->name) + "/").c_str())});
      } else {
        set_args({txt(0, c->name)});
      }
      ASSERT_EQ(delete_layer_decoded(), 0);
    }
    clear_dirty_marks();
  }

  void TearDown() override { engine.quit_requested = 0; }

  LayerRecord* w0() { return layer_of(trees.main_layer); }
  ObjectNode* content(const char* name) {
    char path[64];
    snprintf(path, sizeof path, "W0/%s", name);
    return find_node(trees.layer_root, path, kFindLeaf);
  }
  int64_t query(std::initializer_list<Arg> args) {
    set_args(args);
    EXPECT_EQ(get_layer_decoded(), 0);
    return read_integer(kIntVar, 0);
  }
  void compose() {
    ASSERT_EQ(compose_layer(trees.main_layer, 0), 0);
  }
};

TEST_F(LayerCommands, CreatesAContentLayerWithItsPictureAndComposesIt) {
  set_args({txt(0, "bg"), num(7, 1), txt(29, "pics/green"), num(3, 10), num(4, 20)});
  ASSERT_EQ(set_layer_decoded(), 0);
  ObjectNode* bg = content("bg");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(layer_of(bg)->surface.width, 4);
  EXPECT_EQ(w0()->dirty, 1);
  compose();
  EXPECT_EQ(pixel_at(w0()->surface, 10, 20) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel_at(w0()->surface, 13, 23) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixel_at(w0()->surface, 14, 20) & 0xFFFFFF, 0u);

  // A missing file gives the 1 x 1 placeholder, and no error.
  set_args({txt(0, "none"), num(7, 2), txt(29, "pics/missing")});
  ASSERT_EQ(set_layer_decoded(), 0);
  LayerRecord* none = layer_of(content("none"));
  EXPECT_EQ(none->surface.width, 1);
  EXPECT_EQ(pixel_at(none->surface, 0, 0), kTransparentFill);
  EXPECT_EQ(error_state.last_code, 0);
}

TEST_F(LayerCommands, OpacityAndMaskLevelOperatorsAreLimited) {
  struct Case { int64_t start; uint8_t op; int64_t value; int64_t want; };
  const Case cases[] = {
      {200, 1, 100, 256},   // add: at most 256
      {100, 2, 150, 0},     // subtract: at least 0
      {100, 3, 3, 256},     // multiply: 0..256
      {100, 4, 0, 100},     // divide by 0: unchanged
      {100, 4, 3, 33},
      {100, 0, 7, 7},
  };
  set_args({txt(0, "a"), num(7, 1), txt(29, "pics/green")});
  ASSERT_EQ(set_layer_decoded(), 0);
  for (const Case& c : cases) {
    for (int param : {2, 33}) {
      set_args({txt(0, "a"), num(param, c.start)});
      ASSERT_EQ(set_layer_decoded(), 0);
      set_args({txt(0, "a"), num(param, c.value, c.op)});
      ASSERT_EQ(set_layer_decoded(), 0);
      LayerRecord* a = layer_of(content("a"));
      EXPECT_EQ(param == 2 ? a->opacity : a->mask_level, c.want) << "param " << param << " op " << int(c.op);
    }
  }
}

TEST_F(LayerCommands, DirtyMarkingFollowsTheChanges) {
  set_args({txt(0, "a"), num(7, 1), txt(29, "pics/green"), num(3, 5), num(4, 5)});
  ASSERT_EQ(set_layer_decoded(), 0);
  clear_dirty_marks();

  // Only a path: nothing changes and nothing is marked; the same values again mark nothing either.
  set_args({txt(0, "a")});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "a"), num(1, 1), num(2, 256), num(3, 5)});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(w0()->dirty_rect_count, 0);
  EXPECT_EQ(w0()->dirty, 0);

  // A move marks the old and the new place.
  set_args({txt(0, "a"), num(3, 40)});
  ASSERT_EQ(set_layer_decoded(), 0);
  bool old_place = false, new_place = false;
  for (int i = 0; i < kDirtySlots; ++i) {
    if (!w0()->dirty_rect_used[i]) continue;
    const DirtyRect& r = w0()->dirty_rects[i];
    old_place |= r.x1 <= 5 && r.x2 >= 8 && r.y1 <= 5 && r.y2 >= 8;
    new_place |= r.x1 <= 40 && r.x2 >= 43 && r.y1 <= 5 && r.y2 >= 8;
  }
  EXPECT_TRUE(old_place);
  EXPECT_TRUE(new_place);
}

TEST_F(LayerCommands, CanvasPaths) {
  // Without a size nothing happens and nothing is reported.
  set_args({txt(0, "c/"), num(7, 1)});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(find_node(trees.layer_root, "W0/c", kFindGroup), nullptr);
  EXPECT_EQ(error_state.last_code, 0);

  // With width, height and order: a cleared canvas; its children are drawn into it.
  set_args({txt(0, "c/"), num(7, 1), num(5, 20), num(6, 10), num(3, -5)});
  ASSERT_EQ(set_layer_decoded(), 0);
  ObjectNode* c = find_node(trees.layer_root, "W0/c", kFindGroup);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(layer_of(c)->surface.width, 20);
  set_args({txt(0, "c/child"), num(7, 1), txt(29, "pics/blue")});
  ASSERT_EQ(set_layer_decoded(), 0);
  compose();
  // The canvas sits at x = -5: its child's first visible column is the sixth.
  EXPECT_EQ(pixel_at(w0()->surface, 0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixel_at(w0()->surface, 1, 0) & 0xFFFFFF, 0u);

  // Resizing the canvas composes it at once.
  set_args({txt(0, "c/"), num(5, 30)});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(layer_of(c)->surface.width, 30);
  EXPECT_EQ(pixel_at(layer_of(c)->surface, 2, 2) & 0xFFFFFF, 0x0000FFu);

  // A picture or a share source on a canvas path is refused.
  set_args({txt(0, "c/"), txt(29, "pics/blue")});
  EXPECT_EQ(set_layer_decoded(), -1);
  EXPECT_EQ(error_state.last_code, 101280);
}

TEST_F(LayerCommands, PictureLoadedIntoAGivenSizeIsCroppedAndPadded) {
  set_args({txt(0, "p"), num(7, 1), txt(29, "pics/wide"), num(5, 80), num(6, 80)});
  ASSERT_EQ(set_layer_decoded(), 0);
  const Surface& s = layer_of(content("p"))->surface;
  ASSERT_EQ(s.width, 80);
  ASSERT_EQ(s.height, 80);
  EXPECT_EQ(pixel_at(s, 79, 49), 0xFFFF0000u);   // the picture's left 80 columns on top
  EXPECT_EQ(pixel_at(s, 0, 50), 0xFF000000u);    // opaque black below row 50
  EXPECT_EQ(pixel_at(s, 79, 79), 0xFF000000u);

  struct Case { std::initializer_list<Arg> args; int code; };
  const Case errors[] = {
      {{txt(0, "p"), num(5, 10), num(6, 10)}, 100244},                 // resize without a picture
      {{txt(0, "p"), txt(29, "pics/wide"), num(5, 10)}, 100243},       // only one of width and height
      {{txt(0, "q"), txt(29, "pics/wide")}, 100240},                   // a new layer without order
      {{txt(0, "q"), num(7, 1), txt(30, "nothing")}, 101250},          // share source not found
      {{txt(0, "nope/q"), num(7, 1), txt(29, "pics/wide")}, 100230},   // missing canvas in the path
  };
  for (const Case& e : errors) {
    set_args(e.args);
    error_state.last_code = 0;
    EXPECT_EQ(set_layer_decoded(), -1);
    EXPECT_EQ(error_state.last_code, e.code);
  }
  // A new content layer with neither picture nor share source does nothing (warning switch 1 off).
  set_args({txt(0, "r"), num(7, 1)});
  EXPECT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(content("r"), nullptr);
}

TEST_F(LayerCommands, SharedRecordsShowTheSamePixelsAndAreMarkedTogether) {
  // "a" on W0, "b" sharing its record inside a canvas elsewhere (the position is the record's, so b
  // sits at the same place inside its canvas).
  set_args({txt(0, "a"), num(7, 1), txt(29, "pics/green"), num(3, 2), num(4, 2)});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "c/"), num(7, 2), num(5, 20), num(6, 20), num(3, 30)});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "c/b"), num(7, 1), txt(30, "a")});
  ASSERT_EQ(set_layer_decoded(), 0);
  ObjectNode* b = find_node(trees.layer_root, "W0/c/b", kFindLeaf);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(content("a")->payload, b->payload);
  EXPECT_EQ(layer_of(b)->ref_count, 2);
  compose();
  EXPECT_EQ(pixel_at(w0()->surface, 32, 2) & 0xFFFFFF, 0x00FF00u);
  clear_dirty_marks();

  // Loading through "a" changes what "b" shows, and b's canvas is redrawn too.
  set_args({txt(0, "a"), txt(29, "pics/blue")});
  ASSERT_EQ(set_layer_decoded(), 0);
  compose();
  EXPECT_EQ(pixel_at(w0()->surface, 2, 2) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixel_at(w0()->surface, 37, 7) & 0xFFFFFF, 0x0000FFu);

  // A new sharer in a canvas already on screen shows at once: creating it marks its place.
  set_args({txt(0, "e/"), num(7, 3), num(5, 10), num(6, 10), num(3, 50), num(4, 30)});
  ASSERT_EQ(set_layer_decoded(), 0);
  compose();
  clear_dirty_marks();
  set_args({txt(0, "e/d"), num(7, 1), txt(30, "a")});
  ASSERT_EQ(set_layer_decoded(), 0);
  compose();
  EXPECT_EQ(pixel_at(w0()->surface, 52, 32) & 0xFFFFFF, 0x0000FFu);
  set_args({txt(0, "e/")});
  ASSERT_EQ(delete_layer_decoded(), 0);

  // Deleting one keeps the other.
  set_args({txt(0, "a")});
  ASSERT_EQ(delete_layer_decoded(), 0);
  b = find_node(trees.layer_root, "W0/c/b", kFindLeaf);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(layer_of(b)->ref_count, 1);
}

TEST_F(LayerCommands, AlphaFromAnotherLayersBlueChannel) {
  set_args({txt(0, "pic"), num(7, 1), txt(29, "pics/ramp")});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "mask"), num(7, 2), txt(29, "pics/ramp"), num(1, 0)});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "pic"), txt(31, "mask")});
  ASSERT_EQ(set_layer_decoded(), 0);
  const Surface& s = layer_of(content("pic"))->surface;
  EXPECT_EQ(s.has_alpha, 1);
  EXPECT_EQ(surface_row(s, 3, 4)[3], 86);   // pixel 43 has blue 86

  // Another size: the message, the run ends.
  set_args({txt(0, "green"), num(7, 3), txt(29, "pics/green")});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "pic"), txt(31, "green")});
  EXPECT_EQ(set_layer_decoded(), -1);
  EXPECT_EQ(engine.quit_requested, 1);
}

TEST_F(LayerCommands, OrderChangesReinsertAmongSiblings) {
  for (auto [name, order] : {std::pair{"a", 5}, std::pair{"b", 1}, std::pair{"c", 5}}) {
    set_args({txt(0, name), num(7, order), txt(29, "pics/green")});
    ASSERT_EQ(set_layer_decoded(), 0);
  }
  auto names = [&] {
    std::string s;
    for (ObjectNode* n = trees.main_layer->first_child; n; n = n->next_sibling) s += n->name;
    return s;
  };
  EXPECT_EQ(names(), "bac");
  set_args({txt(0, "b"), num(7, 10, 1)});   // add 10: 11, now on top
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(names(), "acb");
  set_args({txt(0, "c"), num(7, 100, 2)});  // subtract: at least 1
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(content("c")->order, 1);
  EXPECT_EQ(names(), "cab");
}

TEST_F(LayerCommands, DeleteLayer) {
  set_args({txt(0, "g/"), num(7, 1), num(5, 8), num(6, 8)});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "g/inner/"), num(7, 1), num(5, 4), num(6, 4)});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "g/inner/x"), num(7, 1), txt(29, "pics/green")});
  ASSERT_EQ(set_layer_decoded(), 0);
  set_args({txt(0, "g"), num(7, 2), txt(29, "pics/green")});   // a content layer named like the canvas
  ASSERT_EQ(set_layer_decoded(), 0);

  // A path that names nothing is deleted silently.
  set_args({txt(0, "nothing")});
  EXPECT_EQ(delete_layer_decoded(), 0);
  EXPECT_EQ(error_state.last_code, 0);
  // Without the slash: the content layer goes, the canvas stays.
  set_args({txt(0, "g")});
  ASSERT_EQ(delete_layer_decoded(), 0);
  EXPECT_EQ(content("g"), nullptr);
  ASSERT_NE(find_node(trees.layer_root, "W0/g", kFindGroup), nullptr);
  // With the slash: the canvas and everything under it.
  set_args({txt(0, "g/")});
  ASSERT_EQ(delete_layer_decoded(), 0);
  EXPECT_EQ(find_node(trees.layer_root, "W0/g", kFindGroup), nullptr);
  EXPECT_EQ(trees.main_layer->child_count, 0);
  EXPECT_EQ(w0()->dirty, 1);
}

TEST_F(LayerCommands, GetLayerQueries) {
  // A 10 x 10 picture whose pixels 0..11 of row 0 are transparent in alpha, then opaque white at (12, 3).
  std::vector<uint8_t> pic = solid(16, 8, 0x00000000);
  for (int y = 2; y < 6; ++y)
    for (int x = 12; x < 15; ++x) memcpy(&pic[(size_t(y) * 16 + x) * 4], "\xff\xff\xff\xff", 4);
  std::vector<uint8_t> bmp = make_bmp32(16, 8, pic);
  ASSERT_EQ(add_link_file("pics\\edge.bmp", bmp.data(), bmp.size()), 0);
  set_args({txt(0, "e"), num(7, 3), txt(29, "pics/edge"), num(3, 20), num(4, 10), num(2, 128),
            txt(34, "W0/m"), num(36, 4)});
  ASSERT_EQ(set_layer_decoded(), 0);
  window_slots[0].mouse_x = 33;
  window_slots[0].mouse_y = 13;

  struct Case { std::initializer_list<Arg> args; int64_t want; };
  const Case cases[] = {
      {{txt(0, "e"), num(20, 0), num(1, 0)}, 1},
      {{txt(0, "e"), num(20, 0), num(2, 0)}, 1},
      {{txt(0, "e"), num(20, 0), num(3, 0)}, 128},
      {{txt(0, "e"), num(20, 0), num(4, 0)}, 20},
      {{txt(0, "e"), num(20, 0), num(5, 0)}, 10},
      {{txt(0, "e"), num(20, 0), num(6, 0)}, 3},
      {{txt(0, "e"), num(20, 0), num(11, 0)}, 4},
      {{txt(0, "e"), num(20, 0), num(12, 0)}, 16},
      {{txt(0, "e"), num(20, 0), num(13, 0)}, 8},
      {{txt(0, "e"), num(20, 0), num(2, 0), num(3, 0)}, 1},                 // the first query wins
      {{txt(0, "e"), num(20, 0), num(16, 0)}, -1},                          // mouse at (13, 3): opaque white
      {{txt(0, "e"), num(20, 0), num(15, 0)}, 255},
      {{txt(0, "e"), num(20, 0), num(14, 0), num(21, 20), num(22, 10)}, 0x808080},   // transparent fill
      {{txt(0, "e"), num(20, 0), num(14, 0), num(21, 19), num(22, 10)}, -1},         // outside the layer
      {{txt(0, "e"), num(20, 0), num(14, 0), num(21, 64), num(22, 10)}, -1},         // outside the window
      {{txt(0, "e"), num(20, 0), num(17, 0), num(21, 12), num(22, 2)}, 0xFFFFFF},
      {{txt(0, "e"), num(20, 0), num(17, 0), num(21, 16), num(22, 2)}, -1},
      {{txt(0, "e"), num(20, 0), num(18, 0), num(21, 0x808080)}, 16 * 8 - 12},       // alpha ignored
      {{txt(0, "e"), num(20, 0), num(19, 0), num(21, 1)}, 2},
      {{txt(0, "e"), num(20, 0), num(19, 0), num(21, 2)}, 5},
      {{txt(0, "e"), num(20, 0), num(19, 0), num(21, 3)}, 12},
      {{txt(0, "e"), num(20, 0), num(19, 0), num(21, 4)}, 14},
      {{txt(0, "e"), num(20, 0), num(19, 0), num(21, 9)}, 0},
      {{txt(0, "e"), num(20, 0)}, 0},                                       // no query
      {{txt(0, "missing"), num(20, 0), num(12, 0)}, 0},                     // no layer
  };
  for (const Case& c : cases) {
    ASSERT_EQ(store_integer(kIntVar, 0, 12345), 0);
    EXPECT_EQ(query(c.args), c.want) << "case " << (&c - cases);
  }

  // The mask path is a text result; a missing layer gives the empty text.
  set_args({txt(0, "e"), num(20, 0), num(9, 0)}, kTextVar);
  ASSERT_EQ(get_layer_decoded(), 0);
  const char* text = nullptr;
  read_text(kTextVar, 0, &text);
  EXPECT_STREQ(text, "W0/m");
  set_args({txt(0, "missing"), num(20, 0), num(9, 0)}, kTextVar);
  ASSERT_EQ(get_layer_decoded(), 0);
  read_text(kTextVar, 0, &text);
  EXPECT_STREQ(text, "");

  // Queries 17 and 18 need their point or colour.
  for (auto args : {std::initializer_list<Arg>{txt(0, "e"), num(20, 0), num(17, 0), num(21, 1)},
                    std::initializer_list<Arg>{txt(0, "e"), num(20, 0), num(18, 0)}}) {
    set_args(args);
    error_state.last_code = 0;
    EXPECT_EQ(get_layer_decoded(), -1);
    EXPECT_EQ(error_state.last_code, 101295);
  }
}

TEST_F(LayerCommands, ProbeOrderAndExtensions) {
  // Both name.png and name.bmp exist: the probe order png, bmp, jpg, gif picks the PNG.
  std::vector<uint8_t> png = make_png(3, 3, solid(3, 3, 0xFF112233), false);
  std::vector<uint8_t> bmp = make_bmp24(5, 5, solid(5, 5, 0xFF445566));
  ASSERT_EQ(add_link_file("probe\\both.png", png.data(), png.size()), 0);
  ASSERT_EQ(add_link_file("probe\\both.bmp", bmp.data(), bmp.size()), 0);
  engine.config.picture_probe = {1, 2, 3, 4};
  set_args({txt(0, "p"), num(7, 1), txt(29, "probe/both")});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(layer_of(content("p"))->surface.width, 3);
  engine.config.picture_probe = {2, 1, 0, 0};
  set_args({txt(0, "p"), txt(29, "probe/both")});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(layer_of(content("p"))->surface.width, 5);
  engine.config.picture_probe = {1, 2, 3, 4};

  // ".JPG" is a JPEG whatever its case, and no other extension is tried.
  std::vector<uint8_t> jpeg = make_jpeg(7, 2, solid(7, 2, 0xFF808080), 90);
  ASSERT_EQ(add_link_file("probe\\photo.jpg", jpeg.data(), jpeg.size()), 0);
  ASSERT_EQ(add_link_file("probe\\photo.jpg.png", png.data(), png.size()), 0);
  FileHandle handle;
  char found[kPicturePathCapacity];
  ASSERT_EQ(find_picture_file(handle, "probe/Photo.JPG", kPictureGroup, found), 0);
  EXPECT_EQ(handle.kind, kKindJpeg);
  EXPECT_STREQ(found, "probe\\photo.jpg");
  set_args({txt(0, "p"), txt(29, "probe/Photo.JPG")});
  ASSERT_EQ(set_layer_decoded(), 0);
  EXPECT_EQ(layer_of(content("p"))->surface.width, 7);

  // Sounds have their own order; a name found nowhere is reported as not found (1), not as an error.
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(add_link_file("probe\\voice.ogg", bytes, 4), 0);
  ASSERT_EQ(add_link_file("probe\\voice.wav", bytes, 4), 0);
  engine.config.sound_probe = {2, 1};
  ASSERT_EQ(find_picture_file(handle, "probe/voice", kSoundGroup, found), 0);
  EXPECT_STREQ(found, "probe\\voice.wav");
  EXPECT_EQ(handle.kind, kKindWav);
  engine.config.sound_probe = {1, 2};
  EXPECT_EQ(find_picture_file(handle, "probe/nothing", kSoundGroup, found), 1);
}

TEST_F(LayerCommands, AFailedDecodeLeavesTheLayerAsItWas) {
  set_args({txt(0, "p"), num(7, 1), txt(29, "pics/green")});
  ASSERT_EQ(set_layer_decoded(), 0);
  LayerRecord* layer = layer_of(content("p"));
  const uint8_t* before = layer->surface.pixels;
  std::vector<uint8_t> png = make_png(30, 30, solid(30, 30, 0xFF0000FF), false);
  png.resize(png.size() / 2);
  ASSERT_EQ(add_link_file("pics\\cut.png", png.data(), png.size()), 0);
  set_args({txt(0, "p"), txt(29, "pics/cut")});
  EXPECT_EQ(set_layer_decoded(), -1);
  EXPECT_EQ(error_state.last_code, 100200);
  EXPECT_EQ(engine.quit_requested, 1);
  EXPECT_EQ(layer->surface.pixels, before);
  EXPECT_EQ(layer->surface.width, 4);
  EXPECT_EQ(pixel_at(layer->surface, 3, 3), 0xFF00FF00u);
}

}  // namespace
