// Pictures for people to look at: an RGB image and its PNG file (libpng).
// Errors are values: an empty text is success.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace picture {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

class Image {
 public:
  Image(int width, int height) : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}
  int width() const { return width_; }
  int height() const { return height_; }
  Rgb& at(int x, int y) { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  const Rgb& at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

// Writes IMAGE to PATH as an 8-bit RGB PNG; returns "" or what went wrong.
std::string write_png(const std::string& path, const Image& image);

}  // namespace picture
