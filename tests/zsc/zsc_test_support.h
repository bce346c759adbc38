// Helpers of the compiler's tests: compile sources held in memory, take the compiled scripts apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zsc/compiler.h"

namespace zsc_test {

// Starts the headless platform once (the compiler converts text through it).
void start_platform();

// Compiles one or more UTF-8 sources (path, text) with default settings plus `settings` (the text of
// zsproject.ini). Returns the output; failures are in output.diagnostics.
zsc::CompileOutput compile_sources(const std::vector<std::pair<std::string, std::string>>& sources,
                                   const std::string& settings = "");
// The same for one file "main.zs".
zsc::CompileOutput compile_source(const std::string& text, const std::string& settings = "");

const zsc::CompiledFile* find_file(const zsc::CompileOutput& output, const std::string& name);

// One compiled script, descrambled.
struct Argument {
  uint8_t parameter, kind, op;
  uint32_t length, offset;
  std::vector<uint8_t> expression;   // the bytes at offset/length (empty for control-flow targets)
};
struct Instruction {
  uint8_t command;
  uint32_t line;
  std::vector<Argument> arguments;
};
struct Script {
  std::vector<Instruction> instructions;
  std::vector<uint8_t> expressions;
};
Script read_script(const zsc::CompileOutput& output, int index);

// "49 02 00 ..." of bytes, for readable failure messages.
std::string hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unhex(const std::string& text);

// The first diagnostic as "line:column: message", or "" when there is none.
std::string first_error(const zsc::CompileOutput& output);

std::string utf8_to_sjis(const std::string& utf8);

// A fresh empty folder below the build folder's test area.
std::string temporary_folder(const std::string& name);
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);
// Runs a command line with the shell; returns its exit status, stdout+stderr in *output.
int run(const std::string& command, std::string* output = nullptr);

}  // namespace zsc_test
