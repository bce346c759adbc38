// The --shot list: window slot 0's presented picture written as PNG after the frames asked for.
// A frame that presented nothing keeps the previous picture; the picture is kept past the window's
// end, so shots still pending at platform_stop are written from the last one. Both back ends feed it
// (presentations and frame ends); main thread only.
#include "platform/internal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Shot {
  uint64_t frame;
  std::string file;
  bool written;
};

struct ShotState {
  std::vector<Shot> shots;
  std::vector<uint32_t> picture;
  int width = 0, height = 0;
} shot_state;

}  // namespace

void shots_start(const PlatformOptions& options) {
  shot_state = ShotState{};
  for (int i = 0; i < options.shot_count; ++i)
    shot_state.shots.push_back({options.shots[i].frame, options.shots[i].file ? options.shots[i].file : "", false});
}

void shots_note_presented(const WindowRecord* record) {
  if (shot_state.shots.empty() || record->desc.user_data != 0) return;
  shot_state.picture = record->picture;
  shot_state.width = record->picture_width;
  shot_state.height = record->picture_height;
}

void shots_write_up_to(uint64_t frame) {
  for (Shot& shot : shot_state.shots) {
    if (shot.written || shot.frame > frame) continue;
    shot.written = true;
    if (shot_state.picture.empty()) {
      std::fprintf(stderr, "zepra: shot of frame %llu: window 0 has presented nothing; %s not written\n",
                   static_cast<unsigned long long>(shot.frame), shot.file.c_str());
      continue;
    }
    write_png_file(shot.file.c_str(), shot_state.picture.data(), shot_state.width, shot_state.height);
  }
}
