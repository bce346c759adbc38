// Compiled script files: the start-up loaders of zsbin (error texts, command list, project header,
// script list, variable declarations, labels), the on-demand loading and descrambling of one compiled
// script, label lookup, and start_scripts, which readies the system thread.
//
// Called by the shell's start-up (start_scripts) and by the script machine whenever a thread enters
// another script (ensure_script_loaded). Frame thread only. Tables live until the engine ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/command_list.h"     // kCommandCount, kParameterIndexCount, the built-in command table
#include "script/compiled_files.h"   // file layouts

// One loaded compiled script. The file's buffer stays allocated for the life of the engine and every
// pointer points into it. An empty image (instruction_count 0) marks a script whose file could not be
// read or was refused; a thread that enters it stops with an error.
struct ScriptImage {
  uint32_t instruction_count = 0;
  const uint8_t* instructions = nullptr;     // 4 bytes each: command, argument count, 2 not read
  uint8_t* const* argument_table = nullptr;  // per instruction: its first 12-byte argument record
  const uint8_t* expressions = nullptr;
  uint32_t expression_size = 0;
  const uint8_t* lines = nullptr;            // one 4-byte source line per instruction (read with memcpy)
  uint32_t line_count = 0;
  bool loaded = false;                       // the slot has been filled (also when it stayed empty)
  bool usable = false;                       // the file was read and checked
};

struct LabelRecord {
  char* name;               // NUL-terminated copy
  uint32_t crc;
  uint32_t instruction;
  uint16_t script;
  uint8_t if_depth;
  uint8_t loop_depth;
};

struct CommandEntry {
  const char* name;          // points into the kept command-list buffer (or the built-in table)
  int parameter_count;       // positions 0..count-1; a parameter's position is its index
  const char* parameter_names[kParameterIndexCount];
  uint8_t value_types[kParameterIndexCount];  // 0 integer, 1 text, 2 raw
  uint8_t checks[kParameterIndexCount];       // 0..26
};

struct ScriptFiles {
  CommandEntry commands[kCommandCount] = {};
  int command_count = 0;
  const char* library_error_texts[kLibraryErrorTextCount] = {};   // run-time library errors 0..36
  uint8_t* command_file = nullptr;      // zsc.zbn, kept: the names point into it
  uint8_t* error_file = nullptr;        // zse.zbn, kept: the error texts point into it
  int32_t error_codes[kErrorTextsMaxEntries] = {};
  const char* error_texts[kErrorTextsMaxEntries] = {};
  int32_t format_version = 0;
  int32_t variable_count = 0;           // N: variable numbers run 0..N
  int32_t project_value = 0;            // system variable 70
  int32_t script_count = 0;
  char** script_names = nullptr;        // script_count NUL-terminated copies
  ScriptImage* images = nullptr;        // script_count slots
  LabelRecord* labels = nullptr;
  int32_t label_count = 0;
  uint32_t bucket_starts[256] = {};
  uint8_t* variable_file = nullptr;     // zsv.zbn, kept for the per-script initialisation
  size_t variable_file_size = 0;
  bool script_list_loaded = false;
  uint8_t script_key[4] = {};
};
extern ScriptFiles script_files;

// Start-up loaders: 0 on success, nonzero after the failure has been reported.
[[nodiscard]] int load_error_texts();
[[nodiscard]] int load_command_list();
[[nodiscard]] int load_project_header();
[[nodiscard]] int load_script_list();
[[nodiscard]] int load_variable_file();
[[nodiscard]] int load_labels();

// The start-up sequence: loads every file, initialises the global variables, attaches the system
// thread to SYSTEM_START. 0 when the system thread is ready, nonzero when start-up must end.
[[nodiscard]] int start_scripts();

// Loads (once) and returns the compiled script of that index; nullptr for an index outside the script
// list. An unreadable file leaves an empty (unusable) image in the slot.
ScriptImage* ensure_script_loaded(int script_index);

// Label index, or -1.
int find_label(const char* name, size_t length);

// The command list from the built-in table shared with the compiler, for runs without zsc.zbn (tests).
void use_builtin_command_list();

// Parses in-memory copies of the files (the loaders above read the files and call these; tests and
// fuzz targets call them directly). Each returns 0 or -1 after a report.
[[nodiscard]] int parse_error_texts(const uint8_t* data, size_t size);
[[nodiscard]] int parse_command_list(const uint8_t* data, size_t size);
[[nodiscard]] int parse_project_header(const uint8_t* data, size_t size);
[[nodiscard]] int parse_script_list(const uint8_t* data, size_t size);
[[nodiscard]] int parse_labels(const uint8_t* data, size_t size);
// Takes ownership of a malloc'ed script file buffer and fills the image (descrambled, checked).
[[nodiscard]] int install_script_image(int script_index, uint8_t* data, size_t size);
// Initialises the variables of one scope from the variable file: scope 1 (global) or the locals of one
// script. 0 or -1.
[[nodiscard]] int init_variables_from_file(int scope, int script_index);

// Releases every table (tests and shutdown).
void release_script_files();

// Name of a command and of one of its parameters, for messages ("" when unknown).
const char* command_name(int command);
const char* parameter_name(int command, int parameter);
