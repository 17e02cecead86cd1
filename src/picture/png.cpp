/*
 * Writes an image to disk through libpng, handing over each pixel row in place, without a copy.
 * Every failure comes back as a text, and each path after the file is opened closes it and frees
 * the libpng structures.
 */
#include "picture/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace picture {

static_assert(sizeof(Rgb) == 3, "a row of Rgb is a PNG row");

std::string write_png(const std::string& path, const Image& image) {
  if (image.width() <= 0 || image.height() <= 0) return "an empty picture";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return path + ": " + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return path + ": out of memory";
  }
  // libpng reports its errors by longjmp; nothing with a destructor lives
  // between here and the end.
  if (setjmp(png_jmpbuf(png))) {
    // png, info and file were set before setjmp and are not changed after it, so their values
    // still hold after the jump.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path + ": cannot be written";
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height(); ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(&image.at(0, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
  const bool closed = std::fclose(file) == 0;
  return closed ? "" : path + ": " + std::strerror(errno);
}

}  // namespace picture
