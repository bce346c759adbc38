// The roots of the four object trees, made once at start-up (after the main window's slot exists and
// before the scripts are loaded): W0 with the main window's root layer, the script-object group and the
// system object SYSTEM, S0 and M0.
#include "graphics/layers.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "shell/engine_state.h"
#include "shell/window_slots.h"

namespace {

ObjectNode* new_root(void* payload) {
  ObjectNode* root = create_named_node(nullptr, "", 0, kGroupNode, 0);
  if (root != nullptr) root->payload = payload;
  return root;
}

}  // namespace

int create_tree_roots() {
  // Layers: the root and W0, the main window's canvas.
  trees.layer_root = new_root(nullptr);
  if (trees.layer_root == nullptr) return -1;
  int width = window_slots[0].width, height = window_slots[0].height;
  if (width <= 0 || height <= 0) {
    width = static_cast<int>(engine.config.screen_width);
    height = static_cast<int>(engine.config.screen_height);
  }
  LayerRecord* main_layer = create_root_layer_record(width > 0 ? width : 1, height > 0 ? height : 1);
  if (main_layer == nullptr) return -1;
  trees.main_layer = create_named_node(trees.layer_root, "W0", 2, kGroupNode, 1);
  if (trees.main_layer == nullptr) return -1;
  trees.main_layer->payload = main_layer;
  if (window_slots[0].root_layer == nullptr) window_slots[0].root_layer = trees.main_layer;

  // Script objects: every node carries a thread (a group's thread only gates its children).
  ScriptThread* root_thread = new_script_thread();
  if (root_thread == nullptr) return -1;
  trees.script_root = new_root(root_thread);
  if (trees.script_root == nullptr) return -1;
  ScriptThread* group_thread = new_script_thread();
  if (group_thread == nullptr) return -1;
  ObjectNode* group = create_named_node(trees.script_root, "", 0, kGroupNode, 100);
  if (group == nullptr) return -1;
  group->payload = group_thread;
  ScriptThread* system_thread = new_script_thread();
  if (system_thread == nullptr) return -1;
  system_thread->is_system = 1;
  trees.system_object = create_named_node(trees.script_root, "SYSTEM", 6, kLeafNode, 100);
  if (trees.system_object == nullptr) return -1;
  trees.system_object->payload = system_thread;

  // Sounds and menus: their payloads belong to their subsystems.
  trees.sound_root = new_root(nullptr);
  if (trees.sound_root == nullptr) return -1;
  if (create_named_node(trees.sound_root, "S0", 2, kGroupNode, 1) == nullptr) return -1;
  trees.menu_root = new_root(nullptr);
  if (trees.menu_root == nullptr) return -1;
  if (create_named_node(trees.menu_root, "M0", 2, kGroupNode, 0) == nullptr) return -1;
  return 0;
}

namespace {

void free_script_subtree(ObjectNode* node) {
  if (node == nullptr) return;
  ObjectNode* child = node->first_child;
  while (child != nullptr) {
    ObjectNode* next = child->next_sibling;
    free_script_subtree(child);
    child = next;
  }
  release_script_thread(static_cast<ScriptThread*>(node->payload));
  free_node(node);
}

}  // namespace

void release_tree_roots() {
  free_script_subtree(trees.script_root);
  trees.script_root = nullptr;
  trees.system_object = nullptr;
}
