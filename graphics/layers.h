// Layers and frame composition: the layer record carried by every node of the layer tree, dirty
// marking, composition of the dirty rectangles of a canvas (bottom child first, each with its blend
// mode, opacity, mask and alpha, rows split over the row workers), and presentation to the window.
//
// Who calls it: the layer commands, decoders, text and image effects mark layers dirty after changes;
// the frame loop calls compose_window, present_window and clear_dirty_marks once per frame. Everything
// here runs on the frame thread; only the row work of a job runs on the workers.
//
// Positions are signed 64-bit values that scripts set freely; every rectangle test is written so that
// x + width - 1 and the clipping never overflow, and a layer far outside its parent is simply off-screen.
#pragma once

#include <cstdint>

#include "graphics/surface.h"
#include "script/object_tree.h"

constexpr int kDirtySlots = 16;
constexpr int kLayerNameCapacity = 261;   // 260 bytes and a terminator

struct DirtyRect {
  int64_t x1, y1, x2, y2;   // inclusive, in the layer's own pixel coordinates
};

// Payload of a layer node; new_layer_record gives a zero-filled record with the defaults below.
// Canvases are group nodes (kind 1), content layers leaf nodes (kind 0).
struct LayerRecord {
  uint8_t is_window_root;          // set while a window slot uses this layer as its root
  uint8_t is_text_target;          // set while message text is drawn into this layer
  int32_t dirty_rect_count;        // slots filled since the last reset; 0 = empty
  DirtyRect dirty_rects[kDirtySlots];
  uint8_t dirty_rect_used[kDirtySlots];
  char mask_path[kLayerNameCapacity];   // path of the mask layer; empty = no mask
  int64_t ref_count;               // 1: nodes sharing the record
  int64_t x, y;                    // top-left in the parent's pixels
  Surface surface;                 // 1 x 1 without pixels until created or loaded
  int16_t opacity;                 // 256: 0..256
  int16_t mask_level;              // 256: 0 closed .. 256 mask ignored
  int16_t mask_softness;           // 0: slope of the mask edge; 256 hard
  uint8_t blend_mode;              // 0: 0..18
  uint8_t visible;                 // 1
  uint8_t dirty;                   // has dirty rectangles to compose
  char aux_name[kLayerNameCapacity];    // second name buffer of the image effects
  // GIF frame list of the picture loader: kGifFrameSlots malloc'ed entries (each null or a malloc'ed
  // frame record), itself malloc'ed; release frees both with free().
  uint8_t** gif_frames;
  int32_t gif_frame_count;
  uint8_t composed;                // the pixels reflect every dirty mark so far (reset by any marking)
};

// A zero-filled record with the defaults (opacity 256, mask level 256, visible, ref_count 1, 1 x 1
// surface without pixels). nullptr after reporting 100010.
LayerRecord* new_layer_record();
// A canvas record of width x height with cleared pixels (what W0 and window roots use); nullptr after
// reporting the failure.
LayerRecord* create_root_layer_record(int width, int height);

// Adds the node's rectangle to its parent's dirty list, then the parent's rectangle to the grandparent's
// and so on up to the root.
void mark_rect_dirty(ObjectNode* node);
// Marks the whole area of the node and of every ancestor dirty in their own lists.
void mark_layer_dirty(ObjectNode* node);
// Adds one rectangle (inclusive, in the layer's own pixels) to a record's list with the merging rules.
void add_dirty_rect(LayerRecord* layer, int64_t x1, int64_t y1, int64_t x2, int64_t y2);

// Recomposes the dirty rectangles of a canvas node; nested = 0 for a window root, 1 for a canvas inside
// another canvas (drawn opaque into its parent). Returns 0, or -1 after reporting an error.
[[nodiscard]] int compose_layer(ObjectNode* node, int nested);
// For a shown window slot with a visible root: notes it drawn and composes the root if dirty.
// Returns 0, or -1 when composition failed (the frame loop then ends the run).
[[nodiscard]] int compose_window(int slot);
// Copies the root's pixels to the slot's platform window when the root is dirty; black once when the
// window or its root is hidden after having been drawn. Returns 0 (nothing to report).
int present_window(int slot);
// Copies the root's pixels to the window now, whatever the dirty state (the repaint of the window).
void present_root_now(int slot);
// Clears the dirty lists of every layer of the layer tree (recursing into canvases).
void clear_dirty_marks();
void clear_dirty_marks_below(ObjectNode* node);   // node and everything under it

// Unlinks the node, lets go of window roots and the text target pointing at it, drops one reference
// to its record (freeing pixels, frame list and record with the last), then frees the node. Children of
// a canvas must have been released before.
void release_layer(ObjectNode* node);
// Drops one reference; frees the record with the last. For records not attached to a node.
void release_layer_record(LayerRecord* layer);

// Called by release_layer with the node about to go, so that the message text can drop its target.
extern void (*text_target_release_hook)(ObjectNode* node);

// The layer record of a node (nullptr for none).
inline LayerRecord* layer_of(const ObjectNode* node) {
  return node ? static_cast<LayerRecord*>(node->payload) : nullptr;
}
