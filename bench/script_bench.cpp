// The script machine's speed: a counted loop of let with a small expression (instructions/s), call and
// return pairs, and text concatenations, each run by run_scripts over a hand-built compiled script.
// After a warm-up frame no instruction may allocate: every malloc / calloc / realloc (operator new
// included, which allocates through malloc) during the timed frames is counted and reported.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/shared_keys.h"
#include "script/command_list.h"
#include "script/compiled_files.h"
#include "script/dispatch.h"
#include "script/evaluator.h"
#include "script/object_tree.h"
#include "script/script_files.h"
#include "script/variables.h"
#include "shell/engine_state.h"

// ---- allocation counting (glibc: the replacements forward to the library's own routines) ------------
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
// Switched on only around the timed frames. Relaxed access suffices, as the counter orders no
// other data.
static std::atomic<bool> counting{false};
static std::atomic<long> allocations{0};
// A definition in the program takes the place of the library's, for other libraries' calls too.
// free needs no counterpart, since the blocks still come from glibc's own allocator. The request
// is counted before it is forwarded, so a failing one counts as well.
extern "C" void* malloc(size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t a, size_t b) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(a, b);
}
// Counts each call, even one that shrinks a block or resizes it in place.
extern "C" void* realloc(void* p, size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); }
void put32(Bytes& b, uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back((v >> (8 * k)) & 0xFF); }

// Builds one expression record: opcode, operand length in 16 bits, operand. op('+') becomes 2B 00
// 00. An operand over 65535 bytes would get a wrong length.
Bytes rec(uint8_t opcode, Bytes operand) {
  Bytes b{opcode};
  put16(b, static_cast<uint32_t>(operand.size()));
  b.insert(b.end(), operand.begin(), operand.end());
  return b;
}
// The number is stored low byte first after the type letter: var(1000) gives 48 03 00 69 E8 03.
Bytes var(int n) { return rec('H', {'i', static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8)}); }
Bytes i8(int v) { return rec('B', {static_cast<uint8_t>(v)}); }
// The quotes are part of the operand, so "START" has an operand length of 7.
Bytes text(const std::string& t) { Bytes o{'"'}; o.insert(o.end(), t.begin(), t.end()); o.push_back('"'); return rec('M', o); }
Bytes op(char c) { return rec(static_cast<uint8_t>(c), {}); }
Bytes cat(std::initializer_list<Bytes> parts) { Bytes o; for (auto& p : parts) o.insert(o.end(), p.begin(), p.end()); return o; }

// Holds either an expression or, when target is set, an instruction index in value. A() builds the
// first form and T() the second.
struct Arg { uint8_t param, kind, assign; Bytes expr; bool target; uint32_t value; };
Arg A(int p, Bytes e, int kind = 1, int assign = 0) { return {static_cast<uint8_t>(p), static_cast<uint8_t>(kind), static_cast<uint8_t>(assign), std::move(e), false, 0}; }
Arg T(int p, uint32_t t) { return {static_cast<uint8_t>(p), 0, 0, {}, true, t}; }
struct Ins { uint8_t command; std::vector<Arg> args; };

// Collects four areas side by side and joins them behind a 32-byte header. An instruction takes 4
// bytes and stores only its argument count, so the 12-byte argument records must stand in
// instruction order. Each instruction also gets one line number.
Bytes script_file(const std::vector<Ins>& code) {
  Bytes ins, args, exprs, lines;
  for (const Ins& i : code) {
    ins.insert(ins.end(), {i.command, static_cast<uint8_t>(i.args.size()), 0, 0});
    put32(lines, 1);
    for (const Arg& a : i.args) {
      args.insert(args.end(), {a.param, 0, a.kind, a.assign});
      // A target puts its index where an expression argument puts its length, and leaves the
      // offset at zero.
      if (a.target) { put32(args, a.value); put32(args, 0); }
      else { put32(args, static_cast<uint32_t>(a.expr.size())); put32(args, static_cast<uint32_t>(exprs.size())); exprs.insert(exprs.end(), a.expr.begin(), a.expr.end()); }
    }
  }
  derive_script_key();
  // Scrambling works in place and each area is handled separately. It needs the derived key, and
  // has to wait until all areas are complete, because bytes appended later would stay plain.
  for (Bytes* area : {&ins, &args, &exprs, &lines}) scramble_area(area->data(), static_cast<uint32_t>(area->size()), script_key.data());
  Bytes out{'Z', 'S', 'S', '1'};
  put32(out, 404);
  put32(out, static_cast<uint32_t>(code.size()));
  for (const Bytes* area : {&ins, &args, &exprs, &lines}) put32(out, static_cast<uint32_t>(area->size()));
  put32(out, 0);
  for (const Bytes* area : {&ins, &args, &exprs, &lines}) out.insert(out.end(), area->begin(), area->end());
  return out;
}

// Bitwise CRC-32. The term 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
// so the polynomial is applied without a branch.
uint32_t crc_of(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) { crc ^= c; for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u))); }
  return ~crc;
}

// Labels START (instruction 0) and SUB (instruction sub) in script 0.
Bytes label_file(uint32_t sub) {
  struct L { std::string name; uint32_t at; uint32_t crc; };
  std::vector<L> labels{{"START", 0, crc_of("START")}, {"SUB", sub, crc_of("SUB")}};
  // The index built below works on the top byte of the CRC, so the labels must be in ascending
  // order of that byte.
  if ((labels[1].crc >> 24) < (labels[0].crc >> 24)) std::swap(labels[0], labels[1]);
  Bytes out{'Z', 'S', 'L', '1'};
  put32(out, 404);
  put32(out, 2);
  // For each top byte b, stores the position of the first label whose top byte is not below b.
  // With top bytes 0x20 and 0x90, entries up to 0x20 hold 0, those up to 0x90 hold 1 and the rest
  // hold 2, meaning past the end.
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t start = 0;
    while (start < 2 && (labels[start].crc >> 24) < b) ++start;
    put32(out, start);
  }
  for (const L& l : labels) {
    out.push_back(static_cast<uint8_t>(l.name.size()));
    out.insert(out.end(), l.name.begin(), l.name.end());
    put32(out, l.crc);
    put32(out, l.at);
    put16(out, 0);
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

// A script machine with one script; the system thread starts at START.
bool setup(const std::vector<Ins>& code, uint32_t sub) {
  // Each benchmark run calls setup again, so the tree and scripts of the run before are released
  // first.
  release_tree_roots();
  release_script_files();
  // Cleared because run_frames takes a set flag as a sign that the script failed; one left from an
  // earlier run would spoil this one.
  engine.quit_requested = 0;
  engine.keep_running_inactive = 1;
  use_builtin_command_list();
  bind_handlers();
  // The count of 1100 has to cover the highest variable number the scripts use, 1004.
  if (allocate_variables(1100) != 0 || prepare_evaluator() != 0) return false;
  trees.script_root = create_named_node(nullptr, "", 0, kGroupNode, 0);
  trees.script_root->payload = new_script_thread();
  trees.system_object = create_named_node(trees.script_root, "SYSTEM", 6, kLeafNode, 100);
  auto* system = new_script_thread();
  system->is_system = 1;
  trees.system_object->payload = system;
  Bytes list{'Z', 'S', 'T', 'L'};
  put32(list, 404);
  put32(list, 1);
  put32(list, 0);
  put32(list, 4);
  list.insert(list.end(), {'b', '.', 'z', 's'});
  for (int k = 0; k < 16; ++k) list.push_back(0);
  if (parse_script_list(list.data(), list.size()) != 0) return false;
  const Bytes labels = label_file(sub);
  if (parse_labels(labels.data(), labels.size()) != 0) return false;
  const Bytes file = script_file(code);
  // The image is passed in a block of its own that is not freed here after installation, since the
  // vector it is copied from ends with this function.
  auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
  std::memcpy(copy, file.data(), file.size());
  if (install_script_image(0, copy, file.size()) != 0) return false;
  if (switch_thread_script(system, 0) != 0) return false;
  system->pc = 0;
  return true;
}

constexpr int kPasses = 100000;   // loop passes per frame

// Runs frames; the first is the warm-up, not counted.
void run_frames(benchmark::State& state, int64_t items_per_frame) {
  // Advanced before every run, because the scripts end a frame with a one-frame wait and would not
  // get past it with an unchanged counter.
  engine.frame_counter += 1;
  run_scripts(trees.script_root);
  // Reset after the warm-up, so that buffers grown in the first frame do not appear in the result.
  allocations = 0;
  counting = true;
  for (auto _ : state) {
    engine.frame_counter += 1;
    run_scripts(trees.script_root);
  }
  // Switched off before the reporting below, which may allocate memory itself. The reported number
  // is the total over all timed frames, not a figure per frame.
  counting = false;
  if (engine.quit_requested) state.SkipWithError("the script stopped with an error");
  state.SetItemsProcessed(state.iterations() * items_per_frame);
  state.counters["allocations"] = static_cast<double>(allocations.load());
}

// Variables: 1000 counter, 1001 pass count, 1002..1004 texts.
void BM_ScriptLet(benchmark::State& state) {
  // loop kPasses { let v1000 = v1000 + 3 } ; wait 1 frame ; jump START
  std::vector<Ins> code{
      {command_loop, {A(0, var(1001)), T(1, 2)}},
      {command_let, {A(0, var(1000)), A(1, cat({var(1000), i8(3), op('+')}))}},
      {command_loop_end, {}},
      {command_wait, {A(0, i8(1))}},
      {command_jump, {A(0, text("START"), 3)}},
  };
  if (!setup(code, 0)) { state.SkipWithError("setup failed"); return; }
  // Variables are declared only after setup, which allocates the store they live in.
  uint32_t none[1] = {};
  (void)declare_variable(1000, variable_integer, 0, none, 0, 0, nullptr, 0);
  (void)declare_variable(1001, variable_integer, 0, none, kPasses, 0, nullptr, 0);
  // Per frame: loop, kPasses x (let, loop_end), wait; the jump runs at the start of the next frame.
  run_frames(state, 2 * int64_t{kPasses} + 3);
}
BENCHMARK(BM_ScriptLet)->Unit(benchmark::kMillisecond);

// The subroutine is the single return at index 5, behind the jump at index 4, so the main flow
// never runs into it. The loop's target 2 is the index of its loop_end. Each pass makes one call
// and one return.
void BM_ScriptCall(benchmark::State& state) {
  std::vector<Ins> code{
      {command_loop, {A(0, var(1001)), T(1, 2)}},
      {command_call, {A(0, text("SUB"), 3), A(1, i8(1))}},
      {command_loop_end, {}},
      {command_wait, {A(0, i8(1))}},
      {command_jump, {A(0, text("START"), 3)}},
      {command_return, {A(0, i8(2))}},
  };
  // The 5 is the index of the return instruction and must follow any change to the list above.
  if (!setup(code, 5)) { state.SkipWithError("setup failed"); return; }
  uint32_t none[1] = {};
  (void)declare_variable(1001, variable_integer, 0, none, kPasses, 0, nullptr, 0);
  // Items are call and return pairs; the loop, wait and jump instructions add to the time but are
  // not counted.
  run_frames(state, kPasses);
}
BENCHMARK(BM_ScriptCall)->Unit(benchmark::kMillisecond);

void BM_ScriptConcat(benchmark::State& state) {
  // loop kPasses { let t = a + b }  (two 16-byte texts)
  std::vector<Ins> code{
      {command_loop, {A(0, var(1001)), T(1, 2)}},
      {command_let, {A(0, var(1002)), A(1, cat({var(1003), var(1004), op('+')}), 3)}},
      {command_loop_end, {}},
      {command_wait, {A(0, i8(1))}},
      {command_jump, {A(0, text("START"), 3)}},
  };
  // No SUB is needed here, so the label simply points at instruction 0 like START.
  if (!setup(code, 0)) { state.SkipWithError("setup failed"); return; }
  uint32_t none[1] = {};
  (void)declare_variable(1001, variable_integer, 0, none, kPasses, 0, nullptr, 0);
  (void)declare_variable(1002, variable_text, 0, none, 0, 0, "", 0);
  (void)declare_variable(1003, variable_text, 0, none, 0, 0, "0123456789abcdef", 16);
  (void)declare_variable(1004, variable_text, 0, none, 0, 0, "fedcba9876543210", 16);
  // One item per concatenation. Each writes the same 32-byte result into variable 1002, which
  // starts out empty, so any growth of its storage falls in the warm-up frame.
  run_frames(state, kPasses);
}
BENCHMARK(BM_ScriptConcat)->Unit(benchmark::kMillisecond);

}  // namespace
