// Memory stream readers and the bitmap decoder of the base library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ca_export.h"

class ZMBASE_API ICA_StreamReader {
 public:
  // A reader over `size` bytes at `data`. With takeCopy 0 the reader borrows
  // the bytes, which must outlive it; otherwise it keeps its own copy. Null
  // data gives a reader of no bytes.
  static ICA_StreamReader* CreateMemoryStreamReader(const unsigned char* data, std::size_t size,
                                                    int takeCopy);

  virtual std::size_t GetSize() const = 0;
  // Copies up to `size` bytes from `offset`; returns the number copied.
  virtual std::size_t ReadBlock(void* buffer, std::size_t offset, std::size_t size) const = 0;
  // The bytes as one block (null when empty).
  virtual const unsigned char* GetData() const = 0;
  virtual void Release() = 0;

 protected:
  virtual ~ICA_StreamReader() = default;
};

struct CA_Size {
  int width;
  int height;
};

struct CA_Rect {
  int left;
  int top;
  int right;
  int bottom;
};

// A decoded picture: 8-bit RGBA rows, top row first.
class ZMBASE_API CCA_Bitmap {
 public:
  CCA_Bitmap(int width, int height, std::vector<std::uint8_t> pixels);
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  const std::vector<std::uint8_t>& GetPixels() const { return m_pixels; }
  void Release();

 private:
  ~CCA_Bitmap() = default;
  int m_width;
  int m_height;
  std::vector<std::uint8_t> m_pixels;
};

// Image formats for CA_LoadBitmapFromStream; 0 accepts any of them.
enum CA_ImageFormat { CA_IMAGE_ANY = 0, CA_IMAGE_BMP = 1, CA_IMAGE_JPEG = 2, CA_IMAGE_PNG = 3, CA_IMAGE_GIF = 4 };

// Pictures larger than this are refused before any pixel is decoded, so that
// a hostile header cannot ask for gigabytes.
constexpr long long kCA_MaxBitmapPixels = 64LL * 1024 * 1024;

// The width and height a PNG, JPEG, BMP or GIF's header gives, without
// decoding a pixel (also above kCA_MaxBitmapPixels: to say why a picture is
// refused); zero for bytes that give none.
ZMBASE_API CA_Size CA_ReadImageSize(const unsigned char* data, std::size_t length);

// Why the decoder refused a picture of `format` ("PNG"): its size and the
// limit when its header gives one above kCA_MaxBitmapPixels, else that it
// does not decode.
inline std::string CA_PictureRefusal(const unsigned char* data, std::size_t length, const std::string& format) {
  const CA_Size size = CA_ReadImageSize(data, length);
  if (size.width > 0 && size.height > 0 && static_cast<long long>(size.width) * size.height > kCA_MaxBitmapPixels) {
    const long long side = 8192;  // the square of kCA_MaxBitmapPixels
    static_assert(8192LL * 8192 == kCA_MaxBitmapPixels, "the side named in the message");
    return "the " + format + " picture is " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels, over the limit of " + std::to_string(kCA_MaxBitmapPixels) + " pixels (" + std::to_string(side) +
           " x " + std::to_string(side) + ") a seal picture may have; give a smaller picture";
  }
  return "the " + format + " picture does not decode";
}

// Decodes a PNG, JPEG, BMP or GIF (its first frame) from the stream. Returns
// null for bytes that are no such picture, a picture of another format than
// asked for, or one above kCA_MaxBitmapPixels. The optional outputs receive
// the size, the full rectangle and the number of frames decoded (1: only the first
// frame of an animation is read); on failure they are set to zero.
ZMBASE_API CCA_Bitmap* CA_LoadBitmapFromStream(ICA_StreamReader* reader, int format, CA_Size* size,
                                               CA_Rect* rect, int* frameCount);
