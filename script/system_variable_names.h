// The system variables (numbers below 1000): number, the readable name scripts use, type, writability
// and the dimension the compiler declares for the array ones.
//
// The values themselves come from the engine's system-variable readers; this table only names them, so
// that the compiler, the symbol file and the docs agree. Array system variables get a declaration in
// zsbin\zsv.zbn (scope global) with the size listed here, which is what bounds their index. The input
// states 93..493 are named after the virtual key of their input code list entry (counter_0d,
// presses_0d, down_0d for Enter); joystick entries are joy_*.
#pragma once

#include <cstdint>
#include <string_view>

struct SystemVariableInfo {
  int16_t number;
  const char* name;
  uint8_t type;          // 1 integer, 2 real, 3 text (VariableType)
  uint8_t writable;      // scripts may assign it
  uint32_t dimension;    // 0: a scalar; otherwise a one-dimensional array of this size
  const char* doc;
};

// Every named system variable, in ascending number order (the input states included).
int system_variable_count();
const SystemVariableInfo& system_variable_at(int position);
// By name or by number; nullptr when there is none.
const SystemVariableInfo* find_system_variable(std::string_view name);
const SystemVariableInfo* system_variable_by_number(int number);

// Input system variables by virtual-key code: the numbers of the counter, press count and down state
// of the input code list entry for `virtual_key` (pseudo-keys 0..7 included), or -1 when the key is not
// followed by the engine.
int key_counter_variable(int virtual_key);
int key_presses_variable(int virtual_key);
int key_down_variable(int virtual_key);
