// Helpers of the script machine tests: expression byte code and compiled scripts built by hand, and a
// fresh script machine (command list, variables, script list, labels, a script-object tree) per test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/command_list.h"
#include "script/dispatch.h"
#include "script/object_tree.h"

namespace script_test {

using Bytes = std::vector<uint8_t>;

// Expression records.
Bytes record(uint8_t opcode, const Bytes& operand);
Bytes i8(int v);
Bytes i32(int32_t v);
Bytes i64(int64_t v);
Bytes real(double v);
Bytes text(const std::string& bytes, char delimiter = '"');   // raw operand bytes between delimiters
Bytes var(int number);     // "H"
Bytes elem(int number);    // "V"
Bytes close();             // ")"
Bytes whole(int number);   // "v"
Bytes op(char opcode);     // operator without operand
Bytes cat(std::initializer_list<Bytes> parts);

struct Arg {
  uint8_t param = 0;
  uint8_t kind = 1;
  uint8_t assign = 0;
  Bytes expr;               // ignored for targets
  bool is_target = false;
  uint32_t target = 0;      // instruction index carried in the length word
};
Arg A(int param, Bytes expr, int kind = 1, int assign = 0);
Arg T(int param, uint32_t target);

struct Instruction {
  uint8_t command;
  std::vector<Arg> args;
  uint32_t line;
};

struct Script {
  std::vector<Instruction> code;
  // Appends an instruction; returns its index. Lines count from 10 by 1 unless given.
  uint32_t add(int command, std::vector<Arg> args = {}, uint32_t line = 0);
  void set_target(uint32_t instruction, size_t argument, uint32_t target);
  uint32_t next() const { return static_cast<uint32_t>(code.size()); }
  // The compiled file, scrambled with the script key.
  Bytes file() const;
};

struct Label {
  std::string name;
  uint32_t instruction;
  uint16_t script = 0;
  uint8_t if_depth = 0;
  uint8_t loop_depth = 0;
  int64_t forced_crc = -1;   // >= 0: written instead of the name's CRC (collision tests)
};
Bytes label_file(const std::vector<Label>& labels);
Bytes script_list_file(const std::vector<std::string>& names, const std::vector<uint32_t>& order = {});

// Common instruction shapes.
inline Arg let_target(int number, int assign = 0) { return A(0, var(number), 1, assign); }

// A fresh script machine: the built-in command list, bound handlers, variables 0..count-1, a
// script-object tree with SYSTEM, and the headless platform.
struct Machine {
  explicit Machine(int variable_count = 1100);
  ~Machine();
  // Loads the script list and labels; scripts are installed at once unless lazy, in which case they
  // are served through the developer-link files and loaded on first use.
  void load(const std::vector<Script>& scripts, const std::vector<Label>& labels, bool lazy = false);
  // Puts SYSTEM at a label.
  void start(const std::string& label);
  ScriptThread* system() const;
  // Adds a script object under the root with its own thread at a label.
  ObjectNode* add_object(const std::string& name, int64_t order, const std::string& label);
  // Runs frames; returns the number run before quit_requested was set (or count).
  int frames(int count);
  void declare_int(int number, std::vector<uint32_t> dims = {}, int64_t value = 0);
  void declare_real(int number, std::vector<uint32_t> dims = {}, double value = 0.0);
  void declare_text(int number, std::vector<uint32_t> dims = {}, const std::string& value = "");
};

// The last error code reported (0 when none since the machine was made).
int last_error();
int error_count();
std::string last_message();

}  // namespace script_test
