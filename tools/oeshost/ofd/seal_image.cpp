#include "ofd/seal_image.h"

#include <cmath>
#include <memory>
#include <vector>

#include "base/ca_image.h"
#include "ofd/errors.h"

extern "C" {
unsigned char* oeshost_write_png(const unsigned char* pixels, int width, int height, int* length);
void oeshost_free_png(unsigned char* png);
int oeshost_resize_rgba(const unsigned char* in, int inWidth, int inHeight, unsigned char* out, int outWidth,
                        int outHeight);
}

namespace oeshost {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw InputError(ErrorKind::kBadValue, "seal picture: " + what); }

const char* FormatName(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  if (n >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return "PNG";
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "JPEG";
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return "BMP";
  if (n >= 3 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F') return "GIF";
  return "";
}

int PixelsFor(double mm, int dpi) {
  const double pixels = std::round(mm / 25.4 * dpi);
  if (!(pixels >= 1) || pixels > kMaxRenderedSide) {
    Fail("a side of " + std::to_string(mm) + " mm at " + std::to_string(dpi) + " dpi is not 1.." +
         std::to_string(kMaxRenderedSide) + " pixels");
  }
  return static_cast<int>(pixels);
}

}  // namespace

RenderedImage RenderSealPicture(const std::string& picture, double widthMm, double heightMm, int dpi) {
  if (dpi < 1 || dpi > kMaxDpi) Fail("dpi " + std::to_string(dpi) + " is not 1.." + std::to_string(kMaxDpi));
  if (!(widthMm > 0) || !(heightMm > 0)) Fail("the size in millimetres is not positive");
  RenderedImage image;
  image.sourceFormat = FormatName(picture);
  if (image.sourceFormat.empty()) Fail("not a PNG, JPEG, BMP or GIF picture");
  image.width = PixelsFor(widthMm, dpi);
  image.height = PixelsFor(heightMm, dpi);

  ICA_StreamReader* reader = ICA_StreamReader::CreateMemoryStreamReader(
      reinterpret_cast<const unsigned char*>(picture.data()), picture.size(), 0);
  CA_Size size{0, 0};
  CCA_Bitmap* bitmap = CA_LoadBitmapFromStream(reader, CA_IMAGE_ANY, &size, nullptr, nullptr);
  reader->Release();
  if (!bitmap) Fail("the " + image.sourceFormat + " picture does not decode");
  std::unique_ptr<CCA_Bitmap, void (*)(CCA_Bitmap*)> owned(bitmap, [](CCA_Bitmap* b) { b->Release(); });
  image.sourceWidth = bitmap->GetWidth();
  image.sourceHeight = bitmap->GetHeight();

  std::vector<unsigned char> pixels(static_cast<std::size_t>(image.width) * image.height * 4);
  if (!oeshost_resize_rgba(bitmap->GetPixels().data(), image.sourceWidth, image.sourceHeight, pixels.data(),
                           image.width, image.height)) {
    Fail("cannot resample the picture");
  }
  int length = 0;
  unsigned char* png = oeshost_write_png(pixels.data(), image.width, image.height, &length);
  if (!png) Fail("cannot encode the PNG");
  image.png.assign(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
  oeshost_free_png(png);
  return image;
}

}  // namespace oeshost
