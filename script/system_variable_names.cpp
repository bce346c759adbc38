// The system-variable name table (see system_variable_names.h). Built once, on first use, from the fixed
// entries below and the input code list of the input state.
#include "script/system_variable_names.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <deque>
#include <vector>

#include "shell/input.h"

namespace {

// Names the numbered system variables and answers lookups by position, name, number or virtual
// key. The fixed rows come first; the numbers from 93 up are generated from the input code list by
// table(), which builds one shared Table on the first call and leaves it unchanged afterwards. The
// lookups go through table(), so none needs a set-up call, and the entry pointers they hand out
// stay valid until the statics are destroyed at exit. Rows must stay in ascending number order,
// because they are copied as they stand ahead of the generated ones.
constexpr SystemVariableInfo kFixed[] = {
    {0, "time", 1, 0, 16, "0-7 local year, month, day, day of week, hour, minute, second, ms; 8-15 the same at start"},
    {1, "timer", 1, 0, 5, "0 millisecond clock; 1-4 elapsed ms of script timer 1-4"},
    {2, "os_code", 1, 0, 0, "operating system code"},
    {3, "directx_version", 1, 0, 0, "graphics interface version"},
    {4, "sound_enabled", 1, 0, 0, "the sound switch of the project settings"},
    {5, "memory_total", 1, 0, 0, "total physical memory"},
    {6, "memory_load", 1, 0, 0, "memory load in percent"},
    {7, "memory_free", 1, 0, 0, "available physical memory"},
    {9, "read_only_folder", 1, 0, 0, "1 when the game folder is not writable"},
    {10, "pi", 2, 0, 0, "3.141592653589793"},
    {11, "debug_mode", 1, 0, 0, "the debug switch of the project settings"},
    {12, "arguments", 3, 0, 9, "command-line argument [i], 0 = the program"},
    {13, "argument_count", 1, 0, 0, "number of command-line parameters"},
    {14, "dropped_files", 3, 0, 65536, "dropped file name [i]"},
    {15, "dropped_count", 1, 1, 0, "number of dropped file names"},
    {32, "loop_count", 1, 0, 0, "counter of the innermost counted loop (1, 2, ...)"},
    {33, "constant_999", 1, 0, 0, "999"},
    {34, "call_int", 1, 0, 11, "integer argument [1..10] of the current call"},
    {35, "call_real", 2, 0, 11, "real argument [1..10] of the current call"},
    {36, "call_text", 3, 0, 11, "text argument [1..10] of the current call"},
    {38, "return_int", 1, 0, 11, "integer return value [1..10] of the last call"},
    {39, "return_real", 2, 0, 11, "real return value [1..10]"},
    {40, "return_text", 3, 0, 11, "text return value [1..10]"},
    {42, "start_int", 1, 0, 11, "integer start value [1..10] of this script object"},
    {43, "start_real", 2, 0, 11, "real start value [1..10]"},
    {44, "start_text", 3, 0, 11, "text start value [1..10]"},
    {55, "exe_folder", 3, 0, 0, "the game folder"},
    {56, "project_folder", 3, 0, 0, "the project folder"},
    {57, "save_folder", 3, 0, 0, "\"save\\\""},
    {58, "appdata_folder", 3, 0, 0, "the application data folder"},
    {59, "documents_folder", 3, 0, 0, "the documents folder"},
    {60, "script_version", 1, 0, 0, "404"},
    {62, "desktop_depth", 1, 0, 0, "desktop colour depth"},
    {63, "desktop_width", 1, 0, 0, "desktop width"},
    {64, "desktop_height", 1, 0, 0, "desktop height"},
    {65, "window_switch_1", 1, 1, 0, "window switch kept by the window procedures"},
    {66, "window_switch_2", 1, 1, 0, "window switch kept by the window procedures"},
    {67, "window_switch_3", 1, 1, 0, "window switch kept by the window procedures"},
    {68, "message_text", 3, 1, 0, "the message text collected so far"},
    {69, "message_codes", 3, 1, 0, "the message's entry codes"},
    {70, "project_value", 1, 0, 0, "the project value of the project header"},
    {71, "object_name", 3, 0, 0, "name of the current script object"},
    {72, "object_count", 1, 0, 0, "script objects directly under the script root"},
    {73, "byte_text", 3, 0, 256, "the one-byte text whose byte is the index"},
    {74, "layer_base", 3, 1, 0, "base path of layer paths (\"W0\")"},
    {75, "sound_base", 3, 0, 0, "base path of sound paths (\"S0\")"},
    {76, "object_base", 3, 0, 0, "base path of script object paths"},
    {77, "menu_base", 3, 1, 0, "base path of menu paths (\"M0\")"},
    {78, "window_value", 1, 1, 0, "64-bit value kept by the window procedures"},
    {79, "mouse_x", 1, 0, 0, "mouse x in the main window"},
    {80, "window1_mouse_x", 1, 0, 0, "mouse x in the main window"},
    {81, "window2_mouse_x", 1, 0, 0, "mouse x in window slot 2"},
    {82, "window3_mouse_x", 1, 0, 0, "mouse x in window slot 3"},
    {83, "window4_mouse_x", 1, 0, 0, "mouse x in window slot 4"},
    {84, "mouse_y", 1, 0, 0, "mouse y in the main window"},
    {85, "window1_mouse_y", 1, 0, 0, "mouse y in the main window"},
    {86, "window2_mouse_y", 1, 0, 0, "mouse y in window slot 2"},
    {87, "window3_mouse_y", 1, 0, 0, "mouse y in window slot 3"},
    {88, "window4_mouse_y", 1, 0, 0, "mouse y in window slot 4"},
    {89, "engine_word", 1, 0, 0, "an engine word"},
    {90, "input", 1, 1, 402, "input state slot [1..401] (the same as the numbered input variables)"},
    {91, "window_value_a", 1, 1, 0, "value kept by the window procedures"},
    {92, "window_value_b", 1, 1, 0, "value kept by the window procedures"},
};

// The entries hold raw pointers into names, so both must live equally long. A copy of this struct
// would still point at the first one's names.
struct Table {
  std::vector<SystemVariableInfo> entries;
  // push_back on a deque leaves existing elements where they are; a vector would move the arrays
  // and leave earlier entry names dangling. 24 bytes hold the longest name, such as
  // counter_joy_button_4 with 20 characters and its terminator.
  std::deque<std::array<char, 24>> names;    // storage of the generated input names (stable addresses)
  std::array<int, 256> entry_of_key{};       // input code list entry of a virtual key, or -1
};

// The input code list: pseudo-keys 0..7, the 117 listed keys, joystick buttons 1..4.
int input_code(int entry) {
  if (entry < 8) return entry;
  if (entry < 125) return kListedKeys[static_cast<size_t>(entry - 8)];
  // Joystick buttons have no virtual key. The -1 must not be used as an array index, so callers
  // stay below 125 first.
  return -1;
}

const Table& table() {
  static Table built;
  static std::once_flag once;
  // Threads that arrive during the build wait here and then see the finished table.
  std::call_once(once, [] {
    Table& t = built;
    // Zero is a valid entry, so the default contents would map unlisted keys to entry 0.
    t.entry_of_key.fill(-1);
    // Inverts input_code. The loop stops before the joystick entries, whose code is -1. If two
    // entries shared a code, the later one would win.
    for (int e = 0; e < 125; ++e) t.entry_of_key[static_cast<size_t>(input_code(e))] = e;
    for (const auto& fixed : kFixed) t.entries.push_back(fixed);
    // Formats into a local array, stores a copy in names and only then takes the pointer, since
    // the local one dies on return. Generated variables are integer scalars: type 1, dimension 0.
    auto add = [&](int number, bool writable, const char* doc, const char* format, int value) {
      std::array<char, 24> name{};
      std::snprintf(name.data(), name.size(), format, value);
      t.names.push_back(name);
      t.entries.push_back({static_cast<int16_t>(number), t.names.back().data(), 1,
                           static_cast<uint8_t>(writable), 0, doc});
    };
    // Formats twice: the first pass puts in the prefix and turns %% into %, the second puts in the
    // number. For Enter, "counter" gives "counter_%02x" and then "counter_0d"; entry 126 gives
    // "counter_joy_button_2", as 126 - 124 = 2.
    auto entry_name = [&](int number, int entry, const char* what, bool writable, const char* doc) {
      char format[24];
      if (entry < 125) {
        std::snprintf(format, sizeof format, "%s_%%02x", what);
        add(number, writable, doc, format, input_code(entry));
      } else {
        std::snprintf(format, sizeof format, "%s_joy_button_%%d", what);
        add(number, writable, doc, format, entry - 124);
      }
    };
    static const char* const kDirections[4] = {"up", "down", "left", "right"};
    // Entries 0..128 take numbers 93..221, and the four directions follow at 222..225.
    for (int e = 0; e <= 128; ++e) entry_name(93 + e, e, "counter", true, "frames held (> 0) or released (< 0)");
    for (int d = 0; d < 4; ++d) {
      char format[24];
      // "%.0d" prints nothing for the value 0, so these names pass through add, which expects a
      // format with one integer, without gaining a digit.
      std::snprintf(format, sizeof format, "counter_joy_%s%%.0d", kDirections[d]);
      add(222 + d, true, "joystick direction (always 0)", format, 0);
    }
    add(226, true, "number of joysticks (0)", "joystick_count%.0d", 0);
    for (int e = 0; e <= 127; ++e) entry_name(227 + e, e, "presses", true, "times the key went down");
    // Entry 128 breaks the 227 + entry pattern: entries 0..127 end at 354, this one is 356, and
    // 355 stays without a name.
    entry_name(356, 128, "presses", true, "times the key went down");
    for (int d = 0; d < 4; ++d) {
      char format[24];
      std::snprintf(format, sizeof format, "presses_joy_%s%%.0d", kDirections[d]);
      add(357 + d, true, "joystick direction presses (always 0)", format, 0);
    }
    // Numbers 361..489, then the directions at 490..493. These are the read-only group, matching
    // write_system_integer, which stops at 360.
    for (int e = 0; e <= 128; ++e) entry_name(361 + e, e, "down", false, "1 while the key is down");
    for (int d = 0; d < 4; ++d) {
      char format[24];
      std::snprintf(format, sizeof format, "down_joy_%s%%.0d", kDirections[d]);
      add(490 + d, false, "joystick direction down (always 0)", format, 0);
    }
  });
  return built;
}

}  // namespace

int system_variable_count() { return static_cast<int>(table().entries.size()); }

// The position is not the variable number, because the numbers have gaps: position 8 holds number
// 9. It is not checked, so it must lie in 0..system_variable_count() - 1.
const SystemVariableInfo& system_variable_at(int position) {
  return table().entries[static_cast<size_t>(position)];
}

const SystemVariableInfo* find_system_variable(std::string_view name) {
  for (const auto& entry : table().entries)
    if (name == entry.name) return &entry;
  return nullptr;
}

// Numbers in a gap, such as 8 or 355, give nullptr, so callers must test the result.
const SystemVariableInfo* system_variable_by_number(int number) {
  for (const auto& entry : table().entries)
    if (entry.number == number) return &entry;
  return nullptr;
}

// The range test comes first because the code indexes a 256-element array. Entry 10 gives 103.
int key_counter_variable(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return -1;
  const int entry = table().entry_of_key[static_cast<size_t>(virtual_key)];
  return entry < 0 ? -1 : 93 + entry;
}

// The odd number 356 cannot come up here: entry_of_key holds entries up to 124, so the result is
// at most 227 + 124 = 351.
int key_presses_variable(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return -1;
  const int entry = table().entry_of_key[static_cast<size_t>(virtual_key)];
  return entry < 0 ? -1 : 227 + entry;
}

// Uses the same entry as the two functions above, so the three numbers of a key differ by fixed
// steps of 134.
int key_down_variable(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return -1;
  const int entry = table().entry_of_key[static_cast<size_t>(virtual_key)];
  return entry < 0 ? -1 : 361 + entry;
}
