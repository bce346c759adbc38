/*
 * Runs the compiler, the packer and the headless engine as child processes through the shell, with
 * one temporary folder as the only link between them. A test writes its game files there,
 * compiles, runs, and then reads variables, dialogs and pictures from what the run left in the
 * folder. The readers depend on that order: they give an empty result when their file cannot be
 * opened.
 */
#include "scenario_support.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace text_test {

ScenarioGame::ScenarioGame() {
  // mkdtemp fills in the X's in place, so this must be a writable array. If it fails, the folder
  // stays empty.
  char pattern[] = "/tmp/zepra_text_XXXXXX";
  const char* made = mkdtemp(pattern);
  folder_ = made ? made : "";
}

ScenarioGame::~ScenarioGame() {
  // The empty check keeps the removal from running without a folder. Setting the environment
  // variable, to whatever value, keeps the files for inspection.
  if (!folder_.empty() && std::getenv("ZEPRA_KEEP_TEST_FILES") == nullptr)
    std::system(("rm -rf '" + folder_ + "'").c_str());
}

void ScenarioGame::write_file(const std::string& name, const std::string& content) {
  std::ofstream out(folder_ + "/" + name, std::ios::binary);
  out << content;
}

void ScenarioGame::write_picture(const std::string& name, int width, int height, uint32_t colour) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  // BGRA bytes are what a 0xAARRGGBB word looks like in little-endian memory, so the pixels need
  // no conversion.
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  png_image_write_to_file(&image, (folder_ + "/" + name).c_str(), 0, pixels.data(), 0, nullptr);
}

std::string ScenarioGame::compile() {
  const std::string log = folder_ + "/zsc.log";
  const std::string command = std::string("'") + ZEPRA_BINARY_DIR + "/zsc' '" + folder_ + "' > '" + log + "' 2>&1";
  // A released game keeps its compiled files in a pack (loose ones alone would ask for the developer
  // link to the compiler).
  const std::string pack = std::string("'") + ZEPRA_BINARY_DIR + "/zpack' create '" + folder_ + "/data.zpf' '" +
                           folder_ + "/zsbin=zsbin' >> '" + log + "' 2>&1";
  // The packer runs only after the compiler has succeeded, and it appends to the same log. An
  // empty log still yields a message, because "" means success to the caller.
  if (std::system(command.c_str()) == 0 && std::system(pack.c_str()) == 0) return "";
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str().empty() ? "zsc failed" : text.str();
}

int ScenarioGame::run(int frames, const std::string& input, const std::vector<int>& shot_frames) {
  write_file("input.txt", input);
  std::string command = std::string("'") + ZEPRA_BINARY_DIR + "/zepra' --headless --frames " + std::to_string(frames) +
                        " --input '" + folder_ + "/input.txt' --dialog-log '" + folder_ + "/dialogs.txt' --dump-vars '" +
                        folder_ + "/vars.txt'";
  for (int f : shot_frames) command += " --shot " + std::to_string(f) + ":'" + folder_ + "/shot" + std::to_string(f) + ".png'";
  command += " '" + folder_ + "' > '" + folder_ + "/run.log' 2>&1";
  return std::system(command.c_str());
}

std::string ScenarioGame::variable(const std::string& name) const {
  std::ifstream in(folder_ + "/vars.txt");
  std::string line;
  while (std::getline(in, line)) {
    // name, number, type, dimensions, values: tab-separated.
    if (line.compare(0, name.size() + 1, name + "\t") != 0) continue;
    size_t at = 0;
    // Skips four tabs: in "i\t1\tint\t0\t5" they sit at 1, 3, 7 and 9, so the value starts at 10.
    for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find('\t', at + 1);
    return at == std::string::npos ? "" : line.substr(at + 1);
  }
  return "";
}

std::string ScenarioGame::dialogs() const {
  std::ifstream in(folder_ + "/dialogs.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Picture ScenarioGame::shot(int frame) const { return read_png(folder_ + "/shot" + std::to_string(frame) + ".png"); }

Picture read_png(const std::string& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_BGRA;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  // A failed decode returns a fresh Picture, so the caller sees it as empty and not as a sized but
  // unfilled one.
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) return Picture{};
  return p;
}

}  // namespace text_test
