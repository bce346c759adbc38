// The compiled files as the engine's own loaders read them: the scrambled script areas come back plain
// through the engine's descrambling, constant jump labels are pre-resolved, labels are found through the
// buckets (a CRC-32 top byte of 0 included), the command list matches the built-in table.
#include "tests/zsc/zsc_test_support.h"

#include <cstdlib>
#include <cstring>

#include "data/shared_keys.h"
#include "script/command_list.h"
#include "script/compiled_files.h"
#include "script/errors.h"
#include "script/script_files.h"
#include "tools/zsc/compiler_internal.h"

namespace {

// A missing file records a failure and yields a shared empty file, so callers go on with
// zero-length data instead of a null pointer. EXPECT is used because the ASSERT macros need a
// function that returns void. The reference normally points into output, so output must outlive
// it.
const zsc::CompiledFile& file(const zsc::CompileOutput& output, const char* name) {
  const zsc::CompiledFile* f = zsc_test::find_file(output, name);
  EXPECT_NE(f, nullptr) << name;
  static const zsc::CompiledFile empty;
  return f ? *f : empty;
}

// Loads the start-up tables of a compiled project into the engine's script_files.
void load_tables(const zsc::CompileOutput& output) {
  // script_files is global and shared by the tests, so whatever an earlier load left is released
  // before the four tables are parsed.
  release_script_files();
  const auto& commands = file(output, "zsbin\\zsc.zbn");
  const auto& header = file(output, "zsbin\\zst.zbn");
  const auto& list = file(output, "zsbin\\zst_list.zbn");
  const auto& labels = file(output, "zsbin\\zsl.zbn");
  ASSERT_EQ(parse_command_list(commands.data.data(), commands.data.size()), 0);
  ASSERT_EQ(parse_project_header(header.data.data(), header.data.size()), 0);
  ASSERT_EQ(parse_script_list(list.data.data(), list.data.size()), 0);
  ASSERT_EQ(parse_labels(labels.data.data(), labels.data.size()), 0);
}

TEST(ZscEngineLoading, ScrambledScriptComesBackPlain) {
  const auto output = zsc_test::compile_source(
      "int v\n*SYSTEM_START\nv = 12345\njump later\nv += 1\n*later\n> text@\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const auto& compiled = file(output, "zsbin\\zst00000.zbn");
  // Descrambling works in place, so it runs on a copy and compiled.data keeps the scrambled bytes
  // for the comparison and the install below. The key has to be derived before script_key is read.
  std::vector<uint8_t> plain = compiled.data;
  derive_script_key();
  ASSERT_TRUE(zsc::descramble_script(plain, script_key.data()));
  // The stored areas really are scrambled: the instruction area differs from the plain one.
  EXPECT_NE(std::memcmp(compiled.data.data() + kScriptAreasOffset, plain.data() + kScriptAreasOffset, 16), 0);

  // The labels must be loaded before the script image is installed, because the jump's label is
  // resolved to an index in that table.
  load_tables(output);
  // The loader gets its own heap block, which the test does not free after handing it over.
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(compiled.data.size()));
  std::memcpy(buffer, compiled.data.data(), compiled.data.size());
  ASSERT_EQ(install_script_image(0, buffer, compiled.data.size()), 0);
  const ScriptImage& image = script_files.images[0];
  ASSERT_TRUE(image.usable);
  uint32_t count, c, a, e;
  std::memcpy(&count, plain.data() + 8, 4);
  std::memcpy(&c, plain.data() + 12, 4);
  std::memcpy(&a, plain.data() + 16, 4);
  std::memcpy(&e, plain.data() + 20, 4);
  ASSERT_EQ(image.instruction_count, count);
  EXPECT_EQ(std::memcmp(image.instructions, plain.data() + kScriptAreasOffset, c), 0);
  EXPECT_EQ(std::memcmp(image.expressions, plain.data() + kScriptAreasOffset + c + a, e), 0);
  EXPECT_EQ(std::memcmp(image.lines, plain.data() + kScriptAreasOffset + c + a + e, count * 4), 0);
  // The jump (instruction 1) names its label with constant text: the loader stored the label's index.
  uint32_t length;
  // For a resolved label the length field no longer holds a text length but kResolvedLabelFlag
  // plus the label index.
  std::memcpy(&length, image.argument_table[1] + kArgLength, 4);
  const int later = find_label("later", 5);
  ASSERT_GE(later, 0);
  EXPECT_EQ(length, kResolvedLabelFlag + static_cast<uint32_t>(later));
  release_script_files();
}

TEST(ZscEngineLoading, LabelsFoundThroughTheBuckets) {
  std::vector<std::string> names = {"SYSTEM_START", "menu", "ending", "chapter_2"};
  // The size tests fix the order: the name with top byte 0 becomes the fifth entry, and only then
  // is one with 255 accepted. k keeps counting between the two, so the names differ.
  for (int k = 0; names.size() < 6; ++k) {   // a label whose CRC-32 top byte is 0, and one of 255
    const std::string name = "L" + std::to_string(k);
    const uint32_t top = zsc::crc_of(name) >> 24;
    if ((top == 0 && names.size() == 4) || (top == 255 && names.size() == 5)) names.push_back(name);
  }
  std::string source;
  // Each label is followed by exactly one instruction, so label k must point at instruction k;
  // "ending", for example, is at 2.
  for (const auto& name : names) source += "*" + name + "\nwait 1\n";
  const auto output = zsc_test::compile_source(source);
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  load_tables(output);
  ASSERT_EQ(script_files.label_count, 6);
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const int index = find_label(names[k].c_str(), names[k].size());
    ASSERT_GE(index, 0);
    EXPECT_EQ(script_files.labels[index].instruction, k);
  }
  EXPECT_EQ(find_label("missing", 7), -1);
  release_script_files();
}

TEST(ZscEngineLoading, CommandListMatchesTheTable) {
  const auto output = zsc_test::compile_source("*SYSTEM_START\nquit()\n");
  ASSERT_TRUE(output.diagnostics.empty());
  load_tables(output);
  ASSERT_EQ(script_files.command_count, kCommandCount);
  for (int c = 0; c < kCommandCount; ++c) {
    SCOPED_TRACE(kCommands[c].name);
    EXPECT_STREQ(script_files.commands[c].name, kCommands[c].name);
    // Slots are addressed by spec.index, not by the position p in the built-in table, so the two
    // numberings need not agree. Only slots that the table names are compared.
    for (int p = 0; p < kCommands[c].parameter_count; ++p) {
      const ParameterSpec& spec = kCommands[c].parameters[p];
      EXPECT_STREQ(script_files.commands[c].parameter_names[spec.index], spec.name);
      EXPECT_EQ(script_files.commands[c].value_types[spec.index], spec.value_type);
      EXPECT_EQ(script_files.commands[c].checks[spec.index], spec.check);
    }
  }
  release_script_files();
}

}  // namespace

namespace {

// The error texts as the engine's reporter sees them: Japanese by default, English with the setting;
// the project settings at their offsets.
TEST(ZscEngineLoading, ErrorTextsAndSettings) {
  for (const bool english : {false, true}) {
    const auto output = zsc_test::compile_source("*SYSTEM_START\n", english ? "error_language = en\n" : "");
    ASSERT_TRUE(output.diagnostics.empty());
    const auto& texts = file(output, "zsbin\\zse.zbn");
    ASSERT_EQ(parse_error_texts(texts.data.data(), texts.data.size()), 0);
    // The stored texts are Shift-JIS, so the UTF-8 literals are converted first. Both languages
    // take their placeholders in the same order, two %s and then three %d, so one argument list
    // fits either.
    const std::string expected = zsc_test::utf8_to_sjis(
        english ? "%s: the value of [%s], %d, is out of range.\nGive a value from %d to %d."
                : "[%s]コマンドの[%s]の値 %d は範囲外です。\n%d から %d までの値を指定してください。");
    EXPECT_EQ(std::string(error_text(101000)), expected);
    release_script_files();
  }
  const auto output = zsc_test::compile_source(
      "*SYSTEM_START\n", "title = 題名\nscreen = 1024x768\nvisible = 0\npicture_order = jpg, png\nsound_order = wav\n"
                         "threaded_frames = 1\ndebug = 1\nsound = 0\nresizable = 1\nframed = 0\n");
  ASSERT_TRUE(output.diagnostics.empty()) << zsc_test::first_error(output);
  const std::vector<uint8_t>& c = file(output, "zsbin\\zscfg.zbn").data;
  // The lambda does no bounds check; the size assertion below has to come before its first use.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, c.data() + at, 4);
    return v;
  };
  // The title follows 66 fixed bytes and takes 4 more, as each of its two characters is two bytes
  // in Shift-JIS. The same 4 is stored as a little-endian 16-bit length at offset 64.
  ASSERT_EQ(c.size(), 66u + 4u);
  EXPECT_EQ(u32(16), 1024u);
  EXPECT_EQ(u32(20), 768u);
  EXPECT_EQ(u32(24), 0u);
  // Each order is stored as one byte per format, in the order written, with zeros after it: jpg,
  // png give 03 01 from offset 28, and wav gives 02 at offset 36.
  EXPECT_EQ(zsc_test::hex({c.begin() + 28, c.begin() + 40}), "03 01 00 00 00 00 00 00 02 00 00 00");
  EXPECT_EQ(u32(40), 1u);
  EXPECT_EQ(u32(44), 1u);
  EXPECT_EQ(u32(48), 0u);
  EXPECT_EQ(u32(52), 1u);
  EXPECT_EQ(u32(56), 0u);
  EXPECT_EQ(c[64] | (c[65] << 8), 4);
  EXPECT_EQ(std::string(c.begin() + 66, c.end()), zsc_test::utf8_to_sjis("題名"));
}

}  // namespace
