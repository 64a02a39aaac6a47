#include "sealdata/der_cursor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hex_trace.h"

namespace {

using Bytes = std::vector<unsigned char>;
using oesplugin::der::Cursor;
using oesplugin::der::ReadHeader;

std::string Hex(const Bytes& bytes) { return oestest::Hex(bytes, 24); }

Bytes WithContent(Bytes header, std::size_t contentSize) {
  header.resize(header.size() + contentSize, 0xAA);
  return header;
}

TEST(DerCursorTest, TakeRefusesWhatIsNotThereAndStaysPut) {
  const Bytes bytes = {1, 2, 3};
  Cursor cursor(bytes.data(), static_cast<long>(bytes.size()));
  EXPECT_EQ(cursor.Take(-1), nullptr);
  EXPECT_EQ(cursor.Take(4), nullptr);
  EXPECT_EQ(cursor.Remaining(), 3);

  EXPECT_EQ(cursor.Take(2), bytes.data());
  EXPECT_EQ(cursor.Remaining(), 1);
  EXPECT_EQ(cursor.Take(2), nullptr);
  EXPECT_EQ(cursor.Remaining(), 1);
  unsigned char last = 0;
  EXPECT_TRUE(cursor.ReadByte(last));
  EXPECT_EQ(last, 3);
  EXPECT_FALSE(cursor.ReadByte(last));
  EXPECT_EQ(cursor.Remaining(), 0);
}

TEST(DerCursorTest, NoBytesGiveAnEmptyCursor) {
  const unsigned char byte = 0x30;
  for (Cursor cursor : {Cursor(nullptr, 5), Cursor(&byte, 0), Cursor(&byte, -1)}) {
    unsigned char out = 0;
    EXPECT_EQ(cursor.Remaining(), 0);
    EXPECT_FALSE(cursor.ReadByte(out));
  }
}

TEST(DerCursorTest, ReadHeader) {
  struct Valid {
    Bytes der;
    unsigned char identifier;
    long contentLength;
    long headerLength;
  };
  const std::vector<Valid> valid = {
      {{0x04, 0x00}, 0x04, 0, 2},
      {{0x30, 0x03, 0x02, 0x01, 0x01}, 0x30, 3, 2},
      {WithContent({0xA0, 0x7F}, 127), 0xA0, 127, 2},
      {WithContent({0xA0, 0x81, 0xC8}, 200), 0xA0, 200, 3},
      {WithContent({0xA0, 0x82, 0x01, 0x2C}, 300), 0xA0, 300, 4},
      {WithContent({0xA0, 0x83, 0x01, 0x11, 0x70}, 70000), 0xA0, 70000, 5},
      // Four length octets, not minimal: still a definite length.
      {{0x30, 0x84, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB}, 0x30, 2, 6},
      // High tag numbers: [31] and [200].
      {{0xBF, 0x1F, 0x01, 0xAA}, 0xBF, 1, 3},
      {{0xBF, 0x81, 0x48, 0x00}, 0xBF, 0, 4},
      // Bytes after the content are left to the caller.
      {{0x30, 0x01, 0xAA, 0xBB, 0xCC}, 0x30, 1, 2},
  };
  for (const Valid& row : valid) {
    SCOPED_TRACE(Hex(row.der));
    Cursor cursor(row.der.data(), static_cast<long>(row.der.size()));
    unsigned char identifier = 0;
    long contentLength = -1;
    ASSERT_TRUE(ReadHeader(cursor, identifier, contentLength));
    EXPECT_EQ(identifier, row.identifier);
    EXPECT_EQ(contentLength, row.contentLength);
    EXPECT_EQ(cursor.Take(contentLength), row.der.data() + row.headerLength);
  }

  const std::vector<Bytes> invalid = {
      {},                                      // nothing at all
      {0x1F},                                  // high tag number missing
      {0xBF, 0x81, 0x82},                      // high tag number never ends
      {0x30},                                  // no length octets
      {0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00},  // indefinite length
      {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA},  // five length octets
      {0x30, 0x81},                            // long-form length octets missing
      {0x30, 0x82, 0x01},                      // long-form length octets cut short
      {0x30, 0x02, 0xAA},                      // content shorter than announced
      {0x30, 0x81, 0x05, 0xAA, 0xAA, 0xAA, 0xAA},  // one content octet short
      {0xA0, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},  // far more than there is
      WithContent({0xA0, 0x82, 0x01, 0x2C}, 299),  // long form, one short
  };
  for (const Bytes& der : invalid) {
    SCOPED_TRACE(Hex(der));
    Cursor cursor(der.data(), static_cast<long>(der.size()));
    unsigned char identifier = 0;
    long contentLength = -1;
    EXPECT_FALSE(ReadHeader(cursor, identifier, contentLength));
  }
}

}  // namespace
