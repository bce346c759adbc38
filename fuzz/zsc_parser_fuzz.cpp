// Fuzz target of the compiler: any bytes as a Shift-JIS source (and, split at the first NUL byte, as the
// project settings) must compile or give diagnostics, never crash; whatever compiles must disassemble.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tools/zsc/unity_build.inc"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    PlatformOptions options;
    options.headless = true;
    return platform_start(options) == 0;
  }();
  if (!started) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  zsc::ProjectInput input;
  std::vector<zsc::Diagnostic> diagnostics;
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    zsc::parse_settings(bytes.substr(nul + 1), input.settings, diagnostics);
    bytes.resize(nul);
  }
  zsc::SourceFile source;
  source.path = "fuzz.zs";
  source.text = bytes;
  input.sources.push_back(source);
  zsc::CompileOutput output;
  if (zsc::compile_project(input, output) == 0) {
    for (const zsc::CompiledFile& file : output.files) {
      std::string text;
      if (file.name.find(".zbn") != std::string::npos) zsc::disassemble(file.name, file.data, text);
    }
  }
  return 0;
}
