/*
 * Builds compiled script files in memory and runs them in the engine's script machine inside the
 * test process. Encoded expression records become arguments, arguments become instructions in a
 * Script, and Script::file lays these out as bytes that Machine::load passes to the engine's own
 * loaders. The engine keeps its state in globals, which the Machine constructor resets and its
 * destructor releases, so two Machines must not be alive together. Scripts must be loaded before
 * start or add_object, which look up labels, and frames then runs them.
 */
#include "tests/script/script_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/file_access.h"
#include "data/shared_keys.h"
#include "platform/platform.h"
#include "script/compiled_files.h"
#include "script/errors.h"
#include "script/evaluator.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"

namespace script_test {

namespace {

void put16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32(Bytes& b, uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back((v >> (8 * k)) & 0xFF); }

// Standard CRC-32, bit by bit. The negated low bit is a mask of all ones or all zeros, so the
// polynomial is applied only when a 1 is shifted out.
uint32_t crc_of(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The platform is started once per process; later Machines reuse it.
bool platform_ready = false;

}  // namespace

// A record is the opcode, a 16-bit operand length with the low byte first, and the operand. So
// i8(5) becomes 42 01 00 05 in hex, and an operand must stay below 65536 bytes.
Bytes record(uint8_t opcode, const Bytes& operand) {
  Bytes b{opcode};
  put16(b, static_cast<uint32_t>(operand.size()));
  b.insert(b.end(), operand.begin(), operand.end());
  return b;
}
Bytes i8(int v) { return record('B', {static_cast<uint8_t>(v)}); }
Bytes i32(int32_t v) { Bytes o; put32(o, static_cast<uint32_t>(v)); return record('I', o); }
Bytes i64(int64_t v) { Bytes o(8); std::memcpy(o.data(), &v, 8); return record('L', o); }
Bytes real(double v) { Bytes o(8); std::memcpy(o.data(), &v, 8); return record('F', o); }
// The delimiters are part of the operand, so a text of one byte has length 3. The bytes are not
// escaped.
Bytes text(const std::string& bytes, char delimiter) {
  Bytes o{static_cast<uint8_t>(delimiter)};
  o.insert(o.end(), bytes.begin(), bytes.end());
  o.push_back(static_cast<uint8_t>(delimiter));
  return record('M', o);
}
// The number is stored low byte first: 1000 is 3E8 in hex and becomes 'i', E8, 03. Two bytes limit
// it to 65535.
static Bytes variable_operand(int n) { return Bytes{'i', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)}; }
Bytes var(int number) { return record('H', variable_operand(number)); }
Bytes elem(int number) { return record('V', variable_operand(number)); }
Bytes close() { return record(')', {}); }
Bytes whole(int number) { return record('v', variable_operand(number)); }
Bytes op(char opcode) { return record(static_cast<uint8_t>(opcode), {}); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Arg A(int param, Bytes expr, int kind, int assign) {
  Arg a;
  a.param = static_cast<uint8_t>(param);
  a.kind = static_cast<uint8_t>(kind);
  a.assign = static_cast<uint8_t>(assign);
  a.expr = std::move(expr);
  return a;
}
Arg T(int param, uint32_t target) {
  Arg a;
  a.param = static_cast<uint8_t>(param);
  a.kind = 0;
  a.is_target = true;
  a.target = target;
  return a;
}

// The returned index can serve as a jump target or label position. A line of 0 is replaced by 10 +
// index, which gives each such instruction its own line number.
uint32_t Script::add(int command, std::vector<Arg> args, uint32_t line) {
  const uint32_t index = next();
  code.push_back(Instruction{static_cast<uint8_t>(command), std::move(args), line ? line : 10 + index});
  return index;
}

// Lets a forward jump be added before the index of its destination is known. Neither index is
// checked, so both must exist.
void Script::set_target(uint32_t instruction, size_t argument, uint32_t target) {
  code[instruction].args[argument].target = target;
}

// Collects four separate areas first, because the header has to state their sizes before their
// contents.
Bytes Script::file() const {
  Bytes instructions, arguments, expressions, lines;
  for (const Instruction& ins : code) {
    instructions.push_back(ins.command);
    // The count has one byte, so an instruction can carry at most 255 arguments.
    instructions.push_back(static_cast<uint8_t>(ins.args.size()));
    instructions.push_back(0);
    instructions.push_back(0);
    put32(lines, ins.line);
    for (const Arg& a : ins.args) {
      arguments.push_back(a.param);
      arguments.push_back(0);
      arguments.push_back(a.kind);
      arguments.push_back(a.assign);
      // Both forms fill the same 12-byte entry: a target puts its number where an expression has
      // its size, and 0 where an expression has its offset.
      if (a.is_target) {
        put32(arguments, a.target);
        put32(arguments, 0);
      } else {
        put32(arguments, static_cast<uint32_t>(a.expr.size()));
        // The offset is taken before the expression is appended, so it marks its start:
        // expressions of 4 and 11 bytes get offsets 0 and 4.
        put32(arguments, static_cast<uint32_t>(expressions.size()));
        expressions.insert(expressions.end(), a.expr.begin(), a.expr.end());
      }
    }
  }
  derive_script_key();
  // Each area is scrambled in place and on its own, so its size stays the same, and the header
  // written below remains plain. The loop needs pointers, since a list of copies would leave the
  // areas unchanged.
  for (Bytes* area : {&instructions, &arguments, &expressions, &lines}) scramble_area(area->data(), static_cast<uint32_t>(area->size()), script_key.data());
  Bytes out{'Z', 'S', 'S', '1'};
  put32(out, 404);
  put32(out, static_cast<uint32_t>(code.size()));
  put32(out, static_cast<uint32_t>(instructions.size()));
  put32(out, static_cast<uint32_t>(arguments.size()));
  put32(out, static_cast<uint32_t>(expressions.size()));
  put32(out, static_cast<uint32_t>(lines.size()));
  // This word completes a header of 32 bytes, so the instruction area starts at offset 32.
  put32(out, 0);
  // The areas must follow in the order of their sizes in the header.
  for (const Bytes* area : {&instructions, &arguments, &expressions, &lines}) out.insert(out.end(), area->begin(), area->end());
  return out;
}

Bytes label_file(const std::vector<Label>& labels) {
  // Ordered by the CRC's top byte, with bucket starts.
  std::vector<std::pair<uint32_t, const Label*>> sorted;
  // A forced CRC of 0 or more replaces the computed one, which lets a test store a label under a
  // CRC that does not match its name.
  for (const Label& l : labels) sorted.push_back({l.forced_crc >= 0 ? static_cast<uint32_t>(l.forced_crc) : crc_of(l.name), &l});
  // Only the top byte is compared and the sort is stable, so labels in one bucket keep the order
  // the test gave them.
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return (a.first >> 24) < (b.first >> 24); });
  Bytes out{'Z', 'S', 'L', '1'};
  put32(out, 404);
  put32(out, static_cast<uint32_t>(sorted.size()));
  // Each bucket's start is the first label whose top byte is not below it. With top bytes 0, 3, 3
  // bucket 0 starts at 0, buckets 1 to 3 at 1, and all later ones at 3, the label count.
  for (uint32_t bucket = 0; bucket < 256; ++bucket) {
    uint32_t start = 0;
    while (start < sorted.size() && (sorted[start].first >> 24) < bucket) ++start;
    put32(out, start);
  }
  for (auto& [crc, l] : sorted) {
    // One byte for the length limits a name to 255 bytes. Records vary in size: 13 bytes plus the
    // name.
    out.push_back(static_cast<uint8_t>(l->name.size()));
    out.insert(out.end(), l->name.begin(), l->name.end());
    put32(out, crc);
    put32(out, l->instruction);
    put16(out, l->script);
    out.push_back(l->if_depth);
    out.push_back(l->loop_depth);
  }
  return out;
}

Bytes script_list_file(const std::vector<std::string>& names, const std::vector<uint32_t>& order) {
  Bytes out{'Z', 'S', 'T', 'L'};
  put32(out, 404);
  put32(out, static_cast<uint32_t>(names.size()));
  for (size_t k = 0; k < names.size(); ++k) {
    // The index selects the name as well, so order {2, 0, 1} writes the third name first but still
    // under index 2. A given order needs an entry for each name.
    const uint32_t index = order.empty() ? static_cast<uint32_t>(k) : order[k];
    put32(out, index);
    put32(out, static_cast<uint32_t>(names[index].size()));
    out.insert(out.end(), names[index].begin(), names[index].end());
    for (int z = 0; z < 16; ++z) out.push_back(0);
  }
  return out;
}

Machine::Machine(int variable_count) {
  if (!platform_ready) {
    PlatformOptions options;
    options.headless = true;
    // The clock and files are what these tests need; a back end that is still incomplete is no failure
    // of the script machine.
    if (platform_start(options) != 0) std::fprintf(stderr, "script tests: the headless platform reported an incomplete start\n");
    platform_ready = true;
  }
  // Trees, files and errors left in the globals by an earlier test are cleared before anything new
  // is built.
  release_tree_roots();
  release_script_files();
  clear_link_files();
  reset_error_state();
  engine.quit_requested = 0;
  engine.restart_requested = 0;
  engine.keep_running_inactive = 1;
  engine.config.debug_mode = 0;
  engine.config.screen_width = 640;
  engine.config.screen_height = 480;
  dispatch_state = DispatchState{};
  use_builtin_command_list();
  bind_handlers();
  if (allocate_variables(variable_count) != 0) ADD_FAILURE() << "variables";
  trees.script_root = create_named_node(nullptr, "", 0, kGroupNode, 0);
  trees.script_root->payload = new_script_thread();
  ObjectNode* group = create_named_node(trees.script_root, "", 0, kGroupNode, 100);
  group->payload = new_script_thread();
  // The system object hangs under the root beside the empty group, with the same order value 100.
  // Its payload is the thread that system() returns and start() places.
  trees.system_object = create_named_node(trees.script_root, "SYSTEM", 6, kLeafNode, 100);
  auto* t = new_script_thread();
  t->is_system = 1;
  trees.system_object->payload = t;
}

Machine::~Machine() {
  release_tree_roots();
  release_script_files();
  clear_link_files();
  engine.quit_requested = 0;
  dispatch_state = DispatchState{};
}

// A failed assertion leaves only this function; the calling test goes on with whatever was loaded
// so far.
void Machine::load(const std::vector<Script>& scripts, const std::vector<Label>& labels, bool lazy) {
  std::vector<std::string> names;
  for (size_t k = 0; k < scripts.size(); ++k) names.push_back("script" + std::to_string(k) + ".zs");
  Bytes list = script_list_file(names);
  // The script list is parsed before the labels, because a label must refer to a script that is in
  // the list.
  ASSERT_EQ(parse_script_list(list.data(), list.size()), 0);
  Bytes label_bytes = label_file(labels);
  ASSERT_EQ(parse_labels(label_bytes.data(), label_bytes.size()), 0);
  for (size_t k = 0; k < scripts.size(); ++k) {
    Bytes file = scripts[k].file();
    // In the lazy case the file is only registered under its formatted name and no image is
    // installed here.
    if (lazy) {
      char name[32];
      std::snprintf(name, sizeof name, kScriptFileFormat, static_cast<int>(k));
      ASSERT_EQ(add_link_file(name, file.data(), file.size()), 0);
    } else {
      // The copy comes from malloc and is handed over to install_script_image; it is not freed
      // here, even when the call fails.
      auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
      std::memcpy(copy, file.data(), file.size());
      ASSERT_EQ(install_script_image(static_cast<int>(k), copy, file.size()), 0);
    }
  }
}

static void place_at_label(ScriptThread* t, const std::string& label) {
  const int k = find_label(label.c_str(), label.size());
  ASSERT_GE(k, 0) << label;
  const LabelRecord& l = script_files.labels[k];
  // The label's position counts instructions within its own script, so the thread is moved to that
  // script before pc is set.
  ASSERT_EQ(switch_thread_script(t, l.script), 0);
  t->pc = l.instruction;
  // A label can stand inside blocks, so the thread takes over the nesting depths recorded with it.
  t->if_depth = static_cast<int8_t>(l.if_depth);
  t->loop_depth = static_cast<int8_t>(l.loop_depth);
}

void Machine::start(const std::string& label) { place_at_label(system(), label); }

ScriptThread* Machine::system() const { return static_cast<ScriptThread*>(trees.system_object->payload); }

ObjectNode* Machine::add_object(const std::string& name, int64_t order, const std::string& label) {
  ObjectNode* node = create_named_node(trees.script_root, name.c_str(), static_cast<int>(name.size()), kLeafNode, order);
  auto* t = new_script_thread();
  node->payload = t;
  // The node is returned even if the label is not found; the test is then marked as failed and the
  // thread has not been placed.
  place_at_label(t, label);
  return node;
}

int Machine::frames(int count) {
  for (int k = 0; k < count; ++k) {
    // Checked before each frame, so the result is the number of frames run: a quit during the
    // third of ten returns 3.
    if (engine.quit_requested) return k;
    engine.frame_counter += 1;
    run_scripts(trees.script_root);
  }
  return count;
}

void Machine::declare_int(int number, std::vector<uint32_t> dims, int64_t value) {
  // The number of dimensions is the length of dims, so an empty list passes 0 dimensions.
  ASSERT_EQ(declare_variable(number, variable_integer, static_cast<int>(dims.size()), dims.data(), value, 0, nullptr, 0), 0);
}
void Machine::declare_real(int number, std::vector<uint32_t> dims, double value) {
  ASSERT_EQ(declare_variable(number, variable_real, static_cast<int>(dims.size()), dims.data(), 0, value, nullptr, 0), 0);
}
void Machine::declare_text(int number, std::vector<uint32_t> dims, const std::string& value) {
  ASSERT_EQ(declare_variable(number, variable_text, static_cast<int>(dims.size()), dims.data(), 0, 0, value.data(), value.size()), 0);
}

// The stored code counts only if something was reported; otherwise the result is 0.
int last_error() { return error_state.report_count ? error_state.last_code : 0; }
int error_count() { return error_state.report_count; }
std::string last_message() { return error_state.error_message; }

}  // namespace script_test
