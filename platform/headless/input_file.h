// The headless input file: per-frame events, one per line, `#` starts a comment.
//
//   <frame> key <vk> down|up          virtual-key code, decimal or 0x hex
//   <frame> mouse <x> <y> [<window>]  cursor position in that window's client area (default window 0)
//   <frame> button left|right|middle|x1|x2 down|up
//   <frame> wheel <delta>             signed, 120 per notch
//   <frame> focus on|off [<window>]
//   <frame> close [<window>]          the close box of that window
//   <frame> drop <path> ...           files dropped on window 0 (a path with spaces in double quotes)
//   <frame> menu <id>                 the user picks that menu command
//   <frame> minimise [<window>]       the minimise box (WM_SYSCOMMAND SC_MINIMIZE)
//   <frame> maximise [<window>]       the maximise box (WM_SYSCOMMAND SC_MAXIMIZE)
//   <frame> restore [<window>]        the window is restored from the task bar (SC_RESTORE)
//   <frame> resize <w> <h> [<window>] the user drags the frame to this client size (WM_SIZE)
//
// Frames count from 1; events apply before that frame's input update, in file order within a frame.
// <window> is the engine's window slot (0-3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class InputEventKind { key, mouse, button, wheel, focus, close, drop, menu, minimise, maximise, restore, resize };

struct InputEvent {
  uint64_t frame = 0;
  InputEventKind kind = InputEventKind::key;
  int window = 0;                 // the slot the event goes to
  int value = 0;                  // key: vk; button: 0 left 1 right 2 middle 3 x1 4 x2; wheel: delta; menu: id
  int x = 0, y = 0;               // mouse: position; resize: width, height
  bool down = false;              // key, button: down; focus: on
  std::vector<std::string> paths; // drop: Shift-JIS
  int line = 0;                   // line number in the file
};

// Parses the whole text; events come out sorted by frame (file order kept within a frame).
// Returns 0, or -1 with *error = "FILE:LINE: what is wrong".
int parse_input_events(const char* text, size_t size, const char* file_name,
                       std::vector<InputEvent>* events, std::string* error);
// Reads and parses a file (UTF-8 text).
int load_input_file(const char* path, std::vector<InputEvent>* events, std::string* error);
