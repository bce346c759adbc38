/*
 * Drives the built command-line tools on a throwaway project folder and reads the results back
 * from the text files they leave there. The constructor makes the folder, write adds sources,
 * compile translates them, run packs and plays the result, and the remaining methods parse the
 * dump or the log. Control must follow that order, since the folder is what links the steps. A run
 * moves zsbin away, so a second run needs a fresh compile.
 */
#include "tests/script/scenario.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace script_test {

namespace {

std::string quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened gives an empty string, so a missing dump reads like an empty one.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string unescape(const std::string& field) {
  if (field.size() < 2 || field.front() != '"') return field;
  std::string out;
  for (size_t i = 1; i + 1 < field.size(); ++i) {
    // A backslash that is the last character before the closing quote has nothing to escape and is
    // copied as it stands.
    if (field[i] != '\\' || i + 2 >= field.size()) { out += field[i]; continue; }
    const char c = field[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      // In "\x41" the two digits 41 give 65, the letter A; skipping two leaves i on the last
      // digit, and the loop's own step moves past it.
      case 'x': out += static_cast<char>(std::strtol(field.substr(i + 1, 2).c_str(), nullptr, 16)); i += 2; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Game::Game() {
  static int serial = 0;
  // The process id keeps parallel test programs apart, the serial number keeps the games of one
  // program apart.
  folder = std::filesystem::temp_directory_path() / ("zepra_script_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "system" / "ZSCom");
  // Development mode: the engine compiles the project through the compiler in system/ZSCom.
  std::filesystem::create_symlink(std::filesystem::path(ZEPRA_BINARY_DIR) / "zsc", folder / "system" / "ZSCom" / "ZSCom");
  write("zsproject.ini", "screen = 640x480\n");
}

Game::~Game() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void Game::write(const std::string& name, const std::string& text) const {
  std::ofstream out(folder / name, std::ios::binary);
  out << text;
}

int Game::compile() {
  const std::string cmd = quote(std::filesystem::path(ZEPRA_BINARY_DIR) / "zsc") + " " + quote(folder) + " > " +
                          quote(folder / "compile.txt") + " 2>&1";
  const int rc = std::system(cmd.c_str());
  compile_output = slurp(folder / "compile.txt");
  return WEXITSTATUS(rc);
}

int Game::run(int frames) {
  // The game runs packed, as it ships: zsbin goes into data.zpf (and the loose folder away), so the
  // engine does not start the compiler.
  std::error_code ec;
  // A stage left by an earlier run must go first, because a directory cannot be renamed onto one
  // that has contents.
  std::filesystem::remove_all(folder / "stage", ec);
  std::filesystem::create_directories(folder / "stage");
  std::filesystem::rename(folder / "zsbin", folder / "stage" / "zsbin", ec);
  const std::string pack = quote(std::filesystem::path(ZEPRA_BINARY_DIR) / "zpack") + " create " +
                           quote(folder / "data.zpf") + " " + quote(folder / "stage") + " > " + quote(folder / "pack.txt") + " 2>&1";
  if (std::system(pack.c_str()) != 0) ADD_FAILURE() << "zpack: " << slurp(folder / "pack.txt");
  // The cd makes the relative file names land in the game folder. A game that hangs is ended after
  // 60 seconds and then returns timeout's exit code 124.
  const std::string cmd = "cd " + quote(folder) + " && timeout 60 " + quote(std::filesystem::path(ZEPRA_BINARY_DIR) / "zepra") +
                          " --headless --frames " + std::to_string(frames) + " --dump-vars vars.txt --dialog-log dialogs.txt . > run.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  return WEXITSTATUS(rc);
}

std::map<std::string, Game::Dump> Game::vars() const {
  std::map<std::string, Dump> out;
  std::istringstream in(slurp(folder / "vars.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // Splitting happens before unescaping, so a tab written as \t inside a text does not start a
      // new field.
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() < 4) continue;
    Dump d;
    d.dims = fields[3];
    for (size_t k = 4; k < fields.size(); ++k) d.values.push_back(unescape(fields[k]));
    out[fields[0]] = d;
  }
  return out;
}

std::string Game::value(const std::string& name, size_t k) const {
  const auto all = vars();
  const auto it = all.find(name);
  // A missing value fails the test but still returns, and integer then yields 0.
  if (it == all.end() || k >= it->second.values.size()) {
    ADD_FAILURE() << "no value " << name << "[" << k << "]";
    return "";
  }
  return it->second.values[k];
}

long long Game::integer(const std::string& name, size_t k) const { return std::strtoll(value(name, k).c_str(), nullptr, 10); }

std::string Game::dialogs() const { return slurp(folder / "dialogs.txt"); }

}  // namespace script_test
