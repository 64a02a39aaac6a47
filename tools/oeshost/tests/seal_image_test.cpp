// Seal pictures rendered as PNG at their millimetre size.
#include "ofd/seal_image.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include "ofd/errors.h"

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

// A valid grey PNG of the size, all black, deflated as its rows are made
// (never held whole).
std::string BlackPng(std::uint32_t width, std::uint32_t height) {
  auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  z_stream stream{};
  deflateInit(&stream, 1);
  std::string row(width + 1, '\0');  // filter 0, then black pixels
  std::string deflated;
  char buffer[65536];
  for (std::uint32_t y = 0; y <= height; ++y) {
    stream.next_in = reinterpret_cast<Bytef*>(row.data());
    stream.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      deflated.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", deflated) + chunk("IEND", "");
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
