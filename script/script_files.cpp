// Compiled script files: the start-up loaders, on-demand loading of compiled scripts, label lookup and
// start_scripts.
//
// Owns ScriptFiles (every table built from zsbin). Called by the shell's start-up (start_scripts) and by
// the script machine when a thread enters a script (ensure_script_loaded); frame thread only.
//
// Every file is read whole through the file access layer and parsed through a bounded cursor; every
// index a file carries (script indices, bucket starts, argument counts, area sizes) is checked here,
// and what can only be checked at run time (jump targets, expression offsets) is checked where it is
// used. A refused file is a clear start-up error, never a read past its buffer.
#include "script/script_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <zlib.h>

#include "data/byte_cursor.h"
#include "data/file_access.h"
#include "data/shared_keys.h"
#include "script/dispatch.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/object_tree.h"
#include "script/opcodes.h"
#include "script/variables.h"

// Builds the tables that script threads run from, in two stages. At start-up, start_scripts runs
// the loaders in a fixed order, because later ones depend on earlier results: variable
// declarations need the slots allocated from the project header, and labels are checked against
// the script count. Compiled scripts follow one at a time, when ensure_script_loaded first meets
// their index; install_script_image then descrambles the buffer, builds the argument table,
// resolves constant label names and declares the script's local variables. Some file buffers are
// kept because tables point into them, others are freed once their contents are copied.
ScriptFiles script_files;

namespace {

constexpr int kErrorVersion = 105000;
constexpr int kErrorScriptIndex = 901030;
constexpr int kErrorVariableNumber = 900070;
constexpr int kErrorUnreadable = 104010;   // "[%s]ファイルを\n読み込めませんでした。"
constexpr int kErrorNoLabel = 108180;


// Reads a whole start-up file (the file access layer reports a missing or unreadable file).
uint8_t* read_whole(const char* name, size_t* size, bool report_missing) {
  FileHandle handle;
  if (load_file(&handle, name, report_missing) != load_ok) return nullptr;
  *size = static_cast<size_t>(handle.size < 0 ? 0 : handle.size);
  // A successful load may still carry no data. The one-byte block keeps nullptr free to mean
  // failure, while the size stays 0. The caller owns the returned buffer and releases it with
  // std::free.
  if (handle.data == nullptr) handle.data = static_cast<uint8_t*>(std::malloc(1));
  return handle.data;
}

int refuse(const char* name) { return report_error_plain(kErrorUnreadable, 1, name); }

// Stays true for the life of the process, even across release_script_files, which therefore has to
// carry the key bytes over when it resets the tables.
bool key_ready = false;
void ensure_key() {
  if (key_ready) return;
  derive_script_key();
  for (int k = 0; k < 4; ++k) script_files.script_key[k] = script_key[static_cast<size_t>(k)];
  key_ready = true;
}

// Walks the slots by script_count, so it has to run before that count changes. An image's
// instructions pointer lies kScriptAreasOffset bytes into the allocated file buffer; stepping back
// gives the address std::free needs. In an empty slot the pointer is null and nothing is
// subtracted, so free does nothing.
void free_images() {
  if (script_files.images == nullptr) return;
  for (int k = 0; k < script_files.script_count; ++k) {
    ScriptImage& image = script_files.images[k];
    std::free(const_cast<uint8_t*>(image.instructions) - (image.instructions ? kScriptAreasOffset : 0));
    std::free(const_cast<uint8_t**>(image.argument_table));
  }
  delete[] script_files.images;
  script_files.images = nullptr;
}

}  // namespace

// ---- error texts ----------------------------------------------------------------------------------

int parse_error_texts(const uint8_t* data, size_t size) {
  // The stored texts are pointers into data, not copies, so the buffer has to outlive the table.
  // The loop also stops when the cursor fails, so an oversized count ends at the end of the data
  // and the file is refused before the table is registered.
  ByteCursor c{data, size};
  c.seek(kErrorTextsCountOffset);
  const uint32_t count = c.u32();
  c.seek(kErrorTextsEntriesOffset);
  int kept = 0;
  for (uint32_t k = 0; k < count && c.ok; ++k) {
    const int32_t code = static_cast<int32_t>(c.u32());
    const char* text = c.text();
    if (!c.ok) break;
    // The tables hold 256 entries; later entries are read past and dropped.
    if (kept < kErrorTextsMaxEntries) {
      script_files.error_codes[kept] = code;
      script_files.error_texts[kept] = text;
      ++kept;
    }
  }
  if (!c.ok) return refuse(kErrorTextFile);
  set_error_text_table(kept, script_files.error_codes, script_files.error_texts);
  return 0;
}

int load_error_texts() {
  size_t size = 0;
  uint8_t* data = read_whole(kErrorTextFile, &size, true);
  if (data == nullptr) return -1;
  std::free(script_files.error_file);
  // Kept rather than freed after parsing, because error_texts points into this buffer.
  script_files.error_file = data;
  return parse_error_texts(data, size);
}

// ---- command list ---------------------------------------------------------------------------------

int parse_command_list(const uint8_t* data, size_t size) {
  ByteCursor c{data, size};
  c.seek(kCommandListCountOffset);
  const uint32_t count = c.u32();
  c.seek(kCommandListEntriesOffset);
  for (uint32_t k = 0; k < count && c.ok; ++k) {
    const char* name = c.text();
    const int parameters = c.u8();
    // Entries beyond kCommandCount get a null entry: their fields are still read, so that the
    // cursor reaches the library error texts behind the list, but nothing is stored.
    CommandEntry* entry = k < static_cast<uint32_t>(kCommandCount) ? &script_files.commands[k] : nullptr;
    if (entry) {
      entry->name = name;
      // The stored count is capped at the array size, while the loop below still runs over the
      // file's own count. The surplus parameters have to be consumed for the next command to start
      // at the right byte.
      entry->parameter_count = parameters < kParameterIndexCount ? parameters : kParameterIndexCount;
    }
    for (int p = 0; p < parameters && c.ok; ++p) {
      const char* parameter = c.text();
      const uint8_t type = c.u8();
      const uint8_t check = c.u8();
      if (entry && p < kParameterIndexCount) {
        entry->parameter_names[p] = parameter;
        entry->value_types[p] = type;
        // A check number outside the known range is stored as 0, so later users of the table see
        // only values below check_count.
        entry->checks[p] = check < check_count ? check : 0;
      }
    }
  }
  for (int k = 0; k < kLibraryErrorTextCount && c.ok; ++k) script_files.library_error_texts[k] = c.text();
  // The trailer table is not used here; stepping over it makes a file that ends too early fail the
  // test below.
  c.bytes(kCommandListTrailerTableSize);
  if (!c.ok) return refuse(kCommandListFile);
  script_files.command_count = count < static_cast<uint32_t>(kCommandCount) ? static_cast<int>(count) : kCommandCount;
  return 0;
}

int load_command_list() {
  size_t size = 0;
  uint8_t* data = read_whole(kCommandListFile, &size, true);
  if (data == nullptr) return -1;
  std::free(script_files.command_file);
  script_files.command_file = data;
  if (parse_command_list(data, size) != 0) return -1;
  // Runs only after a successful parse, when the names and command_count are in place.
  bind_handlers();
  return 0;
}

// Fills the same entries as parse_command_list, but from the compiled-in tables, so no file buffer
// has to be kept. Positions without a parameter get an empty name instead of a null pointer.
void use_builtin_command_list() {
  for (int c = 0; c < kCommandCount; ++c) {
    CommandEntry& entry = script_files.commands[c];
    entry.name = kCommands[static_cast<size_t>(c)].name;
    entry.parameter_count = parameter_list_length(c);
    for (int p = 0; p < kParameterIndexCount; ++p) {
      const ParameterSpec* spec = find_parameter(c, p);
      entry.parameter_names[p] = spec ? spec->name : "";
      entry.value_types[p] = kParameterTypes[static_cast<size_t>(c)][static_cast<size_t>(p)].value_type;
      entry.checks[p] = kParameterTypes[static_cast<size_t>(c)][static_cast<size_t>(p)].check;
    }
  }
  script_files.command_count = kCommandCount;
}

// Prefers the name from the loaded list and falls back to the built-in table. Before a list is
// loaded command_count is 0, so a valid command number still yields its built-in name in an early
// message.
const char* command_name(int command) {
  if (command >= 0 && command < script_files.command_count && script_files.commands[command].name)
    return script_files.commands[command].name;
  if (command >= 0 && command < kCommandCount) return kCommands[static_cast<size_t>(command)].name;
  return "";
}

// Uses the same order as command_name: the loaded list first, then the built-in specification,
// then an empty string, so the result can be put into a message without a null test.
const char* parameter_name(int command, int parameter) {
  if (command >= 0 && command < script_files.command_count && parameter >= 0 &&
      parameter < script_files.commands[command].parameter_count && script_files.commands[command].parameter_names[parameter])
    return script_files.commands[command].parameter_names[parameter];
  const ParameterSpec* spec = find_parameter(command, parameter);
  return spec ? spec->name : "";
}

// ---- project header, script list ------------------------------------------------------------------

int parse_project_header(const uint8_t* data, size_t size) {
  ByteCursor c{data, size};
  c.seek(kProjectHeaderVersionOffset);
  const int32_t version = static_cast<int32_t>(c.u32());
  const int32_t count = static_cast<int32_t>(c.u32());
  const int32_t value = static_cast<int32_t>(c.u32());
  if (!c.ok) return refuse(kProjectHeaderFile);
  // The version is tested before the count, so a file of another format is reported as a version
  // error and not as an unreadable file.
  if (version != static_cast<int32_t>(kScriptFormatVersion)) return report_error_plain(kErrorVersion, 1);
  // Variable numbers are 16-bit in the byte code: a larger count cannot be right.
  if (count < 0 || count > kMaxVariableNumber) return refuse(kProjectHeaderFile);
  script_files.format_version = version;
  script_files.variable_count = count;
  script_files.project_value = value;
  // Variable numbers run from 0 to count inclusive, hence one slot more: a count of 100 allocates
  // 101 slots, numbers 0 to 100.
  return allocate_variables(count + 1);
}

int load_project_header() {
  size_t size = 0;
  uint8_t* data = read_whole(kProjectHeaderFile, &size, true);
  if (data == nullptr) return -1;
  const int r = parse_project_header(data, size);
  std::free(data);
  return r;
}

int parse_script_list(const uint8_t* data, size_t size) {
  ByteCursor c{data, size};
  c.seek(kScriptListCountOffset);
  const uint32_t count = c.u32();
  // Tested before anything is released, so a refused count leaves the earlier list and images
  // untouched.
  if (!c.ok || count > static_cast<uint32_t>(kMaxScripts)) return refuse(kScriptListFile);
  // The old images and names are released while script_count still holds the old count; it is
  // zeroed only afterwards and set again once both new arrays exist.
  free_images();
  if (script_files.script_names) {
    for (int k = 0; k < script_files.script_count; ++k) std::free(script_files.script_names[k]);
    std::free(script_files.script_names);
  }
  script_files.script_count = 0;
  // At least one element is allocated, so an empty list does not look like a failed allocation.
  script_files.script_names = static_cast<char**>(std::calloc(count ? count : 1, sizeof(char*)));
  script_files.images = new (std::nothrow) ScriptImage[count ? count : 1];
  if (script_files.script_names == nullptr || script_files.images == nullptr) return report_error_plain(100010, 1);
  script_files.script_count = static_cast<int32_t>(count);
  c.seek(kScriptListEntriesOffset);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t index = c.u32();
    const uint32_t length = c.u32();
    const uint8_t* name = c.bytes(length);
    c.bytes(16);
    if (!c.ok) return refuse(kScriptListFile);
    // The index stored in the record, not the record's position, selects the slot, so records may
    // come in any order.
    if (index >= count) return report_error_plain(kErrorScriptIndex, 1);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return report_error_plain(100010, 1);
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    // When two records carry the same index, the later name replaces the earlier one, which is
    // freed here.
    std::free(script_files.script_names[index]);
    script_files.script_names[index] = copy;
  }
  // Indices that no record named get an empty string, so every slot below script_count holds a
  // valid string.
  for (uint32_t k = 0; k < count; ++k)
    if (script_files.script_names[k] == nullptr) {
      script_files.script_names[k] = static_cast<char*>(std::calloc(1, 1));
      if (script_files.script_names[k] == nullptr) return report_error_plain(100010, 1);
    }
  script_files.script_list_loaded = true;
  return 0;
}

int load_script_list() {
  size_t size = 0;
  uint8_t* data = read_whole(kScriptListFile, &size, true);
  if (data == nullptr) return -1;
  const int r = parse_script_list(data, size);
  std::free(data);
  return r;
}

// ---- variables ------------------------------------------------------------------------------------

int load_variable_file() {
  size_t size = 0;
  uint8_t* data = read_whole(kVariableFile, &size, true);
  if (data == nullptr) return -1;
  std::free(script_files.variable_file);
  // Only stored here. init_variables_from_file reads it again from the start for the globals and
  // for each script that is installed.
  script_files.variable_file = data;
  script_files.variable_file_size = size;
  return 0;
}

int init_variables_from_file(int scope, int script_index) {
  // Without a variable file there is nothing to declare, which counts as success.
  if (script_files.variable_file == nullptr) return 0;
  ByteCursor c{script_files.variable_file, script_files.variable_file_size};
  c.seek(kVariableFileCountOffset);
  const uint16_t count = c.u16();
  c.seek(kVariableFileRecordsOffset);
  // Static, so one buffer serves every call and the function must not be entered again while a
  // text is in use.
  static char text[kTextSlotSize];
  for (uint32_t k = 0; k < count && c.ok; ++k) {
    const uint8_t record_scope = c.u8();
    const uint16_t script = c.u16();
    const uint16_t number = c.u16();
    const uint8_t type = c.u8();
    const uint8_t dimension_count = c.u8();
    uint32_t dimensions[kMaxDimensions] = {};
    // Dimensions beyond kMaxDimensions are read but not stored, which keeps the cursor aligned.
    // The record is refused further down, even when it belongs to another scope.
    for (int j = 0; j < dimension_count && c.ok; ++j) {
      const uint32_t d = c.u32();
      if (j < kMaxDimensions) dimensions[j] = d;
    }
    int64_t int_value = 0;
    double real_value = 0.0;
    const uint8_t* expr = nullptr;
    uint16_t expr_length = 0;
    if (type == variable_integer) int_value = c.i64();
    else if (type == variable_real) real_value = c.f64();
    else if (type == variable_text) { expr_length = c.u16(); expr = c.bytes(expr_length); }
    if (!c.ok) break;
    if (dimension_count > kMaxDimensions) return refuse(kVariableFile);
    // The script number matters only for scope_script; a global record matches whatever script it
    // carries.
    const bool in_scope = record_scope == scope && (scope != scope_script || script == script_index);
    // Skipping is possible only here, after the value has been read: records differ in length, so
    // the next one can be found only by reading this one through.
    if (!in_scope || type < variable_integer || type > variable_text) continue;
    if (number >= variables.count) return report_error_plain(kErrorVariableNumber, 1, static_cast<int>(number));
    size_t text_length = 0;
    if (type == variable_text) {
      text[0] = '\0';
      // A text's initial value is stored as expression byte code, not as plain characters, so it
      // goes through the evaluator first.
      text_length = eval_text(text, expr, expr_length, kind_text);
      if (eval_status() != 0) return -1;
    }
    if (declare_variable(number, type, dimension_count, dimensions, int_value, real_value, text, text_length) != 0) return -1;
  }
  if (!c.ok) return refuse(kVariableFile);
  return 0;
}

// ---- labels ---------------------------------------------------------------------------------------

int parse_labels(const uint8_t* data, size_t size) {
  ByteCursor c{data, size};
  c.seek(kLabelCountOffset);
  const uint32_t count = c.u32();
  uint32_t buckets[kLabelBucketCount];
  for (int k = 0; k < kLabelBucketCount; ++k) buckets[k] = c.u32();
  if (!c.ok) return refuse(kLabelFile);
  // Each record takes at least 13 bytes, which bounds a sane count before anything is allocated.
  if (count > (size - kLabelRecordsOffset) / kLabelRecordFixedSize) return refuse(kLabelFile);
  for (int k = 0; k < script_files.label_count; ++k) std::free(script_files.labels[k].name);
  std::free(script_files.labels);
  script_files.label_count = 0;
  script_files.labels = static_cast<LabelRecord*>(std::calloc(count ? count : 1, sizeof(LabelRecord)));
  if (script_files.labels == nullptr) return report_error_plain(100010, 1);
  // The first bucket starts at record 0 whatever the file says.
  buckets[0] = 0;
  for (int k = 0; k < kLabelBucketCount; ++k) {
    // A start equal to count is allowed: the search in find_label then has no record to visit and
    // returns -1.
    if (buckets[k] > count) return refuse(kLabelFile);
    script_files.bucket_starts[k] = buckets[k];
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t length = c.u8();
    const uint8_t* name = c.bytes(length);
    LabelRecord& label = script_files.labels[k];
    label.crc = c.u32();
    label.instruction = c.u32();
    label.script = c.u16();
    label.if_depth = c.u8();
    label.loop_depth = c.u8();
    if (!c.ok) return refuse(kLabelFile);
    // Needs the script list loaded first, since script_count is the limit here.
    if (label.script >= script_files.script_count) return report_error_plain(kErrorScriptIndex, 1);
    label.name = static_cast<char*>(std::malloc(length + 1u));
    if (label.name == nullptr) return report_error_plain(100010, 1);
    std::memcpy(label.name, name, length);
    label.name[length] = '\0';
    // Raised one record at a time, so after a failure partway the count covers only labels whose
    // names are allocated, and releasing them stays correct.
    script_files.label_count = static_cast<int32_t>(k + 1);
  }
  return 0;
}

int load_labels() {
  size_t size = 0;
  // A missing label file ends start-up without a report of its own.
  uint8_t* data = read_whole(kLabelFile, &size, false);
  if (data == nullptr) return -1;
  const int r = parse_labels(data, size);
  std::free(data);
  return r;
}

// The top byte of the name's crc picks the starting record: a crc of 0x2A001234 starts at
// bucket_starts[42]. The scan does not stop at the next bucket but runs to the end of the table,
// so a miss costs more than a hit. The crc filters first; comparing length and bytes then settles
// collisions. Among equal names the first one reached wins.
int find_label(const char* name, size_t length) {
  if (script_files.label_count <= 0 || name == nullptr) return -1;
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(length)));
  for (int k = static_cast<int>(script_files.bucket_starts[crc >> 24]); k < script_files.label_count; ++k) {
    const LabelRecord& label = script_files.labels[k];
    if (label.crc == crc && std::strlen(label.name) == length && std::memcmp(label.name, name, length) == 0) return k;
  }
  return -1;
}

// ---- compiled scripts -----------------------------------------------------------------------------

int install_script_image(int script_index, uint8_t* data, size_t size) {
  char name[32];
  std::snprintf(name, sizeof name, kScriptFileFormat, script_index);
  if (script_index < 0 || script_index >= script_files.script_count) {
    std::free(data);
    return report_error(kErrorScriptIndex, 1);
  }
  ScriptImage& image = script_files.images[script_index];
  if (image.usable) {
    // Installed again (the developer link's files, tests): the old buffers go.
    std::free(const_cast<uint8_t*>(image.instructions) - kScriptAreasOffset);
    std::free(const_cast<uint8_t**>(image.argument_table));
    image = ScriptImage{};
  }
  // Set before the checks, so a refused file leaves the slot loaded but not usable and
  // ensure_script_loaded does not read it again.
  image.loaded = true;
  ByteCursor c{data, size};
  c.seek(kScriptInstructionCountOffset);
  const uint32_t count = c.u32();
  const uint32_t c_size = c.u32(), a_size = c.u32(), e_size = c.u32(), t_size = c.u32();
  // Summed in 64 bits because the sizes come from the file: two areas of 0x80000000 bytes would
  // add up to 0 in 32 bits and pass the size test.
  const uint64_t total = uint64_t{kScriptAreasOffset} + c_size + a_size + e_size + t_size;
  if (!c.ok || total > size || uint64_t{count} * kInstructionSize > c_size) {
    std::free(data);
    return report_error(kErrorUnreadable, 1, name);
  }
  ensure_key();
  uint8_t* instructions = data + kScriptAreasOffset;
  uint8_t* arguments = instructions + c_size;
  uint8_t* expressions = arguments + a_size;
  uint8_t* lines = expressions + e_size;
  // Works in place, and only after the sizes are known to fit the buffer. The argument counts and
  // expressions read below make sense only once this is done.
  scramble_area(instructions, c_size, script_files.script_key);
  scramble_area(arguments, a_size, script_files.script_key);
  scramble_area(expressions, e_size, script_files.script_key);
  scramble_area(lines, t_size, script_files.script_key);

  auto** table = static_cast<uint8_t**>(std::malloc((count ? count : 1) * sizeof(uint8_t*)));
  if (table == nullptr) {
    std::free(data);
    return report_error(100010, 1);
  }
  // Argument records lie back to back, so each instruction's start is the running sum of the
  // counts before it. With 12-byte records, counts of 2, 0 and 3 give offsets 0, 24 and 24 and an
  // end of 60. An instruction without arguments shares its pointer with the next one and must not
  // be read through.
  uint64_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t argc = instructions[4u * k + 1];
    table[k] = arguments + offset;
    offset += uint64_t{argc} * kArgumentSize;
    if (offset > a_size) {
      std::free(table);
      std::free(data);
      return report_error(kErrorUnreadable, 1, name);
    }
  }

  // Pre-resolve constant label names of jump and call.
  set_constant_mode(true);
  static char text[kTextSlotSize];
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t command = instructions[4u * k];
    const uint32_t argc = instructions[4u * k + 1];
    if (command != command_jump && command != command_call) continue;
    for (uint32_t a = 0; a < argc; ++a) {
      uint8_t* record = table[k] + a * kArgumentSize;
      // A jump's label name is its first argument; the others are left alone.
      if (command == command_jump && a > 0) break;
      if (command == command_call) {
        if (record[kArgParameterIndex] != 0) continue;
        // For a call, bytes 2 and 3 hold the resolved label instead of the expression kind and
        // assignment operator. They are cleared first so that the file's values do not pass for a
        // label, and the name is therefore evaluated as kind_text rather than by the record's own
        // kind.
        record[2] = 0;
        record[3] = 0;
      }
      uint32_t length, expr_offset;
      std::memcpy(&length, record + kArgLength, 4);
      std::memcpy(&expr_offset, record + kArgOffset, 4);
      if (expr_offset > e_size || length > e_size - expr_offset) continue;   // checked again when it runs
      text[0] = '\0';
      const size_t n = eval_text(text, expressions + expr_offset, length, command == command_call ? static_cast<int>(kind_text) : static_cast<int>(record[kArgKind]));
      // A name that depends on run-time values cannot be fixed at load time, so its record keeps
      // its expression. The same holds for a constant name that matches no label.
      if (eval_status() != 0 || !eval_was_constant()) continue;
      const int label = find_label(text, n);
      if (label < 0) continue;
      if (command == command_jump) {
        // The resolved label replaces the expression length, with kResolvedLabelFlag added to tell
        // it apart from a real length.
        const uint32_t resolved = static_cast<uint32_t>(label) + kResolvedLabelFlag;
        std::memcpy(record + kArgLength, &resolved, 4);
      } else if (label <= 0xFFFF) {
        // Two bytes are available, low byte first: label 0x1234 is stored as 0x34, 0x12. A larger
        // index stays unresolved.
        record[2] = static_cast<uint8_t>(label & 0xFF);
        record[3] = static_cast<uint8_t>(label >> 8);
      }
    }
  }
  // The loop above has no return, so constant mode is switched off on every path that switched it
  // on.
  set_constant_mode(false);

  image.instruction_count = count;
  image.instructions = instructions;
  image.argument_table = table;
  image.expressions = expressions;
  image.expression_size = e_size;
  image.lines = lines;
  // Integer division drops an incomplete last entry: with 4-byte entries, 10 bytes give 2 lines.
  image.line_count = t_size / kLineEntrySize;
  image.usable = true;
  return init_variables_from_file(scope_script, script_index);
}

// The result has three forms: nullptr for a bad index, an image with usable false when the file
// could not be read or was refused, and a usable image. Callers have to test usable as well as the
// pointer.
ScriptImage* ensure_script_loaded(int script_index) {
  if (script_index < 0 || script_index >= script_files.script_count || script_files.images == nullptr) return nullptr;
  ScriptImage& image = script_files.images[script_index];
  if (image.loaded) return &image;
  image.loaded = true;   // filled once, also when the file cannot be read
  char name[32];
  std::snprintf(name, sizeof name, kScriptFileFormat, script_index);
  size_t size = 0;
  uint8_t* data = read_whole(name, &size, false);
  if (data == nullptr) return &image;
  (void)install_script_image(script_index, data, size);
  return &image;
}

// ---- start-up ---------------------------------------------------------------------------------------

int start_scripts() {
  // The error texts come first, so that reports from the later loaders can already draw on them.
  if (load_error_texts() != 0) return -1;
  if (load_command_list() != 0) return -1;
  if (load_project_header() != 0) return -1;
  if (load_script_list() != 0) return -1;
  if (load_variable_file() != 0) return -1;
  if (init_variables_from_file(scope_global, 0) != 0) return -1;
  if (load_labels() != 0) return -1;
  if (prepare_evaluator() != 0) return -1;

  static constexpr char kStart[] = "SYSTEM_START";
  const int label = find_label(kStart, sizeof kStart - 1);
  if (label < 0) return report_error_plain(kErrorNoLabel, 1, kStart);
  ObjectNode* system = trees.system_object;
  // The name search is only the fallback for when no system object has been recorded in trees.
  if (system == nullptr && trees.script_root != nullptr) system = find_node(trees.script_root, "SYSTEM", kFindLeaf);
  if (system == nullptr || system->payload == nullptr) return report_error_plain(kErrorUnreadable, 1, "SYSTEM");
  auto* thread = static_cast<ScriptThread*>(system->payload);
  const LabelRecord& start = script_files.labels[label];
  if (switch_thread_script(thread, start.script) != 0) return -1;
  thread->pc = start.instruction;
  // A depth of kStackLevels or more is replaced by 0, so the thread starts with a level inside its
  // stacks.
  thread->if_depth = static_cast<int8_t>(start.if_depth < kStackLevels ? start.if_depth : 0);
  thread->loop_depth = static_cast<int8_t>(start.loop_depth < kStackLevels ? start.loop_depth : 0);
  return 0;
}

void release_script_files() {
  free_images();
  if (script_files.script_names) {
    for (int k = 0; k < script_files.script_count; ++k) std::free(script_files.script_names[k]);
    std::free(script_files.script_names);
  }
  for (int k = 0; k < script_files.label_count; ++k) std::free(script_files.labels[k].name);
  std::free(script_files.labels);
  std::free(script_files.variable_file);
  std::free(script_files.command_file);
  // Detaches the error table before its buffer is freed, since the registered texts point into
  // that buffer.
  if (script_files.error_file) set_error_text_table(0, nullptr, nullptr);
  std::free(script_files.error_file);
  // The key is saved around the reset because key_ready stays true: ensure_key would not derive it
  // again, and the next script would be descrambled with zero bytes.
  const uint8_t key[4] = {script_files.script_key[0], script_files.script_key[1], script_files.script_key[2], script_files.script_key[3]};
  script_files.~ScriptFiles();
  // Rebuilding the object in place sets its pointers to null and its counts to 0, so the tables
  // can be loaded again or released a second time without freeing anything twice.
  new (&script_files) ScriptFiles();
  for (int k = 0; k < 4; ++k) script_files.script_key[k] = key[k];
  release_variables();
}
