// Fuzz target of the compiler: any bytes as a Shift-JIS source (and, split at the first NUL byte, as the
// project settings) must compile or give diagnostics, never crash; whatever compiles must disassemble.
// The same bytes taken as each kind of compiled file must disassemble or be refused, never read past
// their end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "tools/zsc/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    PlatformOptions options;
    options.headless = true;
    return platform_start(options) == 0;
  }();
  if (!started) return 0;
  const std::vector<uint8_t> raw(data, data + size);
  for (const char* kind : {"zst00000.zbn", "zsl.zbn", "zsv.zbn", "zsc.zbn", "zse.zbn", "zst_list.zbn", "zscfg.zbn"}) {
    std::string text;
    zsc::disassemble(kind, raw, text);
  }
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
