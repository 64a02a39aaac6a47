// A seal picture as a PNG at its size in millimetres: decoded (PNG, JPEG,
// BMP, GIF, size-capped by the base library's decoder), resampled to
// mm / 25.4 * dpi pixels, and encoded as PNG with its alpha channel.
#pragma once

#include <string>

namespace oeshost {

constexpr int kDefaultDpi = 300;
constexpr int kMaxDpi = 2400;
// Longest side of a rendered picture in pixels.
constexpr int kMaxRenderedSide = 16384;

struct RenderedImage {
  std::string png;
  int width = 0;
  int height = 0;
  std::string sourceFormat;  // "PNG", "JPEG", "BMP", "GIF"
  int sourceWidth = 0;
  int sourceHeight = 0;
};

// InputError (kBadValue) for a picture that does not decode, a size that is
// not positive, a dpi outside 1..kMaxDpi, or a result above kMaxRenderedSide.
RenderedImage RenderSealPicture(const std::string& picture, double widthMm, double heightMm, int dpi);

}  // namespace oeshost
