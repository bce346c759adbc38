// The project around the compiler: the settings file, finding and reading the sources (UTF-8 sources
// are converted to Shift-JIS through the platform layer), and writing the compiled files so that a
// failed or interrupted write never leaves a half-written zsbin.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "platform/platform.h"
#include "script/compiled_files.h"
#include "tools/zsc/compiler_internal.h"

namespace zsc {

namespace fs = std::filesystem;

// Converts through the platform hook and reports success. On failure sjis comes back empty, so a
// caller that wants a fallback has to supply it, as load_project does for paths.
bool utf8_to_sjis(const std::string& utf8, std::string& sjis) {
  // The input length is enough room because no character takes more bytes in Shift-JIS than in
  // UTF-8: ASCII stays at one byte, and a three-byte kana or kanji becomes two.
  sjis.assign(utf8.size() + 1, '\0');
  // Empty text succeeds here without touching the hook, so an empty source or title is valid even
  // when no converter is installed.
  if (utf8.empty()) {
    sjis.clear();
    return true;
  }
  // A missing hook is treated like a failed conversion: n becomes -1 and the caller sees false.
  const int n = platform.text.utf8_to_sjis ? platform.text.utf8_to_sjis(utf8.data(), utf8.size(), sjis.data(), sjis.size()) : -1;
  if (n < 0) {
    sjis.clear();
    return false;
  }
  sjis.resize(static_cast<size_t>(n));
  return true;
}

// Unlike utf8_to_sjis this has no failure result: without a hook, or when the conversion fails,
// the input bytes come back unchanged.
std::string sjis_to_utf8(const std::string& sjis) {
  if (sjis.empty() || !platform.text.sjis_to_utf8) return sjis;
  std::string out(sjis.size() * 3 / 2 + 4, '\0');
  const int n = platform.text.sjis_to_utf8(sjis.data(), sjis.size(), out.data(), out.size());
  if (n < 0) return sjis;
  out.resize(static_cast<size_t>(n));
  return out;
}

namespace {


// Strips '\r' as well as blanks because getline removes only the '\n', so a settings file with
// CRLF line ends parses like any other. Text made only of blanks gives an empty string.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Accepts plain decimal digits only, with no sign or blanks, and leaves out untouched when it
// returns false.
bool parse_uint(const std::string& s, uint32_t& out) {
  // The ten-digit limit keeps stoull from overflowing and throwing. Ten digits can still be too
  // many for 32 bits: 4294967295 passes, while 4294967296 is stopped by the range check below.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Where a UTF-8 text fails to convert: its line and column (in characters).
void locate_conversion_failure(const std::string& utf8, int& line, int& column) {
  line = 1;
  column = 1;
  size_t start = 0;
  while (start <= utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string sjis;
    if (!utf8_to_sjis(utf8.substr(start, end - start), sjis)) {
      size_t k = start;
      while (k < end) {
        size_t length = 1;
        // The lead byte gives the length of the UTF-8 sequence. A stray continuation byte (0x80 to
        // 0xBF) counts as one byte and is then left to the converter to judge.
        const uint8_t c = static_cast<uint8_t>(utf8[k]);
        if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        // A sequence cut off by the end of the line counts as the failure too, which also keeps k
        // from passing end.
        if (k + length > end || !utf8_to_sjis(utf8.substr(k, length), sjis)) return;
        k += length;
        ++column;
      }
      return;
    }
    start = end + 1;
    ++line;
  }
}

}  // namespace

// Tries the whole text first and does the slow search for the position only after a failure. It
// adds at most one diagnostic per file, for the first bad character.
bool convert_source(const std::string& path, const std::string& utf8, std::string& sjis, std::vector<Diagnostic>& diagnostics) {
  if (utf8_to_sjis(utf8, sjis)) return true;
  int line, column;
  locate_conversion_failure(utf8, line, column);
  diagnostics.push_back({path, line, column, "this character has no Shift-JIS form (or the file is not UTF-8)"});
  return false;
}

// Changes only the fields whose keys appear, so the others keep the values s came with, and a
// repeated key takes the later value. A bad line adds a diagnostic and parsing goes on, so one run
// reports every mistake.
void parse_settings(const std::string& text, ProjectSettings& s, std::vector<Diagnostic>& diagnostics) {
  std::istringstream in(text);
  std::string raw;
  int line_number = 0;
  auto bad = [&](const std::string& message) { diagnostics.push_back({kSettingsFileName, line_number, 1, message}); };
  while (std::getline(in, raw)) {
    ++line_number;
    // A byte order mark would otherwise become part of the first key and make it unknown.
    if (line_number == 1 && raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    const std::string line = trim(raw);
    // Comments are whole lines only; a '#' or ';' after a value belongs to the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      bad("expected key = value");
      continue;
    }
    // The split is at the first '=', so a value such as a title may contain further ones.
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    uint32_t number = 0;
    // The spellings are case-sensitive, and a bad value leaves the field as it was.
    auto flag = [&](uint32_t& field) {
      if (value == "1" || value == "yes" || value == "on" || value == "true") field = 1;
      else if (value == "0" || value == "no" || value == "off" || value == "false") field = 0;
      else bad(key + " must be 0 or 1");
    };
    if (key == "title") {
      // The title is read as UTF-8 whatever the encoding key says, and its length is measured
      // after conversion, in Shift-JIS bytes.
      if (!utf8_to_sjis(value, s.title)) bad("the title has a character without a Shift-JIS form");
      else if (s.title.size() > static_cast<size_t>(kConfigMaxTitleLength))
        bad("the title is longer than 128 bytes in Shift-JIS");
    } else if (key == "width") {
      if (!parse_uint(value, number)) bad("width must be a number");
      // After a failed parse number is still 0 and is stored, but the diagnostic already makes
      // load_project fail.
      s.width = number;
    } else if (key == "height") {
      if (!parse_uint(value, number)) bad("height must be a number");
      s.height = number;
    } else if (key == "screen") {
      const size_t x = value.find('x');
      uint32_t w = 0, h = 0;
      if (x == std::string::npos || !parse_uint(trim(value.substr(0, x)), w) || !parse_uint(trim(value.substr(x + 1)), h))
        bad("screen must be WIDTHxHEIGHT");
      // "640x480" splits at index 3 into 640 and 480; blanks around the 'x' are trimmed away.
      s.width = w;
      s.height = h;
    } else if (key == "visible") {
      flag(s.visible);
    } else if (key == "threaded_frames") {
      flag(s.threaded_frames);
    } else if (key == "debug") {
      flag(s.debug_mode);
    } else if (key == "sound") {
      flag(s.sound);
    } else if (key == "resizable") {
      flag(s.resizable);
    } else if (key == "framed") {
      flag(s.framed);
    } else if (key == "project_value") {
      char* end = nullptr;
      // Base 0 also accepts hexadecimal and octal: 0x10 is 16 and 010 is 8. Values too big for
      // long long are clamped to its limits, so the 32-bit range test still rejects them. The
      // empty check is needed because strtoll on an empty string also leaves *end at zero.
      const long long v = std::strtoll(value.c_str(), &end, 0);
      if (value.empty() || *end || v < INT32_MIN || v > INT32_MAX) bad("project_value must be a 32-bit number");
      s.project_value = static_cast<int32_t>(v);
    } else if (key == "picture_order" || key == "sound_order") {
      const bool picture = key == "picture_order";
      const char* const names[] = {"png", "bmp", "jpg", "gif"};
      const char* const sound_names[] = {"ogg", "wav"};
      // Codes are positions in the name list plus one, and 0 marks an unused slot: "jpg, png"
      // becomes {3, 1, 0, 0}.
      uint8_t order[4] = {0, 0, 0, 0};
      int count = 0;
      std::istringstream items(value);
      std::string item;
      bool ok = true;
      while (std::getline(items, item, ',')) {
        item = trim(item);
        int code = 0;
        for (int k = 0; k < (picture ? 4 : 2); ++k)
          if (item == (picture ? names[k] : sound_names[k])) code = k + 1;
        // An unknown name, an empty item between commas or a duplicate spoils the whole list, and
        // the earlier order then stays in force.
        if (!code || count == (picture ? 4 : 2) || std::find(order, order + count, code) != order + count) ok = false;
        else order[count++] = static_cast<uint8_t>(code);
      }
      if (!ok || count == 0) {
        bad(picture ? "picture_order lists png, bmp, jpg, gif (each at most once)" : "sound_order lists ogg, wav");
      } else if (picture) {
        std::memcpy(s.picture_order, order, 4);
      } else {
        s.sound_order[0] = order[0];
        s.sound_order[1] = order[1];
      }
    } else if (key == "encoding") {
      // This decides how load_project reads the .zs files, not how this settings file is read.
      if (value == "utf-8" || value == "utf8") s.sources_utf8 = true;
      else if (value == "shift-jis" || value == "shift_jis" || value == "sjis" || value == "cp932") s.sources_utf8 = false;
      else bad("encoding is utf-8 or shift-jis");
    } else if (key == "error_language") {
      if (value == "en" || value == "english") s.english_errors = true;
      else if (value == "ja" || value == "japanese") s.english_errors = false;
      else bad("error_language is ja or en");
    } else {
      // An unknown key is an error, so a misspelt setting stops the compile instead of being
      // ignored.
      bad("unknown setting '" + key + "'");
    }
  }
}

namespace {

// Binary mode keeps the bytes exact, which the size and CRC in load_project depend on. An empty
// file succeeds with empty text: the failed insertion marks buffer, not in.
bool read_whole(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

// Checks a Shift-JIS source: no NUL bytes, every lead byte followed by a trail byte.
bool check_sjis(const std::string& path, const std::string& text, std::vector<Diagnostic>& diagnostics) {
  int line = 1, column = 1;
  for (size_t k = 0; k < text.size(); ++k, ++column) {
    const uint8_t c = static_cast<uint8_t>(text[k]);
    if (c == '\n') {
      ++line;
      // The loop's own ++column turns this into 1 for the first character of the next line.
      column = 0;
    } else if (c == 0) {
      diagnostics.push_back({path, line, column, "NUL byte in the source"});
      return false;
    } else if (is_sjis_lead(c)) {
      // A lead byte at the very end gets trail 0, which falls outside the valid range and is
      // reported as broken.
      const uint8_t t = k + 1 < text.size() ? static_cast<uint8_t>(text[k + 1]) : 0;
      if (t < 0x40 || t == 0x7F || t > 0xFC) {
        diagnostics.push_back({path, line, column, "broken Shift-JIS character"});
        return false;
      }
      // Steps over the trail byte, so column counts characters and a trail byte is never taken for
      // a lead byte.
      ++k;
    }
  }
  return true;
}

}  // namespace

// Returns 0 only if no diagnostic was added by the settings or any source. Most problems are
// collected rather than ending the run, so after -1 input may be partly filled and should not be
// compiled.
int load_project(const std::string& folder, ProjectInput& input, std::vector<Diagnostic>& diagnostics) {
  input = ProjectInput{};
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    diagnostics.push_back({folder, 0, 0, "not a folder"});
    return -1;
  }
  const fs::path root(folder);
  std::string settings_text;
  // The settings file is optional; without it the defaults stand. It has to be parsed before the
  // sources because sources_utf8 chooses how they are checked and converted.
  if (fs::exists(root / kSettingsFileName, ec)) {
    if (!read_whole(root / kSettingsFileName, settings_text)) {
      diagnostics.push_back({kSettingsFileName, 0, 0, "cannot be read"});
      return -1;
    }
    parse_settings(settings_text, input.settings, diagnostics);
  }
  std::vector<std::string> paths;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory(ec)) {
      // Only top-level zsbin and system are skipped; a folder such as scripts/system is still
      // searched. Folders whose name starts with a dot are skipped at every depth.
      if (it.depth() == 0 && (name == "zsbin" || name == "system")) it.disable_recursion_pending();
      else if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".zs" || !it->is_regular_file(ec)) continue;
    paths.push_back(fs::relative(p, root, ec).generic_string());
  }
  if (ec) {
    diagnostics.push_back({folder, 0, 0, "cannot list the folder: " + ec.message()});
    return -1;
  }
  // Directory iteration has no defined order, so sorting gives the compiler the same source order
  // on every run and machine.
  std::sort(paths.begin(), paths.end());
  for (const std::string& relative : paths) {
    SourceFile source;
    // The stored path is Shift-JIS where possible and the original bytes otherwise; diagnostics
    // use the unconverted name.
    if (!utf8_to_sjis(relative, source.path)) source.path = relative;
    std::string raw;
    if (!read_whole(root / relative, raw)) {
      diagnostics.push_back({relative, 0, 0, "cannot be read"});
      continue;
    }
    // Size and CRC describe the file as it is on disk, so they must be taken before the byte order
    // mark is erased and the text converted or moved away.
    source.raw_size = static_cast<uint32_t>(raw.size());
    source.raw_crc = crc32_of(raw.data(), raw.size());
    if (raw.size() > 0x7FFFFFF0u) {
      diagnostics.push_back({relative, 0, 0, "file too large"});
      continue;
    }
    if (input.settings.sources_utf8) {
      if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
      // Checked here for UTF-8 sources; check_sjis makes the same test for the others.
      if (raw.find('\0') != std::string::npos) {
        diagnostics.push_back({relative, 0, 0, "NUL byte in the source"});
        continue;
      }
      if (!convert_source(relative, raw, source.text, diagnostics)) continue;
    } else {
      if (!check_sjis(relative, raw, diagnostics)) continue;
      source.text = std::move(raw);
    }
    input.sources.push_back(std::move(source));
  }
  if (paths.empty()) diagnostics.push_back({folder, 0, 0, "no .zs source files in the project"});
  return diagnostics.empty() ? 0 : -1;
}

// Writes everything into a temporary folder first and touches the real files only once all writes
// have succeeded. Errors are printed here, so the caller only needs the result.
int write_compiled_files(const std::string& out_folder, const std::vector<CompiledFile>& files) {
  std::error_code ec;
  const fs::path out(out_folder);
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "zsc: cannot create %s: %s\n", out_folder.c_str(), ec.message().c_str());
    return -1;
  }
  // Lying inside the output folder keeps the later renames on one file system, where no copying is
  // needed. The process id keeps two compiles running at once apart.
  const fs::path temporary = out / (".zsc-tmp-" + std::to_string(::getpid()));
  // Clears what an interrupted run with the same process id may have left.
  fs::remove_all(temporary, ec);
  fs::create_directories(temporary, ec);
  if (ec) {
    std::fprintf(stderr, "zsc: cannot create %s: %s\n", temporary.string().c_str(), ec.message().c_str());
    return -1;
  }
  // Folders are dropped for both kinds of slash, so files must differ in their last name part.
  auto base_name = [](const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
  };
  for (const CompiledFile& file : files) {
    const fs::path target = temporary / base_name(file.name);
    std::FILE* f = std::fopen(target.string().c_str(), "wb");
    // Empty data skips fwrite, but opening with "wb" has already created the empty file.
    const bool ok = f && (file.data.empty() || std::fwrite(file.data.data(), 1, file.data.size(), f) == file.data.size());
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
    // file is closed even when the write failed.
    const bool closed = f && std::fclose(f) == 0;
    if (!ok || !closed) {
      std::fprintf(stderr, "zsc: cannot write %s: %s\n", target.string().c_str(), std::strerror(errno));
      fs::remove_all(temporary, ec);
      return -1;
    }
  }
  // Every file is complete: move them into place, then drop compiled scripts an earlier compile left.
  int script_count = 0;
  for (const CompiledFile& file : files) {
    const std::string name = base_name(file.name);
    // Twelve characters fit "zst", five digits and ".zbn", the names the cleanup loop below
    // builds.
    if (name.size() == 12 && name.compare(0, 3, "zst") == 0 && std::isdigit(static_cast<unsigned char>(name[3]))) ++script_count;
    fs::rename(temporary / name, out / name, ec);
    if (ec) {
      std::fprintf(stderr, "zsc: cannot move %s into %s: %s\n", name.c_str(), out_folder.c_str(), ec.message().c_str());
      fs::remove_all(temporary, ec);
      return -1;
    }
  }
  fs::remove_all(temporary, ec);
  // Relies on scripts being numbered from 0 without gaps. With 3 scripts now and 5 before, it
  // removes zst00003.zbn and zst00004.zbn, then stops at the missing zst00005.zbn.
  for (int k = script_count;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "zst%05d.zbn", k);
    if (!fs::remove(out / name, ec)) break;
  }
  return 0;
}

}  // namespace zsc
