// Reader of the headless input file (format in input_file.h). Every bad line is refused with its
// line number; nothing of a bad file is used.
#include "platform/headless/input_file.h"

#include "platform/internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits a line into words; double quotes group a word with spaces (no escapes inside).
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* problem) {
  // The result is built from scratch, so the caller can reuse one vector for all lines. On failure
  // it may hold the words read before the bad one.
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    // A quote groups only where a word begins: a"b stays one word with the quote in it, while "a
    // b"c gives the two words a b and c. A pair of quotes with nothing between gives an empty
    // word.
    if (line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        *problem = "a double quote is not closed";
        return false;
      }
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// Reads a whole word as an integer from low to high, both included. A sign is taken first, then 0x
// for base 16; the rest goes to strtoull. So -0x10 gives -16 and 010 gives 10, as a leading zero
// does not mean octal. *out is written only on success.
bool parse_integer(const std::string& word, long long low, long long high, long long* out) {
  if (word.empty()) return false;
  const char* text = word.c_str();
  int base = 10;
  bool negative = false;
  if (*text == '-' || *text == '+') {
    negative = *text == '-';
    ++text;
  }
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
  // strtoull would accept a sign of its own, so --5 is refused here, and so are a lone sign and a
  // bare 0x.
  if (!*text || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long magnitude = std::strtoull(text, &end, base);
  // errno was set to 0 before the call, so another value here means overflow. *end must be the end
  // of the word, which refuses 12a. The cap of 2^62 keeps the cast to long long and the negation
  // from overflowing.
  if (errno != 0 || *end != 0 || magnitude > (1ull << 62)) return false;
  long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

// The window is the last word a line may hold, at position index. When the words end before it,
// the slot is 0; a word after it fails with the same message as a bad slot.
bool parse_window(const std::vector<std::string>& words, size_t index, int* window, std::string* problem) {
  *window = 0;
  if (words.size() <= index) return true;
  long long value;
  if (words.size() > index + 1 || !parse_integer(words[index], 0, 3, &value)) {
    *problem = "the window must be a slot number 0 to 3";
    return false;
  }
  *window = static_cast<int>(value);
  return true;
}

// Fills *event from the words of one line; there must be at least one, since words[0] is read at
// once. On failure *event may be partly filled, so the caller has to discard it. Fields an event
// does not name keep the defaults of InputEvent.
bool parse_line(const std::vector<std::string>& words, InputEvent* event, std::string* problem) {
  long long number;
  // INT64_MAX / 2 is 2^62 - 1, just under the cap in parse_integer, so the cast to uint64_t below
  // gets a positive number that fits.
  if (!parse_integer(words[0], 1, INT64_MAX / 2, &number) || words[0][0] == '-') {
    *problem = "a line starts with its frame number (1 or more), not \"" + words[0] + "\"";
    return false;
  }
  event->frame = static_cast<uint64_t>(number);
  if (words.size() < 2) {
    *problem = "an event name must follow the frame number";
    return false;
  }
  const std::string& name = words[1];
  // low and high count all words of the line, the frame number and the event name included: 5 key
  // 0x41 down has 4.
  auto want = [&](size_t low, size_t high, const char* usage) {
    if (words.size() < low || words.size() > high) {
      *problem = std::string("usage: <frame> ") + usage;
      return false;
    }
    return true;
  };
  if (name == "key") {
    if (!want(4, 4, "key <vk> down|up")) return false;
    if (!parse_integer(words[2], 1, 255, &number)) {
      *problem = "the virtual-key code must be 1 to 255 (decimal or 0x hex), not \"" + words[2] + "\"";
      return false;
    }
    if (words[3] != "down" && words[3] != "up") {
      *problem = "a key goes down or up, not \"" + words[3] + "\"";
      return false;
    }
    event->kind = InputEventKind::key;
    event->value = static_cast<int>(number);
    event->down = words[3] == "down";
    return true;
  }
  if (name == "mouse") {
    if (!want(4, 5, "mouse <x> <y> [<window>]")) return false;
    long long x, y;
    if (!parse_integer(words[2], -32768, 32767, &x) || !parse_integer(words[3], -32768, 32767, &y)) {
      *problem = "the mouse position must be two integers from -32768 to 32767";
      return false;
    }
    event->kind = InputEventKind::mouse;
    event->x = static_cast<int>(x);
    event->y = static_cast<int>(y);
    return parse_window(words, 4, &event->window, problem);
  }
  if (name == "button") {
    if (!want(4, 4, "button left|right|middle down|up")) return false;
    // The position in this list becomes event->value, and inject_button uses the same order for
    // its button numbers, so the two must change together.
    static const char* const names[] = {"left", "right", "middle", "x1", "x2"};
    int which = -1;
    for (int i = 0; i < 5; ++i)
      if (words[2] == names[i]) which = i;
    if (which < 0) {
      *problem = "the button is left, right or middle, not \"" + words[2] + "\"";
      return false;
    }
    if (words[3] != "down" && words[3] != "up") {
      *problem = "a button goes down or up, not \"" + words[3] + "\"";
      return false;
    }
    event->kind = InputEventKind::button;
    event->value = which;
    event->down = words[3] == "down";
    return true;
  }
  if (name == "wheel") {
    if (!want(3, 3, "wheel <delta>")) return false;
    if (!parse_integer(words[2], -32768, 32767, &number) || number == 0) {
      *problem = "the wheel delta must be a nonzero integer from -32768 to 32767 (120 per notch)";
      return false;
    }
    event->kind = InputEventKind::wheel;
    event->value = static_cast<int>(number);
    return true;
  }
  if (name == "focus") {
    if (!want(3, 4, "focus on|off [<window>]")) return false;
    if (words[2] != "on" && words[2] != "off") {
      *problem = "focus is on or off, not \"" + words[2] + "\"";
      return false;
    }
    event->kind = InputEventKind::focus;
    event->down = words[2] == "on";
    return parse_window(words, 3, &event->window, problem);
  }
  if (name == "close") {
    if (!want(2, 3, "close [<window>]")) return false;
    event->kind = InputEventKind::close;
    return parse_window(words, 2, &event->window, problem);
  }
  if (name == "drop") {
    if (words.size() < 3) {
      *problem = "usage: <frame> drop <path> ...";
      return false;
    }
    event->kind = InputEventKind::drop;
    for (size_t i = 2; i < words.size(); ++i) {
      std::string sjis;
      if (!utf8_to_sjis_string(words[i].data(), words[i].size(), &sjis)) {
        *problem = "the path \"" + words[i] + "\" has characters that Shift-JIS cannot hold";
        return false;
      }
      // The limit is checked after the conversion and so counts Shift-JIS bytes: 130 two-byte
      // characters fit, 131 do not.
      if (sjis.size() > 260) {
        *problem = "a dropped path is longer than 260 bytes";
        return false;
      }
      event->paths.push_back(sjis);
    }
    return true;
  }
  if (name == "menu") {
    if (!want(3, 3, "menu <id>")) return false;
    if (!parse_integer(words[2], 0, 65535, &number)) {
      *problem = "the menu command id must be 0 to 65535";
      return false;
    }
    event->kind = InputEventKind::menu;
    event->value = static_cast<int>(number);
    return true;
  }
  if (name == "minimise" || name == "maximise" || name == "restore") {
    if (!want(2, 3, (name + " [<window>]").c_str())) return false;
    event->kind = name == "minimise" ? InputEventKind::minimise
                  : name == "maximise" ? InputEventKind::maximise : InputEventKind::restore;
    return parse_window(words, 2, &event->window, problem);
  }
  if (name == "resize") {
    if (!want(4, 5, "resize <width> <height> [<window>]")) return false;
    long long width, height;
    // Zero is refused, as a client size has to be positive, and 32767 is the largest value of a
    // signed 16-bit half of lParam.
    if (!parse_integer(words[2], 1, 32767, &width) || !parse_integer(words[3], 1, 32767, &height)) {
      *problem = "the client size must be two integers from 1 to 32767";
      return false;
    }
    event->kind = InputEventKind::resize;
    event->x = static_cast<int>(width);
    event->y = static_cast<int>(height);
    return parse_window(words, 4, &event->window, problem);
  }
  *problem = "unknown event \"" + name + "\" (key, mouse, button, wheel, focus, close, drop, menu, "
             "minimise, maximise, restore, resize)";
  return false;
}

}  // namespace

int parse_input_events(const char* text, size_t size, const char* file_name,
                       std::vector<InputEvent>* events, std::string* error) {
  // Cleared first, and filled from parsed only after the last line has been accepted, so a bad
  // line leaves *events empty instead of half filled.
  events->clear();
  std::vector<InputEvent> parsed;
  std::vector<std::string> words;
  size_t start = 0;
  int line_number = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    ++line_number;
    std::string line(text + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // parse_integer reads a word as a C string, so a zero byte would hide whatever follows it: 12,
    // a zero byte and x would pass as 12.
    if (line.find('\0') != std::string::npos) {
      *error = std::string(file_name) + ":" + std::to_string(line_number) + ": a line holds a zero byte";
      return -1;
    }
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::string problem;
    if (!split_words(line, &words, &problem)) {
      *error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + problem;
      return -1;
    }
    if (words.empty()) continue;
    InputEvent event;
    event.line = line_number;
    if (!parse_line(words, &event, &problem)) {
      *error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + problem;
      return -1;
    }
    parsed.push_back(std::move(event));
  }
  // The sort has to be stable: lines for the frames 5, 2, 5 come out as 2, 5, 5 with the two 5s in
  // file order, so a press stays before its release.
  std::stable_sort(parsed.begin(), parsed.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
  *events = std::move(parsed);
  return 0;
}

int load_input_file(const char* path, std::vector<InputEvent>* events, std::string* error) {
  // Opened in binary mode so the bytes arrive unchanged; parse_input_events handles both kinds of
  // line end itself. When opening or reading fails, *events keeps its old contents.
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    *error = std::string(path) + ": cannot open the input file: " + std::strerror(errno);
    return -1;
  }
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and must
  // be asked before fclose.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = std::string(path) + ": cannot read the input file";
    return -1;
  }
  return parse_input_events(text.data(), text.size(), path, events, error);
}
