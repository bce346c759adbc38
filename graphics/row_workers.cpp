// The row worker pool: start / acknowledge / done hand-over, the row split, and the row work of the
// seven job types (the four composition jobs and the three scaling kernels).
//
// Who calls it: start-up starts the pool, shutdown stops it; the frame thread (composition, the scaling
// effect) hands out jobs with run_row_job, one at a time. Each worker runs on its own thread and only
// touches the destination rows it was given.
#include "graphics/row_workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "graphics/blend.h"
#include "graphics/layers.h"
#include "graphics/row_ops.h"
#include "platform/platform.h"
#include "shell/engine_state.h"

// Divides the destination rows of a job between at most two long-lived threads and returns to the
// caller once the rows are finished. run_row_job copies the job into each worker and wakes it;
// worker_loop then calls run_job_rows, which picks the composition loop or a scaling kernel. Rows
// that a worker did not run are run by the caller through the same function. The scaling tables
// are shared without a lock, so they must be filled before a job is handed out and stay unchanged
// until it returns. The pool is not locked either: starting, stopping and running jobs must not
// overlap.
int32_t ScaleRowTable[kScaleTableSize];
// The nearest kernel uses an entry as a pixel offset from the left edge, the bilinear one divides
// it by 4 first, so the table must be filled for the kernel about to run.
int32_t ScaleColumnTable[kScaleTableSize];
// The bilinear kernel reads element 0, the share of the right-hand pixel out of 256; it must not
// exceed 256, or 256 - fx wraps around.
uint16_t ScaleColumnWeights[kScaleTableSize][4];

namespace {

// An automatic-reset event: wait returns once per set and clears it.
class AutoEvent {
 public:
  explicit AutoEvent(bool initially) : signalled_(initially) {}
  void set() {
    { std::lock_guard<std::mutex> lock(mutex_); signalled_ = true; }
    // Notifies after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    cv_.notify_one();
  }
  void reset() { std::lock_guard<std::mutex> lock(mutex_); signalled_ = false; }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing the flag covers both a set that came before the wait and a spurious wake-up.
    cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }
 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_;
};

// The caller writes job while the worker is idle, and the worker reads it after start; the mutex
// inside the event makes the write visible.
struct Worker {
  RowJob job;
  AutoEvent start{false}, acknowledge{false}, done{true};
  std::thread thread;
  std::atomic<bool> alive{false};
  // Tells a finished job from a worker that left its loop, since done is signalled in both cases.
  std::atomic<bool> ran_job{false};
};

struct RowPool {
  int count = 0;
  // The two slots match the cap in start_row_workers and the started array in run_row_job.
  Worker* workers[2] = {nullptr, nullptr};
  std::atomic<bool> stopping{false};
};
RowPool pool;

void worker_loop(Worker* w) {
  for (;;) {
    w->start.wait();
    // Must come before the acknowledgement. done begins signalled, and the caller waits for it
    // only after acknowledge, so it cannot mistake the old signal for the end of this job.
    w->done.reset();
    w->acknowledge.set();
    if (pool.stopping.load() || engine.quit_requested) break;
    run_job_rows(w->job);
    w->ran_job.store(true);
    w->done.set();
  }
  // Cleared before done is set, so a caller released by done already sees the worker as ended when
  // it hands out the next job. Setting done keeps that caller from waiting forever.
  w->alive.store(false);
  w->done.set();
}

void set_rows(RowJob& job, int32_t first, int32_t end) {
  // The type decides which fields receive the range, so job_type has to be assigned before this
  // call.
  if (job.job_type >= kJobComposePlain) {
    job.compose.first_row = first;
    job.compose.end_row = end;
  } else {
    job.scale.first_row = first;
    job.scale.end_row = end;
  }
}

// --- composition rows ------------------------------------------------------------------------------
void compose_rows(const RowJob& job) {
  const ComposeJobFields& f = job.compose;
  const LayerRecord* src = f.source_layer;
  LayerRecord* dst = f.dest_layer;
  if (!src || !dst || !src->surface.pixels || !dst->surface.pixels || f.width <= 0) return;
  const int mode = src->blend_mode < kBlendModeCount ? static_cast<int>(src->blend_mode) : 0;
  // Clamped to 0..256 so that op >> 8 is a valid table index: 0 for 0..255, and 1 for full
  // opacity, 256.
  const int op = src->opacity < 0 ? 0 : (src->opacity > 256 ? 256 : src->opacity);
  const int level = src->mask_level < 0 ? 0 : (src->mask_level > 256 ? 256 : src->mask_level);
  const int softness = src->mask_softness < 0 ? 0 : (src->mask_softness > 256 ? 256 : src->mask_softness);
  const size_t n = static_cast<size_t>(f.width) * 4;
  const size_t mask_width = f.mask_layer ? static_cast<size_t>(f.mask_layer->surface.width) : 0;
  for (int32_t i = f.first_row; i < f.end_row; ++i) {
    uint8_t* d = surface_row(dst->surface, f.dest_x, f.dest_y + i);
    const uint8_t* s = surface_row(src->surface, f.source_x, f.source_y + i);
    switch (job.job_type) {
      case kJobComposePlain: PlainBlendOps[mode][op >> 8](d, s, op, n); break;
      case kJobComposeAlpha: AlphaBlendOps[mode][op >> 8](d, s, op, n); break;
      case kJobComposeMasked:
      case kJobComposeMaskedAlpha: {
        if (!f.mask_pixels) return;
        // The mask is addressed with the source coordinates, not the destination ones, at four
        // bytes per mask pixel.
        const uint8_t* m = f.mask_pixels + (static_cast<size_t>(f.source_y + i) * mask_width + static_cast<size_t>(f.source_x)) * 4;
        if (job.job_type == kJobComposeMasked) {
          MaskedBlendOps[mode][op >> 8](d, s, m, level, softness, n);
        } else {
          MaskedAlphaBlendOps[mode][0](d, s, m, level, softness, n);
        }
        break;
      }
      default: return;
    }
  }
}

// --- scaling kernels -------------------------------------------------------------------------------
inline const uint8_t* source_pixel(const ScaleJobFields& f, int64_t x, int64_t y) {
  return f.source_pixels + (static_cast<size_t>(y) * static_cast<size_t>(f.source_width) + static_cast<size_t>(x)) * 4;
}

// The columns [first_column, end_column) clipped to the destination row.
void clip_columns(const ScaleJobFields& f, int32_t& first, int32_t& end) {
  // Afterwards 0 <= first <= end <= dest_width, so the side fills never get a negative length.
  // Columns 40..30 become the empty range 40..40, and the two fills then clear the whole row.
  first = f.first_column < 0 ? 0 : (f.first_column > f.dest_width ? f.dest_width : f.first_column);
  end = f.end_column < first ? first : (f.end_column > f.dest_width ? f.dest_width : f.end_column);
}

void scale_nearest(const ScaleJobFields& f) {
  int32_t first, end;
  clip_columns(f, first, end);
  for (int32_t i = f.first_row; i < f.end_row; ++i) {
    if (i < 0 || i >= f.dest_height || i >= kScaleTableSize) continue;
    uint8_t* row = f.dest_pixels + static_cast<size_t>(i) * static_cast<size_t>(f.dest_width) * 4;
    row_ops.zero(row, static_cast<size_t>(first) * 4);
    row_ops.zero(row + static_cast<size_t>(end) * 4, static_cast<size_t>(f.dest_width - end) * 4);
    const int64_t y = static_cast<int64_t>(f.top) + ScaleRowTable[i];
    for (int32_t j = first; j < end && j < kScaleTableSize; ++j) {
      const int64_t x = static_cast<int64_t>(f.left) + ScaleColumnTable[j];
      uint8_t* out = row + static_cast<size_t>(j) * 4;
      if (x < 0 || x >= f.source_width || y < 0 || y >= f.source_height) {   // bad tables: no stray read
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      const uint8_t* p = source_pixel(f, x, y);
      out[0] = p[0]; out[1] = p[1]; out[2] = p[2]; out[3] = p[3];
    }
  }
}

void scale_bilinear(const ScaleJobFields& f) {
  int32_t first, end;
  clip_columns(f, first, end);
  const int64_t height = f.dest_height > 0 ? f.dest_height : 1;
  const int64_t hs = static_cast<int64_t>(f.bottom) - f.top + 1;
  for (int32_t i = f.first_row; i < f.end_row; ++i) {
    if (i < 0 || i >= f.dest_height) continue;
    uint8_t* row = f.dest_pixels + static_cast<size_t>(i) * static_cast<size_t>(f.dest_width) * 4;
    row_ops.zero(row, static_cast<size_t>(first) * 4);
    // Source position in 1/256 rows. With 100 destination rows over source rows 0..49, i = 25
    // gives 16384 * 50 >> 8 = 3200, that is row 12 and fraction 128.
    const int64_t t = ((static_cast<int64_t>(i) * 65536 / height) * hs) >> 8;
    int64_t y0 = f.top + (t >> 8);
    const unsigned fy = static_cast<unsigned>(t & 255);
    // The neighbours below the last row come from the spare row of the buffer; a row outside the source
    // (bad rectangle) is held at the last one so nothing past the buffer is read.
    if (y0 < 0) y0 = 0;
    if (y0 >= f.source_height) y0 = f.source_height - 1;
    for (int32_t j = first; j < end && j < kScaleTableSize; ++j) {
      int64_t x0 = static_cast<int64_t>(f.left) + ScaleColumnTable[j] / 4;
      if (x0 < 0) x0 = 0;
      if (x0 >= f.source_width) x0 = f.source_width - 1;
      const unsigned fx = ScaleColumnWeights[j][0];
      const uint8_t* p00 = source_pixel(f, x0, y0);
      const uint8_t* p10 = p00 + static_cast<size_t>(f.source_width) * 4;
      uint8_t* out = row + static_cast<size_t>(j) * 4;
      for (int c = 0; c < 4; ++c) {
        // Still scaled by 256, at most 65280, so the product with a row weight of up to 256 fits
        // in 32 bits.
        const unsigned e0 = p00[c] * (256 - fx) + p00[c + 4] * fx;
        const unsigned e1 = p10[c] * (256 - fx) + p10[c + 4] * fx;
        // Each part is truncated on its own: four neighbours of 255 with fy = 128 give 127 + 127 =
        // 254. Adding before the shift would change the output.
        const unsigned v = ((e0 * (256 - fy)) >> 16) + ((e1 * fy) >> 16);
        out[c] = static_cast<uint8_t>(v < 255 ? v : 255);
      }
    }
    row_ops.zero(row + static_cast<size_t>(end) * 4, static_cast<size_t>(f.dest_width - end) * 4);
  }
}

void scale_box(const ScaleJobFields& f) {
  // Whole-number factor taken from the widths and used for the rows too: 1000 to 300 pixels gives
  // 3, and the last 100 source columns past a left edge of 0 are not read.
  const int32_t k = f.dest_width > 0 ? f.source_width / f.dest_width : 0;
  for (int32_t i = f.first_row; i < f.end_row; ++i) {
    if (i < 0 || i >= f.dest_height) continue;
    uint8_t* row = f.dest_pixels + static_cast<size_t>(i) * static_cast<size_t>(f.dest_width) * 4;
    const int64_t top = static_cast<int64_t>(f.top) + static_cast<int64_t>(k) * i;
    // No factor (a destination wider than the source) or a block outside the source: the row is cleared.
    if (k < 1 || top < 0 || top + k > f.source_height || f.left < 0 ||
        static_cast<int64_t>(f.left) + static_cast<int64_t>(k) * f.dest_width > f.source_width) {
      row_ops.zero(row, static_cast<size_t>(f.dest_width) * 4);
      continue;
    }
    const uint8_t* src = source_pixel(f, f.left, top);
    if (k == 2) {
      // Not interchangeable with the loop below: the vector forms round up, so a block of 0, 0, 0,
      // 1 becomes 1, while sum / area gives 0.
      row_ops.halve2x2(row, src, f.source_width, f.dest_width);
      continue;
    }
    // The sums reach 255 * k * k, which fits in 32 bits up to k = 4104.
    const unsigned area = static_cast<unsigned>(k) * static_cast<unsigned>(k);
    for (int32_t j = 0; j < f.dest_width; ++j) {
      unsigned sum[4] = {0, 0, 0, 0};
      for (int32_t y = 0; y < k; ++y) {
        const uint8_t* p = src + (static_cast<size_t>(y) * static_cast<size_t>(f.source_width) + static_cast<size_t>(k) * j) * 4;
        for (int32_t x = 0; x < k; ++x, p += 4) {
          sum[0] += p[0]; sum[1] += p[1]; sum[2] += p[2]; sum[3] += p[3];
        }
      }
      for (int c = 0; c < 4; ++c) row[static_cast<size_t>(j) * 4 + c] = static_cast<uint8_t>(sum[c] / area);
    }
  }
}

}  // namespace

// Runs on a worker or on the calling thread and does not touch the pool. A scaling job with a null
// buffer draws nothing.
void run_job_rows(const RowJob& job) {
  switch (job.job_type) {
    case kJobComposePlain:
    case kJobComposeMasked:
    case kJobComposeAlpha:
    case kJobComposeMaskedAlpha: compose_rows(job); break;
    case kJobScaleNearest: if (job.scale.dest_pixels && job.scale.source_pixels) scale_nearest(job.scale); break;
    case kJobScaleBilinear: if (job.scale.dest_pixels && job.scale.source_pixels) scale_bilinear(job.scale); break;
    case kJobScaleBox: if (job.scale.dest_pixels && job.scale.source_pixels) scale_box(job.scale); break;
    default: break;   // an unknown type does nothing
  }
}

int start_row_workers(int worker_count) {
  if (pool.count > 0) stop_row_workers();
  if (worker_count <= 0) {
    // Automatic choice for a count of 0 or less: eight processors give 2 workers with
    // multi_threading set, otherwise 1. An explicit count skips this and meets only the cap below.
    const int maximum = engine.machine.multi_threading ? 2 : 1;
    const int processors = platform.system.processor_count ? platform.system.processor_count() : 1;
    worker_count = processors < 1 ? 1 : (processors > maximum ? maximum : processors);
  }
  if (worker_count > 2) worker_count = 2;
  pool.stopping.store(false);
  for (int i = 0; i < worker_count; ++i) {
    Worker* w = new Worker;
    w->job.worker_index = i;
    w->alive.store(true);
    pool.workers[i] = w;
    try {
      w->thread = std::thread(worker_loop, w);
    } catch (...) {   // no thread: the caller runs this worker's rows itself
      // The worker keeps its slot and its share of the split; run_row_job sees that it is not
      // alive and does not wait for it.
      w->alive.store(false);
    }
  }
  pool.count = worker_count;
  return 0;
}

void stop_row_workers() {
  // Set before the workers are woken, so that each leaves its loop instead of running its old job
  // again.
  pool.stopping.store(true);
  for (int i = 0; i < pool.count; ++i) {
    if (pool.workers[i]->alive.load()) pool.workers[i]->start.set();
  }
  for (int i = 0; i < pool.count; ++i) {
    Worker* w = pool.workers[i];
    // Needed even for a worker that has already ended, because destroying a joinable std::thread
    // terminates the program.
    if (w->thread.joinable()) w->thread.join();
    delete w;
    pool.workers[i] = nullptr;
  }
  pool.count = 0;
}

int row_worker_count() { return pool.count; }

void run_row_job(int32_t job_type, int32_t first_row, int32_t end_row, const RowJob& fields) {
  if (end_row < first_row) end_row = first_row;
  const int n = pool.count;
  if (n == 0) {
    RowJob job = fields;
    job.job_type = job_type;
    set_rows(job, first_row, end_row);
    run_job_rows(job);
    return;
  }
  // With two workers, rows 0..101 split into 0..50 and 50..101, the odd row going to the second;
  // the end is exclusive.
  const int32_t split = first_row + (end_row - first_row) / n;
  bool started[2] = {false, false};
  for (int i = 0; i < n; ++i) {
    Worker* w = pool.workers[i];
    // Saved because copying the whole job overwrites it.
    const int32_t index = w->job.worker_index;
    w->job = fields;
    w->job.worker_index = index;
    w->job.job_type = job_type;
    set_rows(w->job, n == 1 ? first_row : (i == 0 ? first_row : split), n == 1 ? end_row : (i == 0 ? split : end_row));
    // Cleared before start, so a true left from the previous job cannot hide rows that were not
    // drawn.
    w->ran_job.store(false);
    if (!w->alive.load()) continue;
    w->start.set();
    w->acknowledge.wait();
    started[i] = true;
  }
  // Waiting begins only after the workers have been started, which lets them run side by side.
  for (int i = 0; i < n; ++i) {
    Worker* w = pool.workers[i];
    if (started[i]) w->done.wait();
    // A worker that has ended (the engine is quitting) leaves its rows to the caller.
    if (!w->ran_job.load()) run_job_rows(w->job);
  }
}
