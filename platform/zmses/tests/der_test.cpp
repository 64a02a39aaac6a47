// The bounded DER reader: its one moving step, elements of every header form,
// tag-checked reads, and the inputs it refuses without moving.
#include "zmses/der.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_trace.h"

namespace {

using Bytes = std::vector<unsigned char>;
using zmses::DerElement;
using zmses::DerReader;

std::string Hex(const Bytes& bytes) { return oestest::Hex(bytes, 24); }

Bytes WithContent(Bytes header, std::size_t contentSize) {
  header.resize(header.size() + contentSize, 0xAA);
  return header;
}

TEST(DerReaderTest, TakeRefusesWhatIsNotThereAndStaysPut) {
  const Bytes bytes = {1, 2, 3};
  DerReader reader(bytes.data(), bytes.size());
  DerReader taken;
  EXPECT_FALSE(reader.Take(4, &taken));
  EXPECT_EQ(reader.Remaining(), 3u);

  ASSERT_TRUE(reader.Take(2, &taken));
  EXPECT_EQ(taken.Data(), bytes.data());
  EXPECT_EQ(taken.Remaining(), 2u);
  EXPECT_EQ(reader.Remaining(), 1u);
  EXPECT_FALSE(reader.Take(2));
  EXPECT_EQ(reader.Remaining(), 1u);
  unsigned char last = 0;
  EXPECT_TRUE(reader.ReadByte(&last));
  EXPECT_EQ(last, 3);
  EXPECT_FALSE(reader.ReadByte(&last));
  EXPECT_TRUE(reader.Empty());
  // What was taken reads on its own, bounded by its own length.
  EXPECT_TRUE(taken.Take(2));
  EXPECT_FALSE(taken.ReadByte(&last));
}

TEST(DerReaderTest, NoBytesGiveAnEmptyReader) {
  const unsigned char byte = 0x30;
  for (DerReader reader : {DerReader(nullptr, 5), DerReader(&byte, 0), DerReader(), DerReader(std::string_view())}) {
    unsigned char out = 0;
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.ReadByte(&out));
    EXPECT_FALSE(reader.Peek(&out));
    EXPECT_FALSE(reader.Skip());
  }
}

TEST(DerReaderTest, Elements) {
  struct Valid {
    Bytes der;
    unsigned char identifier;
    std::size_t contentLength;
    std::size_t headerLength;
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
      // Bytes after the element are left to the caller.
      {{0x30, 0x01, 0xAA, 0xBB, 0xCC}, 0x30, 1, 2},
  };
  for (const Valid& row : valid) {
    SCOPED_TRACE(Hex(row.der));
    DerReader reader(row.der.data(), row.der.size());
    DerElement element;
    ASSERT_TRUE(reader.ReadElement(&element));
    EXPECT_EQ(element.identifier, row.identifier);
    EXPECT_EQ(element.headerLength, row.headerLength);
    EXPECT_EQ(element.content.Data(), row.der.data() + row.headerLength);
    EXPECT_EQ(element.content.Remaining(), row.contentLength);
    EXPECT_EQ(element.whole.Data(), row.der.data());
    EXPECT_EQ(element.whole.Remaining(), row.headerLength + row.contentLength);
    EXPECT_EQ(reader.Data(), row.der.data() + row.headerLength + row.contentLength);
  }

  const std::vector<Bytes> invalid = {
      {},                                                // nothing at all
      {0x1F},                                            // high tag number missing
      {0xBF, 0x81, 0x82},                                // high tag number never ends
      {0x30},                                            // no length octets
      {0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00},        // indefinite length
      {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA},  // five length octets
      {0x30, 0x81},                                      // long-form length octets missing
      {0x30, 0x82, 0x01},                                // long-form length octets cut short
      {0x30, 0x02, 0xAA},                                // content shorter than announced
      {0x30, 0x81, 0x05, 0xAA, 0xAA, 0xAA, 0xAA},        // one content octet short
      {0xA0, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},        // far more than there is
      WithContent({0xA0, 0x82, 0x01, 0x2C}, 299),        // long form, one short
  };
  for (const Bytes& der : invalid) {
    SCOPED_TRACE(Hex(der));
    DerReader reader(der.data(), der.size());
    DerElement element;
    EXPECT_FALSE(reader.ReadElement(&element));
    EXPECT_FALSE(reader.Skip());
    EXPECT_EQ(reader.Remaining(), der.size());  // nothing moved
  }
}

// A parser reads like its grammar: SEQUENCE { INTEGER, [0] { OCTET STRING } }.
TEST(DerReaderTest, TagCheckedReadsHandBackBoundedChildren) {
  const Bytes der = {0x30, 0x09, 0x02, 0x01, 0x07, 0xA0, 0x04, 0x04, 0x02, 'h', 'i', 0xFF};
  DerReader all(der.data(), der.size());
  DerReader sequence, number, tagged, text;
  EXPECT_FALSE(all.Read(zmses::kDerSet, &sequence));
  EXPECT_EQ(all.Remaining(), der.size());  // a wrong tag does not move
  ASSERT_TRUE(all.Read(zmses::kDerSequence, &sequence));
  EXPECT_EQ(all.Remaining(), 1u);  // the byte after the element
  unsigned char next = 0;
  ASSERT_TRUE(sequence.Peek(&next));
  EXPECT_EQ(next, zmses::kDerInteger);
  ASSERT_TRUE(sequence.Read(zmses::kDerInteger, &number));
  EXPECT_EQ(number.View(), std::string_view("\x07", 1));
  ASSERT_TRUE(sequence.Read(zmses::kDerContextZero, &tagged));
  EXPECT_TRUE(sequence.Empty());
  ASSERT_TRUE(tagged.Read(zmses::kDerOctetString, &text));
  EXPECT_EQ(text.View(), "hi");
  // A child never reads past its parent's content, whatever it announces.
  const Bytes lying = {0x30, 0x03, 0x04, 0x05, 'a', 'b', 'c', 'd', 'e'};
  DerReader outer(lying.data(), lying.size()), inner;
  ASSERT_TRUE(outer.Read(zmses::kDerSequence, &inner));
  EXPECT_FALSE(inner.Read(zmses::kDerOctetString, &text));
}

}  // namespace
