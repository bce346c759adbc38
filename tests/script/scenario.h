// Scenario tests: a small game written in the script language, compiled with the built zsc and run by
// the built zepra headless; results come back through --dump-vars and the dialog log.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace script_test {

struct Game {
  std::filesystem::path folder;
  std::string compile_output;

  Game();
  ~Game();
  void write(const std::string& name, const std::string& text) const;
  // Compiles the project; returns zsc's exit code (its output in compile_output).
  int compile();
  // Runs the game headless for this many frames; returns zepra's exit code.
  int run(int frames);

  // After run: every dumped variable by name: its dimensions field and its values (texts unquoted,
  // C escapes undone).
  struct Dump { std::string dims; std::vector<std::string> values; };
  std::map<std::string, Dump> vars() const;
  std::string value(const std::string& name, size_t k = 0) const;
  long long integer(const std::string& name, size_t k = 0) const;
  // The dialog log as written (UTF-8).
  std::string dialogs() const;
};

}  // namespace script_test
