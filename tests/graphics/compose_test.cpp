// Composition by dirty rectangles against a slow oracle that recomposes the whole tree pixel by pixel
// from the rules of the modes, over random layer trees, with no, one and two row workers; dirty-rectangle
// merging; positions at the ends of the 64-bit range; masks; presentation.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "graphics/blend.h"
#include "graphics/layers.h"
#include "graphics/pixel_tables.h"
#include "graphics/row_ops.h"
#include "graphics/row_workers.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"
#include "tests/graphics/pixel_oracle.h"

namespace {

using namespace oracle;

// A layer tree of its own, installed as the engine's layer tree for the test.
class LayerTree {
 public:
  // The root is published in the global trees before W0 is added below it. The global holds one
  // root, so two of these objects must not live at once.
  LayerTree(int width, int height) {
    root_ = static_cast<ObjectNode*>(new_record(sizeof(ObjectNode)));
    trees.layer_root = root_;
    std::strcpy(trees.layer_base, "W0");
    w0_ = add(root_, "W0", true, width, height, 1);
  }
  // The layers go first, while trees.layer_root still points to a live root; the root node has no
  // layer record and is freed as a plain node.
  ~LayerTree() {
    release_all(w0_);
    free_node(root_);
    trees.layer_root = nullptr;
  }
  ObjectNode* w0() const { return w0_; }

  // Creates the node, then hangs a fresh record with its own surface on it. The tree owns both,
  // and callers keep plain pointers that end with the tree.
  ObjectNode* add(ObjectNode* parent, const std::string& name, bool canvas, int width, int height, int64_t order) {
    ObjectNode* node = create_named_node(parent, name.data(), static_cast<int>(name.size()), canvas ? kGroupNode : kLeafNode, order);
    LayerRecord* layer = new_layer_record();
    EXPECT_EQ(0, allocate_surface(layer->surface, width, height, true));
    node->payload = layer;
    return node;
  }

 private:
  // Goes depth first and takes first_child afresh each time, because release_layer unlinks the
  // node it frees. Stepping along next_sibling would read a freed node.
  static void release_all(ObjectNode* node) {
    while (node->first_child) release_all(node->first_child);
    release_layer(node);
  }
  ObjectNode* root_;
  ObjectNode* w0_;
};

// Looks at direct children only. A leaf and a canvas may share a name, so the kind must match as
// well; no match gives null.
ObjectNode* child_named(ObjectNode* parent, const char* name, bool leaf) {
  for (ObjectNode* c = parent->first_child; c; c = c->next_sibling) {
    if (std::strcmp(c->name, name) == 0 && (c->kind == kLeafNode) == leaf) return c;
  }
  return nullptr;
}

// The whole canvas as the rules make it: cleared, then every child bottom to top.
std::vector<uint8_t> oracle_canvas(ObjectNode* node, int level) {
  // Only the size of this canvas is used here. Its own opacity, mode and position are applied by
  // the call that draws it into its parent.
  const LayerRecord& canvas = *layer_of(node);
  const int cw = canvas.surface.width, ch = canvas.surface.height;
  std::vector<uint8_t> out(static_cast<size_t>(cw) * ch * 4, 0);
  // Sibling order is drawing order: each child blends over what the earlier ones left in out.
  for (ObjectNode* child = node->first_child; child; child = child->next_sibling) {
    const LayerRecord& c = *layer_of(child);
    std::vector<uint8_t> nested;
    const uint8_t* pixels = c.surface.pixels;
    bool alpha = c.surface.has_alpha;
    if (child->kind == kGroupNode) {
      // A nested canvas is rebuilt from its children rather than read from its surface, so a stale
      // surface in the code under test cannot leak into the expected picture.
      nested = oracle_canvas(child, level);
      pixels = nested.data();
      alpha = false;   // a canvas is drawn opaque into its parent
    }
    const int op = c.opacity;
    // Mask level 0 hides a layer as soon as it has a mask path, even if no layer of that name
    // exists.
    if (!c.visible || op == 0 || (c.mask_path[0] && c.mask_level == 0) || !pixels) continue;
    const LayerRecord* mask = nullptr;
    if (c.mask_path[0]) {
      // Mask names are looked up among the children of W0, even for layers deeper in the tree. A
      // name that is not found leaves mask null and the layer is drawn unmasked.
      if (ObjectNode* m = child_named(node == trees.layer_root ? node : trees.layer_root->first_child, c.mask_path, true)) mask = layer_of(m);
    }
    // Level 256 opens the mask completely, so the layer takes the unmasked variants.
    const bool masked = mask && c.mask_level < 256;
    for (int py = 0; py < c.surface.height; ++py) {
      // A position near INT64_MAX plus a row number would overflow 64 bits, so the sum is made in
      // 128 bits before the range test.
      const __int128 y = static_cast<__int128>(c.y) + py;
      if (y < 0 || y >= ch) continue;
      for (int px = 0; px < c.surface.width; ++px) {
        const __int128 x = static_cast<__int128>(c.x) + px;
        if (x < 0 || x >= cw) continue;
        uint8_t* d = &out[(static_cast<size_t>(y) * cw + static_cast<size_t>(x)) * 4];
        const uint8_t* s = pixels + (static_cast<size_t>(py) * c.surface.width + px) * 4;
        int w = 0;
        Variant v;
        if (masked) {
          // The mask is read at the layer's own pixel position and with the layer's width, which
          // is why both must have the same size. Only the first byte of a mask pixel counts.
          w = mask_weight(c.mask_level, c.mask_softness, op, mask->surface.pixels[(static_cast<size_t>(py) * c.surface.width + px) * 4]);
          // Opacity is already inside w for masked pixels, so masked alpha needs no separate
          // full-opacity variant.
          v = alpha ? kMaskedAlpha : (op == 256 ? kMaskedFull : kMasked);
        } else {
          v = alpha ? (op == 256 ? kAlpha : kAlphaOpacity) : (op == 256 ? kOpaque : kOpacity);
        }
        expected_pixel(c.blend_mode, v, d, s, w, op, level);
      }
    }
  }
  return out;
}

// Returns a byte index, so dividing by 4 gives the pixel and the remainder gives the channel; -1
// means equal. The expected buffer must be at least as large as the surface.
int first_difference(const LayerRecord& layer, const std::vector<uint8_t>& want) {
  const size_t n = static_cast<size_t>(layer.surface.width) * layer.surface.height * 4;
  for (size_t i = 0; i < n; ++i) {
    if (layer.surface.pixels[i] != want[i]) return static_cast<int>(i);
  }
  return -1;
}

void fill_random(LayerRecord& layer, std::mt19937& rng) {
  const size_t n = static_cast<size_t>(layer.surface.width) * layer.surface.height * 4;
  for (size_t i = 0; i < n; ++i) layer.surface.pixels[i] = static_cast<uint8_t>(rng());
  // Fully transparent and fully opaque pixels are common in pictures and take their own paths.
  for (size_t i = 3; i < n; i += 4) {
    // A quarter of the pixels become transparent, a quarter opaque, and the rest keep their random
    // alpha.
    const unsigned r = rng() % 4;
    if (r == 0) layer.surface.pixels[i] = 0;
    if (r == 1) layer.surface.pixels[i] = 255;
  }
}

// The pointers are borrowed from the LayerTree and must not be used after it is gone.
struct RandomScene {
  std::vector<ObjectNode*> content;   // layers the changes pick from
  std::vector<ObjectNode*> all;       // content and canvases (not masks)
};

void randomise_properties(LayerRecord& c, std::mt19937& rng, int parent_w, int parent_h, int mask_count) {
  // Full opacity fills four of the ten places, so the routines without an opacity step are met
  // often.
  static const int kOpacities[] = {0, 1, 64, 128, 200, 255, 256, 256, 256, 256};
  c.opacity = static_cast<int16_t>(kOpacities[rng() % 10]);
  c.blend_mode = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % kBlendModeCount);
  c.visible = rng() % 8 != 0;
  // Positions run from -15 to parent_w + 14, so layers cross the edges and some lie wholly
  // outside.
  c.x = static_cast<int64_t>(rng() % (parent_w + 30)) - 15;
  c.y = static_cast<int64_t>(rng() % (parent_h + 30)) - 15;
  c.mask_path[0] = 0;
  if (mask_count && rng() % 3 == 0) {
    // The name only marks that a mask was chosen; build_scene replaces it with the name of a real
    // or a missing mask.
    std::strcpy(c.mask_path, "m");
    static const int kLevels[] = {0, 1, 100, 128, 200, 255, 256};
    c.mask_level = static_cast<int16_t>(kLevels[rng() % 7]);
    static const int kSoft[] = {0, 1, 16, 128, 255, 256};
    c.mask_softness = static_cast<int16_t>(kSoft[rng() % 6]);
  }
}

// Builds W0 with masks, content layers and canvases with children of their own (two levels deep).
RandomScene build_scene(LayerTree& tree, std::mt19937& rng, int mask_sizes[][2], int mask_count) {
  RandomScene scene;
  const LayerRecord& root = *layer_of(tree.w0());
  for (int k = 0; k < mask_count; ++k) {
    // Masks lie below the other layers and are hidden, so they are never drawn themselves but can
    // still be found by name.
    ObjectNode* m = tree.add(tree.w0(), "m" + std::to_string(k), false, mask_sizes[k][0], mask_sizes[k][1], -100);
    fill_random(*layer_of(m), rng);
    layer_of(m)->visible = 0;
  }
  int serial = 0;
  auto add_content = [&](ObjectNode* parent, int pw, int ph) {
    const bool use_mask_size = mask_count && rng() % 2;
    // With no masks the modulus becomes 1, which avoids a division by zero; k is then 0 and goes
    // unused.
    const int k = static_cast<int>(rng() % (mask_count ? mask_count : 1));
    const int w = use_mask_size ? mask_sizes[k][0] : 1 + static_cast<int>(rng() % 40);
    const int h = use_mask_size ? mask_sizes[k][1] : 1 + static_cast<int>(rng() % 30);
    // Only five order values are handed out, so siblings often share one and their place in the
    // list decides.
    ObjectNode* n = tree.add(parent, "c" + std::to_string(serial++), false, w, h, static_cast<int64_t>(rng() % 5));
    LayerRecord& c = *layer_of(n);
    fill_random(c, rng);
    c.surface.has_alpha = rng() % 2;
    // Masks are offered only to direct children of W0; layers inside canvases get a count of 0 and
    // stay unmasked.
    randomise_properties(c, rng, pw, ph, parent == tree.w0() ? mask_count : 0);
    // A mask must have the layer's size; other layers name a mask that does not exist.
    if (c.mask_path[0]) std::snprintf(c.mask_path, sizeof c.mask_path, "m%d", use_mask_size ? k : mask_count);
    scene.content.push_back(n);
    scene.all.push_back(n);
  };
  // The lambda calls itself, which needs a named std::function captured by reference.
  std::function<void(ObjectNode*, int, int, int)> add_children = [&](ObjectNode* parent, int pw, int ph, int depth) {
    const int count = 2 + static_cast<int>(rng() % 5);
    for (int i = 0; i < count; ++i) {
      // Canvases arise at depths 0 and 1 only. Depth 2 always adds at least two content layers, so
      // scene.content is never empty and random_change can safely take a remainder by its size.
      if (depth < 2 && rng() % 4 == 0) {
        const int w = 8 + static_cast<int>(rng() % 40), h = 8 + static_cast<int>(rng() % 30);
        ObjectNode* canvas = tree.add(parent, "g" + std::to_string(serial++), true, w, h, static_cast<int64_t>(rng() % 5));
        randomise_properties(*layer_of(canvas), rng, pw, ph, 0);
        scene.all.push_back(canvas);
        add_children(canvas, w, h, depth + 1);
      } else {
        add_content(parent, pw, ph);
      }
    }
  };
  add_children(tree.w0(), root.surface.width, root.surface.height, 0);
  return scene;
}

// One small change of the kinds scripts make, marked as the layer commands mark them.
void random_change(const RandomScene& scene, std::mt19937& rng, int mask_count) {
  // Two changes in three pick a content layer; the rest pick from the full list, where canvases
  // can be hit too.
  ObjectNode* node = rng() % 3 ? scene.content[rng() % scene.content.size()] : scene.all[rng() % scene.all.size()];
  LayerRecord& c = *layer_of(node);
  mark_rect_dirty(node);   // where it was
  switch (rng() % 6) {
    case 0: c.x += static_cast<int>(rng() % 21) - 10; c.y += static_cast<int>(rng() % 21) - 10; break;
    case 1: c.opacity = static_cast<int16_t>(rng() % 257); break;
    case 2: c.visible = !c.visible; break;
    case 3: c.blend_mode = static_cast<uint8_t>(rng() % kBlendModeCount); break;
    case 4:
      if (node->kind == kLeafNode) {
        // The XOR value is not zero, so the byte really changes. A canvas is left alone because
        // its pixels are a result of composition.
        c.surface.pixels[(rng() % (static_cast<size_t>(c.surface.width) * c.surface.height)) * 4] ^= 0x5A;
      }
      break;
    // The level matters only for a layer with a mask path; for others this case changes nothing
    // and just marks the rectangle twice.
    case 5: if (mask_count && c.mask_path[0]) c.mask_level = static_cast<int16_t>(rng() % 257); break;
  }
  mark_rect_dirty(node);   // where it is now
}

// Runs composition with the parameter's number of row workers. Operations and tables are set up
// before the workers start, and TearDown stops the workers even after a failed assertion.
class ComposeWithWorkers : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    select_row_ops();
    build_blend_tables();
    // With parameter 0 no worker is started, so the test covers composition without any.
    if (GetParam() > 0) {
      ASSERT_EQ(0, start_row_workers(GetParam()));
    }
  }
  void TearDown() override { stop_row_workers(); }
};

TEST_P(ComposeWithWorkers, DirtyRectanglesEqualFullRecomposition) {
  std::mt19937 rng(2024 + GetParam());
  for (int scene_index = 0; scene_index < 12; ++scene_index) {
    // The width grows from 61 to 72 over the scenes, so the row length keeps changing.
    LayerTree tree(61 + scene_index, 47);
    int mask_sizes[3][2];
    for (auto& m : mask_sizes) { m[0] = 5 + static_cast<int>(rng() % 30); m[1] = 5 + static_cast<int>(rng() % 25); }
    const RandomScene scene = build_scene(tree, rng, mask_sizes, 3);
    LayerRecord& root = *layer_of(tree.w0());
    // Garbage in the canvases shows any area that composition forgot.
    for (ObjectNode* n : scene.all) if (n->kind == kGroupNode) fill_random(*layer_of(n), rng);
    fill_random(root, rng);
    // The canvases and W0 are marked whole after the random fill; without the marks the first
    // frame would have no reason to overwrite it.
    for (ObjectNode* n : scene.all) if (n->kind == kGroupNode) mark_layer_dirty(n);
    mark_layer_dirty(tree.w0());
    for (int frame = 0; frame < 8; ++frame) {
      ASSERT_EQ(0, compose_layer(tree.w0(), 0));
      // The expected picture is built from nothing each frame, while compose_layer works from the
      // marks. The level is passed because mode 0 at opacity 128 rounds differently at level 1.
      const std::vector<uint8_t> want = oracle_canvas(tree.w0(), row_ops_level);
      const int at = first_difference(root, want);
      // The message is evaluated only on failure, so the arrays are never read at index -1.
      ASSERT_EQ(at, -1) << "scene " << scene_index << " frame " << frame << " pixel " << (at / 4) % root.surface.width
                        << "," << (at / 4) / root.surface.width << " byte " << at % 4 << ": " << int(root.surface.pixels[at])
                        << " want " << int(want[at]);
      // Old marks must go before the next changes. If they stayed, a later frame would redraw too
      // much and hide a change that failed to mark its area.
      clear_dirty_marks_below(trees.layer_root);
      const int changes = 1 + static_cast<int>(rng() % 4);
      // One to four changes pile up before the next frame, so their rectangles can overlap and
      // merge.
      for (int k = 0; k < changes; ++k) random_change(scene, rng, 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ComposeWithWorkers, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

TEST(DirtyRects, SeventeenSmallChangesMergeIntoSlotZero) {
  LayerTree tree(400, 400);
  std::vector<ObjectNode*> dots;
  for (int i = 0; i < 17; ++i) {
    ObjectNode* n = tree.add(tree.w0(), "d" + std::to_string(i), false, 2, 2, i);
    // The dots are 2 by 2 and lie 20 apart across and 10 apart down, so no two overlap or touch
    // and only a shortage of slots can merge them.
    layer_of(n)->x = 20 * i;
    layer_of(n)->y = 10 * i;
    mark_rect_dirty(n);
  }
  const LayerRecord& root = *layer_of(tree.w0());
  // There are 16 slots; the seventeenth rectangle is merged instead of being added.
  EXPECT_EQ(root.dirty_rect_count, 16);
  EXPECT_EQ(root.dirty, 1);
  for (int k = 1; k < 16; ++k) {
    // Slots 1 to 15 keep their own dots. Ends are inclusive: dot k covers rows 10 * k to 10 * k +
    // 1.
    EXPECT_EQ(root.dirty_rects[k].x1, 20 * k);
    EXPECT_EQ(root.dirty_rects[k].y2, 10 * k + 1);
  }
  // Slot 0 became the bounding box of the first and the seventeenth.
  EXPECT_EQ(root.dirty_rects[0].x1, 0);
  EXPECT_EQ(root.dirty_rects[0].y1, 0);
  // The last dot starts at 20 * 16 = 320 and is two pixels wide, so the box ends at 321.
  EXPECT_EQ(root.dirty_rects[0].x2, 20 * 16 + 1);
  EXPECT_EQ(root.dirty_rects[0].y2, 10 * 16 + 1);
}

TEST(DirtyRects, OverlapAndTouchingLeftOrTopMerge) {
  LayerTree tree(100, 100);
  ObjectNode* a = tree.add(tree.w0(), "a", false, 10, 10, 1);
  ObjectNode* b = tree.add(tree.w0(), "b", false, 10, 10, 1);
  // Offsets of b from a, which covers 20 to 29 on both axes. At -10 b ends at 19 and joins; at +10
  // it starts at 30 and stays separate.
  struct { int64_t bx, by; int count; } cases[] = {
      {5, 5, 1},     // overlaps
      {-10, 0, 1},   // touches a's left side (b's right edge + 1 == a.x1)
      {0, -10, 1},   // touches the top side
      {11, 0, 2},    // one pixel gap on the right: separate
      {10, 0, 2},    // directly right of a: the rule only joins on the left and top sides
  };
  for (const auto& c : cases) {
    // Each case needs an empty list, or rectangles of the case before would change the count.
    clear_dirty_marks_below(trees.layer_root);
    layer_of(a)->x = 20; layer_of(a)->y = 20;
    layer_of(b)->x = 20 + c.bx; layer_of(b)->y = 20 + c.by;
    // Order matters because the joining rule is one-sided: a is the stored rectangle and b the new
    // one tested against it.
    mark_rect_dirty(a);
    mark_rect_dirty(b);
    EXPECT_EQ(layer_of(tree.w0())->dirty_rect_count, c.count) << c.bx << "," << c.by;
  }
}

TEST(DirtyRects, MarkingGoesUpToTheRootInEachParentsCoordinates) {
  LayerTree tree(100, 80);
  ObjectNode* canvas = tree.add(tree.w0(), "g", true, 30, 20, 1);
  layer_of(canvas)->x = 40; layer_of(canvas)->y = 50;
  ObjectNode* leaf = tree.add(canvas, "p", false, 50, 5, 1);
  layer_of(leaf)->x = -5; layer_of(leaf)->y = 3;   // partly outside the canvas
  mark_rect_dirty(leaf);
  const DirtyRect& in_canvas = layer_of(canvas)->dirty_rects[0];
  // The rectangle is kept unclipped in its parent: 50 pixels from -5 end at 44, though the canvas
  // is only 30 wide.
  EXPECT_EQ(in_canvas.x1, -5); EXPECT_EQ(in_canvas.x2, 44); EXPECT_EQ(in_canvas.y1, 3); EXPECT_EQ(in_canvas.y2, 7);
  const DirtyRect& in_root = layer_of(tree.w0())->dirty_rects[0];
  // The root gets the whole canvas, 40 to 69 by 50 to 69, not just the rows 53 to 57 under the
  // leaf.
  EXPECT_EQ(in_root.x1, 40); EXPECT_EQ(in_root.x2, 69); EXPECT_EQ(in_root.y1, 50); EXPECT_EQ(in_root.y2, 69);
  clear_dirty_marks_below(trees.layer_root);
  // Marking a layer whole also marks each ancestor whole, in its own size: 49, 29 and 79 are the
  // last column or row of leaf, canvas and W0.
  mark_layer_dirty(leaf);
  EXPECT_EQ(layer_of(leaf)->dirty_rects[0].x2, 49);
  EXPECT_EQ(layer_of(canvas)->dirty_rects[0].x2, 29);
  EXPECT_EQ(layer_of(tree.w0())->dirty_rects[0].y2, 79);
  clear_dirty_marks_below(trees.layer_root);
  for (ObjectNode* n : {tree.w0(), canvas, leaf}) {
    EXPECT_EQ(layer_of(n)->dirty, 0);
    EXPECT_EQ(layer_of(n)->dirty_rect_count, 0);
  }
}

// Positions near the ends of the 64-bit range: the layer is off-screen, nothing overflows or is drawn.
TEST(Compose, PositionsNearTheLimitsAreOffScreen) {
  select_row_ops();
  build_blend_tables();
  LayerTree tree(32, 24);
  ObjectNode* n = tree.add(tree.w0(), "far", false, 16, 16, 1);
  // With all bytes at 255, a single drawn pixel would show up in the zero check below.
  std::memset(layer_of(n)->surface.pixels, 0xFF, 16 * 16 * 4);
  // The extreme values overflow if the width or height is added carelessly. The last two are the
  // nearest misses: at -16 the layer ends in column -1, and at 32 it starts just past the edge.
  const int64_t positions[][2] = {{INT64_MAX, 0}, {0, INT64_MAX}, {INT64_MAX - 3, INT64_MAX - 3}, {INT64_MIN, 0},
                                  {0, INT64_MIN}, {INT64_MIN + 5, INT64_MIN + 5}, {-16, 0}, {32, 0}};
  for (const auto& p : positions) {
    clear_dirty_marks_below(trees.layer_root);
    layer_of(n)->x = p[0];
    layer_of(n)->y = p[1];
    mark_rect_dirty(n);
    EXPECT_EQ(layer_of(tree.w0())->dirty_rect_count, 0) << p[0] << "," << p[1];
    // The off-screen layer left no rectangle, so W0 is marked whole to make composition run and
    // meet that layer.
    mark_layer_dirty(tree.w0());
    ASSERT_EQ(0, compose_layer(tree.w0(), 0));
    for (int i = 0; i < 32 * 24 * 4; ++i) ASSERT_EQ(layer_of(tree.w0())->surface.pixels[i], 0) << p[0] << "," << p[1];
  }
  // One pixel inside at the left edge.
  clear_dirty_marks_below(trees.layer_root);
  // Columns -15 to 0 are covered, so only the last source column lands on the canvas; the stored
  // rectangle still starts at -15.
  layer_of(n)->x = -15;
  layer_of(n)->y = 0;
  mark_rect_dirty(n);
  EXPECT_EQ(layer_of(tree.w0())->dirty_rects[0].x1, -15);
  ASSERT_EQ(0, compose_layer(tree.w0(), 0));
  EXPECT_EQ(layer_of(tree.w0())->surface.pixels[0], 0xFF);
  EXPECT_EQ(layer_of(tree.w0())->surface.pixels[4], 0);
}

TEST(Compose, MaskRules) {
  select_row_ops();
  build_blend_tables();
  LayerTree tree(8, 1);
  ObjectNode* mask = tree.add(tree.w0(), "mask", false, 8, 1, 0);
  // A hidden layer still works as a mask; hiding only keeps it from being drawn.
  layer_of(mask)->visible = 0;
  for (int i = 0; i < 8; ++i) layer_of(mask)->surface.pixels[4 * i] = static_cast<uint8_t>(i * 32);   // 0, 32, ..., 224
  ObjectNode* pic = tree.add(tree.w0(), "pic", false, 8, 1, 1);
  std::memset(layer_of(pic)->surface.pixels, 200, 32);
  LayerRecord& p = *layer_of(pic);
  std::strcpy(p.mask_path, "mask");
  // Softness 256 selects the hard edge, where a pixel is either fully open or closed.
  p.mask_softness = 256;
  // Draws one frame at the given level and returns a # for each pixel whose first byte is not
  // zero. It clears the marks afterwards so that calls do not affect each other.
  auto compose_blue = [&](int level) {
    p.mask_level = static_cast<int16_t>(level);
    mark_layer_dirty(tree.w0());
    EXPECT_EQ(0, compose_layer(tree.w0(), 0));
    std::string blue;
    for (int i = 0; i < 8; ++i) blue += layer_of(tree.w0())->surface.pixels[4 * i] ? '#' : '.';
    clear_dirty_marks_below(trees.layer_root);
    return blue;
  };
  EXPECT_EQ(compose_blue(256), "########");   // mask ignored
  EXPECT_EQ(compose_blue(0), "........");     // not drawn
  // The threshold is 256 - 96 = 160 = 5 * 32, so pixels 5, 6 and 7 open.
  EXPECT_EQ(compose_blue(96), ".....###");    // hard edge: values >= 160 open, bright first
  std::strcpy(p.mask_path, "nothing_here");
  EXPECT_EQ(compose_blue(96), "########");    // no such layer: drawn unmasked

  // A mask of another size stops composition with 100310.
  ObjectNode* small = tree.add(tree.w0(), "small", false, 4, 1, 0);
  layer_of(small)->visible = 0;
  std::strcpy(p.mask_path, "small");
  // A level strictly between 0 and 256 keeps the mask in use; 0 would skip the layer and 256 would
  // ignore the mask.
  p.mask_level = 100;
  mark_layer_dirty(tree.w0());
  EXPECT_EQ(-1, compose_layer(tree.w0(), 0));
  EXPECT_EQ(error_state.last_code, 100310);
  engine.quit_requested = 0;   // the report is fatal; later tests go on
  clear_dirty_marks_below(trees.layer_root);
  // A path that cannot be parsed (a space with special characters) fails too.
  std::strcpy(p.mask_path, "a b/c");
  mark_layer_dirty(tree.w0());
  // The mask level is still 100, so the layer is not skipped and its path has to be resolved.
  EXPECT_EQ(-1, compose_layer(tree.w0(), 0));
  engine.quit_requested = 0;
  clear_dirty_marks_below(trees.layer_root);
}

TEST(Compose, CanvasesAreOpaqueAndHiddenOnesStayCurrent) {
  select_row_ops();
  build_blend_tables();
  LayerTree tree(10, 10);
  ObjectNode* back = tree.add(tree.w0(), "back", false, 10, 10, 0);
  std::memset(layer_of(back)->surface.pixels, 0x77, 400);
  ObjectNode* canvas = tree.add(tree.w0(), "g", true, 4, 4, 1);   // no children: black where it lies
  layer_of(canvas)->x = 3;
  layer_of(canvas)->y = 3;
  ObjectNode* hidden = tree.add(tree.w0(), "h", true, 2, 2, 2);
  layer_of(hidden)->visible = 0;
  ObjectNode* inner = tree.add(hidden, "dot", false, 2, 2, 0);
  std::memset(layer_of(inner)->surface.pixels, 0x33, 16);
  mark_layer_dirty(tree.w0());
  // Marking W0 does not mark what lies below it, so the dot is marked itself to carry the change
  // into the hidden canvas.
  mark_layer_dirty(inner);
  ASSERT_EQ(0, compose_layer(tree.w0(), 0));
  const uint8_t* px = layer_of(tree.w0())->surface.pixels;
  // The canvas covers 3 to 6 on both axes, so (3, 3) is its first pixel and (2, 2) lies just
  // outside.
  EXPECT_EQ(px[(3 * 10 + 3) * 4], 0);          // inside the empty canvas
  EXPECT_EQ(px[(2 * 10 + 2) * 4], 0x77);       // outside it
  EXPECT_EQ(px[0], 0x77);                      // the hidden canvas is not drawn ...
  EXPECT_EQ(layer_of(hidden)->surface.pixels[0], 0x33);   // ... but it was recomposed
  // Composition clears the alpha flag of a nested canvas, which is what makes it opaque in its
  // parent, while W0 keeps its flag.
  EXPECT_EQ(layer_of(canvas)->surface.has_alpha, 0);
  EXPECT_EQ(layer_of(tree.w0())->surface.has_alpha, 1);
}

// A canvas under an opaque cover still takes its changes, so it is right once the cover moves away.
TEST(Compose, CoveredCanvasIsNotLeftStale) {
  select_row_ops();
  build_blend_tables();
  LayerTree tree(6, 6);
  ObjectNode* canvas = tree.add(tree.w0(), "g", true, 6, 6, 0);
  ObjectNode* dot = tree.add(canvas, "dot", false, 6, 6, 0);
  ObjectNode* cover = tree.add(tree.w0(), "cover", false, 6, 6, 1);
  std::memset(layer_of(cover)->surface.pixels, 0x10, 144);
  std::memset(layer_of(dot)->surface.pixels, 0x20, 144);
  mark_layer_dirty(dot);
  mark_layer_dirty(cover);
  ASSERT_EQ(0, compose_layer(tree.w0(), 0));
  clear_dirty_marks_below(trees.layer_root);
  std::memset(layer_of(dot)->surface.pixels, 0x30, 144);   // changes while covered
  mark_layer_dirty(dot);
  // This frame must update the canvas surface although the cover hides the result; the next frame
  // brings no new mark for the dot.
  ASSERT_EQ(0, compose_layer(tree.w0(), 0));
  clear_dirty_marks_below(trees.layer_root);
  layer_of(cover)->visible = 0;
  // Only the cover is marked now, so 0x30 can appear only if the canvas was already brought up to
  // date.
  mark_rect_dirty(cover);
  ASSERT_EQ(0, compose_layer(tree.w0(), 0));
  EXPECT_EQ(layer_of(tree.w0())->surface.pixels[0], 0x30);
}

// Presentation through the platform window: the root's pixels when dirty, black once when hidden.
struct PresentLog {
  int calls = 0, width = 0, height = 0;
  uint32_t first = 0;
};
// The callback has no parameter for a caller's object, so it counts in this global, which the test
// resets before use.
PresentLog present_log;
void record_present(int, const uint32_t* pixels, int width, int height, int) {
  ++present_log.calls;
  present_log.width = width;
  present_log.height = height;
  present_log.first = pixels[0];
}

TEST(Compose, WindowComposeAndPresent) {
  select_row_ops();
  build_blend_tables();
  LayerTree tree(5, 4);
  ObjectNode* pic = tree.add(tree.w0(), "pic", false, 5, 4, 0);
  std::memset(layer_of(pic)->surface.pixels, 0x42, 80);
  auto saved_present = platform.window.present;
  // The present hook and window slot 0 are global; both are saved here and put back at the end of
  // the test.
  platform.window.present = record_present;
  WindowSlot& w = window_slots[0];
  const WindowSlot saved_slot = w;
  w.root_layer = tree.w0();
  w.window = 7;
  w.visible = 1;
  w.show_level = 256;
  slot_state[0] = 1;
  present_log = {};
  mark_layer_dirty(pic);
  // Composing comes before presenting, and the marks are cleared only after both, because
  // presentation uses them to tell whether anything changed.
  EXPECT_EQ(0, compose_window(0));
  EXPECT_EQ(0, present_window(0));
  EXPECT_EQ(present_log.calls, 1);
  EXPECT_EQ(present_log.width, 5);
  // All four bytes are equal, so the value is the same in either byte order.
  EXPECT_EQ(present_log.first, 0x42424242u);
  clear_dirty_marks();
  EXPECT_EQ(0, present_window(0));   // nothing changed: nothing sent
  EXPECT_EQ(present_log.calls, 1);
  layer_of(tree.w0())->visible = 0;  // hidden root: black, once
  EXPECT_EQ(0, compose_window(0));
  EXPECT_EQ(0, present_window(0));
  EXPECT_EQ(present_log.calls, 2);
  // Black is sent as a picture one pixel wide instead of at the size of the layer.
  EXPECT_EQ(present_log.width, 1);
  EXPECT_EQ(present_log.first, 0u);
  EXPECT_EQ(0, present_window(0));
  EXPECT_EQ(present_log.calls, 2);
  // Changes while hidden are never composed and their marks end with the frame ...
  ObjectNode* canvas = tree.add(tree.w0(), "g", true, 5, 4, 1);
  ObjectNode* inner = tree.add(canvas, "dot", false, 5, 4, 0);
  std::memset(layer_of(inner)->surface.pixels, 0x24, 80);
  mark_layer_dirty(inner);
  // The marks of the hidden change are dropped without a frame, so nothing records that the canvas
  // is out of date.
  clear_dirty_marks();
  // No layer is marked when the root is shown again, so the return from hidden must by itself lead
  // to a full picture.
  layer_of(tree.w0())->visible = 1;  // ... yet once shown again the current picture is sent, not the black
  EXPECT_EQ(0, compose_window(0));
  EXPECT_EQ(0, present_window(0));
  EXPECT_EQ(present_log.calls, 3);
  EXPECT_EQ(present_log.width, 5);
  EXPECT_EQ(present_log.first, 0x24242424u);
  release_layer(inner);
  release_layer(canvas);
  release_layer(pic);                // the record goes; the window keeps its root
  EXPECT_EQ(w.root_layer, tree.w0());
  // The slot is restored before the tree is destroyed at the end of the scope, so it does not keep
  // a pointer to a freed root.
  w = saved_slot;
  platform.window.present = saved_present;
}

TEST(Layers, SharedRecordIsFreedWithTheLastNode) {
  LayerTree tree(4, 4);
  ObjectNode* a = tree.add(tree.w0(), "a", false, 2, 2, 0);
  // The node is made without add, so it has no record of its own and can share the one of a.
  ObjectNode* b = create_named_node(tree.w0(), "b", 1, kLeafNode, 0);
  b->payload = a->payload;
  // Sharing by hand must also raise the count; otherwise releasing a would free the record that b
  // still uses.
  ++layer_of(a)->ref_count;
  LayerRecord* shared = layer_of(a);
  window_slots[2].root_layer = a;
  release_layer(a);
  // Releasing a layer also clears a window slot that names the node, even though its shared record
  // lives on.
  EXPECT_EQ(window_slots[2].root_layer, nullptr);
  EXPECT_EQ(shared->ref_count, 1);
  EXPECT_EQ(tree.w0()->child_count, 1);
  EXPECT_NE(shared->surface.pixels, nullptr);   // still in use by b
  // The last reference goes here, and the record with it, so shared must not be read afterwards.
  release_layer(b);
  EXPECT_EQ(tree.w0()->child_count, 0);
}

}  // namespace
