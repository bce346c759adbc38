// Error reporting: composing a report from its code, the running script's location and the typed
// arguments; the stop flag; the error dialog (once per run) with its Edit button that opens the script
// source in the user's editor. The engine log is in engine_log.cpp.
//
// Who calls it: every subsystem, from the frame thread or from whichever thread loads a file. The dialog
// is modal and shown on the calling thread through the platform layer.
#include "script/errors.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "shell/engine_state.h"
#include "shell/input.h"
#include "shell/window_slots.h"

ErrorLocationHook error_location_hook = nullptr;
ErrorState error_state = {{}, {}, false, 1, false, 0, 0, false};

namespace {

// The engine's texts as Shift-JIS bytes (UTF-8 form above each).
// メモリ不足です。
inline constexpr char kText100010[] = "\203\201\203\202\203\212\225s\221\253\202\305\202\267\201B";
// [%s]ファイルを\n読み込めませんでした。
inline constexpr char kText104010[] = "[%s]\203t\203@\203C\203\213\202\360\n\223\307\202\335\215\236\202\337\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// メモリ不足のため[%s]ファイルを\n読み込めませんでした。
inline constexpr char kText104030[] = "\203\201\203\202\203\212\225s\221\253\202\314\202\275\202\337[%s]\203t\203@\203C\203\213\202\360\n\223\307\202\335\215\236\202\337\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// [%s]ファイルが\n存在しません。
inline constexpr char kText104060[] = "[%s]\203t\203@\203C\203\213\202\252\n\221\266\215\335\202\265\202\334\202\271\202\361\201B";
// パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s
inline constexpr char kText104100[] = "\203p\203b\203N\203t\203@\203C\203\213\222\206\202\311\224j\221\271\203t\203@\203C\203\213\202\252\214\251\202\302\202\251\202\350\202\334\202\265\202\275\201B\n\nPacFile = %s\nFile = %s";
// フォルダの数が多すぎます。
inline constexpr char kText104110[] = "\203t\203H\203\213\203_\202\314\220\224\202\252\221\275\202\267\202\254\202\334\202\267\201B";
// フォルダの階層が深すぎます。
inline constexpr char kText104111[] = "\203t\203H\203\213\203_\202\314\212K\221w\202\252\220[\202\267\202\254\202\334\202\267\201B";
// パックファイル仕様が現在の仕様と一致しません。\n\n[%s]
inline constexpr char kText104120[] = "\203p\203b\203N\203t\203@\203C\203\213\216d\227l\202\252\214\273\215\335\202\314\216d\227l\202\306\210\352\222v\202\265\202\334\202\271\202\361\201B\n\n[%s]";
// パックファイルを同時に扱えるのは %d 個までです。
inline constexpr char kText104130[] = "\203p\203b\203N\203t\203@\203C\203\213\202\360\223\257\216\236\202\311\210\265\202\246\202\351\202\314\202\315 %d \214\302\202\334\202\305\202\305\202\267\201B";
// パックファイル内に含まれるファイルが、合計 %d 個を超えました。
inline constexpr char kText104140[] = "\203p\203b\203N\203t\203@\203C\203\213\223\340\202\311\212\334\202\334\202\352\202\351\203t\203@\203C\203\213\202\252\201A\215\207\214v %d \214\302\202\360\222\264\202\246\202\334\202\265\202\275\201B";
// パックファイル内のファイル\n[%s]が\n重複しています。
inline constexpr char kText104150[] = "\203p\203b\203N\203t\203@\203C\203\213\223\340\202\314\203t\203@\203C\203\213\n[%s]\202\252\n\217d\225\241\202\265\202\304\202\242\202\334\202\267\201B";
// メモリ不足により\n[%s]ファイルを展開出来ませんでした。
inline constexpr char kText106010[] = "\203\201\203\202\203\212\225s\221\253\202\311\202\346\202\350\n[%s]\203t\203@\203C\203\213\202\360\223W\212J\217o\227\210\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// [内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。
inline constexpr char kText900040[] = "[\223\340\225\224\203G\203\211\201[]\n\n\203o\203b\203t\203@\225s\221\253\202\311\202\346\202\350\n[%s]\203t\203@\203C\203\213\202\360\223W\212J\217o\227\210\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// [内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。
inline constexpr char kText901040[] = "[\223\340\225\224\203G\203\211\201[]\n\n\203p\203b\203N\203t\203@\203C\203\213[%s]\202\252\n\203I\201[\203v\203\223\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275\201B";
// [内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。
inline constexpr char kTextFallback[] = "[\223\340\225\224\203G\203\211\201[]\n\n\203G\203\211\201[\225\266\216\232\227\361\202\314\216w\222\350\203~\203X\202\305\202\267\201B\n\203V\203X\203e\203\200\212J\224\255\216\322\202\334\202\305\202\250\226\342\202\242\215\207\202\355\202\271\202\255\202\276\202\263\202\242\201B";
// [対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n
inline constexpr char kTextLocationHeader[] = "[\221\316\217\333\203t\203@\203C\203\213]\n%s\n\n[\217\352\217\212]\n%d \215s\226\332\n\n[\223\340\227e]\n\n";
// ■ライセンスについて\n\n
inline constexpr char kTextLicenceTitle[] = "\201\241\203\211\203C\203Z\203\223\203X\202\311\202\302\202\242\202\304\n\n";
// 本ソフトウェアは以下のライブラリを使用しています。\n\n
inline constexpr char kTextLicenceIntro[] = "\226{\203\134\203t\203g\203E\203F\203A\202\315\210\310\211\272\202\314\203\211\203C\203u\203\211\203\212\202\360\216g\227p\202\265\202\304\202\242\202\334\202\267\201B\n\n";
// //----------------------------------------------------------------------------\n
inline constexpr char kTextLogRule[] = "//----------------------------------------------------------------------------\n";
// //■%02d/%02d/%02d time=%02d:%02d:%02d\n
inline constexpr char kTextLogStamp[] = "//\201\241%02d/%02d/%02d time=%02d:%02d:%02d\n";

constexpr char kDebugCaption[] = "ZEPRA Debug Info.";
constexpr char kLicenceCaption[] = "License Information";

// The licence notices of the libraries the engine is built on (code 100000, shown by "/info").
constexpr char kLicenceNotices[] =
    "[Ogg Vorbis: libogg, libvorbis, vorbisfile]\n"
    "Copyright (c) 2002-2020 Xiph.org Foundation\n"
    "Redistribution and use in source and binary forms, with or without modification, are permitted\n"
    "provided that the following conditions are met:\n"
    "- Redistributions of source code must retain the above copyright notice, this list of conditions\n"
    "  and the following disclaimer.\n"
    "- Redistributions in binary form must reproduce the above copyright notice, this list of conditions\n"
    "  and the following disclaimer in the documentation and/or other materials provided with the\n"
    "  distribution.\n"
    "- Neither the name of the Xiph.org Foundation nor the names of its contributors may be used to\n"
    "  endorse or promote products derived from this software without specific prior written permission.\n"
    "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR\n"
    "IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND\n"
    "FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE FOUNDATION OR CONTRIBUTORS BE\n"
    "LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES ARISING IN\n"
    "ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n"
    "\n"
    "[libpng]\n"
    "Copyright (c) 1995-2024 The PNG Reference Library Authors.\n"
    "Copyright (c) 1998-2018 Glenn Randers-Pehrson; 1996-1997 Andreas Dilger; 1995-1996 Guy Eric\n"
    "Schalnat, Group 42, Inc.\n"
    "The software is supplied \"as is\", without warranty of any kind. Permission is granted to use,\n"
    "copy, modify and distribute this software for any purpose, subject to: 1. the origin of this\n"
    "software must not be misrepresented; 2. altered versions must be plainly marked as such; 3. this\n"
    "notice may not be removed or altered from any source distribution.\n"
    "\n"
    "[zlib]\n"
    "Copyright (C) 1995-2024 Jean-loup Gailly and Mark Adler\n"
    "This software is provided 'as-is', without any express or implied warranty. In no event will the\n"
    "authors be held liable for any damages arising from the use of this software. Permission is\n"
    "granted to anyone to use this software for any purpose, including commercial applications, and to\n"
    "alter it and redistribute it freely, subject to: 1. the origin of this software must not be\n"
    "misrepresented; 2. altered source versions must be plainly marked as such; 3. this notice may not\n"
    "be removed or altered from any source distribution.\n"
    "\n"
    "[SDL2]\n"
    "Copyright (C) 1997-2024 Sam Lantinga\n"
    "Distributed under the zlib licence (the same terms as zlib above).\n"
    "\n"
    "[FreeType]\n"
    "Portions of this software are copyright (C) 1996-2024 The FreeType Project (www.freetype.org).\n"
    "All rights reserved. Distributed under the FreeType License.\n"
    "\n"
    "[libjpeg]\n"
    "This software is based in part on the work of the Independent JPEG Group.\n";

// The licence text is composed once: the Japanese heading and introduction, then the notices.
const char* licence_text() {
  static char text[sizeof(kTextLicenceTitle) + sizeof(kTextLicenceIntro) + sizeof(kLicenceNotices)];
  if (text[0] == 0) {
    std::snprintf(text, sizeof text, "%s%s%s", kTextLicenceTitle, kTextLicenceIntro, kLicenceNotices);
  }
  return text;
}

struct BuiltInText {
  int code;
  const char* text;
};

// Built-in texts win over the error-text file.
constexpr BuiltInText kBuiltInTexts[] = {
    {100010, kText100010}, {104010, kText104010}, {104030, kText104030}, {104060, kText104060},
    {104100, kText104100}, {104110, kText104110}, {104111, kText104111}, {104120, kText104120},
    {104130, kText104130}, {104140, kText104140}, {104150, kText104150}, {106010, kText106010},
    {900040, kText900040}, {901040, kText901040},
};

struct ErrorTextTable {
  int count = 0;
  const int32_t* codes = nullptr;
  const char* const* texts = nullptr;
};
ErrorTextTable error_table;

std::recursive_mutex report_mutex;
const char* error_caption = kDebugCaption;
bool caption_set_by_caller = false;

// Appends `text` at out[*length], keeping out terminated.
void append(char* out, int out_size, int* length, const char* text, int text_length) {
  const int room = out_size - 1 - *length;
  const int n = text_length < room ? text_length : room;
  if (n > 0) {
    std::memcpy(out + *length, text, static_cast<size_t>(n));
    *length += n;
  }
  out[*length] = 0;
}

bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

int format_error_text(char* out, int out_size, const char* format, std::span<const ErrorArg> args) {
  if (out_size <= 0) return 0;
  int length = 0;
  out[0] = 0;
  if (args.empty()) {
    append(out, out_size, &length, format, static_cast<int>(std::strlen(format)));
    return length;
  }
  size_t next = 0;
  const char* p = format;
  while (*p) {
    if (is_lead_byte(static_cast<unsigned char>(*p)) && p[1]) {  // the trail byte is never a '%'
      append(out, out_size, &length, p, 2);
      p += 2;
      continue;
    }
    if (*p != '%') {
      append(out, out_size, &length, p, 1);
      ++p;
      continue;
    }
    // One conversion: %[flags][width][.precision][length]type, with widths written as digits only.
    const char* start = p++;
    if (*p == '%') {
      append(out, out_size, &length, "%", 1);
      ++p;
      continue;
    }
    char spec[32];
    int spec_length = 0;
    spec[spec_length++] = '%';
    // Widths and precisions of at most four digits: a longer one (a text of the error-text file may
    // ask for "%2000000000s") would pad the message with gigabytes; it is shown as it stands instead.
    constexpr int kMaxDigits = 4;
    while (*p && std::strchr("-+ #0", *p) && spec_length < 8) spec[spec_length++] = *p++;
    for (int d = 0; d < kMaxDigits && *p >= '0' && *p <= '9'; ++d) spec[spec_length++] = *p++;
    if (*p == '.') {
      spec[spec_length++] = *p++;
      for (int d = 0; d < kMaxDigits && *p >= '0' && *p <= '9'; ++d) spec[spec_length++] = *p++;
    }
    while (*p && std::strchr("hlLqjzt", *p)) ++p;           // length modifiers: the type comes from the argument
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') p += 3;  // %I64d of the Windows run time
    const char type = *p;
    if (!type || !std::strchr("diuxXocsfFeEgGp", type) || next >= args.size()) {
      // Not a conversion we know, or no argument left: show the text as it stands.
      const char* end = type ? p + 1 : p;
      append(out, out_size, &length, start, static_cast<int>(end - start));
      p = end;
      continue;
    }
    ++p;
    const ErrorArg& a = args[next++];
    char piece[512];
    if (type == 's') {
      spec[spec_length++] = 's';
      spec[spec_length] = 0;
      if (a.kind == ErrorArg::kText) {
        // A text may be longer than the piece buffer: format it at its own size.
        const int need = std::snprintf(nullptr, 0, spec, a.text);
        if (need > 0) {
          std::string whole(static_cast<size_t>(need) + 1, '\0');
          std::snprintf(whole.data(), whole.size(), spec, a.text);
          append(out, out_size, &length, whole.data(), need);
        }
        continue;
      } else if (a.kind == ErrorArg::kReal) {
        std::snprintf(piece, sizeof piece, "%g", a.real);
      } else if (a.kind == ErrorArg::kUnsigned) {
        std::snprintf(piece, sizeof piece, "%llu", static_cast<unsigned long long>(a.unsigned_integer));
      } else {
        std::snprintf(piece, sizeof piece, "%lld", static_cast<long long>(a.integer));
      }
    } else if (std::strchr("fFeEgG", type)) {
      spec[spec_length++] = type;
      spec[spec_length] = 0;
      const double v = a.kind == ErrorArg::kReal       ? a.real
                       : a.kind == ErrorArg::kUnsigned ? static_cast<double>(a.unsigned_integer)
                       : a.kind == ErrorArg::kInteger  ? static_cast<double>(a.integer)
                                                       : 0.0;
      std::snprintf(piece, sizeof piece, spec, v);
    } else if (type == 'c') {
      spec[spec_length++] = 'c';
      spec[spec_length] = 0;
      const int v = a.kind == ErrorArg::kText ? (a.text[0] ? a.text[0] : ' ')
                    : a.kind == ErrorArg::kReal ? static_cast<int>(a.real)
                                                : static_cast<int>(a.integer & 0xFF);
      std::snprintf(piece, sizeof piece, spec, v);
    } else if (a.kind == ErrorArg::kText) {
      spec[spec_length++] = 's';  // a number conversion given a text prints the text
      spec[spec_length] = 0;
      std::snprintf(piece, sizeof piece, spec, a.text);
    } else {
      spec[spec_length++] = 'l';
      spec[spec_length++] = 'l';
      spec[spec_length++] = type == 'p' ? 'x' : type;
      spec[spec_length] = 0;
      long long v = a.kind == ErrorArg::kReal ? static_cast<long long>(a.real)
                                              : static_cast<long long>(a.integer);
      if (type == 'd' || type == 'i') {
        std::snprintf(piece, sizeof piece, spec, v);
      } else {
        std::snprintf(piece, sizeof piece, spec, static_cast<unsigned long long>(v));
      }
    }
    append(out, out_size, &length, piece, static_cast<int>(std::strlen(piece)));
  }
  return length;
}

const char* error_text(int code) {
  if (code == 100000) return licence_text();
  for (const BuiltInText& t : kBuiltInTexts) {
    if (t.code == code) return t.text;
  }
  for (int i = 0; i < error_table.count; ++i) {
    if (error_table.codes[i] == code && error_table.texts[i]) return error_table.texts[i];
  }
  return kTextFallback;
}

void set_error_text_table(int count, const int32_t* codes, const char* const* texts) {
  error_table.count = (count > 0 && codes && texts) ? count : 0;
  error_table.codes = codes;
  error_table.texts = texts;
}

void set_error_caption(const char* caption_sjis) {
  error_caption = caption_sjis ? caption_sjis : kDebugCaption;
  caption_set_by_caller = caption_sjis != nullptr;
}

void reset_error_state() {
  error_state = ErrorState{{}, {}, false, 1, false, 0, 0, false};
  error_caption = kDebugCaption;
  caption_set_by_caller = false;
}

int report_error_args(int code, int stop, bool located, std::span<const ErrorArg> args) {
  // Reports may come from a loader thread while the frame thread reports too: one at a time. Recursive,
  // because the dialog may pump window messages that report in turn.
  std::lock_guard<std::recursive_mutex> lock(report_mutex);
  const char* text = error_text(code);
  error_state.has_error_file = false;
  error_state.error_file[0] = 0;
  error_state.error_line = 1;
  error_state.last_code = code;
  ++error_state.report_count;

  int length = 0;
  char* message = error_state.error_message;
  const int capacity = static_cast<int>(sizeof error_state.error_message);
  message[0] = 0;

  const char* file = nullptr;
  int line = 1;
  if (located && error_location_hook && error_location_hook(&file, &line) && file) {
    std::snprintf(error_state.error_file, sizeof error_state.error_file, "%s", file);
    error_state.has_error_file = true;
    error_state.error_line = line;
    // Only the text is a format: the header's file name goes in as it is.
    const ErrorArg header_args[2] = {make_error_arg(error_state.error_file), make_error_arg(line)};
    length = format_error_text(message, capacity, kTextLocationHeader, header_args);
  }
  format_error_text(message + length, capacity - length, text, args);

  // Once set, quit_requested is never cleared: a warning after a fatal report keeps the stop.
  if (stop == 1) {
    engine.quit_requested = 1;
    error_state.fatal_reported = true;
  }
  show_error_dialog(message);
  return -1;
}

namespace {

// Opens the script source of the last located report in the program associated with it.
void open_editor() {
  if (!error_state.has_error_file || !platform.system.associated_program || !platform.system.start_process) return;
  // The file as the disk names it: the game folder's real name plus the script's file.
  char path[kPathCapacity * 2];
  std::snprintf(path, sizeof path, "%s%s", engine.exe_folder_real, error_state.error_file);
  for (char* c = path; *c; ++c) {
    if (is_lead_byte(static_cast<unsigned char>(*c)) && c[1]) { ++c; continue; }
    if (*c == '\\') *c = '/';
  }
  char real[kPathCapacity * 2];
  if (platform.files.resolve && platform.files.resolve(path, real, sizeof real) == 0) {
    std::snprintf(path, sizeof path, "%s", real);
  }
  char program[kPathCapacity];
  if (platform.system.associated_program(path, program, sizeof program) != 0 || program[0] == 0) return;
  size_t n = std::strlen(program);
  while (n > 0 && program[n - 1] == ' ') program[--n] = 0;
  if (n == 0) return;

  char storage[kPathCapacity * 4];
  const char* argv[16];
  if (build_editor_arguments(program, path, error_state.error_line, storage, sizeof storage, argv, 16) < 0) {
    return;
  }
  platform.system.start_process(program, argv, false, nullptr);
}

}  // namespace

void show_error_dialog(const char* message) {
  if (error_state.error_dialog_shown) return;
  error_state.error_dialog_shown = true;

  reveal_cursor();
  if (platform.window.show_cursor) platform.window.show_cursor(true);

  const char* caption = error_caption;
  if (error_state.last_code == 100000 && !caption_set_by_caller) caption = kLicenceCaption;
  // Edit: 0 removed (debug mode off), 1 shown but disabled (no script location), 2 enabled and default.
  const int edit = !engine.config.debug_mode ? 0 : error_state.has_error_file ? 2 : 1;

  if (!platform.dialog.error_dialog) {
    std::fprintf(stderr, "%s: %s\n", caption, message);
    return;
  }
  const int owner = window_slots_created ? window_slots[0].window : 0;
  // Edit opens the editor and leaves the dialog open; Exit closes it.
  for (int turns = 0; turns < 1000; ++turns) {
    if (platform.dialog.error_dialog(owner, message, caption, edit) != 1 || edit != 2) break;
    open_editor();
  }
}

namespace {

struct EditorEntry {
  const char* program;     // file name, compared ignoring case (with or without ".exe")
  const char* parameters;  // %c a double quote, %s the file, %d the line
};

constexpr EditorEntry kEditorTable[] = {
    {"apsaly.exe", " /j%d %s"},          {"EmEditor.exe", " %c%s%c /l %d"},
    {"Ginnie.exe", " %c%s%c /r%d"},      {"GinnieFE.exe", " %c%s%c /r%d"},
    {"Jcref.exe", " %c%s%c /r%d"},       {"JmEdit2.exe", " %c%s%c/%d"},
    {"K2Editor.exe", " %s /j%d"},        {"MIW.exe", " %c%s+%d%c"},
    {"oseditor2.exe", " /j%d %s"},       {"otbedit.exe", " %s /r%d"},
    {"QXW32.exe", " -J%d %c%s%c"},       {"tepa.exe", " /j%d %c%s%c"},
    {"TeraPad.exe", " /jl=%d %s"},       {"whinny.exe", " %c%s/%d%c"},
    {"WZEDITOR.exe", " %s /j%d"},        {"sakura.exe", " %c%s%c -Y=%d"},
    {"hidemaru.exe", " /j%d %c%s%c"},
};
constexpr char kOtherEditor[] = " %s";

int lower_ascii(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Program names match ignoring case; on this platform the ".exe" of the table is optional.
bool program_matches(const char* name, const char* table_name) {
  const size_t n = std::strlen(name), t = std::strlen(table_name);
  auto same = [](const char* a, const char* b, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      if (lower_ascii(static_cast<unsigned char>(a[i])) != lower_ascii(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
  };
  if (n == t && same(name, table_name, n)) return true;
  return t > 4 && n == t - 4 && same(name, table_name, n);
}

}  // namespace

// The table's parameter strings are split into arguments the way a command line would be (spaces
// separate, double quotes group), but the file name and the line are inserted as opaque text: whatever
// the file name holds, it stays inside the one argument it was placed in.
int build_editor_arguments(const char* program_path, const char* file, int line, char* storage,
                           int storage_size, const char** argv, int argv_capacity) {
  const char* name = program_path;
  for (const char* c = program_path; *c; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  const char* parameters = kOtherEditor;
  for (const EditorEntry& e : kEditorTable) {
    if (program_matches(name, e.program)) {
      parameters = e.parameters;
      break;
    }
  }
  char line_text[24];
  std::snprintf(line_text, sizeof line_text, "%d", line);

  if (argv_capacity < 2) return -1;
  int used = 0, count = 0;
  argv[count++] = program_path;  // the program's own name comes first
  bool in_argument = false, quoted = false;
  auto begin_argument = [&]() {
    if (in_argument) return true;
    if (count >= argv_capacity - 1 || used >= storage_size) return false;
    argv[count++] = storage + used;
    in_argument = true;
    return true;
  };
  auto put = [&](char c) {
    if (!begin_argument() || used >= storage_size - 1) return false;
    storage[used++] = c;
    return true;
  };
  auto end_argument = [&]() {
    if (!in_argument) return true;
    if (used >= storage_size) return false;
    storage[used++] = 0;
    in_argument = false;
    return true;
  };
  for (const char* p = parameters; *p; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      const char* insert = p[1] == 's' ? file : line_text;
      if (!begin_argument()) return -1;  // an empty file still takes its place
      for (const char* q = insert; *q; ++q) {
        if (!put(*q)) return -1;
      }
      ++p;
    } else if (p[0] == '%' && p[1] == 'c') {
      quoted = !quoted;
      if (!begin_argument()) return -1;  // "" is an argument even when empty
      ++p;
    } else if (*p == ' ' && !quoted) {
      if (!end_argument()) return -1;
    } else {
      if (!put(*p)) return -1;
    }
  }
  if (!end_argument()) return -1;
  argv[count] = nullptr;
  return count;
}
