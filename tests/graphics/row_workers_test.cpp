// The row worker pool: jobs split over one or two workers give the rows a single call gives, whatever
// the row count; a pool whose workers have ended (the engine quitting) still finishes every job; the
// three scaling kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/blend.h"
#include "graphics/layers.h"
#include "graphics/row_ops.h"
#include "graphics/row_workers.h"
#include "shell/engine_state.h"

namespace {

// Sends compose and scale jobs through the row worker pool and checks the pixels against a run
// without workers or against values worked out in the test. compose_rows_through_pool builds the
// same two layers from a fixed seed on each call, so results can be compared across pool sizes.
// The nearest and bilinear tests fill the global scale tables before run_row_job, because the job
// record does not carry them. Each test selects the row routines first, the compose tests also
// build the blend tables, and a test that starts workers stops them before it ends.
struct Picture {
  Surface surface;
  Picture(int w, int h, std::mt19937& rng) {
    EXPECT_EQ(0, allocate_surface(surface, w, h, true));
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) surface.pixels[i] = static_cast<uint8_t>(rng());
  }
  // The picture owns its pixels, and jobs hold raw pointers to them, so it must outlive the job
  // and must not be copied.
  ~Picture() { free_surface(surface); }
  uint8_t* at(int x, int y) { return surface_row(surface, x, y); }
};

// An alpha job of `rows` rows, run through the pool as it stands; returns the destination.
std::vector<uint8_t> compose_rows_through_pool(int rows) {
  std::mt19937 rng(5);
  LayerRecord* dst = create_root_layer_record(9, 40);
  LayerRecord* src = create_root_layer_record(9, 40);
  for (int i = 0; i < 9 * 40 * 4; ++i) { dst->surface.pixels[i] = static_cast<uint8_t>(rng()); src->surface.pixels[i] = static_cast<uint8_t>(rng()); }
  src->opacity = 200;
  src->blend_mode = kBlendScreen;
  RowJob job;
  job.compose = ComposeJobFields{0, 0, 7, 1, 2, 2, 1, dst, src, nullptr, nullptr};
  run_row_job(kJobComposeAlpha, 0, rows, job);
  // The whole picture is copied before the layers are released, so rows beyond the job's count are
  // compared as well.
  std::vector<uint8_t> out(dst->surface.pixels, dst->surface.pixels + 9 * 40 * 4);
  release_layer_record(dst);
  release_layer_record(src);
  return out;
}

TEST(RowWorkers, SplitJobsGiveTheRowsOfOneCall) {
  select_row_ops();
  build_blend_tables();
  // Stopping the pool first makes the reference results come from a run without workers.
  stop_row_workers();
  std::vector<std::vector<uint8_t>> single;
  // Covers an empty job, fewer rows than two workers, and the odd counts 3 and 37, which do not
  // split evenly.
  const int row_counts[] = {0, 1, 2, 3, 37};
  for (int rows : row_counts) single.push_back(compose_rows_through_pool(rows));
  for (int workers : {1, 2}) {
    ASSERT_EQ(0, start_row_workers(workers));
    EXPECT_EQ(row_worker_count(), workers);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(compose_rows_through_pool(row_counts[k]), single[k]) << workers << " workers, " << row_counts[k] << " rows";
    stop_row_workers();
    EXPECT_EQ(row_worker_count(), 0);
  }
}

TEST(RowWorkers, JobsFinishAfterTheWorkersHaveEnded) {
  select_row_ops();
  build_blend_tables();
  const std::vector<uint8_t> want = compose_rows_through_pool(37);
  ASSERT_EQ(0, start_row_workers(2));
  engine.quit_requested = 1;   // the workers leave at their next start
  EXPECT_EQ(compose_rows_through_pool(37), want);
  // A second job checks the pool again after the first has already met the quit request.
  EXPECT_EQ(compose_rows_through_pool(37), want);
  // The flag is global, so it is cleared before the next test can see it.
  engine.quit_requested = 0;
  stop_row_workers();
}

TEST(ScaleKernels, NearestCopiesThroughTablesAndClearsOutside) {
  select_row_ops();
  std::mt19937 rng(1);
  Picture src(10, 6, rng), dst(7, 4, rng);
  // Gives 0, 3, 6, 1, 4, 7, 2: out of order, so a kernel that stepped evenly through the source
  // would fail. With the origin of 1 added, the largest column is 8, inside the width of 10.
  for (int j = 0; j < 7; ++j) ScaleColumnTable[j] = (j * 3) % 8;
  for (int i = 0; i < 4; ++i) ScaleRowTable[i] = 3 - i;
  RowJob job;
  job.scale = ScaleJobFields{0, 0, 2, 6, 1, 1, 9, 5, 10, 6, 7, 4, dst.surface.pixels, src.surface.pixels};
  ASSERT_EQ(0, start_row_workers(2));
  run_row_job(kJobScaleNearest, 0, 4, job);
  stop_row_workers();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 7; ++j) {
      uint32_t got, want = 0;
      std::memcpy(&got, dst.at(j, i), 4);
      // Columns 0, 1 and 6 lie outside [2, 6) and must be 0 although the destination started with
      // random bytes.
      if (j >= 2 && j < 6) std::memcpy(&want, src.at(1 + ScaleColumnTable[j], 1 + ScaleRowTable[i]), 4);
      EXPECT_EQ(got, want) << j << "," << i;
    }
  }
}

TEST(ScaleKernels, BilinearWithZeroWeightsReproducesTheSource) {
  select_row_ops();
  std::mt19937 rng(2);
  Picture src(8, 16, rng), dst(8, 16, rng);
  for (int j = 0; j < 8; ++j) {
    // Entries advance by four per column here, where the nearest test stores plain column numbers.
    ScaleColumnTable[j] = 4 * j;
    for (auto& w : ScaleColumnWeights[j]) w = 0;
  }
  RowJob job;
  job.scale = ScaleJobFields{0, 0, 1, 7, 0, 0, 7, 15, 8, 16, 8, 16, dst.surface.pixels, src.surface.pixels};
  run_row_job(kJobScaleBilinear, 0, 16, job);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(0u, dst.at(0, i)[0] | dst.at(0, i)[3]);   // column 0 lies outside [1, 7)
    EXPECT_EQ(0u, dst.at(7, i)[1] | dst.at(7, i)[2]);
    EXPECT_EQ(0, std::memcmp(dst.at(1, i), src.at(1, i), 6 * 4)) << "row " << i;
  }
  // Half-way between two columns: the truncated mean of the pair.
  for (int j = 0; j < 8; ++j) for (auto& w : ScaleColumnWeights[j]) w = 128;
  job.scale.first_column = 0;
  // Column 7 is left out because it has no right-hand neighbour to average with.
  job.scale.end_column = 7;
  run_row_job(kJobScaleBilinear, 0, 16, job);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(dst.at(3, 5)[c], (src.at(3, 5)[c] + src.at(4, 5)[c]) / 2);
}

TEST(ScaleKernels, BoxAveragesByFactor) {
  select_row_ops();
  std::mt19937 rng(3);
  Picture src(12, 12, rng);
  auto run_box = [&](int dest_w, int dest_h, std::vector<uint8_t>& out) {
    // Refilled on each call, so pixels from an earlier factor cannot pass for new output.
    out.assign(static_cast<size_t>(dest_w) * (dest_h + 1) * 4 + 4, 0xCC);
    RowJob job;
    job.scale = ScaleJobFields{0, 0, 0, dest_w, 0, 0, 11, 11, 12, 12, dest_w, dest_h, out.data(), src.surface.pixels};
    run_row_job(kJobScaleBox, 0, dest_h, job);
  };
  std::vector<uint8_t> out;
  run_box(12, 12, out);   // k = 1: a copy
  EXPECT_EQ(0, std::memcmp(out.data(), src.surface.pixels, 12 * 12 * 4));
  run_box(6, 6, out);     // k = 2: what halve2x2 gives at this level
  std::vector<uint8_t> want(6 * 4);
  for (int i = 0; i < 6; ++i) {
    // Destination row i comes from source rows 2i and 2i + 1. The selected routine supplies the
    // expected bytes because its rounding depends on the level.
    row_ops.halve2x2(want.data(), src.at(0, 2 * i), 12, 6);
    EXPECT_EQ(0, std::memcmp(out.data() + i * 24, want.data(), 24)) << "row " << i;
  }
  run_box(4, 4, out);     // k = 3: truncated mean of nine
  for (int c = 0; c < 4; ++c) {
    int sum = 0;
    // Source columns 6..8 and rows 3..5 form the block behind destination pixel (2, 1).
    for (int y = 3; y < 6; ++y) for (int x = 6; x < 9; ++x) sum += src.at(x, y)[c];
    EXPECT_EQ(out[(1 * 4 + 2) * 4 + c], sum / 9);
  }
  // The 0xCC fill tells a cleared row from one that was never written.
  std::vector<uint8_t> wide(20 * 3 * 4 + 4, 0xCC);   // destination wider than the source: rows cleared
  RowJob job;
  job.scale = ScaleJobFields{0, 0, 0, 20, 0, 0, 11, 11, 12, 12, 20, 2, wide.data(), src.surface.pixels};
  run_row_job(kJobScaleBox, 0, 2, job);
  for (size_t i = 0; i < 20 * 2 * 4; ++i) ASSERT_EQ(wide[i], 0);
}

}  // namespace
