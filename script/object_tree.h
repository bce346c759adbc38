// Object trees: the named nodes every script-visible object hangs on (layers, script objects, sounds,
// menu items), slash-separated paths and their resolution, lookup, ordered insertion and unlinking.
//
// Owned by the script machine; the payload of each tree belongs to that tree's subsystem. Only the frame
// thread changes the trees.
#pragma once

#include <cstddef>
#include <cstdint>

// Node kinds.
enum : uint8_t {
  kLeafNode = 0,   // no children
  kGroupNode = 1,  // may have children; path components before the last must be groups
};

// Lookup modes of find_node for the last path component.
enum : int { kFindLeaf = 0, kFindGroup = 1, kFindEither = 2 };

constexpr int kObjectPathCapacity = 260;   // resolved paths hold at most 259 bytes and a NUL
constexpr uint32_t kGroupHashBit = 0x80000000u;

struct ObjectNode {
  ObjectNode* first_child;
  ObjectNode* last_child;
  ObjectNode* prev_sibling;
  ObjectNode* next_sibling;
  ObjectNode* parent;
  char* name;              // own name (last path component), NUL-terminated Shift-JIS, owned
  int32_t name_length;     // bytes in name without the NUL
  uint32_t name_hash;      // Adler-32 of the name & 0x7FFFFFFF; bit 31 set for groups
  int32_t child_count;
  uint32_t unused;
  int64_t order;           // ascending among siblings; equal orders keep insertion order
  uint8_t kind;            // kLeafNode or kGroupNode
  void* payload;           // the tree's record (ScriptThread, LayerRecord, SoundRecord, MenuItemRecord)
};

// The four trees and their base paths (system variables 74..77).
struct ObjectTrees {
  ObjectNode* layer_root = nullptr;    // child group "W0" (order 1)
  ObjectNode* script_root = nullptr;   // child group "" (order 100) and leaf "SYSTEM" (order 100)
  ObjectNode* sound_root = nullptr;    // child group "S0" (order 1)
  ObjectNode* menu_root = nullptr;     // child group "M0" (order 0)
  ObjectNode* main_layer = nullptr;    // "W0"
  ObjectNode* system_object = nullptr; // "SYSTEM"
  char layer_base[kObjectPathCapacity] = "W0";
  char sound_base[kObjectPathCapacity] = "S0";
  char script_base[kObjectPathCapacity] = "";
  char menu_base[kObjectPathCapacity] = "M0";
};
extern ObjectTrees trees;

// Adler-32 of the name & 0x7FFFFFFF, with bit 31 for a group.
uint32_t object_name_hash(const char* name, size_t length, bool group);

// Builds the absolute path (relative to the tree root, at most 259 bytes) of `path` against `base`.
// Returns 1 when the path names a group (it ended in "/"), 0 otherwise, -1 after an error (100242 for a
// space where spaces are not allowed; 100240 when the result would not fit).
[[nodiscard]] int resolve_path(char* out, const char* path, const char* base, bool allow_spaces);

// Node named by an absolute path; mode kFindLeaf / kFindGroup / kFindEither for the last component.
// A missing group before the last component reports 100230 and returns nullptr; a missing last
// component returns nullptr without a report.
ObjectNode* find_node(ObjectNode* root, const char* path, int mode);
// Node named by all components but the last (the root for a one-component path); nullptr after 100230.
ObjectNode* find_parent(ObjectNode* root, const char* path);
// Child group with exactly this name, or nullptr.
ObjectNode* find_child_group(ObjectNode* node, const char* name, int length);
// Last path component of an absolute path (points into path) and its length.
const char* last_component(const char* path, int* length);

void insert_child(ObjectNode* parent, ObjectNode* node, int64_t order);
void unlink_node(ObjectNode* node);
ObjectNode* nth_child(ObjectNode* node, int k);   // 1-based, nullptr when there is none

// Zero-filled allocation for nodes and payload records; nullptr after reporting 100010.
void* new_record(size_t size);
// Allocates a node named by name/length (copied), sets its hash, kind and order and inserts it under
// parent. The payload is left for the caller. nullptr after reporting 100010.
ObjectNode* create_named_node(ObjectNode* parent, const char* name, int length, uint8_t kind, int64_t order);
// Frees a node that is no longer linked: its name and the node (not the payload).
void free_node(ObjectNode* node);

// Creates the four roots: W0 with the main window's root layer record, the script-object group and
// SYSTEM with its thread, S0 and M0. Returns 0, or -1 after an error.
[[nodiscard]] int create_tree_roots();
// Releases the trees' own records at shutdown (layer payloads are released by the graphics side).
void release_tree_roots();
