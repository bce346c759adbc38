// The compiled-file loaders: label lookup, the script list, variable initialisation, and refusal of
// truncated or inconsistent files with an error instead of a read past the buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "script/command_list.h"
#include "script/compiled_files.h"
#include "script/evaluator.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "tests/script/script_machine.h"

using namespace script_test;

namespace {

void put16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32(Bytes& b, uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back((v >> (8 * k)) & 0xFF); }

// Finds a name whose CRC-32 has top byte 0 (so it lies in bucket 0).
std::string name_in_bucket_zero() {
  for (int k = 0;; ++k) {
    const std::string name = "L" + std::to_string(k);
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : name) {
      crc ^= c;
      for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    if ((~crc >> 24) == 0) return name;
  }
}

}  // namespace

TEST(ScriptFiles, LabelLookup) {
  Machine m;
  const std::string zero = name_in_bucket_zero();
  // "TWIN" carries the CRC of "REAL": both sit in one bucket with the same CRC; the name decides.
  uint32_t real_crc = 0xFFFFFFFFu;
  for (unsigned char c : std::string("REAL")) {
    real_crc ^= c;
    for (int b = 0; b < 8; ++b) real_crc = (real_crc >> 1) ^ (0xEDB88320u & (0u - (real_crc & 1u)));
  }
  real_crc = ~real_crc;
  Script s;
  s.add(command_quit);
  m.load({s}, {{"A", 0}, {zero, 0}, {"TWIN", 0, 0, 0, 0, real_crc}, {"REAL", 0}, {"Z", 0}});
  const int k0 = find_label(zero.c_str(), zero.size());
  ASSERT_GE(k0, 0);
  EXPECT_EQ(script_files.labels[k0].name, zero);
  const int real = find_label("REAL", 4);
  ASSERT_GE(real, 0);
  EXPECT_STREQ(script_files.labels[real].name, "REAL");
  EXPECT_EQ(find_label("TWIN", 4), -1);   // its stored CRC is not its own
  EXPECT_EQ(find_label("NONE", 4), -1);
  EXPECT_GE(find_label("Z", 1), 0);
}

TEST(ScriptFiles, ScriptListInAnyOrder) {
  Machine m;
  Bytes list = script_list_file({"zero.zs", "one.zs", "two.zs"}, {2, 0, 1});
  ASSERT_EQ(parse_script_list(list.data(), list.size()), 0);
  EXPECT_STREQ(script_files.script_names[0], "zero.zs");
  EXPECT_STREQ(script_files.script_names[1], "one.zs");
  EXPECT_STREQ(script_files.script_names[2], "two.zs");

  // An index not below the count.
  Bytes bad{'Z', 'S', 'T', 'L'};
  put32(bad, 404);
  put32(bad, 1);
  put32(bad, 1);
  put32(bad, 1);
  bad.push_back('a');
  for (int k = 0; k < 16; ++k) bad.push_back(0);
  EXPECT_NE(parse_script_list(bad.data(), bad.size()), 0);
  EXPECT_EQ(last_error(), 901030);
}

TEST(ScriptFiles, ProjectHeaderVersion) {
  Machine m;
  Bytes header{'Z', 'S', 'T', '1'};
  put32(header, 403);
  put32(header, 1500);
  put32(header, 7);
  EXPECT_NE(parse_project_header(header.data(), header.size()), 0);
  EXPECT_EQ(last_error(), 105000);
  header[4] = 404 & 0xFF;
  header[5] = 404 >> 8;
  ASSERT_EQ(parse_project_header(header.data(), header.size()), 0);
  EXPECT_EQ(variables.count, 1501);
  EXPECT_EQ(script_files.project_value, 7);
}

TEST(ScriptFiles, VariableFileScopes) {
  Machine m;
  Script s;
  s.add(command_quit);
  m.load({s, s}, {});
  Bytes file{'Z', 'S', 'V', '1'};
  put32(file, 404);
  put16(file, 4);
  // global integer array 2 x 2 = 5
  file.insert(file.end(), {1, 0, 0});
  put16(file, 1000);
  file.insert(file.end(), {1, 2});
  put32(file, 2);
  put32(file, 2);
  for (int k = 0; k < 8; ++k) file.push_back(k == 0 ? 5 : 0);
  // global text "a" + "b"
  file.push_back(1);
  put16(file, 0);
  put16(file, 1001);
  file.insert(file.end(), {3, 0});
  const Bytes expr = cat({text("a"), text("b"), op('+')});
  put16(file, static_cast<uint32_t>(expr.size()));
  file.insert(file.end(), expr.begin(), expr.end());
  // local to script 1: real 1.5
  file.push_back(2);
  put16(file, 1);
  put16(file, 1002);
  file.insert(file.end(), {2, 0});
  const double r = 1.5;
  for (int k = 0; k < 8; ++k) file.push_back(reinterpret_cast<const uint8_t*>(&r)[k]);
  // local to script 0: integer 3
  file.push_back(2);
  put16(file, 0);
  put16(file, 1003);
  file.insert(file.end(), {1, 0});
  for (int k = 0; k < 8; ++k) file.push_back(k == 0 ? 3 : 0);
  script_files.variable_file = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(script_files.variable_file, file.data(), file.size());
  script_files.variable_file_size = file.size();
  ASSERT_EQ(init_variables_from_file(scope_global, 0), 0);
  EXPECT_EQ(read_integer(1000, 3), 5);
  const char* t = "";
  read_text(1001, 0, &t);
  EXPECT_STREQ(t, "ab");
  EXPECT_EQ(variable_type(1002), variable_none);
  ASSERT_EQ(init_variables_from_file(scope_script, 1), 0);
  EXPECT_EQ(read_real(1002, 0), 1.5);
  EXPECT_EQ(variable_type(1003), variable_none);

  // A variable number beyond the table stops the initialisation with 900070.
  script_files.variable_file[10 + 3] = 0xFF;
  script_files.variable_file[10 + 4] = 0xFF;
  EXPECT_NE(init_variables_from_file(scope_global, 0), 0);
  EXPECT_EQ(last_error(), 900070);
}

TEST(ScriptFiles, TruncatedAndInconsistentFilesAreRefused) {
  Machine m;
  Script s;
  s.add(command_let, {let_target(1000), A(1, i8(1))});
  s.add(command_quit);
  m.load({s}, {{"START", 0}});
  const Bytes good = s.file();
  // Every truncation of a compiled script is refused without reading past the buffer.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto* copy = static_cast<uint8_t*>(std::malloc(cut ? cut : 1));
    std::memcpy(copy, good.data(), cut);
    EXPECT_NE(install_script_image(0, copy, cut), 0) << cut;
  }
  // An argument count that runs past the argument area.
  Bytes bad = good;
  bad[32 + 1] ^= 0x7F;
  auto* copy = static_cast<uint8_t*>(std::malloc(bad.size()));
  std::memcpy(copy, bad.data(), bad.size());
  EXPECT_NE(install_script_image(0, copy, bad.size()), 0);
  EXPECT_EQ(last_error(), 104010);

  const Bytes labels = label_file({{"A", 0}, {"B", 1}});
  for (size_t cut = 0; cut < labels.size(); ++cut) EXPECT_NE(parse_labels(labels.data(), cut), 0) << cut;
  Bytes wrong_script = label_file({{"A", 0, 5}});
  EXPECT_NE(parse_labels(wrong_script.data(), wrong_script.size()), 0);
  Bytes huge_count = labels;
  huge_count[8] = 0xFF;
  huge_count[9] = 0xFF;
  huge_count[10] = 0xFF;
  EXPECT_NE(parse_labels(huge_count.data(), huge_count.size()), 0);

  const Bytes list = script_list_file({"a.zs", "b.zs"});
  for (size_t cut = 0; cut < list.size(); ++cut) EXPECT_NE(parse_script_list(list.data(), cut), 0) << cut;
}
