/*
 * Converts between PNG data and 8-bit RGBA pixels through libpng's simplified API, decoding icons
 * from memory and writing images to disk.
 */
#include <png.h>

#include <cstring>

#include "platform-core/window/shell.h"

namespace quillon {

std::optional<WindowIcon> decode_png_icon(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return std::nullopt;
  // The format must be chosen before PNG_IMAGE_SIZE is used, since the size follows from it: a
  // 16x16 icon needs 16 * 16 * 4 = 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  WindowIcon icon;
  icon.width = static_cast<int>(image.width);
  icon.height = static_cast<int>(image.height);
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

Status write_png_file(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // libpng gets only a pointer to the pixels, so the buffer must hold exactly four bytes for each
  // one. Widening to size_t first keeps the product out of int arithmetic.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return make_error("invalid image size");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
    std::string err = image.message;
    png_image_free(&image);
    return make_error(err.empty() ? "could not write " + path : err);
  }
  return {};
}

}  // namespace quillon
