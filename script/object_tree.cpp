// Object trees: generic node handling shared by the layer, script-object, sound and menu trees.
//
// Owns the ObjectNode records, path resolution and lookup. Callers: every command that names an object
// (layers, sounds, script objects, menus) and the script runner's walk. Frame thread only.
//
// Paths are Shift-JIS: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte after it are stepped over as a
// pair, so a second byte equal to "/", "." or ":" is never taken for a separator.
#include "script/object_tree.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "script/errors.h"

ObjectTrees trees;

namespace {

inline bool is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Length of the character at p (1 or 2), never stepping over the terminating NUL.
inline size_t char_length(const char* p) {
  return (is_lead_byte(static_cast<uint8_t>(p[0])) && p[1] != '\0') ? 2 : 1;
}

}  // namespace

uint32_t object_name_hash(const char* name, size_t length, bool group) {
  uint32_t h = static_cast<uint32_t>(adler32(1L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length)));
  h &= 0x7FFFFFFFu;
  return group ? (h | kGroupHashBit) : h;
}

int resolve_path(char* out, const char* path, const char* base, bool allow_spaces) {
  out[0] = '\0';
  if (path == nullptr) path = "";
  if (base == nullptr) base = "";
  bool special = false;
  for (const char* p = path; *p != '\0'; p += char_length(p)) {
    if (*p == '.' || *p == '/' || *p == ':') { special = true; break; }
  }
  const size_t base_length = std::strlen(base);
  const size_t path_length = std::strlen(path);
  if (!special) {
    // Plain name: base + "/" + name. Spaces are not checked here.
    const size_t need = base_length + (base_length ? 1 : 0) + path_length;
    if (need >= static_cast<size_t>(kObjectPathCapacity)) return report_error(100240, 1, path);
    char* o = out;
    if (base_length) { std::memcpy(o, base, base_length); o += base_length; *o++ = '/'; }
    std::memcpy(o, path, path_length);
    o[path_length] = '\0';
    return 0;
  }
  // Combined text T.
  char combined[2 * kObjectPathCapacity + 8];
  size_t t = 0;
  auto append = [&](const char* s, size_t n) -> bool {
    if (t + n >= sizeof combined) return false;
    std::memcpy(combined + t, s, n);
    t += n;
    return true;
  };
  bool fits = true;
  if (path[0] == ':') {
    const char* rest = (path[1] == '/') ? path + 2 : path + 1;
    fits = append(rest, std::strlen(rest));
  } else {
    fits = append(base, base_length);
    if (fits && base_length) fits = append("/", 1);
    const char* rest = (path[0] == '/') ? path + 1 : path;
    if (fits) fits = append(rest, std::strlen(rest));
  }
  if (!fits) return report_error(100240, 1, path);
  combined[t] = '\0';
  if (t == 0) return 0;

  // Normalise component by component.
  size_t o = 0;
  const char* p = combined;
  while (*p != '\0') {
    if (*p == '/') {
      if (o + 1 >= static_cast<size_t>(kObjectPathCapacity)) return report_error(100240, 1, combined);
      out[o++] = '/';
      ++p;
      continue;
    }
    const char* start = p;
    while (*p != '\0' && *p != '/') {
      if (*p == ' ' && !allow_spaces) {
        out[0] = '\0';
        return report_error(100242, 1, combined);
      }
      p += char_length(p);
    }
    const bool has_slash = (*p == '/');
    const size_t n = static_cast<size_t>(p - start);
    if (has_slash) ++p;
    if (has_slash && n == 2 && start[0] == '.' && start[1] == '.') {
      // Remove the last component of out together with its slashes.
      while (o > 0 && out[o - 1] == '/') --o;
      // Step back to the previous slash; Shift-JIS second bytes can equal '/', so rescan from the start.
      size_t last_start = 0;
      for (size_t i = 0; i < o;) {
        if (out[i] == '/') { last_start = i + 1; ++i; continue; }
        i += (is_lead_byte(static_cast<uint8_t>(out[i])) && i + 1 < o) ? 2 : 1;
      }
      o = last_start;
      out[o] = '\0';
      continue;
    }
    if (has_slash && n == 1 && start[0] == '.') continue;
    const size_t total = n + (has_slash ? 1 : 0);
    if (o + total >= static_cast<size_t>(kObjectPathCapacity)) {
      out[0] = '\0';
      return report_error(100240, 1, combined);
    }
    std::memcpy(out + o, start, total);
    o += total;
  }
  out[o] = '\0';
  if (o > 0 && out[o - 1] == '/') {
    out[o - 1] = '\0';
    return 1;
  }
  return 0;
}

ObjectNode* find_child_group(ObjectNode* node, const char* name, int length) {
  if (node == nullptr) return nullptr;
  const uint32_t hash = object_name_hash(name, static_cast<size_t>(length), true);
  for (ObjectNode* c = node->first_child; c != nullptr; c = c->next_sibling) {
    if (c->name_hash == hash && c->name_length == length && std::memcmp(c->name, name, static_cast<size_t>(length)) == 0)
      return c;
  }
  return nullptr;
}

namespace {

// Walks the groups of every component followed by "/"; returns the node holding the last component
// and sets *last / *last_length. nullptr after reporting 100230.
ObjectNode* walk_groups(ObjectNode* root, const char* path, const char** last, int* last_length) {
  ObjectNode* node = root;
  const char* p = path;
  for (;;) {
    const char* start = p;
    while (*p != '\0' && *p != '/') p += char_length(p);
    const int n = static_cast<int>(p - start);
    if (*p == '\0') {
      *last = start;
      *last_length = n;
      return node;
    }
    ObjectNode* group = find_child_group(node, start, n);
    if (group == nullptr) {
      char component[kObjectPathCapacity];
      const int copy = n < kObjectPathCapacity - 1 ? n : kObjectPathCapacity - 1;
      std::memcpy(component, start, static_cast<size_t>(copy));
      component[copy] = '\0';
      report_error(100230, 1, component);
      return nullptr;
    }
    node = group;
    ++p;
  }
}

}  // namespace

ObjectNode* find_node(ObjectNode* root, const char* path, int mode) {
  if (root == nullptr || path == nullptr) return nullptr;
  const char* last = nullptr;
  int length = 0;
  ObjectNode* parent = walk_groups(root, path, &last, &length);
  if (parent == nullptr) return nullptr;
  const uint32_t hash = object_name_hash(last, static_cast<size_t>(length), false);
  for (ObjectNode* c = parent->first_child; c != nullptr; c = c->next_sibling) {
    const bool match = (mode == kFindLeaf)    ? c->name_hash == hash
                       : (mode == kFindGroup) ? c->name_hash == (hash | kGroupHashBit)
                                              : (c->name_hash & 0x7FFFFFFFu) == hash;
    if (match && c->name_length == length && std::memcmp(c->name, last, static_cast<size_t>(length)) == 0) return c;
  }
  return nullptr;
}

ObjectNode* find_parent(ObjectNode* root, const char* path) {
  if (root == nullptr || path == nullptr) return nullptr;
  const char* last = nullptr;
  int length = 0;
  return walk_groups(root, path, &last, &length);
}

const char* last_component(const char* path, int* length) {
  const char* start = path;
  const char* p = path;
  while (*p != '\0') {
    if (*p == '/') { start = p + 1; ++p; continue; }
    p += char_length(p);
  }
  *length = static_cast<int>(p - start);
  return start;
}

void insert_child(ObjectNode* parent, ObjectNode* node, int64_t order) {
  node->parent = parent;
  node->order = order;
  ObjectNode* after = parent->first_child;
  while (after != nullptr && after->order <= order) after = after->next_sibling;
  if (after == nullptr) {
    node->prev_sibling = parent->last_child;
    node->next_sibling = nullptr;
    if (parent->last_child) parent->last_child->next_sibling = node;
    else parent->first_child = node;
    parent->last_child = node;
  } else {
    node->next_sibling = after;
    node->prev_sibling = after->prev_sibling;
    if (after->prev_sibling) after->prev_sibling->next_sibling = node;
    else parent->first_child = node;
    after->prev_sibling = node;
  }
  parent->child_count += 1;
}

void unlink_node(ObjectNode* node) {
  ObjectNode* parent = node->parent;
  if (parent == nullptr) return;
  if (parent->child_count == 1) {
    parent->first_child = nullptr;
    parent->last_child = nullptr;
  } else {
    if (parent->first_child == node) parent->first_child = node->next_sibling;
    if (parent->last_child == node) parent->last_child = node->prev_sibling;
    if (node->prev_sibling) node->prev_sibling->next_sibling = node->next_sibling;
    if (node->next_sibling) node->next_sibling->prev_sibling = node->prev_sibling;
  }
  node->prev_sibling = nullptr;
  node->next_sibling = nullptr;
  parent->child_count -= 1;
}

ObjectNode* nth_child(ObjectNode* node, int k) {
  if (node == nullptr || k < 1) return nullptr;
  ObjectNode* c = node->first_child;
  for (int i = 1; c != nullptr && i < k; ++i) c = c->next_sibling;
  return c;
}

void* new_record(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (p == nullptr) report_error(100010, 1);
  return p;
}

ObjectNode* create_named_node(ObjectNode* parent, const char* name, int length, uint8_t kind, int64_t order) {
  auto* node = static_cast<ObjectNode*>(new_record(sizeof(ObjectNode)));
  if (node == nullptr) return nullptr;
  node->name = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (node->name == nullptr) {
    std::free(node);
    report_error(100010, 1);
    return nullptr;
  }
  std::memcpy(node->name, name, static_cast<size_t>(length));
  node->name[length] = '\0';
  node->name_length = length;
  node->kind = kind;
  node->name_hash = object_name_hash(name, static_cast<size_t>(length), kind == kGroupNode);
  if (parent != nullptr) insert_child(parent, node, order);
  else node->order = order;
  return node;
}

void free_node(ObjectNode* node) {
  if (node == nullptr) return;
  std::free(node->name);
  std::free(node);
}
