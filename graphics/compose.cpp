// Frame composition: the dirty rectangles of a canvas are redrawn bottom child first, each child with
// its blend mode, opacity, mask and alpha, the rows of every child split over the row workers; then the
// window root is presented.
//
// Who calls it: the frame loop (compose_window for each slot, present_window for each slot), and the
// window's repaint (present_root_now). Frame thread only; the workers run the rows of one child at a time.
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

namespace {

int16_t clamp_level(int v) { return static_cast<int16_t>(v < 0 ? 0 : (v > 256 ? 256 : v)); }

// Whether the child's rectangle meets r. r lies inside the canvas, so its coordinates are small and
// r.x1 - width cannot overflow; x and y may be anywhere in the 64-bit range.
bool meets(const LayerRecord& c, const DirtyRect& r) {
  return !(c.x > r.x2 || c.y > r.y2 || c.x <= r.x1 - c.surface.width || c.y <= r.y1 - c.surface.height);
}

bool covers(const LayerRecord& c, const DirtyRect& r) {
  return c.x <= r.x1 && c.y <= r.y1 && c.x >= r.x2 - c.surface.width + 1 && c.y >= r.y2 - c.surface.height + 1;
}

// A child that hides everything below it inside r. It must have pixels: one without would be skipped
// and leave whatever the canvas held.
bool opaque_cover(const LayerRecord& c, const DirtyRect& r) {
  return c.visible && c.blend_mode == kBlendNormal && c.opacity >= 256 && !c.surface.has_alpha &&
         (c.mask_path[0] == 0 || c.mask_level >= 256) && c.surface.pixels && covers(c, r);
}

// Draws one child into r of the canvas. Returns 0, or -1 after reporting.
int draw_child(LayerRecord& canvas, ObjectNode* child_node, const DirtyRect& r) {
  const LayerRecord& c = *layer_of(child_node);
  const int16_t opacity = clamp_level(c.opacity), mask_level = clamp_level(c.mask_level);
  if (!c.visible || opacity == 0 || (c.mask_path[0] && mask_level == 0) || !meets(c, r)) return 0;

  // After meets(), x lies in (r.x1 - width, r.x2], so every sum and difference below is small.
  const int64_t left = c.x > r.x1 ? c.x : r.x1, top = c.y > r.y1 ? c.y : r.y1;
  const int64_t right = r.x2 < c.x + c.surface.width - 1 ? r.x2 : c.x + c.surface.width - 1;
  const int64_t bottom = r.y2 < c.y + c.surface.height - 1 ? r.y2 : c.y + c.surface.height - 1;

  ObjectNode* mask_node = nullptr;
  if (c.mask_path[0]) {
    char path[kObjectPathCapacity];
    if (resolve_path(path, c.mask_path, trees.layer_base, false) < 0) return -1;
    // Only a content layer can be a mask; a path that names none draws the child unmasked.
    ObjectNode* parent = find_parent(trees.layer_root, path);
    if (!parent) return -1;
    mask_node = find_node(trees.layer_root, path, kFindLeaf);
  }
  if (!c.surface.pixels) return 0;

  const LayerRecord* mask = layer_of(mask_node);
  const bool masked = mask && mask_level < 256;
  RowJob job;
  ComposeJobFields& f = job.compose;
  f.width = static_cast<int32_t>(right - left + 1);
  f.source_x = static_cast<int32_t>(left - c.x);
  f.source_y = static_cast<int32_t>(top - c.y);
  f.dest_x = static_cast<int32_t>(left);
  f.dest_y = static_cast<int32_t>(top);
  f.dest_layer = &canvas;
  f.source_layer = &c;
  int32_t type = c.surface.has_alpha ? kJobComposeAlpha : kJobComposePlain;
  if (masked) {
    if (mask->surface.width != c.surface.width || mask->surface.height != c.surface.height) {
      return report_error(100310, 1, child_node->name, c.surface.width, c.surface.height, mask_node->name,
                          mask->surface.width, mask->surface.height);
    }
    if (!mask->surface.pixels) {   // a mask without pixels has nothing to say: drawn unmasked
      run_row_job(type, 0, static_cast<int32_t>(bottom - top + 1), job);
      return 0;
    }
    type = c.surface.has_alpha ? kJobComposeMaskedAlpha : kJobComposeMasked;
    build_mask_weights(mask_level, clamp_level(c.mask_softness), opacity);
    f.mask_layer = mask;
    f.mask_pixels = mask->surface.pixels;
  }
  run_row_job(type, 0, static_cast<int32_t>(bottom - top + 1), job);
  return 0;
}

// Marks the whole area of a canvas and of every canvas below it dirty in their own lists.
void mark_canvases_whole(ObjectNode* node) {
  LayerRecord* layer = layer_of(node);
  if (!layer) return;
  add_dirty_rect(layer, 0, 0, layer->surface.width - 1, layer->surface.height - 1);
  for (ObjectNode* child = node->first_child; child; child = child->next_sibling) {
    if (child->kind == kGroupNode) mark_canvases_whole(child);
  }
}

void present_black(const WindowSlot& w) {
  static const uint32_t black = 0;
  if (w.window && platform.window.present) platform.window.present(w.window, &black, 1, 1, 4);
}

}  // namespace

int compose_layer(ObjectNode* node, int nested) {
  LayerRecord* layer = layer_of(node);
  if (!layer) return 0;
  layer->surface.has_alpha = nested ? 0 : 1;
  if (!layer->surface.pixels) return 0;
  if (layer->composed || layer->dirty_rect_count == 0) return 0;

  // Every child canvas is brought up to date first, hidden or covered ones too: its dirty marks end
  // with this frame, and a canvas left stale would show old pixels once uncovered.
  for (ObjectNode* child = node->first_child; child; child = child->next_sibling) {
    if (child->kind == kGroupNode && compose_layer(child, 1) != 0) return -1;
  }

  const int64_t w = layer->surface.width, h = layer->surface.height;
  for (int k = 0; k < kDirtySlots; ++k) {
    if (!layer->dirty_rect_used[k]) continue;
    DirtyRect r = layer->dirty_rects[k];
    r.x1 = r.x1 < 0 ? 0 : (r.x1 > w - 1 ? w - 1 : r.x1);
    r.x2 = r.x2 < 0 ? 0 : (r.x2 > w - 1 ? w - 1 : r.x2);
    r.y1 = r.y1 < 0 ? 0 : (r.y1 > h - 1 ? h - 1 : r.y1);
    r.y2 = r.y2 < 0 ? 0 : (r.y2 > h - 1 ? h - 1 : r.y2);
    if (r.x1 > r.x2 || r.y1 > r.y2) continue;

    ObjectNode* start = nullptr;
    for (ObjectNode* child = node->last_child; child; child = child->prev_sibling) {
      if (layer_of(child) && opaque_cover(*layer_of(child), r)) {
        start = child;
        break;
      }
    }
    if (!start) {
      const size_t n = static_cast<size_t>(r.x2 - r.x1 + 1) * 4;
      for (int64_t y = r.y1; y <= r.y2; ++y) {
        row_ops.zero(surface_row(layer->surface, static_cast<int32_t>(r.x1), static_cast<int32_t>(y)), n);
      }
      start = node->first_child;
    }
    for (ObjectNode* child = start; child; child = child->next_sibling) {
      if (!layer_of(child)) continue;
      if (draw_child(*layer, child, r) != 0) return -1;
    }
  }
  layer->composed = 1;
  return 0;
}

int compose_window(int slot) {
  if (slot < 0 || slot >= static_cast<int>(window_slots.size())) return 0;
  WindowSlot& w = window_slots[slot];
  LayerRecord* root = layer_of(w.root_layer);
  if (slot_state[slot] != 1 || !w.visible || w.show_level <= 0 || !root || !root->visible) return 0;
  // Shown again after being painted black (or for the first time): the marks of the hidden frames are
  // gone (nothing was composed) and showing the root marks only its parent, so the root and every canvas
  // under it are redrawn whole and sent.
  if (!w.need_clear) mark_canvases_whole(w.root_layer);
  w.need_clear = 1;
  if (!root->dirty) return 0;
  return compose_layer(w.root_layer, 0);
}

void present_root_now(int slot) {
  if (slot < 0 || slot >= static_cast<int>(window_slots.size()) || engine.quit_requested) return;
  WindowSlot& w = window_slots[slot];
  const LayerRecord* root = layer_of(w.root_layer);
  if (!root || !root->surface.pixels || !w.window || !platform.window.present) return;
  w.bitmap_header.width = root->surface.width;     // top-down rows: the height is kept negated
  w.bitmap_header.height = -root->surface.height;
  platform.window.present(w.window, reinterpret_cast<const uint32_t*>(root->surface.pixels), root->surface.width,
                          root->surface.height, root->surface.width * 4);
}

int present_window(int slot) {
  if (slot < 0 || slot >= static_cast<int>(window_slots.size())) return 0;
  WindowSlot& w = window_slots[slot];
  const LayerRecord* root = layer_of(w.root_layer);
  const bool shown = slot_state[slot] == 1 && w.visible && w.show_level > 0 && root && root->visible;
  if (!shown) {
    if (w.need_clear) {
      w.need_clear = 0;
      if (!engine.quit_requested) present_black(w);
    }
    return 0;
  }
  if (root->dirty) {
    w.need_clear = 1;
    present_root_now(slot);
  }
  return 0;
}
