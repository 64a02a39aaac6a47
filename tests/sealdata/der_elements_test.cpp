// The header walk against OpenSSL: on every input, Read() must give exactly
// what d2i_ASN1_SEQUENCE_ANY gives (whether it decodes, the count, the types
// and encodings of the kept elements), and plain DER must be read without
// OpenSSL.
#include "sealdata/der_elements.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex_trace.h"

namespace {

using Bytes = std::vector<unsigned char>;
using oesplugin::der::Elements;

std::string Hex(const Bytes& bytes) { return oestest::Hex(bytes, 32); }

// Read() and OpenSSL agree; answers whether the walk read the bytes itself.
bool AgreesWithOpenSSL(const Bytes& bytes) {
  Elements walked;
  Elements decoded;
  const long length = static_cast<long>(bytes.size());
  const bool read = walked.Read(bytes.data(), length);
  EXPECT_EQ(read, decoded.ReadWithOpenSSL(bytes.data(), length));
  EXPECT_TRUE(walked.SameAs(decoded)) << "count " << walked.Count() << " vs " << decoded.Count();
  return read && !walked.UsedOpenSSL();
}

// Elements inside a definite-length SEQUENCE.
Bytes Seq(const Bytes& content) {
  Bytes out = {0x30};
  if (content.size() < 0x80) {
    out.push_back(static_cast<unsigned char>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<unsigned char>(content.size() >> 8));
    out.push_back(static_cast<unsigned char>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

TEST(DerElementsTest, PlainDerIsReadWithoutOpenSSL) {
  const std::vector<Bytes> rows = {
      Seq({}),
      Seq({0x02, 0x01, 0x00}),              // INTEGER 0
      Seq({0x02, 0x02, 0x00, 0x80}),        // INTEGER 128, padded as it must be
      Seq({0x02, 0x02, 0x80, 0x00}),        // a negative INTEGER
      Seq({0x01, 0x01, 0xFF, 0x05, 0x00}),  // BOOLEAN, NULL
      Seq({0x03, 0x02, 0x07, 0x80}),        // BIT STRING, 7 unused bits
      Seq({0x06, 0x03, 0x2A, 0x03, 0x04}),  // OID 1.2.3.4
      Seq({0x06, 0x02, 0x81, 0x00}),        // OID arc 128
      Seq({0x04, 0x00, 0x0C, 0x01, 'a', 0x13, 0x01, 'b', 0x16, 0x00}),
      Seq({0x17, 0x0D, '2', '6', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', 'Z'}),
      Seq({0x18, 0x0F, '2', '0', '2', '6', '0', '1', '0', '2', '0', '3', '0', '4', '0', '5', 'Z'}),
      Seq({0x30, 0x00, 0x31, 0x03, 0x02, 0x01, 0x01}),              // SEQUENCE, SET
      Seq({0xA0, 0x02, 0x05, 0x00, 0x80, 0x01, 0x00, 0x41, 0x00}),  // [0], [0] primitive, [APPLICATION 1]
      Seq({0xA0, 0x81, 0x01, 0x00}),                                // long-form length with content
      Seq({0x30, 0x01, 0xFF}),                                      // an inner SEQUENCE is not looked into
  };
  for (const Bytes& row : rows) {
    SCOPED_TRACE(Hex(row));
    EXPECT_TRUE(AgreesWithOpenSSL(row));
  }
  Bytes octets = {0x04, 0x81, 0xC8};  // an OCTET STRING of 200 bytes
  octets.resize(octets.size() + 200, 0x33);
  SCOPED_TRACE(Hex(Seq(octets)));
  EXPECT_TRUE(AgreesWithOpenSSL(Seq(octets)));
  // Bytes after the first element are not read.
  Bytes trailing = Seq({0x05, 0x00});
  trailing.push_back(0xFF);
  SCOPED_TRACE(Hex(trailing));
  EXPECT_TRUE(AgreesWithOpenSSL(trailing));
}

// Each row breaks one rule (or uses a form the walk leaves to OpenSSL);
// whatever OpenSSL answers, the walk answers the same.
TEST(DerElementsTest, EveryOtherFormGetsOpenSSLsAnswer) {
  const std::vector<Bytes> rows = {
      {},
      {0x30},                                                // no length
      {0x30, 0x01},                                          // content missing
      {0x10, 0x00},                                          // SEQUENCE tag without the constructed bit
      {0x31, 0x00},                                          // a SET, not a SEQUENCE
      {0x30, 0x80, 0x05, 0x00, 0x00, 0x00},                  // indefinite length
      {0x30, 0x81, 0x00},                                    // long-form zero length at the very end
      {0x30, 0x81, 0x00, 0x00},                              // the same with a byte after it
      {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x00},            // five length octets
      Seq({0x00, 0x00}),                                     // end-of-contents inside a definite length
      Seq({0x00, 0x01, 0x00}),                               // universal tag 0
      Seq({0x02, 0x00}),                                     // empty INTEGER
      Seq({0x02, 0x02, 0x00, 0x7F}),                         // INTEGER with a needless zero
      Seq({0x02, 0x02, 0xFF, 0x80}),                         // INTEGER with a needless 0xFF
      Seq({0x02, 0x02, 0xFF, 0x00}),                         // 0xFF then 0: needed
      Seq({0x22, 0x03, 0x02, 0x01, 0x00}),                   // constructed INTEGER
      Seq({0x01, 0x02, 0x00, 0x00}),                         // BOOLEAN of two octets
      Seq({0x05, 0x01, 0x00}),                               // NULL with content
      Seq({0x03, 0x00}),                                     // empty BIT STRING
      Seq({0x03, 0x01, 0x08}),                               // eight unused bits
      Seq({0x06, 0x00}),                                     // empty OID
      Seq({0x06, 0x01, 0x81}),                               // OID ending in a continuation
      Seq({0x06, 0x02, 0x80, 0x01}),                         // OID arc starting with 0x80
      Seq({0x24, 0x03, 0x04, 0x01, 'a'}),                    // constructed OCTET STRING
      Seq({0x24, 0x80, 0x04, 0x01, 'a', 0x00, 0x00}),        // indefinite constructed OCTET STRING
      Seq({0xA0, 0x80, 0x05, 0x00, 0x00, 0x00}),             // indefinite [0]
      Seq({0x30, 0x80, 0x00, 0x00}),                         // indefinite SEQUENCE inside
      Seq({0x1E, 0x01, 0x00}),                               // BMPString of odd length
      Seq({0x1C, 0x02, 0x00, 0x00}),                         // UniversalString not a multiple of 4
      Seq({0x17, 0x02, '2', '6'}),                           // short UTCTime
      Seq({0x18, 0x02, '2', '6'}),                           // short GeneralizedTime
      Seq({0x1F, 0x81, 0x00, 0x00}),                         // universal high tag number
      Seq({0xBF, 0x81, 0x00, 0x00}),                         // context high tag number
      Seq({0x05, 0x00, 0x05}),                               // second element cut short
      Seq({0x04, 0x05, 0x00}),                               // element longer than the SEQUENCE
      Seq({0x09, 0x00, 0x0D, 0x01, 0x01, 0x12, 0x01, '1'}),  // REAL, RELATIVE-OID, NumericString
      Seq(Bytes(300, 0x05)),                                 // 05 05 ...: NULLs with content
  };
  for (const Bytes& row : rows) {
    SCOPED_TRACE(Hex(row));
    AgreesWithOpenSSL(row);
  }
}

// One element of every tag byte with short contents made of octets that
// the checks care about.
TEST(DerElementsTest, EveryTagWithShortContentsAgrees) {
  const unsigned char octets[] = {0x00, 0x01, 0x07, 0x08, 0x7F, 0x80, 0xFF};
  for (int tag = 0; tag < 256; ++tag) {
    std::vector<Bytes> contents = {{}};
    for (int length = 1; length <= 3; ++length) {
      std::vector<Bytes> longer;
      for (const Bytes& shorter : contents) {
        if (static_cast<int>(shorter.size()) != length - 1) continue;
        for (unsigned char octet : octets) {
          Bytes grown = shorter;
          grown.push_back(octet);
          longer.push_back(grown);
        }
      }
      contents.insert(contents.end(), longer.begin(), longer.end());
    }
    for (const Bytes& content : contents) {
      Bytes element = {static_cast<unsigned char>(tag), static_cast<unsigned char>(content.size())};
      element.insert(element.end(), content.begin(), content.end());
      const Bytes row = Seq(element);
      SCOPED_TRACE(Hex(row));
      AgreesWithOpenSSL(row);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(DerElementsTest, KeepsTheFirstSixAndCountsTheRest) {
  Bytes content;
  for (int i = 0; i < 9; ++i) content.insert(content.end(), {0x30, 0x01, 0x05});  // broken inner: not looked at
  const Bytes row = Seq(content);
  Elements walked;
  ASSERT_TRUE(walked.Read(row.data(), static_cast<long>(row.size())));
  EXPECT_FALSE(walked.UsedOpenSSL());
  EXPECT_EQ(walked.Count(), 9);
  ASSERT_NE(walked.At(5), nullptr);
  EXPECT_EQ(walked.At(6), nullptr);
  EXPECT_EQ(walked.At(5)->der, row.data() + 2 + 5 * 3);
  EXPECT_EQ(walked.At(5)->derLength, 3);
  AgreesWithOpenSSL(row);
}

}  // namespace
