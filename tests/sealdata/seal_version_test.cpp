/*
 * Checks how GetOESVersionForValue and GetBMInfoForValue judge DER data by its shape: what they
 * return, which extensions they put in the map and what they log. Small builders assemble the
 * bytes, with OpenSSL encoding the object identifiers and extension lists, and the fixture passes
 * them on through Version or Info. Both helpers empty the recorded log first, so the log compared
 * afterwards belongs to that one call; tests that call the functions directly must clear it
 * themselves. The logger is installed through oesplugin::SetLogger for the length of a test.
 */
#include "sealdata/seal_version.h"
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "log/host_log.h"
#include "support/hex_trace.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ExtensionMap = CCA_ObjMap<CCA_String, CCA_String>;

// ---------------------------------------------------------------------------
// Log recording

struct LogLine {
  int level;
  std::string text;
  // Lets the tests compare whole vectors of lines, so order, level and text must match and no
  // extra line may appear.
  bool operator==(const LogLine& other) const { return level == other.level && text == other.text; }
};

// GoogleTest finds this operator when a comparison fails and prints readable lines instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  return out << "{" << line.level << ", \"" << line.text << "\"}";
}

// Keeps the formatted lines in the order of the calls. A variadic method cannot hand its arguments
// on directly, so the logging methods open a va_list and leave the formatting to Record.
class RecordingLogger final : public IZMApiLogger {
 public:
  void LogError(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(ZMLOG_ERROR, format, args);
    va_end(args);
  }
  void LogWarning(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(ZMLOG_WARNING, format, args);
    va_end(args);
  }
  void LogInfo(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(ZMLOG_INFO, format, args);
    va_end(args);
  }
  void LogDebug(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(ZMLOG_DEBUG, format, args);
    va_end(args);
  }
  // Here the level comes from the caller and is recorded unchanged.
  void Log(int level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Record(level, format, args);
    va_end(args);
  }

  std::vector<LogLine> lines;

 private:
  // The attribute lets the compiler check the format. It is parameter 3 because the hidden this
  // pointer counts as the first; the 0 says that the arguments come as a va_list and cannot be
  // checked.
  __attribute__((format(printf, 3, 0))) void Record(int level, const char* format, va_list args) {
    char text[512];
    // Longer messages are cut to 511 characters and a zero byte, so an expected line has to stay
    // below that.
    std::vsnprintf(text, sizeof text, format, args);
    lines.push_back({level, text});
  }
};

// These texts are compared byte for byte with what the functions log, so they must change together
// with the messages there.
const LogLine kVersionBegin{ZMLOG_DEBUG, "GetOESVersionForValue begin"};
const LogLine kVersionEnd{ZMLOG_DEBUG, "GetOESVersionForValue end"};
const LogLine kInfoBegin{ZMLOG_DEBUG, "GetBMInfoForValue begin"};
const LogLine kInfoEnd{ZMLOG_DEBUG, "GetBMInfoForValue end"};
// GetOESVersionForValue logs this for an outer SEQUENCE that decodes but is empty;
// GetBMInfoForValue logs it for undecodable input as well.
const LogLine kInvalid{ZMLOG_ERROR, "Parse SealVersion Failed,because the SealData is Invalid"};
// The outer SEQUENCE did not decode. Unlike the other failures this one is logged at INFO level.
const LogLine kFailed1{ZMLOG_INFO, "Parse SealVersion Failed1"};
// The outer SEQUENCE decoded, but the content of its first element did not.
const LogLine kFailed3{ZMLOG_ERROR, "Parse SealVersion Failed3"};
// The first element decoded but holds fewer than two elements, so there is no second one to judge
// by.
const LogLine kFailed4{ZMLOG_ERROR, "Parse SealVersion Failed4"};

class SealDataTest : public ::testing::Test {
 protected:
  void SetUp() override { oesplugin::SetLogger(&log_); }
  // log_ is destroyed with the fixture, so the pointer to it must not stay installed after the
  // test.
  void TearDown() override { oesplugin::SetLogger(nullptr); }

  int Version(const Bytes& der) {
    log_.lines.clear();
    return GetOESVersionForValue(der.data(), static_cast<long>(der.size()));
  }
  // Clears the log but not the map, so that a test can see whether earlier entries survive the
  // call.
  bool Info(const Bytes& der, ExtensionMap& extensions) {
    log_.lines.clear();
    return GetBMInfoForValue(der.data(), static_cast<long>(der.size()), extensions);
  }

  RecordingLogger log_;
};

// ---------------------------------------------------------------------------
// DER building

std::string Hex(const Bytes& bytes) { return oestest::Hex(bytes, 48); }

// Sizes below 0x80 take one octet. Larger ones get 0x80 plus the number of length octets, then the
// size with its highest octet first: 300 is 0x012C and becomes 82 01 2C.
Bytes Length(std::size_t size) {
  if (size < 0x80) return {static_cast<unsigned char>(size)};
  Bytes octets;
  for (; size; size >>= 8) octets.insert(octets.begin(), static_cast<unsigned char>(size & 0xFF));
  octets.insert(octets.begin(), static_cast<unsigned char>(0x80 | octets.size()));
  return octets;
}

// An empty part adds no bytes, which NewSignature uses to leave out the time stamp.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Takes the identifier as a byte string because high tag numbers need more than one octet; Tlv
// covers the one-octet case.
Bytes Element(const Bytes& identifier, const Bytes& content) { return Cat({identifier, Length(content.size()), content}); }
Bytes Tlv(unsigned char tag, const Bytes& content) { return Element({tag}, content); }
Bytes Text(unsigned char tag, const std::string& text) { return Tlv(tag, Bytes(text.begin(), text.end())); }

Bytes Seq(std::initializer_list<Bytes> items) { return Tlv(0x30, Cat(items)); }
Bytes Set(std::initializer_list<Bytes> items) { return Tlv(0x31, Cat(items)); }
// One content octet, so values from 0x80 up would read as negative numbers.
Bytes Int(unsigned char value) { return {0x02, 0x01, value}; }
// DER encodes true as 0xFF; BER would take any nonzero octet.
Bytes Bool(bool value) { return {0x01, 0x01, static_cast<unsigned char>(value ? 0xFF : 0x00)}; }
Bytes Null() { return {0x05, 0x00}; }
Bytes Ia5(const std::string& text) { return Text(0x16, text); }
Bytes Utf8(const std::string& text) { return Text(0x0C, text); }
Bytes UtcTime(const std::string& text) { return Text(0x17, text); }
Bytes GenTime(const std::string& text) { return Text(0x18, text); }
Bytes Octets(const std::string& bytes) { return Text(0x04, bytes); }
// The leading zero octet of a BIT STRING says that no bits of the last octet are unused.
Bytes Bits(const std::string& bytes) { return Tlv(0x03, Cat({{0x00}, Bytes(bytes.begin(), bytes.end())})); }

// Runs one of OpenSSL's i2d functions and copies the result. A null object or a failed encoding is
// reported as a test failure and gives empty bytes, so callers need no check of their own.
template <class T>
Bytes Encoded(T* object, int (*encode)(T*, unsigned char**)) {
  // Because this pointer is null, OpenSSL allocates the buffer itself and stores its address here,
  // and the buffer has to be freed after the copy.
  unsigned char* out = nullptr;
  const int size = object ? encode(object, &out) : -1;
  if (size <= 0) {
    ADD_FAILURE() << "encoding failed";
    return {};
  }
  Bytes bytes(out, out + size);
  OPENSSL_free(out);
  return bytes;
}

using Object = std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)>;
// The 1 restricts the input to dotted numbers, so a name is not looked up. An unusable text gives
// a null object, which Encoded reports.
Object MakeObject(const std::string& dotted) { return Object(OBJ_txt2obj(dotted.c_str(), 1), ASN1_OBJECT_free); }

Bytes Oid(const std::string& dotted) {
  Object object = MakeObject(dotted);
  // The type is named because it cannot be deduced: the pointer is to a plain ASN1_OBJECT, while
  // the function takes one to const.
  return Encoded<const ASN1_OBJECT>(object.get(), i2d_ASN1_OBJECT);
}

struct Ext {
  std::string oid;
  bool critical;
  // Raw content of the OCTET STRING, which may contain zero bytes.
  std::string value;
};

// A SEQUENCE OF Extension as X.509 encodes it, written by OpenSSL.
Bytes ExtensionList(const std::vector<Ext>& entries) {
  // The deleter frees the extensions together with the list, so an early return leaks nothing that
  // was already pushed.
  std::unique_ptr<X509_EXTENSIONS, void (*)(X509_EXTENSIONS*)> list(
      sk_X509_EXTENSION_new_null(), [](X509_EXTENSIONS* l) { sk_X509_EXTENSION_pop_free(l, X509_EXTENSION_free); });
  for (const Ext& entry : entries) {
    Object object = MakeObject(entry.oid);
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> data(ASN1_OCTET_STRING_new(),
                                                                               ASN1_OCTET_STRING_free);
    ASN1_OCTET_STRING_set(data.get(), reinterpret_cast<const unsigned char*>(entry.value.data()),
                          static_cast<int>(entry.value.size()));
    // Makes a new extension with its own copies of the identifier and the data, so both smart
    // pointers can free theirs at the end of the round.
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object.get(), entry.critical ? 1 : 0, data.get());
    // After a successful push the list owns the extension. If the push fails it still belongs to
    // this function and is freed here; freeing null is allowed.
    if (!ext || !sk_X509_EXTENSION_push(list.get(), ext)) {
      X509_EXTENSION_free(ext);
      ADD_FAILURE() << "extension " << entry.oid;
      return {};
    }
  }
  return Encoded<const X509_EXTENSIONS>(list.get(), i2d_X509_EXTENSIONS);
}

// 0xA0 is the context tag [0] with the constructed bit set, as explicit tagging needs.
Bytes Explicit0(const Bytes& content) { return Tlv(0xA0, content); }

// The same nesting of SEQUENCE headers `depth` times around a NULL, built
// without copying the whole buffer per level.
Bytes Nested(int depth) {
  // A header's length depends on what lies inside it, so headers are made from the innermost
  // outwards and written in reverse. Depth 2 starts with the two bytes of the NULL, makes 30 02
  // and then 30 04, and gives 30 04 30 02 05 00.
  std::vector<Bytes> headers;
  std::size_t size = 2;
  for (int i = 0; i < depth; ++i) {
    headers.push_back(Cat({{0x30}, Length(size)}));
    size += headers.back().size();
  }
  Bytes out;
  out.reserve(size);
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
  out.push_back(0x05);
  out.push_back(0x00);
  return out;
}

Bytes NestedIndefinite(int depth) {
  Bytes out;
  for (int i = 0; i < depth; ++i) out.insert(out.end(), {0x30, 0x80});
  out.insert(out.end(), {0x05, 0x00});
  // Appends the two zero octets that close an indefinite length, once per level: depth 1 gives 30
  // 80 05 00 00 00.
  out.resize(out.size() + 2 * static_cast<std::size_t>(depth), 0x00);
  return out;
}

// ---------------------------------------------------------------------------
// Values shaped after the public seal formats

const char kSm2WithSm3[] = "1.2.156.10197.1.501";

Bytes SealHeader(unsigned char version) { return Seq({Ia5("ES"), Int(version), Ia5("vendor-01")}); }
Bytes Picture() { return Seq({Ia5("png"), Octets(std::string("\x89PNG\r\n\x1a\n", 8)), Int(40), Int(40)}); }

// GM/T 0031-2014: SESeal{SES_SealInfo{header, esID, property, picture}, SES_SignInfo}.
Bytes OldSeal() {
  Bytes property = Seq({Int(1), Utf8("Test seal"), Seq({Octets("maker certificate")}), UtcTime("240101000000Z"),
                        UtcTime("240101000000Z"), UtcTime("340101000000Z")});
  // The second element is the IA5String seal-0001 and not a SEQUENCE, which is what makes this
  // value version 3.
  Bytes sealInfo = Seq({SealHeader(1), Ia5("seal-0001"), property, Picture()});
  Bytes signInfo = Seq({Octets("maker certificate"), Oid(kSm2WithSm3), Bits("maker signature")});
  return Seq({sealInfo, signInfo});
}

// GM/T 0031-2014: SES_Signature{TBS_Sign{version, SESeal, timeInfo, dataHash,
// propertyInfo, cert, signatureAlgorithm}, signature}.
Bytes OldSignature() {
  // Here the second element is the whole seal, a SEQUENCE, and that tells a signature (version 2)
  // from a bare seal (version 3).
  Bytes toSign = Seq({Int(1), OldSeal(), Bits("20240101120000Z"), Bits("document hash"), Ia5("/Doc_0/Page_1"),
                      Octets("signer certificate"), Oid(kSm2WithSm3)});
  return Seq({toSign, Bits("signer signature")});
}

// GB/T 38540-2020: SESeal{SES_SealInfo{header, esID, property, picture,
// extDatas}, cert, signAlgID, signedValue}.
Bytes NewSeal() {
  Bytes property = Seq({Int(1), Utf8("Test seal"), Int(1), Seq({Octets("maker certificate")}),
                        GenTime("20240101000000Z"), GenTime("20240101000000Z"), GenTime("20340101000000Z")});
  Bytes extDatas = Seq({Seq({Oid("1.2.3.99"), Bool(false), Octets("seal extension")})});
  // Five elements, one fewer than in a signature's to-be-signed part, so GetBMInfoForValue finds
  // no sixth element in a bare seal.
  Bytes sealInfo = Seq({SealHeader(4), Ia5("seal-0001"), property, Picture(), extDatas});
  return Seq({sealInfo, Octets("maker certificate"), Oid(kSm2WithSm3), Bits("maker signature")});
}

// GB/T 38540-2020: SES_Signature{TBS_Sign{version, eseal, timeInfo, dataHash,
// propertyInfo, extDatas}, cert, signatureAlgID, signature, timeStamp [0]?}.
// `sixth` is the to-be-signed part's sixth element as given.
Bytes NewSignature(const Bytes& sixth, bool withTimeStamp = false) {
  Bytes toSign = Seq({Int(4), NewSeal(), GenTime("20240101120000Z"), Bits("document hash"), Ia5("/Doc_0/Page_1"),
                      sixth});
  // Without a time stamp the signature has four outer elements, with one it has five. Both count
  // as version 4.
  Bytes tail = withTimeStamp ? Explicit0(Bits("time stamp token")) : Bytes();
  return Seq({toSign, Octets("signer certificate"), Oid(kSm2WithSm3), Bits("signer signature"), tail});
}

// Copies the map into a std::map, so comparisons do not depend on its iteration order.
// GetNextAssoc moves the position on, and the loop ends when that becomes null.
std::map<std::string, std::string> Contents(const ExtensionMap& extensions) {
  std::map<std::string, std::string> out;
  for (CA_POSITION pos = extensions.GetStartPosition(); pos;) {
    CCA_String key;
    CCA_String value;
    extensions.GetNextAssoc(pos, key, value);
    out[key.Bytes()] = value.Bytes();
  }
  return out;
}

// The entry stands for something the caller stored earlier; it has to survive, since the function
// adds to the map and does not clear it.
ExtensionMap Prefilled() {
  ExtensionMap extensions;
  extensions.SetAt("keep", "me");
  return extensions;
}

const std::map<std::string, std::string> kPrefilled = {{"keep", "me"}};

// ---------------------------------------------------------------------------
// GetOESVersionForValue

struct VersionRow {
  const char* what;
  Bytes der;
  int version;
  // The complete log expected for the call, in order.
  std::vector<LogLine> log;
};

// In these rows four or more outer elements give 4. With one or two, a first element that is a
// SEQUENCE is opened, and its second element decides: 2 for a SEQUENCE, 3 for anything else. A
// second test shortens each row by a byte, so a new row must no longer decode when its last byte
// is missing.
std::vector<VersionRow> DecodableVersionRows() {
  const std::vector<LogLine> clean = {kVersionBegin, kVersionEnd};
  return {
      {"three elements", Seq({Int(1), Int(2), Int(3)}), 0, clean},
      {"four elements of any kind", Seq({Null(), Null(), Null(), Null()}), 4, clean},
      {"five elements", Seq({Int(1), Ia5("a"), Octets("b"), Bool(true), Null()}), 4, clean},
      {"sequence whose second element is a sequence", Seq({Seq({Int(1), Seq({})}), Bits("sig")}), 2, clean},
      {"sequence whose second element is not a sequence", Seq({Seq({Ia5("a"), Ia5("b")})}), 3, clean},
      {"one element, not a sequence", Seq({Int(1)}), 0, clean},
      {"OID then [0]", Seq({Oid("1.2.840.113549.1.7.2"), Explicit0(Seq({Int(1)}))}), 0, clean},
      {"GM/T 0031 seal", OldSeal(), 3, clean},
      {"GM/T 0031 signature", OldSignature(), 2, clean},
      {"GB/T 38540 seal", NewSeal(), 4, clean},
      {"GB/T 38540 signature", NewSignature(Explicit0(ExtensionList({{"1.2.3.4", false, "x"}}))), 4, clean},
      {"GB/T 38540 signature with time stamp", NewSignature(Null(), true), 4, clean},
      // OpenSSL's decoder takes BER indefinite lengths.
      {"indefinite outer and inner",
       {0x30, 0x80, 0x30, 0x80, 0x16, 0x01, 0x61, 0x16, 0x01, 0x62, 0x00, 0x00, 0x00, 0x00},
       3,
       clean},
  };
}

TEST_F(SealDataTest, VersionFromShape) {
  for (const VersionRow& row : DecodableVersionRows()) {
    SCOPED_TRACE(std::string(row.what) + ": " + Hex(row.der));
    EXPECT_EQ(Version(row.der), row.version);
    EXPECT_EQ(log_.lines, row.log);
  }

  // These rows return 0 and their logs have no end line; the message after the begin line shows
  // how far the reading got. In the row "inner past end" the INTEGER claims five octets with one
  // left, yet the outer SEQUENCE still decodes because element contents are not examined, so the
  // failure is kFailed3. The deep rows have one element per level, so they stop at kFailed4.
  const std::vector<VersionRow> invalid = {
      // empty outer sequence
      {"30 00", {0x30, 0x00}, 0, {kVersionBegin, kInvalid}},
      // not a sequence
      {"octet string", {0x04, 0x01, 0x00}, 0, {kVersionBegin, kFailed1}},
      // outer length past the end
      {"outer past end", {0x30, 0x03, 0x02, 0x01}, 0, {kVersionBegin, kFailed1}},
      // element length past the outer end
      {"element past outer", {0x30, 0x03, 0x02, 0x05, 0x01}, 0, {kVersionBegin, kFailed1}},
      // indefinite length never closed
      {"open indefinite", {0x30, 0x80, 0x02, 0x01, 0x01}, 0, {kVersionBegin, kFailed1}},
      // length far larger than the buffer
      {"huge length", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x01}, 0, {kVersionBegin, kFailed1}},
      // first element's content runs past its own end
      {"inner past end", {0x30, 0x05, 0x30, 0x03, 0x02, 0x05, 0x01}, 0, {kVersionBegin, kFailed3}},
      {"inner past end, two elements", Cat({{0x30, 0x08, 0x30, 0x03, 0x02, 0x05, 0x01}, Int(1)}), 0,
       {kVersionBegin, kFailed3}},
      // inner sequence with fewer than two elements
      {"inner of one", Seq({Seq({Int(1)})}), 0, {kVersionBegin, kFailed4}},
      {"inner empty", Seq({Seq({}), Int(1)}), 0, {kVersionBegin, kFailed4}},
      {"deep nesting", Nested(10000), 0, {kVersionBegin, kFailed4}},
      {"deep indefinite nesting", NestedIndefinite(10000), 0, {kVersionBegin, kFailed4}},
  };
  for (const VersionRow& row : invalid) {
    SCOPED_TRACE(std::string(row.what) + ": " + Hex(row.der));
    EXPECT_EQ(Version(row.der), row.version);
    EXPECT_EQ(log_.lines, row.log);
  }
}

TEST_F(SealDataTest, VersionReadsOnlyTheFirstElementAndOnlyWhatItIsGiven) {
  for (const VersionRow& row : DecodableVersionRows()) {
    SCOPED_TRACE(std::string(row.what) + ": " + Hex(row.der));
    // Four stray bytes after the first element must change neither the version nor the log.
    EXPECT_EQ(Version(Cat({row.der, {0x30, 0x00, 0xFF, 0x04}})), row.version);
    EXPECT_EQ(log_.lines, row.log);

    // One byte short of the element: a copy of exactly that size, so that a
    // read past the end shows under AddressSanitizer.
    Bytes truncated(row.der.begin(), row.der.end() - 1);
    EXPECT_EQ(Version(truncated), 0);
    // The missing byte always belongs to the outer element, so whatever the row's shape, the
    // failure comes at the first step.
    EXPECT_EQ(log_.lines, (std::vector<LogLine>{kVersionBegin, kFailed1}));

    // The full buffer, but a length that stops short of its end.
    log_.lines.clear();
    EXPECT_EQ(GetOESVersionForValue(row.der.data(), static_cast<long>(row.der.size()) - 1), 0);
    EXPECT_EQ(log_.lines, (std::vector<LogLine>{kVersionBegin, kFailed1}));
  }
}

// Without data the result is OESVERSION_NULL and the log stops after the begin line, with no
// failure message. A valid pointer with a zero or negative length counts as no data, as does a
// null pointer with a positive length.
TEST_F(SealDataTest, VersionWithoutInput) {
  const Bytes seal = OldSeal();
  for (long length : {0L, -1L, LONG_MIN}) {
    SCOPED_TRACE(length);
    log_.lines.clear();
    EXPECT_EQ(GetOESVersionForValue(seal.data(), length), OESVERSION_NULL);
    EXPECT_EQ(log_.lines, std::vector<LogLine>{kVersionBegin});
  }
  log_.lines.clear();
  EXPECT_EQ(GetOESVersionForValue(nullptr, static_cast<long>(seal.size())), OESVERSION_NULL);
  EXPECT_EQ(log_.lines, std::vector<LogLine>{kVersionBegin});
}

// ---------------------------------------------------------------------------
// GetBMInfoForValue

TEST_F(SealDataTest, InfoCollectsTaggedExtensions) {
  // One extension is critical and one is not, and both must be collected. The first value has a
  // zero byte in the middle, so it also shows that values are stored by length.
  const Bytes list = ExtensionList({{"1.2.3.4", true, std::string("a\0b", 3)}, {"1.2.3.5", false, "second"}});
  for (bool withTimeStamp : {false, true}) {
    SCOPED_TRACE(withTimeStamp ? "five elements" : "four elements");
    ExtensionMap extensions = Prefilled();
    EXPECT_TRUE(Info(NewSignature(Explicit0(list), withTimeStamp), extensions));
    EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{
                                        {"keep", "me"}, {"1.2.3.4", std::string("a\0b", 3)}, {"1.2.3.5", "second"}}));
    EXPECT_EQ(log_.lines, (std::vector<LogLine>{kInfoBegin, kInfoEnd}));
  }
}

// The last extension with an identifier wins, both over an earlier one in the same list and over
// an entry that was in the map before. Tagged lists and plain sequences must agree on this.
TEST_F(SealDataTest, InfoReplacesRepeatedKeys) {
  const Bytes tagged = Explicit0(ExtensionList({{"1.2.3.4", false, "first"}, {"1.2.3.4", true, "last"}}));
  const Bytes plain = Seq({Seq({Oid("1.2.3.4"), Bool(false), Octets("first")}),
                           Seq({Oid("1.2.3.4"), Bool(true), Octets("last")})});
  for (const Bytes& sixth : {tagged, plain}) {
    SCOPED_TRACE(Hex(sixth));
    ExtensionMap extensions = Prefilled();
    extensions.SetAt("1.2.3.4", "from before");
    EXPECT_TRUE(Info(NewSignature(sixth), extensions));
    EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{"keep", "me"}, {"1.2.3.4", "last"}}));
  }
}

TEST_F(SealDataTest, InfoTakesAnyNonUniversalTag) {
  const Bytes list = ExtensionList({{"1.2.3.4", false, "value"}});
  // Neither class nor number matters as long as the tag is not universal, nor does the constructed
  // bit. 0xBF has its five number bits set, which means that the number follows in groups of seven
  // bits: 81 48 is 1 * 128 + 72 = 200.
  const std::vector<Bytes> identifiers = {
      {0xA0},              // [0] constructed
      {0x80},              // [0] primitive
      {0xA5},              // [5]
      {0x61},              // [APPLICATION 1]
      {0xE0},              // [PRIVATE 0]
      {0xBF, 0x1F},        // [31], high tag number
      {0xBF, 0x81, 0x48},  // [200], two tag octets
  };
  for (const Bytes& identifier : identifiers) {
    SCOPED_TRACE(Hex(identifier));
    ExtensionMap extensions;
    EXPECT_TRUE(Info(NewSignature(Element(identifier, list)), extensions));
    EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{"1.2.3.4", "value"}}));
  }
}

// An extension list of exactly `size` bytes; its one value is padded to fit.
Bytes ExtensionListOfSize(std::size_t size, std::string& value) {
  // Tag, length and identifier take fewer than 20 bytes.
  for (std::size_t pad = size > 20 ? size - 20 : 0; pad < size; ++pad) {
    // Tries growing values until the encoding has the wanted size. For 100 bytes the headers and
    // the identifier take 11, so the search starts at 80 and ends at 89.
    value.assign(pad, 'v');
    Bytes list = ExtensionList({{"1.2.3.4", false, value}});
    if (list.size() == size) return list;
  }
  // Some sizes cannot be reached because a length field grows by a whole octet: 127 bytes of
  // content make a list of 129 and 128 make 131, so 130 is never hit.
  ADD_FAILURE() << "no list of " << size << " bytes";
  return {};
}

TEST_F(SealDataTest, InfoReadsLongFormLengthsOfTheTag) {
  struct Row {
    std::size_t contentSize;
    Bytes header;  // what the tag and its length octets must look like
  };
  // One row for each length form from one octet up to three octets after the count; 70000 is
  // 0x011170, hence 83 01 11 70.
  const std::vector<Row> rows = {
      {100, {0xA0, 0x64}},
      {200, {0xA0, 0x81, 0xC8}},
      {300, {0xA0, 0x82, 0x01, 0x2C}},
      {70000, {0xA0, 0x83, 0x01, 0x11, 0x70}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.contentSize);
    std::string value;
    const Bytes tagged = Explicit0(ExtensionListOfSize(row.contentSize, value));
    // Makes sure that the builder produced the length form this row is about; otherwise the row
    // could pass without testing it. It also stops before a wrong value is used.
    ASSERT_EQ(Bytes(tagged.begin(), tagged.begin() + static_cast<long>(row.header.size())), row.header);

    ExtensionMap extensions;
    EXPECT_TRUE(Info(NewSignature(tagged), extensions));
    EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{"1.2.3.4", value}}));
  }

  // Four length octets, not minimal, are taken as well.
  const Bytes list = ExtensionList({{"1.2.3.4", false, "value"}});
  // The list is 16 bytes long, so its size fits the last of the four length octets and the others
  // are padding.
  const Bytes tagged = Cat({{0xA0, 0x84, 0x00, 0x00, 0x00, static_cast<unsigned char>(list.size())}, list});
  ExtensionMap extensions;
  EXPECT_TRUE(Info(NewSignature(tagged), extensions));
  EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{"1.2.3.4", "value"}}));
}

TEST_F(SealDataTest, InfoCollectsPlainSequenceEntries) {
  // A SEQUENCE in sixth place is read entry by entry: at least three elements, an OID first and an
  // OCTET STRING third. An entry that does not fit is passed over without a log line, and the ones
  // after it are still collected. In the broken entry the OID claims nine octets where three are
  // left.
  const Bytes sixth = Seq({
      Seq({Oid("1.2.3.4"), Bool(true), Octets(std::string("one\0", 4))}),
      Seq({Oid("1.2.3.5"), Octets("no flag")}),  // two elements: skipped
      Int(7),                                    // not a sequence: skipped
      Seq({Oid("1.2.3.6"), Null(), Octets("three")}),  // the second element is not looked at
      Seq({Oid("1.2.3.7"), Bool(false), Octets("four"), Int(9)}),  // more than three is fine
      Seq({Int(1), Bool(false), Octets("bad id")}),                // first is not an OID: skipped
      Seq({Oid("1.2.3.8"), Bool(false), Bits("bad value")}),       // third is not an OCTET STRING: skipped
      Seq({Oid("1.2.3.9"), Bool(false), Ia5("bad value")}),        // third is not an OCTET STRING: skipped
      {0x30, 0x05, 0x06, 0x09, 0x2A, 0x03, 0x04},                  // entry runs past its end: skipped
      Set({Oid("1.2.3.10"), Bool(false), Octets("set")}),          // a SET, not a SEQUENCE: skipped
      Seq({Oid("1.2.3.11"), Bool(false), Octets("")}),             // empty value
  });
  ExtensionMap extensions = Prefilled();
  EXPECT_TRUE(Info(NewSignature(sixth), extensions));
  EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{"keep", "me"},
                                                                      {"1.2.3.4", std::string("one\0", 4)},
                                                                      {"1.2.3.6", "three"},
                                                                      {"1.2.3.7", "four"},
                                                                      {"1.2.3.11", ""}}));
  // Skipped entries are no failure: the log is the same as for a list without them.
  EXPECT_EQ(log_.lines, (std::vector<LogLine>{kInfoBegin, kInfoEnd}));
}

TEST_F(SealDataTest, InfoCutsLongIdentifierTextsTo127Characters) {
  for (std::size_t textLength : {127u, 128u, 200u}) {
    SCOPED_TRACE(textLength);
    // Grows by two characters from a length of three, so 127 is met exactly. For 128 and 200 the
    // text is one too long and is cut.
    std::string dotted = "1.2";
    while (dotted.size() < textLength) dotted += ".7";
    dotted.resize(textLength);
    // The cut leaves a dot at the end, which would not be a valid identifier; with the digit in
    // its place the last arc becomes 78.
    if (dotted.back() == '.') dotted.back() = '8';
    ASSERT_EQ(dotted.size(), textLength);
    // At 127 the key is the complete text; the two longer identifiers lose their tail.
    const std::string key = dotted.substr(0, 127);

    const Bytes tagged = Explicit0(ExtensionList({{dotted, false, "long"}}));
    const Bytes plain = Seq({Seq({Oid(dotted), Bool(false), Octets("long")})});
    // The tagged and the plain form must shorten the key in the same way.
    for (const Bytes& sixth : {tagged, plain}) {
      ExtensionMap extensions;
      EXPECT_TRUE(Info(NewSignature(sixth), extensions));
      EXPECT_EQ(Contents(extensions), (std::map<std::string, std::string>{{key, "long"}}));
    }
  }
}

TEST_F(SealDataTest, InfoCollectsNothingFromOtherShapes) {
  const Bytes list = ExtensionList({{"1.2.3.4", false, "value"}});
  // A complete to-be-signed part with a usable list in sixth place. Rows built from it collect
  // nothing purely because of what surrounds it: too few outer elements, a wrong first element or
  // a SET tag.
  const Bytes toSignFields = Cat({Int(4), NewSeal(), GenTime("20240101120000Z"), Bits("hash"), Ia5("p"), Explicit0(list)});
  const Bytes toSign = Tlv(0x30, toSignFields);
  const std::vector<LogLine> clean = {kInfoBegin, kInfoEnd};
  struct Row {
    const char* what;
    Bytes der;
  };
  // The outer SEQUENCE decodes in these rows, so the call still returns true and logs begin and
  // end; it merely finds no extensions. That holds even when the first element is broken inside.
  const std::vector<Row> rows = {
      {"GB/T 38540 seal: five elements in the first", NewSeal()},
      {"GM/T 0031 signature: two elements", OldSignature()},
      {"three elements", Seq({toSign, Octets("cert"), Oid(kSm2WithSm3)})},
      {"first element not a sequence", Seq({Int(1), toSign, Octets("cert"), Oid(kSm2WithSm3)})},
      {"first element a SET", Seq({Tlv(0x31, toSignFields), Null(), Null(), Null()})},
      {"first element runs past its end", Seq({{0x30, 0x03, 0x02, 0x05, 0x01}, Null(), Null(), Null()})},
      {"sixth element INTEGER", NewSignature(Int(1))},
      {"sixth element OCTET STRING of extensions", NewSignature(Tlv(0x04, list))},
      {"sixth element SET of entries", NewSignature(Set({Seq({Oid("1.2.3.4"), Bool(false), Octets("v")})}))},
      {"[0] holding no extension list", NewSignature(Explicit0(Int(1)))},
      {"[0] empty", NewSignature(Explicit0({}))},
      {"[0] holding an empty list", NewSignature(Explicit0(Seq({})))},
      {"[0] whose list runs past the tag", NewSignature(Explicit0({0x30, 0x10, 0x30, 0x03, 0x06, 0x01, 0x2A}))},
      // OpenSSL takes the indefinite length, the tag reader does not.
      {"[0] indefinite", NewSignature(Cat({{0xA0, 0x80}, list, {0x00, 0x00}}))},
      // The to-be-signed part fails to decode, so the tag is never reached.
      {"[0] longer than the to-be-signed part",
       NewSignature(Cat({{0xA0, 0x84, 0x7F, 0xFF, 0xFF, 0xFF}, list}))},
      {"sixth element deeply nested", NewSignature(Nested(10000))},
      {"deep nesting", Nested(10000)},
      {"deep indefinite nesting", NestedIndefinite(10000)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + ": " + Hex(row.der));
    ExtensionMap extensions = Prefilled();
    EXPECT_TRUE(Info(row.der, extensions));
    // The earlier entry is still there and nothing was added, not even part of a list that fails
    // halfway.
    EXPECT_EQ(Contents(extensions), kPrefilled);
    EXPECT_EQ(log_.lines, clean);
  }
}

TEST_F(SealDataTest, InfoRefusesUndecodableInput) {
  // Here the outer SEQUENCE is empty or does not decode, and that makes the call return false. The
  // log then has kInvalid in place of the end line.
  const std::vector<Bytes> invalid = {
      {0x30, 0x00},                                      // empty outer sequence
      {0x04, 0x01, 0x00},                                // not a sequence
      {0x30, 0x03, 0x02, 0x01},                          // outer length past the end
      {0x30, 0x03, 0x02, 0x05, 0x01},                    // element past the outer end
      {0x30, 0x80, 0x02, 0x01, 0x01},                    // indefinite length never closed
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01},  // length far larger than the buffer
  };
  for (const Bytes& der : invalid) {
    SCOPED_TRACE(Hex(der));
    ExtensionMap extensions = Prefilled();
    EXPECT_FALSE(Info(der, extensions));
    EXPECT_EQ(Contents(extensions), kPrefilled);
    EXPECT_EQ(log_.lines, (std::vector<LogLine>{kInfoBegin, kInvalid}));
  }
}

TEST_F(SealDataTest, InfoReadsOnlyTheFirstElementAndOnlyWhatItIsGiven) {
  // A signature that yields one extension when complete, so an entry collected from a shortened
  // copy would show up in the map.
  const Bytes value = NewSignature(Explicit0(ExtensionList({{"1.2.3.4", false, "value"}})));
  const std::map<std::string, std::string> collected = {{"keep", "me"}, {"1.2.3.4", "value"}};

  ExtensionMap extensions = Prefilled();
  EXPECT_TRUE(Info(Cat({value, {0x30, 0x00, 0xFF}}), extensions));
  EXPECT_EQ(Contents(extensions), collected);

  // Cuts one byte, half of the value, and everything but the first byte. The outer length no
  // longer fits in any of them, so nothing is collected, although the list itself may still be
  // intact.
  for (std::size_t cut : {std::size_t{1}, value.size() / 2, value.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes truncated(value.begin(), value.end() - static_cast<long>(cut));
    ExtensionMap untouched = Prefilled();
    EXPECT_FALSE(Info(truncated, untouched));
    EXPECT_EQ(Contents(untouched), kPrefilled);
    EXPECT_EQ(log_.lines, (std::vector<LogLine>{kInfoBegin, kInvalid}));
  }

  // Missing input also returns false, but without kInvalid: the lone begin line tells it apart
  // from data that does not decode.
  for (long length : {0L, -1L, LONG_MIN}) {
    SCOPED_TRACE(length);
    ExtensionMap untouched = Prefilled();
    log_.lines.clear();
    EXPECT_FALSE(GetBMInfoForValue(value.data(), length, untouched));
    EXPECT_EQ(Contents(untouched), kPrefilled);
    EXPECT_EQ(log_.lines, std::vector<LogLine>{kInfoBegin});
  }
  ExtensionMap untouched = Prefilled();
  log_.lines.clear();
  // The length is that of a real value, so the null pointer alone has to stop the call.
  EXPECT_FALSE(GetBMInfoForValue(nullptr, static_cast<long>(value.size()), untouched));
  EXPECT_EQ(log_.lines, std::vector<LogLine>{kInfoBegin});
}

}  // namespace
