// Seal pictures rendered as PNG at their millimetre size.
#include <gtest/gtest.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include "ofd/errors.h"
#include "ofd/seal_image.h"

namespace oeshosttest {
namespace {

// A red disc on transparency, as PNG.
std::string RedDiscPng(int side) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * side * 4, 0);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int dx = 2 * x - side + 1;
      const int dy = 2 * y - side + 1;
      if (dx * dx + dy * dy < side * side) {
        unsigned char* p = &pixels[(static_cast<std::size_t>(y) * side + x) * 4];
        p[0] = 220;
        p[3] = 255;
      }
    }
  }
  std::string bytes;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &bytes, side, side, 4, pixels.data(), side * 4);
  return bytes;
}

TEST(SealImage, RendersAtTheMillimetreSize) {
  const oeshost::RenderedImage image = oeshost::RenderSealPicture(RedDiscPng(64), 40, 30, 300);
  EXPECT_EQ(image.width, 472);  // 40 mm at 300 dpi
  EXPECT_EQ(image.height, 354);
  EXPECT_EQ(image.sourceFormat, "PNG");
  EXPECT_EQ(image.sourceWidth, 64);

  int width = 0;
  int height = 0;
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(image.png.data()),
                                                static_cast<int>(image.png.size()), &width, &height, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(width, 472);
  EXPECT_EQ(height, 354);
  const unsigned char* centre = pixels + (static_cast<std::size_t>(height / 2) * width + width / 2) * 4;
  const unsigned char* corner = pixels;
  EXPECT_GT(centre[0], 200);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(corner[3], 0);  // transparency kept
  stbi_image_free(pixels);

  EXPECT_EQ(oeshost::RenderSealPicture(RedDiscPng(8), 25.4, 25.4, 96).width, 96);
}

TEST(SealImage, RefusesWhatItCannotRender) {
  const std::string png = RedDiscPng(16);
  struct Case {
    const char* what;
    std::string picture;
    double w, h;
    int dpi;
  };
  const Case cases[] = {
      {"not a picture", "hello", 40, 40, 300},
      {"a cut PNG", png.substr(0, png.size() / 2), 40, 40, 300},
      {"zero size", png, 0, 40, 300},
      {"dpi 0", png, 40, 40, 0},
      {"too many pixels", png, 10000, 40, 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(oeshost::RenderSealPicture(c.picture, c.w, c.h, c.dpi), oeshost::InputError);
  }
}

}  // namespace
}  // namespace oeshosttest
