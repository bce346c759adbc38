// The compiler's speed: BM_Compile compiles a generated project of 100 000 source lines (declarations,
// assignments with expressions, condition blocks, loops, command calls, story text, labels and calls)
// and reports source lines per second.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/platform.h"
#include "tools/zsc/compiler.h"

namespace {

// Blocks are added whole, so the total can pass target_lines. A full file has 4 + 400 * 20 + 2 =
// 8006 lines, the first one 8007; a target of 100000 gives 12 full files and a 13th with 197
// blocks, 100019 lines in all.
zsc::ProjectInput generated_project(int target_lines) {
  PlatformOptions options;
  options.headless = true;
  // The static initialiser runs once, so a repeated run of the benchmark function does not start
  // the platform again.
  static const bool started = platform_start(options) == 0;
  (void)started;
  zsc::ProjectInput input;
  int lines = 0;
  for (int file = 0; lines < target_lines; ++file) {
    std::string text = "int counter\nreal ratio = 0.5\ntext line = \"\"\nint cells[8][8]\n";
    lines += 4;
    if (file == 0) {
      text += "*SYSTEM_START\n";
      ++lines;
    }
    for (int block = 0; block < 400 && lines < target_lines; ++block) {
      // File and block number together keep the labels distinct across the project, as in
      // label_3_17.
      const std::string n = std::to_string(file) + "_" + std::to_string(block);
      text += "*label_" + n + "\n"
              "counter = counter * 3 + cells[counter % 8][2] - (counter / 2)\n"
              "ratio = ratio * 1.5 + counter\n"
              "line = \"value \" + counter + \" of \" + text(ratio)\n"
              "if counter > 100 && ratio < 2.0 {\n"
              "  counter -= 100\n"
              "} else if counter == 3 {\n"
              "  counter += 1\n"
              "} else {\n"
              "  cells[1][counter % 8] = counter\n"
              "}\n"
              "loop 4 {\n"
              "  counter += loop_count\n"
              "  if counter > 1000 { break }\n"
              "}\n"
              "set_layer(path = \"bg\", picture = \"bg01\", order = 1, opacity += 16, x = counter)\n"
              "「今日は良い天気ですね」と{line}は言った。\n"
              "> The second line of the message.@\n"
              "call helper_" + std::to_string(file) + "(counter, ratio, line)\n"
              "wait 1\n";
      // Must equal the number of newlines in the block above, or the generated size drifts from
      // the target.
      lines += 20;
    }
    text += "*helper_" + std::to_string(file) + "\nreturn call_int[1] + 1, call_real[2] * 2.0, call_text[3] + \"!\"\n";
    lines += 2;
    zsc::SourceFile source;
    // Adding 10000 and dropping the first digit pads with zeros: file 7 becomes
    // scripts/part0007.zs.
    source.path = "scripts/part" + std::to_string(10000 + file).substr(1) + ".zs";
    std::vector<zsc::Diagnostic> diagnostics;
    zsc::convert_source(source.path, text, source.text, diagnostics);
    input.sources.push_back(std::move(source));
  }
  return input;
}

void BM_Compile(benchmark::State& state) {
  // Generated and converted before the timed loop, so the measurement covers compile_project and
  // the life of its output, not the making of the text.
  const zsc::ProjectInput input = generated_project(100000);
  int64_t lines = 0;
  for (auto _ : state) {
    zsc::CompileOutput output;
    if (zsc::compile_project(input, output) != 0) {
      state.SkipWithError(output.diagnostics.empty() ? "compile failed" : zsc::format_diagnostic(output.diagnostics[0]).c_str());
      return;
    }
    // Uses the compiler's own line count, so the reported rate does not depend on the sum kept in
    // generated_project.
    lines += output.source_lines;
    benchmark::DoNotOptimize(output.files.data());
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond);

}  // namespace
