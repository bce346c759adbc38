/*
 * Compiles sources held in memory and takes the results apart, so that tests can check single
 * instructions and arguments. Text goes through the settings parser and the source conversion
 * before the compiler proper, and a failure at either step comes back as diagnostics in the same
 * output type. Compiled scripts are then found by name, descrambled and split into instructions.
 * The headless platform is shared by the whole process and is started on first use by the helpers
 * that convert text. The remaining helpers handle files, hex text and child processes for tests
 * that run the real programs.
 */
#include "tests/zsc/zsc_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/shared_keys.h"
#include "platform/platform.h"
#include "script/compiled_files.h"

namespace zsc_test {

void start_platform() {
  static bool started = false;
  if (started) return;
  PlatformOptions options;
  options.headless = true;
  // A failed assertion returns from this function only, so the caller goes on. started stays false
  // then, and the next call tries again.
  ASSERT_EQ(platform_start(options), 0);
  started = true;
}

zsc::CompileOutput compile_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                                   const std::string& settings) {
  start_platform();
  zsc::ProjectInput input;
  std::vector<zsc::Diagnostic> diagnostics;
  zsc::parse_settings(settings, input.settings, diagnostics);
  zsc::CompileOutput output;
  // Any diagnostic from the settings ends the run before a source is looked at, so tests of bad
  // settings see only those messages.
  if (!diagnostics.empty()) {
    output.diagnostics = diagnostics;
    return output;
  }
  for (const auto& [path, text] : sources) {
    zsc::SourceFile file;
    file.path = path;
    // The first source that cannot be converted ends the run; the compiler is not called with a
    // partial list.
    if (!zsc::convert_source(path, text, file.text, diagnostics)) {
      output.diagnostics = diagnostics;
      return output;
    }
    input.sources.push_back(file);
  }
  zsc::compile_project(input, output);
  return output;
}

zsc::CompileOutput compile_source(const std::string& text, const std::string& settings) {
  return compile_sources({{"main.zs", text}}, settings);
}

// The pointer leads into output.files, so it is valid only while that output lives and its list is
// unchanged. Null means no file has that name.
const zsc::CompiledFile* find_file(const zsc::CompileOutput& output, const std::string& name) {
  for (const auto& file : output.files)
    if (file.name == name) return &file;
  return nullptr;
}

namespace {
// Reads four bytes in the host's byte order at any alignment, or gives 0 when they would pass the
// end of the data.
uint32_t word(const std::vector<uint8_t>& data, size_t offset) {
  uint32_t v = 0;
  if (offset + 4 <= data.size()) std::memcpy(&v, data.data() + offset, 4);
  return v;
}
}  // namespace

Script read_script(const zsc::CompileOutput& output, int index) {
  char name[32];
  // The name is the compiler's own, with a backslash, not a path on disk: index 0 looks for
  // zsbin\zst00000.zbn.
  std::snprintf(name, sizeof name, "zsbin\\zst%05d.zbn", index);
  Script script;
  const zsc::CompiledFile* file = find_file(output, name);
  if (!file) {
    ADD_FAILURE() << "no " << name;
    return script;
  }
  // Descrambling works in place, so it gets a copy and the caller's output stays as compiled.
  std::vector<uint8_t> data = file->data;
  // Must come before the next line, which reads script_key.
  derive_script_key();
  EXPECT_TRUE(zsc::descramble_script(data, script_key.data()));
  // The header gives the number of instructions and then the byte sizes of three areas. These lie
  // back to back: instructions (4 bytes each), argument records, expressions. The line numbers
  // follow, one 4-byte word per instruction.
  const uint32_t count = word(data, 8), c = word(data, 12), a = word(data, 16), e = word(data, 20);
  const size_t instructions = kScriptAreasOffset, arguments = instructions + c, expressions = arguments + a,
               lines = expressions + e;
  script.expressions.assign(data.begin() + static_cast<long>(expressions), data.begin() + static_cast<long>(expressions + e));
  // Argument records form one run for the whole script, so next is not reset per instruction. If
  // the first instruction has two arguments, the second one starts at record 2.
  size_t next = 0;
  for (uint32_t k = 0; k < count; ++k) {
    Instruction instruction;
    instruction.command = data[instructions + k * 4];
    const uint8_t argc = data[instructions + k * 4 + 1];
    instruction.line = word(data, lines + k * 4);
    for (int j = 0; j < argc; ++j, ++next) {
      const size_t at = arguments + next * kArgumentSize;
      Argument argument{data[at], data[at + 2], data[at + 3], word(data, at + 4), word(data, at + 8), {}};
      // Added in 64 bits, because offset FFFFFFFF plus length 2 would wrap to 1 in 32 bits and
      // pass. Records that point outside the expression area keep an empty expression.
      if (argument.offset + static_cast<uint64_t>(argument.length) <= e && argument.offset < e)
        argument.expression.assign(script.expressions.begin() + argument.offset,
                                   script.expressions.begin() + argument.offset + argument.length);
      instruction.arguments.push_back(argument);
    }
    script.instructions.push_back(instruction);
  }
  return script;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char piece[4];
  for (size_t k = 0; k < bytes.size(); ++k) {
    std::snprintf(piece, sizeof piece, "%02x", bytes[k]);
    if (k) out += ' ';
    out += piece;
  }
  return out;
}

// The reverse of hex(). Items are separated by white space, and std::stoul throws on one that does
// not start as a hex number.
std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string item;
  while (in >> item) out.push_back(static_cast<uint8_t>(std::stoul(item, nullptr, 16)));
  return out;
}

std::string first_error(const zsc::CompileOutput& output) {
  if (output.diagnostics.empty()) return "";
  const zsc::Diagnostic& d = output.diagnostics.front();
  return std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.message;
}

std::string utf8_to_sjis(const std::string& utf8) {
  start_platform();
  std::string out;
  EXPECT_TRUE(zsc::utf8_to_sjis(utf8, out));
  return out;
}

std::string temporary_folder(const std::string& name) {
  const std::string path = std::string(ZEPRA_BINARY_DIR) + "/test_zsc_tmp/" + name;
  // Clears what an earlier run left behind. Two tests that use the same name would therefore
  // delete each other's files.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Binary mode keeps the bytes as given, which the Shift-JIS tests depend on. An existing file is
// replaced.
void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Gives -1 when the pipe cannot be opened or the program did not exit normally, so a crash is not
// mistaken for an error status. The pipe is read to its end before pclose, since a child with much
// output would otherwise block on a full pipe. *output is replaced, not appended to.
int run(const std::string& command, std::string* output) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zsc_test
