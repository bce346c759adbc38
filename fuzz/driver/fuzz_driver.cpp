// Stand-in for libFuzzer's main: replays every file of the corpus folders given on the command line,
// then feeds --runs=N inputs made by seeded random mutation of them (or of nothing), so that a fuzz
// target runs the same way under any compiler and fails only on a crash or a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long runs = 10000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0 || std::strncmp(argv[i], "-runs=", 6) == 0) {
      runs = std::strtol(std::strchr(argv[i], '=') + 1, nullptr, 10);
      continue;
    }
    std::error_code ec;
    std::filesystem::path p(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p, ec)) {
      for (auto& e : std::filesystem::recursive_directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (std::filesystem::is_regular_file(p, ec)) {
      files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
  std::mt19937_64 rng(12345);
  std::vector<uint8_t> buf;
  for (long r = 0; r < runs; ++r) {
    if (!seeds.empty() && rng() % 8 != 0) {
      buf = seeds[rng() % seeds.size()];
    } else {
      buf.assign(rng() % 512, 0);
      for (auto& b : buf) b = uint8_t(rng());
    }
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 5) {
        case 0: if (!buf.empty()) buf[rng() % buf.size()] = uint8_t(rng()); break;
        case 1: if (!buf.empty()) buf.resize(rng() % buf.size()); break;
        case 2: buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % buf.size()), uint8_t(rng())); break;
        case 3: if (buf.size() >= 4) { size_t at = rng() % (buf.size() - 3); uint32_t v = uint32_t(rng()) >> (rng() % 32); std::memcpy(&buf[at], &v, 4); } break;
        case 4: if (!buf.empty()) buf[rng() % buf.size()] ^= uint8_t(1u << (rng() % 8)); break;
      }
    }
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("fuzz driver: %zu seeds, %ld runs, no crash\n", seeds.size(), runs);
  return 0;
}
