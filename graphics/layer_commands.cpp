// The layer commands of scripts: set_layer (command 1) creates and changes layers, delete_layer (3)
// removes a content layer or a canvas with everything under it, get_layer (4) reads one property or
// pixel fact into a script variable.
//
// Called by the dispatch table on the frame thread. Every change goes to the layer records at once
// and reaches the screen through dirty marking and the next frame's composition; the one exception is
// a canvas whose size changes, which is composed at once.
#include "graphics/layer_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/layers.h"
#include "graphics/picture_loader.h"
#include "platform/platform.h"
#include "script/command_list.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"

namespace {

// Parameters of set_layer.
enum : int {
  kPath = 0, kVisible = 1, kOpacity = 2, kX = 3, kY = 4, kWidth = 5, kHeight = 6, kOrder = 7,
  kPicture = 29, kShare = 30, kAlphaFrom = 31, kMaskLevel = 33, kMask = 34, kMaskSoftness = 35,
  kBlend = 36,
};

// Parameters of get_layer.
enum : int { kResult = 20, kPointX = 21, kPointY = 22 };

// The queries of get_layer in the order they are tested; the first one given wins.
constexpr int kQueries[] = {1, 2, 3, 8, 9, 10, 4, 5, 6, 11, 12, 13, 14, 15, 16, 17, 18, 19};

// Assignment operators of arguments.
enum : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSubtract = 2, kOpMultiply = 3, kOpDivide = 4,
                 kOpRemainder = 5, kOpAnd = 6, kOpOr = 7, kOpXor = 8 };

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。"
constexpr char kAlphaSizeMessage[] =
    "\x83\x8c\x83\x43\x83\x84\x89\xe6\x91\x9c\x82\xc6\x83\x7d\x83\x58\x83\x4e\x83\x8c\x83\x43\x83\x84"
    "\x89\xe6\x91\x9c\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x88\xd9\x82\xc8\x82\xe8\x82\xdc\x82\xb7"
    "\x81\x42";

uint8_t param_op(int k) {
  return has_param(k) ? argument_slots.assign_op[argument_slots.slot_of[k]] : uint8_t(kOpSet);
}

// The operator applied to the current value; division (and remainder) by 0 leaves it unchanged.
// Wrapping arithmetic: scripts may push positions anywhere without undefined behaviour.
int64_t apply_op(int64_t current, uint8_t op, int64_t value) {
  auto u = [](int64_t v) { return static_cast<uint64_t>(v); };
  switch (op) {
    case kOpAdd: return static_cast<int64_t>(u(current) + u(value));
    case kOpSubtract: return static_cast<int64_t>(u(current) - u(value));
    case kOpMultiply: return static_cast<int64_t>(u(current) * u(value));
    case kOpDivide: return value == 0 ? current : wrapping_divide(current, value);
    case kOpRemainder: return value == 0 ? current : wrapping_remainder(current, value);
    case kOpAnd: return current & value;
    case kOpOr: return current | value;
    case kOpXor: return current ^ value;
    default: return value;
  }
}

// Opacity and mask level: add is limited to at most 256, subtract to at least 0, multiply and divide
// to 0..256.
int64_t apply_level(int64_t current, uint8_t op, int64_t value) {
  int64_t r = apply_op(current, op, value);
  switch (op) {
    case kOpAdd: return std::min<int64_t>(r, 256);
    case kOpSubtract: return std::max<int64_t>(r, 0);
    case kOpMultiply:
    case kOpDivide: return std::clamp<int64_t>(r, 0, 256);
    default: return r;
  }
}

const char* current_script_name() {
  const char* file = "";
  int line = 0;
  if (!error_location_hook || !error_location_hook(&file, &line) || !file) return "";
  return file;
}

// Warning switch 1 of set_switches: a new content layer without picture or share source is an error.
bool warning_switch_1() { return false; }

// Resolves a layer path against the layer base path (spaces not allowed) and finds its node: as a
// canvas for a path ending in "/", as a content layer otherwise. Returns -1 after a reported error
// (a bad path, or a missing canvas before the last component), else 0 with *node possibly null.
int find_layer(const char* path, char* absolute, bool* canvas, ObjectNode** node) {
  int kind = resolve_path(absolute, path, trees.layer_base, false);
  if (kind < 0) return -1;
  *canvas = kind == 1;
  int reports = error_state.report_count;
  *node = find_node(trees.layer_root, absolute, *canvas ? kFindGroup : kFindLeaf);
  if (!*node && error_state.report_count != reports) return -1;
  return 0;
}

// Nodes of the layer tree other than `except` that show `record`.
template <class Visit>
void for_each_sharer(ObjectNode* node, const LayerRecord* record, const ObjectNode* except, Visit&& visit) {
  for (ObjectNode* c = node ? node->first_child : nullptr; c; c = c->next_sibling) {
    if (c != except && c->payload == record) visit(c);
    if (c->kind == kGroupNode) for_each_sharer(c, record, except, visit);
  }
}

// mark_rect_dirty on the node and on every other node sharing its record, so that a change made
// through one of them reaches the screen wherever the record is shown.
void mark_node_dirty(ObjectNode* node) {
  mark_rect_dirty(node);
  LayerRecord* layer = layer_of(node);
  if (layer && layer->ref_count > 1)
    for_each_sharer(trees.layer_root, layer, node, [](ObjectNode* n) { mark_rect_dirty(n); });
}

// Creates the node named by an absolute path under its parent canvas; nullptr after a report.
ObjectNode* create_layer_node(const char* absolute, uint8_t kind, int64_t order, LayerRecord* record) {
  ObjectNode* parent = find_parent(trees.layer_root, absolute);
  if (!parent) return nullptr;
  int length = 0;
  const char* name = last_component(absolute, &length);
  ObjectNode* node = create_named_node(parent, name, length, kind, order);
  if (!node) return nullptr;
  node->payload = record;
  return node;
}

int report_size_memory(const char* absolute, int32_t width, int32_t height) {
  report_memory_message(absolute, width, height);
  return report_error(104030, 1, absolute);
}

// Copies the blue byte of every pixel of `source` into the alpha byte of `layer`.
int take_alpha_from(LayerRecord* layer, const char* source_path) {
  char absolute[kObjectPathCapacity];
  bool canvas = false;
  ObjectNode* source = nullptr;
  if (find_layer(source_path, absolute, &canvas, &source) != 0) return -1;
  if (canvas) source = find_node(trees.layer_root, absolute, kFindLeaf);
  LayerRecord* from = layer_of(source);
  if (!from) return 0;
  if (from->surface.width != layer->surface.width || from->surface.height != layer->surface.height) {
    if (platform.dialog.message_box) platform.dialog.message_box(0, kAlphaSizeMessage, "", MB_OK | MB_SYSTEMMODAL);
    engine.quit_requested = 1;
    return -1;
  }
  if (!from->surface.pixels || !layer->surface.pixels) return 0;
  size_t count = size_t(layer->surface.width) * size_t(layer->surface.height);
  const uint8_t* s = from->surface.pixels;
  uint8_t* d = layer->surface.pixels;
  for (size_t i = 0; i < count; ++i) d[i * 4 + 3] = s[i * 4];
  layer->surface.has_alpha = 1;
  return 1;
}

// Crops or pads a content layer to width x height: the top-left part of the picture that fits, opaque
// black elsewhere.
int resize_content(ObjectNode* node, LayerRecord* layer, int32_t width, int32_t height, const char* absolute) {
  Surface fresh;
  fresh.has_alpha = layer->surface.has_alpha;
  if (allocate_surface(fresh, width, height, false) != 0) return report_size_memory(absolute, width, height);
  mark_node_dirty(node);
  size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) memcpy(fresh.pixels + i * 4, "\0\0\0\xff", 4);
  if (layer->surface.pixels) {
    int32_t w = std::min(width, layer->surface.width);
    int32_t h = std::min(height, layer->surface.height);
    for (int32_t y = 0; y < h; ++y)
      memcpy(surface_row(fresh, 0, y), surface_row(layer->surface, 0, y), size_t(w) * 4);
  }
  free_surface(layer->surface);
  layer->surface = fresh;
  mark_node_dirty(node);
  return 0;
}

// Gives a canvas a new size: cleared pixels, marked whole, composed at once from its children.
int resize_canvas(ObjectNode* node, LayerRecord* layer, int32_t width, int32_t height, const char* absolute) {
  mark_layer_dirty(node);
  if (allocate_surface(layer->surface, width, height, true) != 0)
    return report_size_memory(absolute, width, height);
  mark_layer_dirty(node);
  return compose_layer(node, 1);
}

// Releases a canvas and everything under it, children first (each child canvas's own children
// before it).
void release_canvas(ObjectNode* node) {
  while (ObjectNode* child = node->first_child) {
    if (child->kind == kGroupNode) {
      release_canvas(child);
    } else {
      release_layer(child);
    }
  }
  release_layer(node);
}

const char* get_layer_parameter_name(int index) {
  for (const ParameterSpec& p : kParams_get_layer)
    if (p.index == index) return p.name;
  return "";
}

// The layer pixel under a point of a window, as 0xAARRGGBB in *pixel; false when the point is outside
// the window or the layer.
bool window_point_pixel(ObjectNode* node, const LayerRecord* layer, int64_t window, uint32_t* pixel) {
  if (window < 0 || window >= int64_t(window_slots.size())) return false;
  const WindowSlot& slot = window_slots[size_t(window)];
  int64_t x = has_param(kPointX) ? param_int(kPointX, 0) : slot.mouse_x;
  int64_t y = has_param(kPointY) ? param_int(kPointY, 0) : slot.mouse_y;
  if (x < 0 || y < 0 || x >= slot.width || y >= slot.height) return false;
  for (ObjectNode* n = node; n && n != trees.layer_root; n = n->parent) {
    const LayerRecord* r = layer_of(n);
    if (!r) continue;
    x = static_cast<int64_t>(static_cast<uint64_t>(x) - static_cast<uint64_t>(r->x));
    y = static_cast<int64_t>(static_cast<uint64_t>(y) - static_cast<uint64_t>(r->y));
  }
  if (!layer->surface.pixels || x < 0 || y < 0 || x >= layer->surface.width || y >= layer->surface.height)
    return false;
  memcpy(pixel, surface_row(layer->surface, int32_t(x), int32_t(y)), 4);
  return true;
}

}  // namespace

int set_layer() {
  if (decode_arguments() != 0) return -1;
  return set_layer_decoded();
}

int set_layer_decoded() {
  char absolute[kObjectPathCapacity];
  bool canvas = false;
  ObjectNode* node = nullptr;
  if (find_layer(param_text(kPath), absolute, &canvas, &node) != 0) return -1;

  bool has_width = has_param(kWidth), has_height = has_param(kHeight);
  int32_t width = int32_t(param_int(kWidth, 0));
  int32_t height = int32_t(param_int(kHeight, 0));
  bool changed = false;

  // Order: the operator applied to the current order (1 for a new layer); subtract, multiply and
  // divide give at least 1.
  bool has_order = has_param(kOrder);
  int64_t order = 1;
  if (has_order) {
    uint8_t op = param_op(kOrder);
    order = apply_op(node ? node->order : 1, op, param_int(kOrder, 0));
    if (op == kOpSubtract || op == kOpMultiply || op == kOpDivide) order = std::max<int64_t>(order, 1);
    if (node) {
      ObjectNode* parent = node->parent;
      unlink_node(node);
      insert_child(parent, node, order);
      changed = true;
    }
  }

  bool created_canvas = false;
  if (!node) {
    if (canvas) {
      if (has_param(kPicture) || has_param(kShare)) return report_error(101280, 1);
      if (!has_width || !has_height || !has_order) return 0;
      LayerRecord* record = new_layer_record();
      if (!record) return -1;
      if (allocate_surface(record->surface, width, height, true) != 0) {
        release_layer_record(record);
        return report_size_memory(absolute, width, height);
      }
      node = create_layer_node(absolute, kGroupNode, order, record);
      if (!node) {
        release_layer_record(record);
        return -1;
      }
      mark_layer_dirty(node);
      created_canvas = true;
    } else {
      if (!has_param(kPicture) && !has_param(kShare)) {
        if (warning_switch_1()) return report_error(101230, 1, current_script_name(), absolute);
        return 0;
      }
      if (!has_order) return report_error(100240, 1);
      LayerRecord* record = nullptr;
      if (has_param(kPicture)) {
        record = new_layer_record();
        if (!record) return -1;
      } else {
        char source_path[kObjectPathCapacity];
        bool source_canvas = false;
        ObjectNode* source = nullptr;
        if (find_layer(param_text(kShare), source_path, &source_canvas, &source) != 0) return -1;
        if (source_canvas) source = find_node(trees.layer_root, source_path, kFindLeaf);
        record = layer_of(source);
        if (!record) return report_error(101250, 1, current_script_name(), param_text(kShare));
        ++record->ref_count;
      }
      node = create_layer_node(absolute, kLeafNode, order, record);
      if (!node) {
        release_layer_record(record);
        return -1;
      }
      // A sharer shows pixels at once; without this mark a sharer in another canvas would stay
      // invisible until something else redrew its place. (With a picture the load marks it.)
      if (!has_param(kPicture)) changed = true;
    }
  }
  LayerRecord* layer = layer_of(node);
  if (!layer) return 0;

  if (has_param(kPicture)) {
    if (canvas) return report_error(101280, 1);
    mark_node_dirty(node);
    if (load_picture(layer, param_text(kPicture)) != 0) {
      engine.quit_requested = 1;
      return -1;
    }
    changed = true;
  }

  if (has_param(kAlphaFrom) && param_text(kAlphaFrom)[0]) {
    int r = take_alpha_from(layer, param_text(kAlphaFrom));
    if (r < 0) return -1;
    if (r > 0) changed = true;   // new alpha shows like new pixels
  }

  if (has_param(kMask)) {
    char mask[kLayerNameCapacity];
    snprintf(mask, sizeof mask, "%s", param_text(kMask));
    if (strcmp(mask, layer->mask_path) != 0) {
      memcpy(layer->mask_path, mask, sizeof mask);
      changed = true;   // the layer is drawn differently from now on
    }
  }

  if (has_param(kVisible)) {
    uint8_t v = uint8_t(param_int(kVisible, 1));
    if (v != layer->visible) {
      layer->visible = v;
      changed = true;
    }
  }

  if (has_param(kOpacity)) {
    int16_t v = int16_t(apply_level(layer->opacity, param_op(kOpacity), param_int(kOpacity, 0)));
    if (v != layer->opacity) {
      layer->opacity = v;
      changed = true;
    }
  }

  for (int k : {kX, kY}) {
    if (!has_param(k)) continue;
    int64_t& field = k == kX ? layer->x : layer->y;
    int64_t v = apply_op(field, param_op(k), param_int(k, 0));
    if (v == field) continue;
    if (canvas) {
      mark_layer_dirty(node);
    } else {
      mark_node_dirty(node);
    }
    field = v;
    changed = true;
  }

  if (canvas && (has_width || has_height) && !created_canvas) {
    int32_t w = has_width ? width : layer->surface.width;
    int32_t h = has_height ? height : layer->surface.height;
    if (resize_canvas(node, layer, w, h, absolute) != 0) return -1;
  } else if (!canvas && (has_width || has_height)) {
    if (!has_param(kPicture)) return report_error(100244, 1, current_script_name());
    if (!has_width || !has_height) return report_error(100243, 1);
    if (resize_content(node, layer, width, height, absolute) != 0) return -1;
  }

  if (has_param(kMaskLevel)) {
    int16_t v = int16_t(apply_level(layer->mask_level, param_op(kMaskLevel), param_int(kMaskLevel, 0)));
    if (v != layer->mask_level) {
      layer->mask_level = v;
      changed = true;
    }
  }
  if (has_param(kMaskSoftness)) {
    int16_t v = int16_t(param_int(kMaskSoftness, 0));
    if (v != layer->mask_softness) {
      layer->mask_softness = v;
      changed = true;
    }
  }
  if (has_param(kBlend)) {
    uint8_t v = uint8_t(param_int(kBlend, 0));
    if (v != layer->blend_mode) {
      layer->blend_mode = v;
      changed = true;
    }
  }

  if (changed) mark_node_dirty(node);
  return 0;
}

int delete_layer() {
  if (decode_arguments() != 0) return -1;
  return delete_layer_decoded();
}

int delete_layer_decoded() {
  char absolute[kObjectPathCapacity];
  bool canvas = false;
  ObjectNode* node = nullptr;
  if (find_layer(param_text(kPath), absolute, &canvas, &node) != 0) return -1;
  if (!node || !node->payload) return 0;
  mark_node_dirty(node);
  if (node == trees.main_layer) trees.main_layer = nullptr;   // no pointer to a freed node stays behind
  if (canvas) {
    release_canvas(node);
  } else {
    release_layer(node);
  }
  return 0;
}

int get_layer() {
  if (decode_arguments() != 0) return -1;
  return get_layer_decoded();
}

int get_layer_decoded() {
  char absolute[kObjectPathCapacity];
  bool canvas = false;
  ObjectNode* node = nullptr;
  if (find_layer(param_text(kPath), absolute, &canvas, &node) != 0) return -1;
  LayerRecord* layer = layer_of(node);
  if (!layer) {
    if (!has_param(kResult)) return 0;
    int32_t variable = argument_slots.var_number[argument_slots.slot_of[kResult]];
    if (variable_type(variable) == variable_text) return store_param_text(kResult, "", 0) != 0 ? -1 : 0;
    return store_param_integer(kResult, 0) != 0 ? -1 : 0;
  }

  int query = 0;
  for (int q : kQueries) {
    if (has_param(q)) {
      query = q;
      break;
    }
  }
  const Surface& s = layer->surface;
  int64_t result = 0;
  switch (query) {
    case 1: result = 1; break;
    case 2: result = layer->visible; break;
    case 3: result = layer->opacity; break;
    case 8: result = layer->mask_level; break;
    case 9: return store_param_text(kResult, layer->mask_path, strlen(layer->mask_path)) != 0 ? -1 : 0;
    case 10: result = layer->mask_softness; break;
    case 4: result = layer->x; break;
    case 5: result = layer->y; break;
    case 6: result = node->order; break;
    case 11: result = layer->blend_mode; break;
    case 12: result = s.width; break;
    case 13: result = s.height; break;
    case 14:
    case 15:
    case 16: {
      uint32_t pixel = 0;
      if (!window_point_pixel(node, layer, param_int(query, 0), &pixel)) {
        result = -1;
      } else if (query == 14) {
        result = pixel & 0xFFFFFF;
      } else if (query == 15) {
        result = pixel >> 24;
      } else {
        result = int32_t(pixel);
      }
      break;
    }
    case 17: {
      if (!has_param(kPointX) || !has_param(kPointY))
        return report_error(101295, 1, "get_layer", get_layer_parameter_name(query));
      int64_t x = param_int(kPointX, 0), y = param_int(kPointY, 0);
      if (!s.pixels || x < 0 || y < 0 || x >= s.width || y >= s.height) {
        result = -1;
      } else {
        uint32_t pixel;
        memcpy(&pixel, surface_row(s, int32_t(x), int32_t(y)), 4);
        result = pixel & 0xFFFFFF;
      }
      break;
    }
    case 18: {
      if (!has_param(kPointX)) return report_error(101295, 1, "get_layer", get_layer_parameter_name(query));
      uint32_t colour = uint32_t(param_int(kPointX, 0)) & 0xFFFFFF;
      size_t count = s.pixels ? size_t(s.width) * size_t(s.height) : 0;
      for (size_t i = 0; i < count; ++i) {
        uint32_t pixel;
        memcpy(&pixel, s.pixels + i * 4, 4);
        if ((pixel & 0xFFFFFF) == colour) ++result;
      }
      break;
    }
    case 19: {
      int32_t top = -1, bottom = -1, left = -1, right = -1;
      for (int32_t y = 0; s.pixels && y < s.height; ++y) {
        const uint8_t* row = surface_row(s, 0, y);
        for (int32_t x = 0; x < s.width; ++x) {
          if (row[x * 4 + 3] == 0) continue;
          if (top < 0) top = y;
          bottom = y;
          if (left < 0 || x < left) left = x;
          if (x > right) right = x;
        }
      }
      if (top < 0) {
        result = -1;
      } else {
        switch (param_int(kPointX, 0)) {
          case 1: result = top; break;
          case 2: result = bottom; break;
          case 3: result = left; break;
          case 4: result = right; break;
          default: result = 0; break;
        }
      }
      break;
    }
    default: result = 0; break;
  }
  return store_param_integer(kResult, result) != 0 ? -1 : 0;
}

void bind_layer_commands() {
  set_command_handler(command_set_layer, set_layer);
  set_command_handler(command_delete_layer, delete_layer);
  set_command_handler(command_get_layer, get_layer);
}
