/*
 * Builds small PNG, BMP, JPEG and GIF pictures in memory, patches or damages their bytes, and
 * checks what CA_LoadBitmapFromStream makes of them. The stb writers produce the first three
 * formats and a small encoder here writes the GIFs. Most tests send the bytes through Load, which
 * wraps them in a memory reader and collects the bitmap with its three outputs, then hand the
 * result to ExpectDecoded, ExpectRefused or ExpectSafe. The last tests exercise the memory reader
 * alone. The fixture's samples stay unchanged, since the patch helpers work on copies.
 */
#include "base/ca_image.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the bitmap back through Release instead of delete. unique_ptr skips the deleter for a null
// pointer, so a refused load needs no special case.
struct BitmapDeleter {
  void operator()(CCA_Bitmap* bitmap) const { bitmap->Release(); }
};
using BitmapPtr = std::unique_ptr<CCA_Bitmap, BitmapDeleter>;

struct ReaderDeleter {
  void operator()(ICA_StreamReader* reader) const { reader->Release(); }
};
using ReaderPtr = std::unique_ptr<ICA_StreamReader, ReaderDeleter>;

// The outputs start at -1, a value no test expects. A zero seen after a refused load therefore
// proves that the loader wrote it and did not just leave the variable alone.
struct LoadResult {
  BitmapPtr bitmap;
  CA_Size size{-1, -1};
  CA_Rect rect{-1, -1, -1, -1};
  int frames = -1;
};

// The last reader argument, 0, borrows the bytes instead of copying them. They belong to the
// caller and outlive the reader, even when a temporary is passed. The reader is released on
// return, so checks on the returned bitmap run after its source is gone.
LoadResult Load(const Bytes& bytes, int format = CA_IMAGE_ANY) {
  LoadResult result;
  ReaderPtr reader(ICA_StreamReader::CreateMemoryStreamReader(bytes.data(), bytes.size(), 0));
  EXPECT_NE(nullptr, reader);
  // A fatal ASSERT cannot be used in a function that returns a value, so a missing reader is
  // recorded above and then handled by returning early.
  if (!reader) return result;
  result.bitmap.reset(CA_LoadBitmapFromStream(reader.get(), format, &result.size, &result.rect, &result.frames));
  return result;
}

// ---- sample pictures ----

void AppendBytes(void* context, void* data, int size) {
  // The stb writers may call this several times for one picture. Appending keeps the pieces in
  // order, and the context pointer carries the output vector.
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Distinct values per pixel, so that a swapped row or channel shows.
Bytes Pattern(int width, int height, int channels) {
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Pixel (1, 0) gives 37, 8, 49 and 242. Alpha drops by 13 per step to the right or down, so
      // in the 5 x 3 sample it runs from 255 to 177 and a decoder that forced it to 255 would be
      // noticed.
      const int values[4] = {(x * 37 + y * 11) & 255, (x * 5 + y * 71 + 3) & 255, ((x ^ y) * 9 + 40) & 255,
                             255 - (x + y) * 13};
      for (int c = 0; c < channels; ++c) pixels.push_back(static_cast<std::uint8_t>(values[c]));
    }
  }
  return pixels;
}

// The RGBA the decoder should give for pixels with `channels` channels.
Bytes ToRgba(const Bytes& pixels, int channels) {
  Bytes rgba;
  // Expects 1, 3 or 4 channels. Grey is repeated into red, green and blue, and a missing alpha
  // becomes 255. The loop condition stops before an incomplete last pixel.
  for (std::size_t i = 0; i + static_cast<std::size_t>(channels) <= pixels.size(); i += static_cast<std::size_t>(channels)) {
    if (channels == 1) {
      rgba.insert(rgba.end(), {pixels[i], pixels[i], pixels[i], 255});
    } else {
      rgba.insert(rgba.end(), {pixels[i], pixels[i + 1], pixels[i + 2],
                               channels == 4 ? pixels[i + 3] : std::uint8_t{255}});
    }
  }
  return rgba;
}

Bytes WritePng(int width, int height, int channels, const Bytes& pixels) {
  Bytes out;
  // The last argument is the row stride in bytes. Pattern leaves no gap between rows, so it is
  // just width times channels.
  EXPECT_NE(0, stbi_write_png_to_func(AppendBytes, &out, width, height, channels, pixels.data(),
                                      width * channels));
  return out;
}

Bytes WriteBmp(int width, int height, const Bytes& rgb) {
  Bytes out;
  // The writer stores the bottom row first and pads rows to four bytes: 7 pixels take 21 bytes and
  // are stored in 24. TopDownBmpKeepsItsRowOrder relies on this row order.
  EXPECT_NE(0, stbi_write_bmp_to_func(AppendBytes, &out, width, height, 3, rgb.data()));
  return out;
}

// Left half red, right half blue.
Bytes WriteJpeg(int width, int height) {
  Bytes rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At a width of 16 the colour edge falls at x = 8, on the border between two 8 x 8 JPEG
      // blocks, which keeps the compression error inside the halves small.
      const bool left = x < width / 2;
      rgb.insert(rgb.end(), {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255)});
    }
  }
  Bytes out;
  EXPECT_NE(0, stbi_write_jpg_to_func(AppendBytes, &out, width, height, 3, rgb.data(), 95));
  return out;
}

// Appends the low byte first, as GIF stores its sizes: 300 (0x012C) becomes 2C 01.
void PutLE16(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Packs LZW codes of a fixed width, least significant bit first.
Bytes PackCodes(const std::vector<unsigned>& codes, int width) {
  Bytes out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned code : codes) {
    // At most 7 bits are left over from earlier codes, so a 3-bit code always fits. Codes 4 0 1 4
    // 2 3 5, the stream for indices 0 1 2 3, make 21 bits and come out as 44 A8 15.
    buffer |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
      buffer >>= 8;
      bits -= 8;
    }
  }
  // The remaining bits go out as one last byte whose unused high bits are zero.
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
  return out;
}

const std::uint8_t kGifPalette[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};

// A GIF with a four-colour global palette and one frame of `indices` at the
// top left of a `screenWidth` x `screenHeight` screen. The frame is coded
// with 3-bit codes and a clear code before every two pixels, so that the
// code width never grows.
Bytes WriteGif(unsigned screenWidth, unsigned screenHeight, unsigned frameWidth, unsigned frameHeight,
               const std::vector<unsigned>& indices, const char* version = "GIF89a") {
  // Copies exactly six characters, so a version string must have at least that many.
  Bytes out(version, version + 6);
  PutLE16(out, screenWidth);
  PutLE16(out, screenHeight);
  // The high bit of 0x81 announces the global palette and the low three bits hold the 1 used in
  // the size formula. The two zeros are the background index and the aspect ratio.
  out.insert(out.end(), {0x81, 0, 0});  // global palette of 2^(1+1) entries
  for (const auto& colour : kGifPalette) out.insert(out.end(), colour, colour + 3);

  out.push_back(0x2C);  // image descriptor
  PutLE16(out, 0);
  PutLE16(out, 0);
  PutLE16(out, frameWidth);
  PutLE16(out, frameHeight);
  out.push_back(0);

  // With a minimum code size of 2, values 0 to 3 are colours, 4 clears the table and 5 ends the
  // data. The first free entry is 6, and codes widen to 4 bits once entry 7 is filled.
  const unsigned kClear = 4;
  const unsigned kEnd = 5;
  std::vector<unsigned> codes;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // After a clear, the first pixel adds no table entry and the second adds entry 6. Clearing
    // again at this point keeps entry 7 empty and the codes at 3 bits. A longer run between clears
    // would need variable-width packing.
    if (i % 2 == 0) codes.push_back(kClear);
    codes.push_back(indices[i]);
  }
  codes.push_back(kEnd);
  const Bytes data = PackCodes(codes, 3);
  out.push_back(2);  // minimum code size
  // GIF data travels in sub-blocks whose length is a single byte, hence at most 255 bytes per
  // piece. Four pixels give 3 bytes and so one block.
  for (std::size_t pos = 0; pos < data.size(); pos += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + n));
  }
  // An empty sub-block ends the image data. The 0x3B after it is the trailer that closes the file.
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// ---- header patches ----

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // Bitwise form of the CRC-32 that PNG uses. Subtracting the low bit from zero gives a mask of
    // all ones or all zeros, so the polynomial is applied only when the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Overwrites four existing bytes, high byte first: 100000 becomes 00 01 86 A0. The caller must
// make sure that at + 4 lies within the vector, as nothing is checked here.
void PutBE32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void PutLE32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Sets the IHDR size and keeps the chunk checksum right.
Bytes PngWithSize(Bytes png, std::uint32_t width, std::uint32_t height) {
  // The signature takes bytes 0 to 7, the chunk length 8 to 11 and the type 12 to 15, so width
  // starts at 16 and height at 20. The checksum at 29 covers the type and 13 data bytes, 17 in
  // total, and must be computed after both sizes are in place. With a stale checksum, a refusal
  // could no longer be put down to the size.
  PutBE32(png, 16, width);
  PutBE32(png, 20, height);
  PutBE32(png, 29, Crc32(png.data() + 12, 17));
  return png;
}

Bytes BmpWithSize(Bytes bmp, std::int32_t width, std::int32_t height) {
  // The file header takes 14 bytes and the info header starts with its own length, which puts
  // width at 18 and height at 22. A negative height is written in two's complement and means that
  // the top row comes first. Pixel data and the other header fields stay as they were.
  PutLE32(bmp, 18, static_cast<std::uint32_t>(width));
  PutLE32(bmp, 22, static_cast<std::uint32_t>(height));
  return bmp;
}

Bytes JpegWithSize(Bytes jpeg, unsigned width, unsigned height) {
  // Scans bytes from just behind the two-byte start marker and does not walk the segments, so the
  // first FF C0 pair is taken as the frame header. The bound keeps i + 8 inside the vector.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header
      // Marker, length and precision take five bytes. Height follows and comes before width, both
      // high byte first.
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// ---- fixture ----

class CA_BitmapTest : public ::testing::Test {
 protected:
  static constexpr int kPngW = 5, kPngH = 3;
  static constexpr int kBmpW = 7, kBmpH = 5;  // odd width: padded rows
  static constexpr int kJpegW = 16, kJpegH = 8;

  CA_BitmapTest()
      : pngPixels(Pattern(kPngW, kPngH, 4)),
        bmpPixels(Pattern(kBmpW, kBmpH, 3)),
        png(WritePng(kPngW, kPngH, 4, pngPixels)),
        bmp(WriteBmp(kBmpW, kBmpH, bmpPixels)),
        jpeg(WriteJpeg(kJpegW, kJpegH)),
        gif(WriteGif(2, 2, 2, 2, {0, 1, 2, 3})) {}

  // The pointers refer to the fixture's own members, so they are valid for the length of the test.
  // TruncatedPicturesAreRefused also compares these addresses to recognise the GIF.
  std::vector<std::pair<const char*, const Bytes*>> Samples() const {
    return {{"png", &png}, {"bmp", &bmp}, {"jpeg", &jpeg}, {"gif", &gif}};
  }

  // The pixel vectors must stay declared above png and bmp: members are initialised in declaration
  // order, and the encoded samples are made from these pixels.
  Bytes pngPixels;
  Bytes bmpPixels;
  Bytes png;
  Bytes bmp;
  Bytes jpeg;
  Bytes gif;
};

void ExpectDecoded(const LoadResult& r, int width, int height) {
  // A failed ASSERT leaves only this helper and not the calling test, so callers test r.bitmap
  // again before they read pixels.
  ASSERT_NE(nullptr, r.bitmap);
  EXPECT_EQ(width, r.bitmap->GetWidth());
  EXPECT_EQ(height, r.bitmap->GetHeight());
  EXPECT_EQ(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, r.bitmap->GetPixels().size());
  EXPECT_EQ(width, r.size.width);
  EXPECT_EQ(height, r.size.height);
  EXPECT_EQ(0, r.rect.left);
  EXPECT_EQ(0, r.rect.top);
  EXPECT_EQ(width, r.rect.right);
  EXPECT_EQ(height, r.rect.bottom);
  // The count is expected to be 1 for the GIF with two frames as well.
  EXPECT_EQ(1, r.frames);
}

// The zeros differ from the -1 values in LoadResult, so this shows that a refusal clears the
// outputs besides returning no bitmap.
void ExpectRefused(const LoadResult& r) {
  EXPECT_EQ(nullptr, r.bitmap);
  EXPECT_EQ(0, r.size.width);
  EXPECT_EQ(0, r.size.height);
  EXPECT_EQ(0, r.rect.right);
  EXPECT_EQ(0, r.rect.bottom);
  EXPECT_EQ(0, r.frames);
}

TEST_F(CA_BitmapTest, DecodesLosslessFormatsExactly) {
  {
    SCOPED_TRACE("png rgba");
    LoadResult r = Load(png);
    ExpectDecoded(r, kPngW, kPngH);
    if (r.bitmap) {
      EXPECT_EQ(ToRgba(pngPixels, 4), r.bitmap->GetPixels());
    }
  }
  {
    SCOPED_TRACE("png grey");
    const Bytes grey = Pattern(4, 4, 1);
    LoadResult r = Load(WritePng(4, 4, 1, grey));
    ExpectDecoded(r, 4, 4);
    if (r.bitmap) {
      EXPECT_EQ(ToRgba(grey, 1), r.bitmap->GetPixels());
    }
  }
  {
    SCOPED_TRACE("bmp");
    LoadResult r = Load(bmp);
    ExpectDecoded(r, kBmpW, kBmpH);
    if (r.bitmap) {
      // bmpPixels lists the top row first while the file stores the bottom row first, so an exact
      // match also proves that the decoder turned the rows round.
      EXPECT_EQ(ToRgba(bmpPixels, 3), r.bitmap->GetPixels());
    }
  }
  {
    SCOPED_TRACE("gif");
    LoadResult r = Load(gif);
    ExpectDecoded(r, 2, 2);
    Bytes expected;
    // The frame's indices are 0 1 2 3 in reading order, so the expected picture is the palette
    // itself with alpha added.
    for (const auto& colour : kGifPalette) expected.insert(expected.end(), {colour[0], colour[1], colour[2], 255});
    if (r.bitmap) {
      EXPECT_EQ(expected, r.bitmap->GetPixels());
    }
  }
  {
    SCOPED_TRACE("gif with extensions and a second frame");
    // Graphic control and comment extensions before each frame; the second
    // frame paints everything white and must not show.
    const Bytes control = {0x21, 0xF9, 4, 0x04, 10, 0, 0, 0};
    // Holds two sub-blocks, of 3 and 2 bytes, before the terminating zero. A decoder that skipped
    // just the first would take the next length byte for the start of a new block.
    const Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
    // Signature, screen descriptor and palette (4 colours of 3 bytes) make 25 bytes, so this is
    // the offset of the 0x2C that opens the frame.
    const std::size_t imageStart = 6 + 7 + 12;
    const Bytes second = WriteGif(2, 2, 2, 2, {3, 3, 3, 3});
    Bytes animated(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(imageStart));
    animated.insert(animated.end(), control.begin(), control.end());
    animated.insert(animated.end(), comment.begin(), comment.end());
    // Leaves out the trailer of the first picture, which would end the file before the second
    // frame. The second frame keeps its own trailer and comes without a header, so it uses the
    // same global palette.
    animated.insert(animated.end(), gif.begin() + static_cast<std::ptrdiff_t>(imageStart), gif.end() - 1);
    animated.insert(animated.end(), control.begin(), control.end());
    animated.insert(animated.end(), second.begin() + static_cast<std::ptrdiff_t>(imageStart), second.end());
    LoadResult r = Load(animated);
    ExpectDecoded(r, 2, 2);
    Bytes expected;
    for (const auto& colour : kGifPalette) expected.insert(expected.end(), {colour[0], colour[1], colour[2], 255});
    if (r.bitmap) {
      EXPECT_EQ(expected, r.bitmap->GetPixels());
    }
  }
  {
    SCOPED_TRACE("gif87a");
    ExpectDecoded(Load(WriteGif(2, 2, 2, 2, {0, 1, 2, 3}, "GIF87a")), 2, 2);
  }
}

TEST_F(CA_BitmapTest, TopDownBmpKeepsItsRowOrder) {
  // The same rows, now declared as stored top row first.
  LoadResult r = Load(BmpWithSize(bmp, kBmpW, -kBmpH));
  ExpectDecoded(r, kBmpW, kBmpH);
  if (!r.bitmap) return;
  const Bytes rgba = ToRgba(bmpPixels, 3);
  const std::size_t row = static_cast<std::size_t>(kBmpW) * 4;
  for (int y = 0; y < kBmpH; ++y) {
    // The file holds the bottom row first, so declaring it top-down must show the picture upside
    // down. Output row 0 is compared with source row 4, at byte 4 * 28 = 112.
    const std::size_t flipped = static_cast<std::size_t>(kBmpH - 1 - y) * row;
    EXPECT_TRUE(std::equal(rgba.begin() + static_cast<std::ptrdiff_t>(flipped),
                           rgba.begin() + static_cast<std::ptrdiff_t>(flipped + row),
                           r.bitmap->GetPixels().begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row)))
        << "row " << y;
  }
}

TEST_F(CA_BitmapTest, DecodesJpeg) {
  LoadResult r = Load(jpeg);
  ExpectDecoded(r, kJpegW, kJpegH);
  if (!r.bitmap) return;
  auto pixel = [&](int x, int y) { return &r.bitmap->GetPixels()[static_cast<std::size_t>((y * kJpegW + x) * 4)]; };
  // Both points lie well away from the colour edge at x = 8. JPEG is lossy, so the checks use wide
  // limits instead of exact values.
  const std::uint8_t* red = pixel(3, 4);
  const std::uint8_t* blue = pixel(12, 4);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[2], 60);
  EXPECT_LT(blue[0], 60);
  EXPECT_GT(blue[2], 200);
  EXPECT_EQ(255, red[3]);
}

TEST_F(CA_BitmapTest, FormatFilterAcceptsOnlyTheAskedFormat) {
  const std::vector<std::pair<int, const Bytes*>> samples = {
      {CA_IMAGE_PNG, &png}, {CA_IMAGE_BMP, &bmp}, {CA_IMAGE_JPEG, &jpeg}, {CA_IMAGE_GIF, &gif}};
  for (const auto& sample : samples) {
    for (int format : std::vector<int>{CA_IMAGE_ANY, CA_IMAGE_BMP, CA_IMAGE_JPEG, CA_IMAGE_PNG, CA_IMAGE_GIF, 5, -1}) {
      // A sample must load when any format is asked for or exactly its own. Another number must
      // refuse it although the picture itself is sound.
      const bool accepted = format == CA_IMAGE_ANY || format == sample.first;
      EXPECT_EQ(accepted, Load(*sample.second, format).bitmap != nullptr)
          << "sample " << sample.first << " asked " << format;
    }
  }
}

TEST_F(CA_BitmapTest, OtherPictureFormatsAreRefused) {
  // Formats the decoder library knows but we do not accept.
  Bytes tga;
  const Bytes rgb = Pattern(4, 4, 3);
  ASSERT_NE(0, stbi_write_tga_to_func(AppendBytes, &tga, 4, 4, 3, rgb.data()));
  ExpectRefused(Load(tga));
  // Twelve bytes are exactly 2 x 2 pixels of 3 bytes, so the picture is complete and its format is
  // the reason for the refusal.
  const std::string pnm = "P6\n2 2\n255\n" + std::string(12, '\x7f');
  ExpectRefused(Load(Bytes(pnm.begin(), pnm.end())));
}

TEST_F(CA_BitmapTest, NullReaderAndEmptyStreamGiveNull) {
  // Non-zero start values show that the outputs are cleared even when there is no reader at all.
  CA_Size size{5, 5};
  CA_Rect rect{1, 1, 1, 1};
  int frames = 9;
  EXPECT_EQ(nullptr, CA_LoadBitmapFromStream(nullptr, CA_IMAGE_ANY, &size, &rect, &frames));
  EXPECT_EQ(0, size.width);
  EXPECT_EQ(0, rect.right);
  EXPECT_EQ(0, frames);
  EXPECT_EQ(nullptr, CA_LoadBitmapFromStream(nullptr, CA_IMAGE_ANY, nullptr, nullptr, nullptr));
  ExpectRefused(Load(Bytes()));

  // The outputs are optional.
  ReaderPtr reader(ICA_StreamReader::CreateMemoryStreamReader(png.data(), png.size(), 0));
  BitmapPtr bitmap(CA_LoadBitmapFromStream(reader.get(), CA_IMAGE_ANY, nullptr, nullptr, nullptr));
  EXPECT_NE(nullptr, bitmap);
}

TEST_F(CA_BitmapTest, StreamLargerThanIntIsRefusedUnread) {
  // The reader borrows the bytes and is never read past them: the size alone
  // must stop the decoder. 2^32 + n would wrap to n in an int.
  std::vector<std::size_t> sizes = {static_cast<std::size_t>(INT_MAX) + 1};
  // Cut down to 32 bits, this size would equal that of the real PNG, which decodes, so a narrowing
  // conversion would show up as a bitmap. Where size_t has 32 bits the sum itself would wrap to
  // that valid size, hence the condition.
  if (sizeof(std::size_t) > 4) sizes.push_back(static_cast<std::size_t>((std::uint64_t{1} << 32) + png.size()));
  for (std::size_t size : sizes) {
    // Borrowing is essential here: asking for a copy would read about 2 GiB or more from a buffer
    // that holds one small PNG.
    ReaderPtr reader(ICA_StreamReader::CreateMemoryStreamReader(png.data(), size, 0));
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(size, reader->GetSize());
    EXPECT_EQ(nullptr, CA_LoadBitmapFromStream(reader.get(), CA_IMAGE_ANY, nullptr, nullptr, nullptr)) << size;
  }
}

TEST_F(CA_BitmapTest, HugeOrEmptyDimensionsAreRefusedBeforeDecoding) {
  // The products matter as much as the sides. 100000 x 100000 is 10,000,000,000, too much for 32
  // bits, and 65535 x 65535 is 4,294,836,225, which fits unsigned but not signed. INT_MIN has no
  // positive counterpart in int, so the height cannot simply be negated. 8193 x 8192 has
  // 67,117,056 pixels, 8192 more than a square of side 8192.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"png 100000 x 100000", PngWithSize(png, 100000, 100000)},
      {"png 8193 x 8192", PngWithSize(png, 8193, 8192)},
      {"png 0 x 3", PngWithSize(png, 0, 3)},
      {"png 5 x 0", PngWithSize(png, 5, 0)},
      {"png width 2^31", PngWithSize(png, 0x80000000u, 3)},
      {"bmp 100000 x 100000", BmpWithSize(bmp, 100000, 100000)},
      {"bmp 100000 x -100000", BmpWithSize(bmp, 100000, -100000)},
      {"bmp 8193 x 8192", BmpWithSize(bmp, 8193, 8192)},
      {"bmp 0 x 5", BmpWithSize(bmp, 0, 5)},
      {"bmp 7 x 0", BmpWithSize(bmp, 7, 0)},
      {"bmp -7 x 5", BmpWithSize(bmp, -7, 5)},
      {"bmp 7 x INT_MIN", BmpWithSize(bmp, 7, INT_MIN)},
      {"jpeg 65535 x 65535", JpegWithSize(jpeg, 65535, 65535)},
      {"jpeg 0 x 8", JpegWithSize(jpeg, 0, 8)},
      {"gif 65535 x 65535", WriteGif(65535, 65535, 2, 2, {0, 1, 2, 3})},
      {"gif 0 x 0", WriteGif(0, 0, 2, 2, {0, 1, 2, 3})},
      // A small frame on a screen just above the limit would decode without
      // the size check.
      {"gif 8193 x 8192", WriteGif(8193, 8192, 2, 2, {0, 1, 2, 3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ExpectRefused(Load(c.second));
  }
  // The same small frame on a small screen decodes.
  ExpectDecoded(Load(WriteGif(300, 200, 2, 2, {0, 1, 2, 3})), 300, 200);
}

TEST_F(CA_BitmapTest, TruncatedPicturesAreRefused) {
  for (const auto& sample : Samples()) {
    const Bytes& full = *sample.second;
    // The whole picture must load first, or the refusals below would prove nothing about the cut.
    ASSERT_NE(nullptr, Load(full).bitmap) << sample.first;
    // A GIF without its trailer still holds the whole first frame.
    const std::size_t needed = &full == &gif ? full.size() - 1 : full.size();
    for (std::size_t length = 0; length < needed; ++length) {
      const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(nullptr, Load(part).bitmap) << sample.first << " cut at " << length << " of " << full.size();
    }
    // Reached for the GIF alone. It shows that the bound is exact: one byte less fails in the loop
    // above, and this length loads.
    if (needed < full.size()) {
      EXPECT_NE(nullptr, Load(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(needed))).bitmap);
    }
  }
}

// The decoder keeps at most 256 codes per Huffman table and trusts the
// table's counts, and reads whatever a table holds when a scan names one
// that was never defined; such pictures are refused before decoding.
TEST_F(CA_BitmapTest, JpegHuffmanTablesAreCheckedFirst) {
  // A DC table (class 0, id 0): sixteen counts, then `present` codes.
  auto withTable = [this](const std::vector<unsigned>& counts, unsigned present) {
    // Marker, two length bytes filled in later, and the byte with class and id.
    Bytes segment = {0xFF, 0xC4, 0, 0, 0x00};
    for (unsigned count : counts) segment.push_back(static_cast<std::uint8_t>(count));
    for (unsigned i = 0; i < present; ++i) segment.push_back(static_cast<std::uint8_t>(i));
    // The length field counts itself but not the marker. Twelve codes give 2 + 1 + 16 + 12 = 31.
    const std::size_t length = segment.size() - 2;
    segment[2] = static_cast<std::uint8_t>(length >> 8);
    segment[3] = static_cast<std::uint8_t>(length);
    Bytes out = jpeg;
    // Goes in right behind the start marker, ahead of the picture's own tables, so the decoder
    // meets this table first.
    out.insert(out.begin() + 2, segment.begin(), segment.end());
    return out;
  };
  const std::vector<unsigned> usual = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};  // 12 codes
  const std::vector<unsigned> many = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 245};  // 257 codes
  const std::vector<unsigned> most(16, 255);
  ExpectDecoded(Load(withTable(usual, 12)), kJpegW, kJpegH);  // later replaced by the picture's own table
  // All 257 codes are present and the length is right, so the count, one above 256, is what must
  // cause the refusal.
  ExpectRefused(Load(withTable(many, 257)));
  ExpectRefused(Load(withTable(most, 16 * 255)));
  ExpectRefused(Load(withTable(usual, 11)));  // the codes run past the segment

  Bytes undefined = jpeg;
  // The loop bound keeps the table byte at i + 6 inside the vector, and the search ends at the
  // first scan header.
  for (std::size_t i = 2; i + 6 < undefined.size(); ++i) {
    if (undefined[i] == 0xFF && undefined[i + 1] == 0xDA) {  // scan header: length, count, first component
      undefined[i + 6] = 0x33;                               // its DC and AC tables: 3, never defined
      break;
    }
  }
  ExpectRefused(Load(undefined));
}

// Decodes anything it is given without crashing; a result is always whole.
void ExpectSafe(const Bytes& bytes) {
  LoadResult r = Load(bytes);
  if (!r.bitmap) return;
  // Widened before multiplying, so that a wrong, very large size shows up in the limit check
  // instead of overflowing int.
  const long long pixels = static_cast<long long>(r.bitmap->GetWidth()) * r.bitmap->GetHeight();
  ASSERT_GT(r.bitmap->GetWidth(), 0);
  ASSERT_GT(r.bitmap->GetHeight(), 0);
  ASSERT_LE(pixels, kCA_MaxBitmapPixels);
  ASSERT_EQ(static_cast<std::size_t>(pixels) * 4, r.bitmap->GetPixels().size());
}

TEST_F(CA_BitmapTest, GarbageNeverCrashes) {
  // The fixed seed makes the same inputs come back on each run, so a failure can be repeated. One
  // generator feeds both loops; adding a prefix or changing a round count shifts all later inputs.
  std::mt19937 random(20240229);
  // Apart from the empty one, the prefixes are the opening bytes of the four formats, which lets
  // random data get past a signature check and into a decoder.
  const std::vector<Bytes> prefixes = {{}, {'B', 'M'}, {0xFF, 0xD8, 0xFF}, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},
                                       {'G', 'I', 'F', '8', '9', 'a'}};
  for (const Bytes& prefix : prefixes) {
    for (int round = 0; round < 300; ++round) {
      Bytes bytes = prefix;
      const std::size_t extra = random() % 200;
      for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
      ExpectSafe(bytes);
    }
  }
  // Damaged real pictures reach deeper into each decoder.
  for (const auto& sample : Samples()) {
    for (int round = 0; round < 500; ++round) {
      Bytes bytes = *sample.second;
      const int changes = 1 + static_cast<int>(random() % 4);
      // Two changes may hit the same byte or write the value already there, so a round can damage
      // fewer bytes than planned, or none.
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      ExpectSafe(bytes);
    }
  }
}

// ---- the memory reader ----

TEST(CA_StreamReaderTest, CopyOwnsItsBytesAndBorrowSeesTheSource) {
  Bytes source = {1, 2, 3, 4, 5};
  ReaderPtr copy(ICA_StreamReader::CreateMemoryStreamReader(source.data(), source.size(), 1));
  ReaderPtr borrow(ICA_StreamReader::CreateMemoryStreamReader(source.data(), source.size(), 0));
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(nullptr, borrow);
  // Changed after both readers exist: the copy must still hold 1 and the borrowing reader must see
  // 99. The vector is not resized, as that could move the bytes away from under the second reader.
  source[0] = 99;
  EXPECT_EQ(1, copy->GetData()[0]);
  EXPECT_EQ(99, borrow->GetData()[0]);
  EXPECT_NE(source.data(), copy->GetData());
  EXPECT_EQ(source.data(), borrow->GetData());
}

TEST(CA_StreamReaderTest, ReadBlockClipsToTheBytes) {
  const Bytes source = {10, 11, 12, 13, 14};
  ReaderPtr reader(ICA_StreamReader::CreateMemoryStreamReader(source.data(), source.size(), 1));
  ASSERT_NE(nullptr, reader);
  std::uint8_t buffer[8] = {};
  // The arguments are buffer, offset and size. From offset 3 just two of the five bytes remain, so
  // 2 is returned although 8 were asked for.
  EXPECT_EQ(2u, reader->ReadBlock(buffer, 3, 8));
  EXPECT_EQ(13, buffer[0]);
  EXPECT_EQ(14, buffer[1]);
  EXPECT_EQ(5u, reader->ReadBlock(buffer, 0, 5));
  EXPECT_EQ(0u, reader->ReadBlock(buffer, 5, 1));
  // Offset plus size would wrap round in size_t here, so a range check written as that sum could
  // let the request through.
  EXPECT_EQ(0u, reader->ReadBlock(buffer, SIZE_MAX, SIZE_MAX));
  EXPECT_EQ(0u, reader->ReadBlock(nullptr, 0, 1));
}

TEST(CA_StreamReaderTest, NullDataGivesAnEmptyReader) {
  for (int takeCopy : {0, 1}) {
    // The claimed size of 100 must be ignored when there is no data, whether or not a copy is
    // asked for.
    ReaderPtr reader(ICA_StreamReader::CreateMemoryStreamReader(nullptr, 100, takeCopy));
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(0u, reader->GetSize());
    EXPECT_EQ(nullptr, reader->GetData());
    std::uint8_t byte = 0;
    EXPECT_EQ(0u, reader->ReadBlock(&byte, 0, 1));
  }
  // The reverse case: a valid pointer with size 0 must give null data as well.
  const std::uint8_t one = 1;
  ReaderPtr empty(ICA_StreamReader::CreateMemoryStreamReader(&one, 0, 1));
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(nullptr, empty->GetData());
}

}  // namespace
