// Object paths and trees: resolution rules, lookup of leaves and groups, ordered insertion, unlinking.
#include <gtest/gtest.h>

#include <string>

#include "script/object_tree.h"
#include "tests/script/script_machine.h"

using namespace script_test;

TEST(ObjectTree, ResolvePathTable) {
  Machine m;
  struct Case { const char* path; const char* base; bool spaces; int result; const char* out; };
  const Case cases[] = {
      {"bg", "W0", false, 0, "W0/bg"},
      {"bg/", "W0", false, 1, "W0/bg"},
      {":bg", "W0", false, 0, "bg"},
      {":/bg", "W0", false, 0, "bg"},
      {"/bg", "W0", false, 0, "W0/bg"},
      {"a/../b", "W0", false, 0, "W0/b"},
      {"./x", "W0", false, 0, "W0/x"},
      {"../../../x", "W0", false, 0, "x"},        // never above the start
      {"a/..", "W0", false, 0, "W0/a/.."},        // two dots at the very end are a name
      {".hidden", "", false, 0, ".hidden"},
      {"with space", "W0", false, 0, "W0/with space"},   // no special character: spaces pass
      {"a b/c", "W0", true, 0, "W0/a b/c"},
      {"", "", false, 0, ""},
      // A Shift-JIS pair whose second byte is "/" is one character, not a separator.
      {"\x83/x", "W0", false, 0, "W0/\x83/x"},
  };
  for (const Case& c : cases) {
    char out[kObjectPathCapacity];
    EXPECT_EQ(resolve_path(out, c.path, c.base, c.spaces), c.result) << c.path;
    EXPECT_STREQ(out, c.out) << c.path;
  }
  char out[kObjectPathCapacity];
  EXPECT_EQ(resolve_path(out, "a b/c", "W0", false), -1);
  EXPECT_EQ(last_error(), 100242);
  const std::string long_path(300, 'a');
  EXPECT_EQ(resolve_path(out, (long_path + "/x").c_str(), "W0", false), -1);
}

TEST(ObjectTree, LookupInsertUnlink) {
  Machine m;
  ObjectNode* root = create_named_node(nullptr, "", 0, kGroupNode, 0);
  ObjectNode* group = create_named_node(root, "a", 1, kGroupNode, 5);
  ObjectNode* leaf = create_named_node(root, "a", 1, kLeafNode, 5);
  ObjectNode* inner = create_named_node(group, "b", 1, kLeafNode, 0);
  EXPECT_EQ(find_node(root, "a", kFindLeaf), leaf);
  EXPECT_EQ(find_node(root, "a", kFindGroup), group);
  EXPECT_EQ(find_node(root, "a/b", kFindLeaf), inner);
  EXPECT_EQ(find_parent(root, "a/b"), group);
  EXPECT_EQ(find_node(root, "a/c", kFindEither), nullptr);
  EXPECT_EQ(last_error(), 0);   // a missing last component is no error
  EXPECT_EQ(find_node(root, "x/b", kFindLeaf), nullptr);
  EXPECT_EQ(last_error(), 100230);

  // Orders 5, 1, 5 give 1, 5 (first), 5 (second); group and leaf above came first at order 5.
  ObjectNode* p = create_named_node(nullptr, "", 0, kGroupNode, 0);
  ObjectNode* first = create_named_node(p, "x", 1, kLeafNode, 5);
  ObjectNode* low = create_named_node(p, "y", 1, kLeafNode, 1);
  ObjectNode* second = create_named_node(p, "z", 1, kLeafNode, 5);
  EXPECT_EQ(nth_child(p, 1), low);
  EXPECT_EQ(nth_child(p, 2), first);
  EXPECT_EQ(nth_child(p, 3), second);
  EXPECT_EQ(nth_child(p, 4), nullptr);
  EXPECT_EQ(p->child_count, 3);
  unlink_node(first);
  EXPECT_EQ(nth_child(p, 2), second);
  EXPECT_EQ(second->prev_sibling, low);
  unlink_node(low);
  unlink_node(second);
  EXPECT_EQ(p->child_count, 0);
  EXPECT_EQ(p->first_child, nullptr);
  EXPECT_EQ(p->last_child, nullptr);
  for (ObjectNode* n : {inner, group, leaf, root, first, low, second, p}) free_node(n);
}
