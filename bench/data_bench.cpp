// The file layer: CRC-32 beside zlib's, member lookup in a full merged directory, and reading a large
// plain pack member beside reading the same bytes as a loose file. All figures are bytes or lookups
// per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "data/checksums.h"
#include "data/file_access.h"
#include "data/pack_format.h"
#include "data/packs.h"
#include "data/shared_keys.h"
#include "platform/platform.h"
#include "shell/engine_state.h"

namespace {

std::vector<uint8_t> bench_bytes(size_t size) {
  std::vector<uint8_t> b(size);
  uint32_t x = 2463534242u;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = uint8_t(x);
  }
  return b;
}

// A game folder under /tmp with a 10 MB and a 1 MB member, each both loose and in a pack, and a second pack
// that brings the merged directory to 100 000 entries. Made once per run; the packs are mounted each time a
// benchmark starts, since other benchmarks may use the engine's state in between.
struct BenchGame {
  std::filesystem::path folder;
  std::vector<std::string> names;   // members of the big directory
  size_t member_size = 10u << 20;   // copied from a mapping of the pack while it is checksummed
  size_t small_size = 1u << 20;     // below kMappedMemberSize: read, then checksummed
};

const BenchGame& bench_game() {
  static BenchGame game = [] {
    BenchGame g;
    if (!platform.files.open_read) {
      PlatformOptions options;
      options.headless = true;
      platform_start(options);
    }
    build_name_length_map();
    char pattern[] = "/tmp/zepra-bench-data-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    g.folder = pattern;
    const auto big = bench_bytes(g.member_size);
    std::ofstream(g.folder / "big.bin", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    const std::vector<uint8_t> small(big.begin(), big.begin() + std::ptrdiff_t(g.small_size));
    std::ofstream(g.folder / "small.bin", std::ios::binary).write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
    std::vector<uint8_t> pack;
    std::string error;
    PackWriteOptions options;
    if (build_pack({{"data\\big.bin", big, 0}, {"data\\small.bin", small, 0}}, options, &pack, &error) != 0)
      std::abort();
    std::ofstream(g.folder / "big.zpf", std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));
    std::vector<PackMemberSource> members;
    for (int i = 0; i < kMaxPackEntries - 2; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "bg\\picture%05d.png", i);
      g.names.push_back(name);
      members.push_back({name, {}, 2});
    }
    options.repair_data = false;
    if (build_pack(members, options, &pack, &error) != 0) std::abort();
    std::ofstream(g.folder / "names.zpf", std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));
    // A plain copy of the name: the handler runs after the static BenchGame is destroyed.
    static char folder_name[sizeof pattern];
    std::memcpy(folder_name, pattern, sizeof pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder_name, ec);
    });
    return g;
  }();
  return game;
}

void mount_bench_game(benchmark::State& state) {
  const BenchGame& g = bench_game();
  engine.packaged_game = 0;
  engine.data_in_exe = 0;
  std::snprintf(engine.exe_folder_real, sizeof engine.exe_folder_real, "%s/", g.folder.c_str());
  if (mount_packs() != 0 || pack_tables.entry_count != kMaxPackEntries) state.SkipWithError("mount failed");
}

void BM_Crc32(benchmark::State& state) {
  const auto bytes = bench_bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_of(bytes.data(), bytes.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Crc32Zlib(benchmark::State& state) {
  const auto bytes = bench_bytes(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), uInt(bytes.size())));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Zlib)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_PackLookup(benchmark::State& state) {
  mount_bench_game(state);
  const BenchGame& g = bench_game();
  size_t i = 0;
  FileHandle h;
  for (auto _ : state) {
    // A stride through the names, so consecutive lookups touch unrelated parts of the table.
    i = (i + 7919) % g.names.size();
    if (find_pack_member(&h, g.names[i].c_str()) != file_source_pack) state.SkipWithError("member not found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PackLookup);

void read_file_bench(benchmark::State& state, const char* name, size_t size) {
  mount_bench_game(state);
  std::filesystem::current_path(bench_game().folder);
  for (auto _ : state) {
    FileHandle h;
    if (load_file(&h, name, false) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(h.data[h.size - 1]);
    std::free(h.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(size));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_ReadPackMember(benchmark::State& state) { read_file_bench(state, "data\\big.bin", bench_game().member_size); }
BENCHMARK(BM_ReadPackMember)->Unit(benchmark::kMillisecond);

void BM_ReadLooseFile(benchmark::State& state) { read_file_bench(state, "big.bin", bench_game().member_size); }
BENCHMARK(BM_ReadLooseFile)->Unit(benchmark::kMillisecond);

void BM_ReadSmallPackMember(benchmark::State& state) { read_file_bench(state, "data\\small.bin", bench_game().small_size); }
BENCHMARK(BM_ReadSmallPackMember)->Unit(benchmark::kMicrosecond);

void BM_ReadSmallLooseFile(benchmark::State& state) { read_file_bench(state, "small.bin", bench_game().small_size); }
BENCHMARK(BM_ReadSmallLooseFile)->Unit(benchmark::kMicrosecond);

}  // namespace
