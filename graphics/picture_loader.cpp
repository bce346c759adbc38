// Picture finding and loading: the probe order of the configuration, the file access layer, the
// decoder by kind and the replacement of a layer's pixels.
#include "graphics/picture_loader.h"

#include <cstdlib>
#include <cstring>

#include "data/file_access.h"
#include "graphics/layers.h"
#include "platform/platform.h"
#include "script/errors.h"
#include "script/object_tree.h"
#include "shell/engine.h"
#include "shell/engine_state.h"

namespace {

// Probe slots of the configuration: 0 skip, then the extensions by slot value.
constexpr const char* kPictureProbe[5] = {nullptr, ".png", ".bmp", ".jpg", ".gif"};
constexpr const char* kSoundProbe[3] = {nullptr, ".ogg", ".wav"};
constexpr const char* kPictureExtensions[] = {".bmp", ".png", ".jpg", ".gif", ".psd"};
constexpr const char* kSoundExtensions[] = {".wav", ".ogg"};

template <size_t N>
bool ends_in_any(const char* path, const char* const (&extensions)[N]) {
  for (const char* e : extensions)
    if (has_extension(path, e)) return true;
  return false;
}

// The path rules of scripts with an empty base, then the file-name normalisation: ASCII lower case and
// "/" turned into "\" (never the second byte of a Shift-JIS character).
int normalise_picture_name(const char* name, char* out) {
  if (resolve_path(out, name, "", true) < 0) return -1;
  normalize_file_name(out);
  for (char* p = out; *p; ++p) {
    if (is_sjis_lead(uint8_t(*p))) {
      if (p[1]) ++p;
      continue;
    }
    if (*p == '/') *p = '\\';
  }
  return 0;
}

// One lookup; 1 found, 0 not, -1 after a reported error.
int look_up(FileHandle& handle, const char* path) {
  int r = find_file(&handle, path);
  if (r == -2) return report_error(901040, 1, path);
  if (r <= 0) return 0;
  int kind = kind_from_extension(path);
  if (kind >= 0) handle.kind = uint8_t(kind);
  return 1;
}

const char* current_script_name() {
  const char* file = "";
  int line = 0;
  if (error_location_hook && !error_location_hook(&file, &line)) file = "";
  return file ? file : "";
}

// Puts a decoded picture into the layer: the pixels, size and alpha flag; a GIF's frame list replaces
// the layer's list. Other properties of the layer are untouched.
void install_picture(LayerRecord* layer, DecodedPicture& picture) {
  free(layer->surface.pixels);
  layer->surface.pixels = picture.pixels;
  layer->surface.width = picture.width;
  layer->surface.height = picture.height;
  layer->surface.has_alpha = picture.has_alpha;
  picture.pixels = nullptr;
  if (picture.gif_frames) {
    if (layer->gif_frames) {
      for (int i = 0; i < kGifFrameSlots; ++i) free(layer->gif_frames[i]);
      free(layer->gif_frames);
    }
    layer->gif_frames = picture.gif_frames;
    layer->gif_frame_count = picture.gif_frame_count;
    picture.gif_frames = nullptr;
  }
}

}  // namespace

int find_picture_file(FileHandle& handle, const char* name, int kind_group, char* found_path) {
  char local[kPicturePathCapacity];
  char* path = found_path ? found_path : local;
  static_assert(kPicturePathCapacity >= kObjectPathCapacity + 8);
  if (normalise_picture_name(name, path) != 0) return -1;
  handle.source = file_source_none;
  handle.kind = file_kind_unknown;
  bool sounds = kind_group == kSoundGroup;
  bool has_own = sounds ? ends_in_any(path, kSoundExtensions) : ends_in_any(path, kPictureExtensions);
  if (has_own) {
    int r = look_up(handle, path);
    return r < 0 ? -1 : (r ? 0 : 1);
  }
  size_t length = strlen(path);
  if (sounds) {
    for (uint8_t slot : engine.config.sound_probe) {
      if (slot == 0 || slot > 2) continue;
      memcpy(path + length, kSoundProbe[slot], 5);
      int r = look_up(handle, path);
      if (r != 0) return r < 0 ? -1 : 0;
    }
  } else {
    for (uint8_t slot : engine.config.picture_probe) {
      if (slot == 0 || slot > 4) continue;
      memcpy(path + length, kPictureProbe[slot], 5);
      int r = look_up(handle, path);
      if (r != 0) return r < 0 ? -1 : 0;
    }
  }
  path[length] = 0;
  return 1;
}

int load_picture(LayerRecord* layer, const char* name) {
  DecodedPicture picture;
  FileHandle handle;
  int found = 1;
  char path[kPicturePathCapacity] = "";
  if (name && name[0]) {
    found = find_picture_file(handle, name, kPictureGroup, path);
    if (found < 0) return -1;
  }
  if (found == 1) {
    // No file: a 1 x 1 placeholder that the transparent fill makes 0x00808080.
    if (allocate_decoded(picture, 1, 1, name) != 0) return -1;
    memset(picture.pixels, 0, 4);
    apply_transparent_fill(picture);
    install_picture(layer, picture);
    layer->surface.has_alpha = 0;
    return 0;
  }
  if (load_file(&handle, path, true, false) != load_ok) return -1;
  std::span<const uint8_t> bytes(handle.data, size_t(handle.size));
  int rc = decode_picture(handle.kind, bytes, name, picture);
  free(handle.data);
  if (rc == -2) return report_error(100030, 1, current_script_name(), name);
  if (rc != 0) return -1;
  install_picture(layer, picture);
  if (platform.clock.now_ms) frame_pacing.target = platform.clock.now_ms();
  return 0;
}
