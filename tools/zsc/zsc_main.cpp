// zsc: the script compiler's command line.
//
//   zsc [-o OUT] [--error-language ja|en] PROJECT
//                             compile PROJECT's sources into OUT (default PROJECT/zsbin); the option
//                             overrides the settings' error_language (the engine's error texts)
//   zsc --disasm FILE         print a compiled file readably
//   zsc --commands-md         print the command list as Markdown (docs/commands.md)
//   zsc zs [TAG]              the developer link's compiler side (started by the engine)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "tools/zsc/compiler.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zsc [-o OUT] [--error-language ja|en] PROJECT\n"
               "                                 compile PROJECT into OUT (default PROJECT/zsbin)\n"
               "       zsc --disasm FILE         print a compiled file readably\n"
               "       zsc --commands-md         print the command list as Markdown\n");
  return 2;
}

int compile(const std::string& project, std::string out, const std::string& language) {
  zsc::ProjectInput input;
  std::vector<zsc::Diagnostic> diagnostics;
  if (zsc::load_project(project, input, diagnostics) != 0) {
    for (const auto& d : diagnostics) std::fprintf(stderr, "%s\n", zsc::format_diagnostic(d).c_str());
    std::fprintf(stderr, "zsc: %zu error(s); nothing written\n", diagnostics.size());
    return 1;
  }
  if (language == "en") input.settings.english_errors = true;
  if (language == "ja") input.settings.english_errors = false;
  zsc::CompileOutput output;
  if (zsc::compile_project(input, output) != 0) {
    for (const auto& d : output.diagnostics) std::fprintf(stderr, "%s\n", zsc::format_diagnostic(d).c_str());
    std::fprintf(stderr, "zsc: %zu error(s); nothing written\n", output.diagnostics.size());
    return 1;
  }
  if (out.empty()) out = project + (project.empty() || project.back() == '/' ? "" : "/") + "zsbin";
  return zsc::write_compiled_files(out, output.files) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  PlatformOptions options;
  options.headless = true;
  if (platform_start(options) != 0) return 2;
  int code = 2;
  if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "zs") == 0) {
    code = zsc::run_link_client(argc == 3 ? argv[2] : nullptr);
  } else if (argc == 2 && std::strcmp(argv[1], "--commands-md") == 0) {
    std::fputs(zsc::commands_markdown().c_str(), stdout);
    code = 0;
  } else if (argc == 3 && std::strcmp(argv[1], "--disasm") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zsc: cannot read %s\n", argv[2]);
      code = 1;
    } else {
      const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::string text;
      code = zsc::disassemble(argv[2], data, text) == 0 ? 0 : 1;
      std::fputs(text.c_str(), code == 0 ? stdout : stderr);
    }
  } else {
    std::string out, project, language;
    bool ok = true;
    // A bad argument is named before the usage text, so the mistake need not be guessed from it.
    for (int k = 1; k < argc && ok; ++k) {
      if (std::strcmp(argv[k], "-o") == 0 && k + 1 < argc) out = argv[++k];
      else if (std::strcmp(argv[k], "--error-language") == 0 && k + 1 < argc) {
        language = argv[++k];
        if (language != "en" && language != "ja") {
          std::fprintf(stderr, "zsc: --error-language is ja or en, not '%s'\n", language.c_str());
          ok = false;
        }
      } else if (argv[k][0] == '-') {
        std::fprintf(stderr, "zsc: unknown option or missing value: %s\n", argv[k]);
        ok = false;
      } else if (!project.empty()) {
        std::fprintf(stderr, "zsc: one project folder only: '%s' and '%s'\n", project.c_str(), argv[k]);
        ok = false;
      } else {
        project = argv[k];
      }
    }
    code = ok && !project.empty() ? compile(project, out, language) : usage();
  }
  platform_stop();
  return code;
}
