// Layer records, dirty marking and their release. See layers.h; composition is in compose.cpp.
//
// Runs on the frame thread only.
#include "graphics/layers.h"

#include <cstdlib>
#include <new>

#include "graphics/picture_loader.h"
#include "script/errors.h"
#include "shell/window_slots.h"

// Manages the shared pixel records behind layer tree nodes and notes which parts must be composed
// again. A change enters through mark_rect_dirty or mark_layer_dirty, which climb from a node
// towards the root and leave inclusive rectangles in the records they pass. Several nodes may hold
// one record, so its reference count decides when pixels and frames are freed. The hook below is
// optional and runs while release_layer takes a node down.
void (*text_target_release_hook)(ObjectNode* node) = nullptr;

// The caller owns the single reference and either hands it to a node's payload or drops it with
// release_layer_record. Opacity and mask level start at 256, the top of the range set_layer limits
// them to.
LayerRecord* new_layer_record() {
  auto* layer = new (std::nothrow) LayerRecord{};
  if (!layer) {
    report_error(100010, 0);
    return nullptr;
  }
  layer->ref_count = 1;
  layer->surface = Surface{};
  layer->opacity = 256;
  layer->mask_level = 256;
  layer->visible = 1;
  return layer;
}

LayerRecord* create_root_layer_record(int width, int height) {
  LayerRecord* layer = new_layer_record();
  if (!layer) return nullptr;
  if (allocate_surface(layer->surface, width, height, true) != 0) {
    delete layer;
    return nullptr;
  }
  return layer;
}

namespace {

// x + extent - 1 without overflow (extent >= 1): positions near the top of the range stay there.
int64_t last_of(int64_t x, int32_t extent) {
  // An extent below 1 counts as 1, so a layer without pixels still covers one position. For
  // example, x = 10 with extent 5 gives 14.
  const int64_t e = extent < 1 ? 1 : extent;
  return x > INT64_MAX - (e - 1) ? INT64_MAX : x + (e - 1);
}

DirtyRect bounding_box(const DirtyRect& a, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return DirtyRect{a.x1 < x1 ? a.x1 : x1, a.y1 < y1 ? a.y1 : y1, a.x2 > x2 ? a.x2 : x2, a.y2 > y2 ? a.y2 : y2};
}

}  // namespace

void add_dirty_rect(LayerRecord* layer, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  layer->dirty = 1;
  layer->composed = 0;
  // A count of 0 overrides whatever the used flags say, so they are wiped before slot 0 is taken.
  if (layer->dirty_rect_count == 0) {
    for (int k = 0; k < kDirtySlots; ++k) layer->dirty_rect_used[k] = 0;
    layer->dirty_rects[0] = DirtyRect{x1, y1, x2, y2};
    layer->dirty_rect_used[0] = 1;
    layer->dirty_rect_count = 1;
    return;
  }
  // Overlapping, or touching the slot's left or top side. The rectangle's coordinates are bounded by
  // the parent's size here, so x2 + 1 cannot overflow.
  for (int k = 0; k < kDirtySlots; ++k) {
    if (!layer->dirty_rect_used[k]) continue;
    DirtyRect& s = layer->dirty_rects[k];
    // With matching rows, a slot at 10..19 absorbs 5..9 because 9 + 1 >= 10, while 20..24 goes on
    // to another slot because 20 <= 19 fails.
    if (x2 + 1 >= s.x1 && x1 <= s.x2 && y2 + 1 >= s.y1 && y1 <= s.y2) {
      s = bounding_box(s, x1, y1, x2, y2);
      return;
    }
  }
  for (int k = 0; k < kDirtySlots; ++k) {
    if (!layer->dirty_rect_used[k]) {
      layer->dirty_rects[k] = DirtyRect{x1, y1, x2, y2};
      layer->dirty_rect_used[k] = 1;
      ++layer->dirty_rect_count;
      return;
    }
  }
  // With every slot taken and none matching, slot 0 grows to cover the new area; clean pixels may
  // be included, but no changed one is lost.
  layer->dirty_rects[0] = bounding_box(layer->dirty_rects[0], x1, y1, x2, y2);
}

// Each step marks a layer's full rectangle in its parent's coordinates, then repeats with the
// parent one level up. Call it before and after a move, since only the current position is read.
void mark_rect_dirty(ObjectNode* node) {
  for (; node && node->parent; node = node->parent) {
    const LayerRecord* layer = layer_of(node);
    LayerRecord* parent = layer_of(node->parent);
    if (!layer || !parent) return;
    const int64_t x = layer->x, y = layer->y;
    const int64_t x2 = last_of(x, layer->surface.width), y2 = last_of(y, layer->surface.height);
    // Entirely outside the parent, so nothing is added there, yet the climb goes on to the
    // ancestors.
    if (x >= parent->surface.width || y >= parent->surface.height || x2 < 0 || y2 < 0) continue;
    add_dirty_rect(parent, x, y, x2, y2);
  }
}

// Unlike mark_rect_dirty, this covers the node's own whole surface as well, and that of each
// ancestor reached.
void mark_layer_dirty(ObjectNode* node) {
  for (; node; node = node->parent) {
    LayerRecord* layer = layer_of(node);
    if (!layer) return;
    const int64_t x2 = layer->surface.width - 1, y2 = layer->surface.height - 1;
    layer->dirty = 1;
    layer->composed = 0;
    if (layer->dirty_rect_count > 0 && layer->dirty_rect_used[0]) {
      layer->dirty_rects[0] = bounding_box(layer->dirty_rects[0], 0, 0, x2, y2);
    } else {
      if (layer->dirty_rect_count == 0) {
        for (int k = 0; k < kDirtySlots; ++k) layer->dirty_rect_used[k] = 0;
      }
      layer->dirty_rects[0] = DirtyRect{0, 0, x2, y2};
      layer->dirty_rect_used[0] = 1;
    }
    ++layer->dirty_rect_count;
  }
}

void clear_dirty_marks_below(ObjectNode* node) {
  if (!node) return;
  if (LayerRecord* layer = layer_of(node)) {
    layer->dirty_rect_count = 0;
    layer->dirty = 0;
    layer->composed = 0;
    for (int k = 0; k < kDirtySlots; ++k) layer->dirty_rect_used[k] = 0;
  }
  // The root is entered whatever its kind, because it has no parent.
  if (node->kind != kGroupNode && node->parent) return;   // content layers have no children
  for (ObjectNode* child = node->first_child; child; child = child->next_sibling) clear_dirty_marks_below(child);
}

void clear_dirty_marks() { clear_dirty_marks_below(trees.layer_root); }

void release_layer_record(LayerRecord* layer) {
  if (!layer) return;
  // Other nodes still show this record, so its pixels must stay.
  if (--layer->ref_count > 0) return;
  free_surface(layer->surface);
  if (layer->gif_frames) {
    for (int k = 0; k < kGifFrameSlots; ++k) std::free(layer->gif_frames[k]);
    std::free(layer->gif_frames);
  }
  delete layer;
}

// Does not release children; release_canvas empties a canvas first. Mark the node dirty
// beforehand, because unlinking cuts the path to its ancestors.
void release_layer(ObjectNode* node) {
  if (!node) return;
  if (node->parent) unlink_node(node);
  for (WindowSlot& slot : window_slots) {
    if (slot.root_layer == node) slot.root_layer = nullptr;
  }
  LayerRecord* layer = layer_of(node);
  // Runs while the node still carries its payload, before record and node are freed.
  if (text_target_release_hook) text_target_release_hook(node);
  node->payload = nullptr;
  release_layer_record(layer);
  free_node(node);
}
