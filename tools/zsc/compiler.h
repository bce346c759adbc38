// zsc, the script compiler: game sources (.zs files and the project settings) -> the compiled files of
// zsbin. The compiler works in memory: load_project reads the sources, compile_project turns them into
// the complete set of files, and only a project without errors is written (write_compiled_files puts
// them into a temporary folder beside the output and renames them into place). The disassembler prints
// any compiled file readably. Single-threaded; the only platform service used is text conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zsc {

struct Diagnostic {
  std::string file;      // project-relative source path, or the settings file
  int line = 0;          // 1-based; 0 when the message has no place
  int column = 0;        // 1-based, in characters
  std::string message;   // UTF-8
};

struct SourceFile {
  std::string path;      // relative to the project folder, '/' between folders
  std::string text;      // Shift-JIS (converted from UTF-8 when the project says so)
  uint32_t raw_size = 0; // size of the file as read (written into the script list)
  uint32_t raw_crc = 0;  // CRC-32 of the file as read
};

struct ProjectSettings {
  std::string title = "ZEPRA";       // Shift-JIS
  uint32_t width = 640, height = 480;
  uint32_t visible = 1;
  uint8_t picture_order[4] = {1, 2, 3, 4};   // 1 png 2 bmp 3 jpg 4 gif, 0 skip
  uint8_t sound_order[2] = {1, 2};           // 1 ogg 2 wav
  uint32_t threaded_frames = 0;
  uint32_t debug_mode = 0;
  uint32_t sound = 1;
  uint32_t resizable = 0;
  uint32_t framed = 1;
  int32_t project_value = 0;
  bool sources_utf8 = true;          // encoding = utf-8 (default) or shift-jis
  bool english_errors = false;       // error_language = en: the engine's error texts in English
};

struct ProjectInput {
  ProjectSettings settings;
  std::vector<SourceFile> sources;   // sorted by path
};

struct CompiledFile {
  std::string name;                  // "zsbin\zst.zbn" ... (the engine's normalised form)
  std::vector<uint8_t> data;
};

struct CompileOutput {
  std::vector<CompiledFile> files;   // every file of zsbin, in a fixed order
  std::vector<Diagnostic> diagnostics;
  int source_lines = 0;
};

inline constexpr const char* kSettingsFileName = "zsproject.ini";
inline constexpr int kMaxDiagnostics = 200;

// Reads PROJECT/zsproject.ini (optional) and every .zs file below PROJECT (skipping zsbin, system and
// hidden folders), converting UTF-8 sources to Shift-JIS. Returns 0, or -1 with diagnostics.
int load_project(const std::string& folder, ProjectInput& input, std::vector<Diagnostic>& diagnostics);
// Parses the settings text (UTF-8) into settings; problems are added to diagnostics.
void parse_settings(const std::string& text, ProjectSettings& settings, std::vector<Diagnostic>& diagnostics);
// Converts one UTF-8 source to Shift-JIS; on failure names the line and column that cannot be converted.
bool convert_source(const std::string& path, const std::string& utf8, std::string& sjis,
                    std::vector<Diagnostic>& diagnostics);

// Compiles a loaded project. Returns 0 (output.files complete) or -1 (diagnostics, no files).
int compile_project(const ProjectInput& input, CompileOutput& output);

// Writes the files into out_folder through a temporary folder beside it. Stale zst%05d.zbn files of an
// earlier compile are removed. Returns 0 or -1 (message on stderr).
int write_compiled_files(const std::string& out_folder, const std::vector<CompiledFile>& files);

// Prints a compiled file readably (UTF-8). The kind is found from the file's tag or its name.
// Returns 0, or -1 when the file is not a compiled file or is damaged (the reason is in out).
int disassemble(const std::string& name, const std::vector<uint8_t>& data, std::string& out);

// The commands of the command list as Markdown (docs/commands.md).
std::string commands_markdown();

// The error-text table of zsbin\zse.zbn: code and printf format (UTF-8), Japanese or English.
struct ErrorText { int code; const char* japanese; const char* english; };
const std::vector<ErrorText>& error_texts();

// "file:line:column: error: message" for the terminal.
std::string format_diagnostic(const Diagnostic& diagnostic);

// Converts UTF-8 to Shift-JIS through the platform layer (false when a character has no Shift-JIS form).
bool utf8_to_sjis(const std::string& utf8, std::string& sjis);
std::string sjis_to_utf8(const std::string& sjis);

// Descrambles (or scrambles) the four areas of a compiled script in place, with the given key bytes.
bool descramble_script(std::vector<uint8_t>& data, const uint8_t key[4]);

// The developer link's compiler side (started by the engine as "zs", with the tag of its blocks'
// names, or nullptr). Returns the process exit code.
int run_link_client(const char* tag);

}  // namespace zsc
