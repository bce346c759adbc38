// System variables: numbers below 1000, whose values the engine supplies.
//
// Each reader takes the element index as the component it selects. Values that other subsystems own
// (input states, window facts, message text ...) are read from their state records or through hooks
// their owners install with set_system_variable_hooks; a hook overrides the built-in reader. Frame
// thread only. Texts handed out stay valid until the next read of a system variable.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/window_slots.h"

namespace {

// Routes reads and writes of numbered system variables to whatever holds their values. A call
// tries the hook installed for that number and kind of access, and otherwise enters a switch over
// the built-in sources: engine facts, window slots, the current thread's call values, the object
// trees or the small stores below. A number with no source reads as 0 or an empty text, while a
// write with no target reports kErrorReadOnly. The state is file-wide and unlocked, and text reads
// hand out pointers, so a caller must copy a text it wants to keep.
constexpr int kSystemVariableCount = 1000;
constexpr int kErrorReadOnly = 101150;
constexpr int kErrorIndex = 107010;

// One record per number. An empty member leaves that kind of access to the built-in code, so an
// owner can hook reading alone.
std::array<SystemVariableHooks, kSystemVariableCount> hooks{};

// Values kept here for the window procedures' words until their owners take them over with hooks.
std::array<int64_t, 3> window_switches{};   // 65, 66, 67
int64_t window_word = 0;                    // 78
std::array<int64_t, 2> window_values{};     // 91, 92
// Indexed by number - 68. Static storage starts as zeros, so both texts read as empty until the
// first write.
char message_text_store[2][8192];           // 68, 69 until the message owner hooks them

// Backs the text of variable 73. It is static because the caller receives a pointer to it; the
// next read of 73 overwrites the earlier result.
char text_buffer[4096];

// Must agree with the type column of kFixed in the name table, which marks the same numbers as
// real and text. Anything not listed, gaps and input states included, counts as integer.
constexpr uint8_t type_of(int number) {
  switch (number) {
    case 10: case 35: case 39: case 43: return variable_real;
    case 12: case 14: case 36: case 40: case 44: case 55: case 56: case 57: case 58: case 59:
    case 68: case 69: case 71: case 73: case 74: case 75: case 76: case 77:
      return variable_text;
    default: return variable_integer;
  }
}

constexpr std::array<uint8_t, kSystemVariableCount> kTypes = [] {
  std::array<uint8_t, kSystemVariableCount> t{};
  for (int n = 0; n < kSystemVariableCount; ++n) t[static_cast<size_t>(n)] = type_of(n);
  return t;
}();

// May be null, so the readers of call, return, start and loop values test it before use.
ScriptThread* thread() { return dispatch_state.current_thread; }

// Keeps a script's index inside the per-call value arrays; element 0 is accepted too.
bool valid_call_index(int64_t index) { return index >= 0 && index < kCallValues; }

// Local time in the order year, month, day, day of week, hour, minute, second, millisecond.
int64_t time_field(const int fields[8], int64_t index) {
  // Index 2 asks for the day and reads fields[3]; index 3 asks for the day of week and reads
  // fields[2]. The index must already be 0..7.
  static constexpr int kOrder[8] = {0, 1, 3, 2, 4, 5, 6, 7};   // platform order: year, month, dow, day ...
  return fields[kOrder[index]];
}

// Memory facts (Windows memory status): total and available physical memory in bytes, load in percent,
// read from the system's memory summary through the file layer; 0 where it cannot be read.
int64_t memory_fact(int number) {
  if (platform.files.open_read == nullptr) return 0;
  const int handle = platform.files.open_read("/proc/meminfo");
  if (handle < 0) return 0;
  char text[4096];
  // One byte is held back for the terminator written below, which strstr and strtoll rely on.
  const int64_t n = platform.files.read(handle, text, sizeof text - 1);
  platform.files.close(handle);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The summary lists kilobytes, hence the factor 1024. In "MemTotal: 8000 kB" strtoll skips the
  // blanks, stops before "kB" and gives 8000, so the result is 8192000. A missing name gives 0.
  auto field = [&](const char* name) -> int64_t {
    const char* p = std::strstr(text, name);
    return p ? std::strtoll(p + std::strlen(name), nullptr, 10) * 1024 : 0;
  };
  const int64_t total = field("MemTotal:");
  const int64_t available = field("MemAvailable:");
  if (number == 5) return total;
  if (number == 7) return available;
  // Load is the share not available: total 8000 and available 2000 give 6000 * 100 / 8000 = 75.
  // The test on total avoids a division by zero.
  return total > 0 ? (total - available) * 100 / total : 0;
}

// Hands out the pointer without copying, so the text must be terminated and must outlive the
// caller's use of it.
size_t put_text(const char* text, const char** out) {
  *out = text;
  return std::strlen(text);
}

}  // namespace

// Replaces the whole record of each number in the range, so functions installed earlier are
// dropped even where the new record is empty. The range is clipped to the table, and a reversed
// range installs nothing.
void set_system_variable_hooks(int first_number, int last_number, const SystemVariableHooks& h) {
  if (first_number < 0) first_number = 0;
  if (last_number >= kSystemVariableCount) last_number = kSystemVariableCount - 1;
  for (int n = first_number; n <= last_number; ++n) hooks[static_cast<size_t>(n)] = h;
}

// Numbers outside the table count as integer, in line with read_system_integer, which gives 0 for
// them.
uint8_t system_variable_type(int number) {
  if (number < 0 || number >= kSystemVariableCount) return variable_integer;
  return kTypes[static_cast<size_t>(number)];
}

int64_t read_system_integer(int number, int64_t index) {
  if (number < 0 || number >= kSystemVariableCount) return 0;
  if (hooks[static_cast<size_t>(number)].read_integer) return hooks[static_cast<size_t>(number)].read_integer(number, index);
  ScriptThread* t = thread();
  switch (number) {
    case 0: {
      if (index < 0 || index > 15) return 0;
      // Indexes 8..15 repeat the eight fields for the start time: index 10 becomes 2, the start
      // day.
      if (index >= 8) return time_field(engine.start_time, index - 8);
      int now[8] = {};
      if (platform.clock.local_time) platform.clock.local_time(now);
      return time_field(now, index);
    }
    case 1: {
      const uint32_t now = platform.clock.now_ms ? platform.clock.now_ms() : 0;
      if (index == 0) return now;
      // The unsigned 32-bit difference stays right when the millisecond clock wraps: a timer set
      // at 0xFFFFFFFB and read at 5 gives 10.
      if (index >= 1 && index <= 4) return static_cast<uint32_t>(now - engine.script_timers[static_cast<size_t>(index - 1)]);
      return 0;
    }
    case 2: return engine.facts.os_code;
    case 3: return engine.directx_version;
    case 4: return engine.config.sound_enabled;
    case 5: case 6: case 7: return memory_fact(number);
    case 9: return engine.facts.read_only_folder;
    case 11: return engine.config.debug_mode;
    case 13: return engine.argument_count;
    case 15: return static_cast<int64_t>(window_events.dropped_files.size());
    // Depth 0 means no counted loop is running; the upper test keeps the index below kStackLevels.
    case 32: return (t && t->loop_depth > 0 && t->loop_depth < kStackLevels) ? t->loop_counter[t->loop_depth] : 0;
    case 33: return 999;
    // A negative call_depth would index in front of the first level, so it reads as 0.
    case 34: return (t && valid_call_index(index) && t->call_depth >= 0) ? t->call_int_args[t->call_depth][index] : 0;
    case 38: return (t && valid_call_index(index) && t->call_depth >= 0) ? t->return_ints[t->call_depth][index] : 0;
    case 42: return (t && valid_call_index(index)) ? t->start_ints[index] : 0;
    case 60: return kScriptFormatVersion;
    case 62: return engine.facts.desktop_depth;
    case 63: return engine.facts.desktop_width;
    case 64: return engine.facts.desktop_height;
    case 65: case 66: case 67: return window_switches[static_cast<size_t>(number - 65)];
    case 70: return script_files.project_value;
    case 72: return trees.script_root ? trees.script_root->child_count : 0;
    case 78: return window_word;
    case 79: case 80: return window_slots[0].mouse_x;
    // Numbers 81..83 pick elements 1..3 of window_slots; element 0 is the main window, served by
    // 79 and 80.
    case 81: case 82: case 83: return window_slots[static_cast<size_t>(number - 80)].mouse_x;
    case 84: case 85: return window_slots[0].mouse_y;
    case 86: case 87: case 88: return window_slots[static_cast<size_t>(number - 85)].mouse_y;
    // An array view of the input variables: index 1 is variable 93, and the upper bound stops at
    // kLastInputVariable.
    case 90: return (index >= 1 && index <= kLastInputVariable - 92) ? read_input_variable(static_cast<int>(92 + index)) : 0;
    case 91: case 92: return window_values[static_cast<size_t>(number - 91)];
    default:
      if (is_input_variable(number)) return read_input_variable(number);
      return 0;
  }
}

double read_system_real(int number, int64_t index) {
  if (number < 0 || number >= kSystemVariableCount) return 0.0;
  if (hooks[static_cast<size_t>(number)].read_real) return hooks[static_cast<size_t>(number)].read_real(number, index);
  ScriptThread* t = thread();
  switch (number) {
    case 10: return 3.141592653589793;
    case 35: return (t && valid_call_index(index) && t->call_depth >= 0) ? t->call_real_args[t->call_depth][index] : 0.0;
    case 39: return (t && valid_call_index(index) && t->call_depth >= 0) ? t->return_reals[t->call_depth][index] : 0.0;
    case 43: return (t && valid_call_index(index)) ? t->start_reals[index] : 0.0;
    default: return 0.0;
  }
}

// The output is set to an empty text before anything can fail, so callers get a usable pointer
// even when the length is 0.
size_t read_system_text(int number, int64_t index, const char** out) {
  *out = "";
  if (number < 0 || number >= kSystemVariableCount) return 0;
  if (hooks[static_cast<size_t>(number)].read_text) return hooks[static_cast<size_t>(number)].read_text(number, index, out);
  ScriptThread* t = thread();
  switch (number) {
    case 12:
      // Index 0 is the program, so index argument_count is still a parameter. The second bound
      // guards the array itself.
      if (index >= 0 && index <= engine.argument_count && index < static_cast<int64_t>(engine.arguments.size()))
        return put_text(engine.arguments[static_cast<size_t>(index)].data(), out);
      return 0;
    case 14: {
      const auto& files = window_events.dropped_files;
      if (index < 0 || index >= static_cast<int64_t>(files.size())) {
        // Unlike a bad argument index, which quietly gives an empty text, a bad index here is
        // reported to the script.
        report_error(kErrorIndex, 1, 14);
        return 0;
      }
      *out = files[static_cast<size_t>(index)].c_str();
      return files[static_cast<size_t>(index)].size();
    }
    case 36: if (t && valid_call_index(index) && t->call_depth >= 0) { *out = owned_text_c(t->call_text_args[t->call_depth][index]); return std::strlen(*out); } return 0;
    case 40: if (t && valid_call_index(index) && t->call_depth >= 0) { *out = owned_text_c(t->return_texts[t->call_depth][index]); return std::strlen(*out); } return 0;
    case 44: if (t && valid_call_index(index)) { *out = owned_text_c(t->start_texts[index]); return std::strlen(*out); } return 0;
    case 55: return put_text(engine.exe_folder, out);
    case 56: return put_text(engine.project_folder, out);
    case 57: return put_text("save\\", out);
    case 58: return put_text(engine.appdata_folder, out);
    case 59: return put_text(engine.documents_folder, out);
    case 68: case 69: return put_text(message_text_store[number - 68], out);
    case 71:
      if (dispatch_state.current_object && dispatch_state.current_object->name) return put_text(dispatch_state.current_object->name, out);
      return 0;
    case 73:
      // Only the low byte counts: index 321 gives 65, the text "A".
      text_buffer[0] = static_cast<char>(index & 0xFF);
      text_buffer[1] = '\0';
      *out = text_buffer;
      // Byte 0 is the terminator itself, so that text has length 0.
      return text_buffer[0] == '\0' ? 0 : 1;
    case 74: return put_text(trees.layer_base, out);
    case 75: return put_text(trees.sound_base, out);
    case 76: return put_text(trees.script_base, out);
    case 77: return put_text(trees.menu_base, out);
    default: return 0;
  }
}

// The range test guards the hook lookup. A number outside the table falls through to the default
// case and is reported as read-only.
int write_system_integer(int number, int64_t index, int64_t value) {
  if (number >= 0 && number < kSystemVariableCount && hooks[static_cast<size_t>(number)].write_integer)
    return hooks[static_cast<size_t>(number)].write_integer(number, index, value);
  switch (number) {
    case 15:
      // The count of dropped files: a smaller count forgets the later names; a larger one is ignored.
      if (value >= 0 && value < static_cast<int64_t>(window_events.dropped_files.size()))
        window_events.dropped_files.resize(static_cast<size_t>(value));
      return 0;
    case 65: case 66: case 67: window_switches[static_cast<size_t>(number - 65)] = value; return 0;
    case 78: window_word = value; return 0;
    case 90:
      // Index 1..268 maps to variables 93..360. Index 269 would be 361, the first key-down state,
      // and ends in the read-only error.
      if (index >= 1 && 92 + index <= 360) { (void)store_input_variable(static_cast<int>(92 + index), value); return 0; }
      break;
    case 91: case 92: window_values[static_cast<size_t>(number - 91)] = value; return 0;
    default:
      // The same limit of 360 for input variables addressed by their own number, so both routes
      // accept the same ones.
      if (number >= kFirstInputVariable && number <= 360) { (void)store_input_variable(number, value); return 0; }
      break;
  }
  return report_error(kErrorReadOnly, 1, number);
}

int write_system_text(int number, int64_t index, const char* text, size_t length) {
  if (number >= 0 && number < kSystemVariableCount && hooks[static_cast<size_t>(number)].write_text)
    return hooks[static_cast<size_t>(number)].write_text(number, index, text, length);
  // Cuts the text to the space available and terminates it: 9000 bytes into a message store keep
  // 8191. memmove is needed because the text may come from the same store, as reads hand out
  // pointers into it.
  auto copy_into = [&](char* out, size_t capacity) {
    const size_t n = length < capacity - 1 ? length : capacity - 1;
    std::memmove(out, text, n);
    out[n] = '\0';
  };
  switch (number) {
    case 68: case 69: copy_into(message_text_store[number - 68], sizeof message_text_store[0]); return 0;
    case 74:
      // A path that is too long is refused rather than cut, since a shortened base would name a
      // different object. The old base stays in place.
      if (length >= static_cast<size_t>(kObjectPathCapacity)) return report_error(100240, 1, number);
      copy_into(trees.layer_base, sizeof trees.layer_base);
      return 0;
    case 77:
      if (length >= static_cast<size_t>(kObjectPathCapacity)) return report_error(100240, 1, number);
      copy_into(trees.menu_base, sizeof trees.menu_base);
      return 0;
    default: return report_error(kErrorReadOnly, 1, number);
  }
}
