// The row worker pool: one or two threads that split the rows of a pixel job (composing one child layer,
// scaling a picture) between them. The frame thread hands out one job at a time through run_row_job and
// blocks until every worker is done, so a job looks like one synchronous call.
//
// Hand-over per worker: the caller writes the worker's RowJob, signals start and waits for acknowledge;
// the worker resets done, acknowledges, runs its rows and signals done; the caller then waits for every
// done in worker order. Workers end when the pool stops (or the engine quits); a job handed to a pool
// that has no running worker is run on the calling thread, so a caller never waits forever.
#pragma once

#include <cstdint>

struct LayerRecord;

enum RowJobType : int32_t {
  kJobScaleNearest = 11,         // nearest-neighbour copy through ScaleRowTable / ScaleColumnTable
  kJobScaleBilinear = 21,        // bilinear interpolation with ScaleColumnWeights
  kJobScaleBox = 41,             // integer-factor box average
  kJobComposePlain = 101,        // plain blend routine per row
  kJobComposeMasked = 102,       // masked blend routine per row
  kJobComposeAlpha = 103,        // alpha blend routine per row
  kJobComposeMaskedAlpha = 104,  // masked-alpha blend routine per row
};

struct ComposeJobFields {
  int32_t first_row = 0, end_row = 0;  // rows of the clipped area for this worker
  int32_t width = 0;                   // clipped width in pixels
  int32_t source_x = 0, source_y = 0;  // top-left of the clipped area in the child
  int32_t dest_x = 0, dest_y = 0;      // top-left of the clipped area in the canvas
  LayerRecord* dest_layer = nullptr;
  const LayerRecord* source_layer = nullptr;  // opacity, mode, mask level and softness read from it
  const LayerRecord* mask_layer = nullptr;    // jobs 102, 104
  const uint8_t* mask_pixels = nullptr;       // jobs 102, 104
};

struct ScaleJobFields {
  int32_t first_row = 0, end_row = 0;        // destination rows for this worker
  int32_t first_column = 0, end_column = 0;  // destination columns that take source pixels
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // source rectangle, inclusive
  int32_t source_width = 0, source_height = 0;       // whole source; source_width is its row length
  int32_t dest_width = 0, dest_height = 0;
  uint8_t* dest_pixels = nullptr;
  const uint8_t* source_pixels = nullptr;
};

struct RowJob {
  int32_t worker_index = 0;
  int32_t job_type = 0;
  ComposeJobFields compose;   // jobs 101..104
  ScaleJobFields scale;       // jobs 11, 21, 41
};

// Shared tables of the scaling kernels, filled by the scaling effect before it hands out job 11 or 21.
constexpr int kScaleTableSize = 8192;
extern int32_t ScaleRowTable[kScaleTableSize];      // job 11: source row offset of destination row i
extern int32_t ScaleColumnTable[kScaleTableSize];   // job 11: column offset; job 21: 4 x that (bytes)
extern uint16_t ScaleColumnWeights[kScaleTableSize][4];  // job 21: fx (0..255) four times

// Starts the pool with worker_count workers (clamped to 1..2; 0 or less: min(2, processors), 1 when
// multi-threading is switched off). Returns 0; a worker thread that cannot be created leaves its rows to
// the calling thread. Calling it again first stops the running pool.
[[nodiscard]] int start_row_workers(int worker_count);
// Wakes every worker to end, waits for all of them, releases the pool.
void stop_row_workers();
// Number of workers of the running pool (0 when stopped).
int row_worker_count();

// Runs job_type over rows [first_row, end_row) split between the workers (worker 0 gets the first
// floor(count / n) rows); `fields` gives the other fields (its row fields are ignored). Returns when
// every worker has finished. With no pool running, runs the rows on the calling thread.
void run_row_job(int32_t job_type, int32_t first_row, int32_t end_row, const RowJob& fields);

// The row work of one worker's record; what a worker runs (exposed for tests).
void run_job_rows(const RowJob& job);
