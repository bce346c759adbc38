// Message-box facts both back ends share: the buttons of a MB_ style, the answer words of the
// headless --answer list, and the dialog log (--dialog-log) that records every box shown.
#include "platform/internal.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Translates between button ids, answer words and message-box styles, and writes the dialog log.
// One word table serves both directions: parse_answers turns words into ids, and button_word turns
// ids back into words. message_box_default builds on message_box_buttons, so the default is one of
// the buttons the style shows.
struct ButtonWord {
  int id;
  const char* word;
};
// Id 100 and 101 are the error dialog's Edit and Exit (no Windows id: the dialog is the engine's).
constexpr ButtonWord button_words[] = {
    {IDOK, "ok"},         {IDCANCEL, "cancel"}, {IDABORT, "abort"}, {IDRETRY, "retry"},
    {IDIGNORE, "ignore"}, {IDYES, "yes"},       {IDNO, "no"},       {100, "edit"},
    {101, "exit"},
};

// Keeps a logged field free of raw tabs and line ends, which separate fields and records. The
// backslash is doubled so that a real one cannot be mistaken for the start of an escape.
void append_escaped(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\\': *out += "\\\\"; break;
      default: *out += c;
    }
  }
}

}  // namespace

const char* button_word(int id) {
  for (const ButtonWord& entry : button_words)
    if (entry.id == id) return entry.word;
  return "?";
}

// On failure the list keeps the answers parsed before the bad one. A null list gives no answers
// and succeeds.
int parse_answers(const char* list, std::vector<DialogAnswer>* out) {
  out->clear();
  if (!list) return 0;
  std::string text(list);
  size_t start = 0;
  // The test includes start == size, so "yes," yields a last empty word, which ends the loop
  // quietly; the empty word inside "yes,,no" is an error.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty()) {
      if (end == text.size()) break;
      std::fprintf(stderr, "zepra: --answer has an empty answer in \"%s\"\n", list);
      return -1;
    }
    // Button id 0 marks a text answer. The list is split at commas first, so the text cannot
    // contain one.
    if (word.rfind("text:", 0) == 0) {
      out->push_back({0, word.substr(5)});
      continue;
    }
    int id = -1;
    for (const ButtonWord& entry : button_words)
      if (word == entry.word) id = entry.id;
    if (id < 0) {
      std::fprintf(stderr,
                   "zepra: --answer: \"%s\" is not one of yes, no, ok, cancel, abort, retry, ignore, "
                   "edit, exit, text:WORDS\n", word.c_str());
      return -1;
    }
    out->push_back({id, std::string()});
  }
  return 0;
}

// Returns how many ids were written; entries of out_ids past that count stay unset. Unlisted
// styles get a single OK button.
int message_box_buttons(uint32_t style, int out_ids[3]) {
  switch (style & 0xF) {
    case MB_OKCANCEL: out_ids[0] = IDOK; out_ids[1] = IDCANCEL; return 2;
    case MB_ABORTRETRYIGNORE: out_ids[0] = IDABORT; out_ids[1] = IDRETRY; out_ids[2] = IDIGNORE; return 3;
    case MB_YESNOCANCEL: out_ids[0] = IDYES; out_ids[1] = IDNO; out_ids[2] = IDCANCEL; return 3;
    case MB_YESNO: out_ids[0] = IDYES; out_ids[1] = IDNO; return 2;
    case MB_RETRYCANCEL: out_ids[0] = IDRETRY; out_ids[1] = IDCANCEL; return 2;
    default: out_ids[0] = IDOK; return 1;
  }
}

int message_box_default(uint32_t style) {
  int ids[3];
  int count = message_box_buttons(style, ids);
  // Style 0x104 is yes/no with the second button as default: which is 1, giving IDNO. An index
  // beyond the box's buttons falls back to the first.
  int which = static_cast<int>((style >> 8) & 0xF);  // MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200
  return ids[which < count ? which : 0];
}

// Writes one line per box with five tab-separated fields: kind, caption, text, buttons joined by a
// bar, and answer. Without a log path it does nothing.
void log_dialog(const char* kind, const char* caption_sjis, const char* text_sjis,
                const std::vector<std::string>& buttons, const std::string& answer) {
  const char* path = platform_options().dialog_log;
  if (!path || !*path) return;
  std::string line = kind;
  line += '\t';
  append_escaped(&line, display_utf8(caption_sjis));
  line += '\t';
  append_escaped(&line, display_utf8(text_sjis));
  line += '\t';
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i) line += '|';
    line += buttons[i];
  }
  line += '\t';
  append_escaped(&line, answer);
  line += '\n';
  // Opened for each box, so that the log is complete even if the engine dies afterwards.
  FILE* file = std::fopen(path, "ab");
  // A log that cannot be opened is reported on stderr only; the caller gets no failure, so the
  // dialog's result stands.
  if (!file) {
    std::fprintf(stderr, "zepra: cannot write the dialog log %s\n", path);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}
