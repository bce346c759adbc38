// Scenario tests of message text: a small game is written to a temporary folder, compiled with zsc and
// run by the headless engine with injected input; the pictures of chosen frames are read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace text_test {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // 0xAARRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
};

class ScenarioGame {
 public:
  ScenarioGame();
  ~ScenarioGame();
  ScenarioGame(const ScenarioGame&) = delete;
  ScenarioGame& operator=(const ScenarioGame&) = delete;

  const std::string& folder() const { return folder_; }
  void write_file(const std::string& name, const std::string& content);
  // A picture of one colour (0xAARRGGBB) as PNG.
  void write_picture(const std::string& name, int width, int height, uint32_t colour);
  // Compiles the game and packs its compiled files; returns the tools' output when they fail ("" on
  // success).
  std::string compile();
  // Runs the engine headless for `frames` frames with the given input lines, writing a shot of every
  // frame listed, the variables into vars.txt and the dialogs into dialogs.txt. Returns the engine's exit
  // status.
  int run(int frames, const std::string& input, const std::vector<int>& shot_frames);
  // The value column of variable `name` in the variable dump ("" when it is not there).
  std::string variable(const std::string& name) const;
  std::string dialogs() const;
  Picture shot(int frame) const;

 private:
  std::string folder_;
};

Picture read_png(const std::string& path);

}  // namespace text_test
