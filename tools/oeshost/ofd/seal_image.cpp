/*
 * Turns the bytes of a seal picture into a PNG of a given physical size. RenderSealPicture checks
 * the dpi and the millimetres, recognises the format and settles the target size first, so that
 * bad input is refused before anything is decoded. It then decodes to a bitmap, resamples that to
 * the target size and encodes the result. The refusals made here leave through Fail, as an
 * InputError of kind kBadValue.
 */
#include "ofd/seal_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/ca_image.h"
#include "ofd/errors.h"

extern "C" {
// The caller owns the returned buffer of `length` bytes and gives it back with oeshost_free_png;
// null means the encoding failed.
unsigned char* oeshost_write_png(const unsigned char* pixels, int width, int height, int* length);
void oeshost_free_png(unsigned char* png);
// Zero means failure. `out` must have room for outWidth * outHeight * 4 bytes.
int oeshost_resize_rgba(const unsigned char* in, int inWidth, int inHeight, unsigned char* out, int outWidth,
                        int outHeight);
}

namespace oeshost {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw InputError(ErrorKind::kBadValue, "seal picture: " + what); }

// Goes by the leading bytes alone, testing the length before each read, so a short or empty string
// gives "" and is refused by the caller.
const char* FormatName(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return "PNG";
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "JPEG";
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return "BMP";
  if (n >= 3 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F') return "GIF";
  return "";
}

// 40 mm at 300 dpi is 472.44, so 472 pixels. The result stays a double so that an oversized value
// can be compared with the limit before it is narrowed to int.
double PixelsFor(double mm, int dpi) { return std::round(mm / 25.4 * dpi); }

// "1000", "12.5": millimetres as a person writes them.
std::string Millimetres(double mm) {
  // std::to_string writes six decimals: 12.5 comes as "12.500000" and is cut to "12.5". For 1000
  // the point stops the trimming, so the number's own zeros stay, and then goes itself.
  std::string text = std::to_string(std::round(mm * 100) / 100);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The picture's size in pixels at `dpi`; a message that names the largest
// dpi that fits when a side would be above kMaxRenderedSide.
std::pair<int, int> RenderedSize(double widthMm, double heightMm, int dpi) {
  const double width = PixelsFor(widthMm, dpi);
  const double height = PixelsFor(heightMm, dpi);
  // Negated comparisons, so that NaN is refused as well.
  if (!(width >= 1) || !(height >= 1)) {
    Fail("at " + std::to_string(dpi) + " dpi the " + Millimetres(widthMm) + " x " + Millimetres(heightMm) +
         " mm seal is less than a pixel; give a higher --dpi");
  }
  if (width > kMaxRenderedSide || height > kMaxRenderedSide) {
    const double longest = std::max(widthMm, heightMm);
    // A side may reach just under 16384.5 before it rounds above the limit, hence the 0.5. For
    // 1000 mm this gives floor(416.17) = 416 dpi, which is 16378 pixels. The loop steps down where
    // a side lands exactly on the half and rounds up.
    int fits = static_cast<int>(std::min<double>(kMaxDpi, std::floor((kMaxRenderedSide + 0.5) * 25.4 / longest)));
    while (fits >= 1 && PixelsFor(longest, fits) > kMaxRenderedSide) --fits;
    Fail("at " + std::to_string(dpi) + " dpi the " + Millimetres(widthMm) + " x " + Millimetres(heightMm) +
         " mm seal would be " + std::to_string(static_cast<long long>(width)) + " x " +
         std::to_string(static_cast<long long>(height)) + " pixels, over the limit of " +
         std::to_string(kMaxRenderedSide) + " pixels a side; " +
         (fits >= 1 ? "the largest --dpi that fits is " + std::to_string(fits) : std::string("no --dpi fits")));
  }
  // Both values are now within 1..kMaxRenderedSide, so the casts lose nothing.
  return {static_cast<int>(width), static_cast<int>(height)};
}

// Why the decoder refused the picture: its size, when its header gives one
// above the decoder's limit.
std::string DecodeFailure(const std::string& picture, const std::string& format) {
  return CA_PictureRefusal(reinterpret_cast<const unsigned char*>(picture.data()), picture.size(), format);
}

}  // namespace

RenderedImage RenderSealPicture(const std::string& picture, double widthMm, double heightMm, int dpi) {
  if (dpi < 1 || dpi > kMaxDpi) Fail("dpi " + std::to_string(dpi) + " is not 1.." + std::to_string(kMaxDpi));
  if (!(widthMm > 0) || !(heightMm > 0)) Fail("the size in millimetres is not positive");
  RenderedImage image;
  image.sourceFormat = FormatName(picture);
  if (image.sourceFormat.empty()) Fail("not a PNG, JPEG, BMP or GIF picture");
  std::tie(image.width, image.height) = RenderedSize(widthMm, heightMm, dpi);

  ICA_StreamReader* reader = ICA_StreamReader::CreateMemoryStreamReader(
      reinterpret_cast<const unsigned char*>(picture.data()), picture.size(), 0);
  CA_Size size{0, 0};
  CCA_Bitmap* bitmap = CA_LoadBitmapFromStream(reader, CA_IMAGE_ANY, &size, nullptr, nullptr);
  // Released before the result is tested, so the failure path frees the reader too.
  reader->Release();
  if (!bitmap) Fail(DecodeFailure(picture, image.sourceFormat));
  // Releases the bitmap on every way out, including the Fail calls below.
  std::unique_ptr<CCA_Bitmap, void (*)(CCA_Bitmap*)> owned(bitmap, [](CCA_Bitmap* b) { b->Release(); });
  image.sourceWidth = bitmap->GetWidth();
  image.sourceHeight = bitmap->GetHeight();

  // Four bytes a pixel; at the largest size, 16384 x 16384, that is 1 GiB.
  std::vector<unsigned char> pixels(static_cast<std::size_t>(image.width) * image.height * 4);
  if (!oeshost_resize_rgba(bitmap->GetPixels().data(), image.sourceWidth, image.sourceHeight, pixels.data(),
                           image.width, image.height)) {
    Fail("cannot resample the picture");
  }
  int length = 0;
  unsigned char* png = oeshost_write_png(pixels.data(), image.width, image.height, &length);
  if (!png) Fail("cannot encode the PNG");
  // The length is passed because PNG data contains zero bytes. The copy must come before the
  // buffer is freed.
  image.png.assign(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
  oeshost_free_png(png);
  return image;
}

}  // namespace oeshost
