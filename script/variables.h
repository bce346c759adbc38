// Script variables: numbered integer, real and text variables, scalars or arrays of up to 8 dimensions.
// Numbers below 1000 are system variables supplied by the engine (system_variables.cpp); from 1000 up
// they are script variables held in VariableRecord. The element routines below are the only way
// commands read and write them.
//
// Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/compiled_files.h"   // kFirstScriptVariable, kMaxDimensions, VariableType

constexpr int64_t kMaxElements = 4000000;

struct VariableRecord {
  uint8_t type;              // VariableType: variable_none, _integer, _real, _text
  uint8_t dimension_count;
  uint32_t dimensions[kMaxDimensions];
  int64_t element_count;
  int64_t* int_elements;
  double* real_elements;
  char** text_elements;
  // Bytes allocated for each text, including its NUL. 32 bits wide: a text may outgrow 65 534 bytes.
  uint32_t* text_capacity;
  // Text elements with capacity 0 do not own their buffer: they point at this copy of the initial
  // value (or at a static empty text), so that initialising a large text array costs one allocation.
  char* shared_text;
};

struct VariableTable {
  VariableRecord* records = nullptr;   // count entries (numbers 0..count-1)
  int32_t count = 0;
};
extern VariableTable variables;

// What the last evaluation referenced (reset at the start of every evaluation).
struct LastVariable {
  int32_t number;
  int64_t element;
  uint8_t whole;                      // named as a whole
  uint8_t dimension_count;            // declaration mode: the dimension list
  uint32_t dimensions[kMaxDimensions];
};
extern LastVariable last_variable;

// Allocates count zero records (numbers 0..count-1); 0 or -1 after 100010.
[[nodiscard]] int allocate_variables(int32_t count);
void release_variables();
VariableRecord* variable_record(int32_t number);   // nullptr below 1000 or beyond the table

[[nodiscard]] int store_integer(int32_t variable, int64_t element, int64_t value);
[[nodiscard]] int store_real(int32_t variable, int64_t element, double value);
[[nodiscard]] int store_text(int32_t variable, int64_t element, const char* text, size_t length);
[[nodiscard]] int store_text(int32_t variable, int64_t element, const char* text);
int64_t read_integer(int32_t variable, int64_t element);
double read_real(int32_t variable, int64_t element);
// Points *out at the text (valid until the next store into that variable or the next system-variable
// read) and returns its length; "" and 0 when there is none.
size_t read_text(int32_t variable, int64_t element, const char** out);
uint8_t variable_type(int32_t variable);   // system variables by the system-variable table

// Sets the type, recomputes element_count from the dimension list, replaces the storage and sets every
// element. On failure (101100, 101110, 100010) the old storage and dimensions stay.
[[nodiscard]] int init_integer(int32_t variable, int64_t value);
[[nodiscard]] int init_real(int32_t variable, double value);
[[nodiscard]] int init_text(int32_t variable, const char* value, size_t length);
// The same with a new dimension list (count 0 = scalar).
[[nodiscard]] int declare_variable(int32_t variable, uint8_t type, int dimension_count,
                                   const uint32_t* dimensions, int64_t int_value, double real_value,
                                   const char* text_value, size_t text_length);
// One-dimensional arrays: new element count, old values kept, new ones 0 / empty.
[[nodiscard]] int resize_array(int32_t variable, int64_t count);

// The conversions that scripts control, defined for every operand.
int64_t real_to_integer(double value);      // NaN, +-inf, out of range -> INT64_MIN (as x86 cvttsd2si)
int64_t text_to_integer(const char* text);  // as strtoll, base 10, saturating
double text_to_real(const char* text);      // as strtod
int64_t wrapping_divide(int64_t a, int64_t b);     // b != 0; INT64_MIN / -1 wraps
int64_t wrapping_remainder(int64_t a, int64_t b);  // b != 0; INT64_MIN % -1 is 0

// Writes every script variable (number 1000 and up) to path in the --dump-vars format; names from
// zsbin/zsymbols.tsv. 0 or -1.
[[nodiscard]] int dump_variables(const char* path);

// Handlers of the declaration commands, let and variable_edit (bound by bind_handlers).
int declare_integer_command();
int declare_real_command();
int declare_text_command();
int let_command();
int variable_edit_command();

// ---------------------------------------------------------------------------------------------------
// System variables (numbers below 1000).
//
// Values that belong to other subsystems (input states, window facts, message text ...) come through
// hooks their owners fill; a number without a hook reads as the table says (0 / 0.0 / empty).
using SystemIntegerReader = int64_t (*)(int number, int64_t index);
using SystemRealReader = double (*)(int number, int64_t index);
using SystemTextReader = size_t (*)(int number, int64_t index, const char** out);
using SystemIntegerWriter = int (*)(int number, int64_t index, int64_t value);   // 0 or -1
using SystemTextWriter = int (*)(int number, int64_t index, const char* text, size_t length);
struct SystemVariableHooks {
  SystemIntegerReader read_integer;
  SystemRealReader read_real;
  SystemTextReader read_text;
  SystemIntegerWriter write_integer;   // makes the variable writable
  SystemTextWriter write_text;
};
void set_system_variable_hooks(int first_number, int last_number, const SystemVariableHooks& hooks);

int64_t read_system_integer(int number, int64_t index);
double read_system_real(int number, int64_t index);
size_t read_system_text(int number, int64_t index, const char** out);
uint8_t system_variable_type(int number);
// Writes a writable system variable; 101150 for any other. 0 or -1.
[[nodiscard]] int write_system_integer(int number, int64_t index, int64_t value);
[[nodiscard]] int write_system_text(int number, int64_t index, const char* text, size_t length);
