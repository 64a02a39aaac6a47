// Seal pictures rendered as PNG at their millimetre size.
#include "ofd/seal_image.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "ofd/errors.h"
#include "test_support.h"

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

// A picture too large says its size, the limit, and (for a dpi too high for
// the seal's size) the largest dpi that fits.
TEST(SealImage, SaysWhyAPictureIsTooLarge) {
  struct Case {
    const char* what;
    std::string picture;
    double mm;
    int dpi;
    std::string message;
  };
  const Case cases[] = {
      {"a 1000 mm seal at 600 dpi", RedDiscPng(16), 1000, 600,
       "seal picture: at 600 dpi the 1000 x 1000 mm seal would be 23622 x 23622 pixels, over the limit of 16384 "
       "pixels a side; the largest --dpi that fits is 416"},
      {"a 9000 x 9000 PNG", BlackPng(9000, 9000), 40, 300,
       "seal picture: the PNG picture is 9000 x 9000 pixels, over the limit of 67108864 pixels (8192 x 8192) a seal "
       "picture may have; give a smaller picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      oeshost::RenderSealPicture(c.picture, c.mm, c.mm, c.dpi);
      ADD_FAILURE() << "rendered";
    } catch (const oeshost::InputError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // One dpi more than the one named does not fit either (the one named
  // would make a 16378 pixels wide picture: a gigabyte, not rendered here).
  EXPECT_THROW(oeshost::RenderSealPicture(RedDiscPng(16), 1000, 1000, 417), oeshost::InputError);
}

}  // namespace
}  // namespace oeshosttest
