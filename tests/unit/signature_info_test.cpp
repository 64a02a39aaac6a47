// GetSignInfo, GetRawSignInfo, GetPKCS1Info, VerifyPKCS1 and
// GetSignedValueType. RawSign runs with Sign in signing_test.cpp, and
// VerifyPKCS1's record there too.
#include <cstdint>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "support/der_builder.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::Return;

// Provider string n holds "p<n>" with a zero byte and a tail, so a copy by
// text would show.
std::string ProviderString(int n) { return "p" + std::to_string(n) + std::string("\0t", 2); }
std::string HostString(int n) { return "host" + std::to_string(n); }

// Fixture whose host record starts full: strings hold "host1", "host2" and so on, and the
// extension map holds one entry. A string or entry the device leaves alone is therefore told apart
// from one it cleared or overwrote.
class SignatureInfoTest : public DeviceTest {
 protected:
  SignatureInfoTest() {
    for (int n = 1; n <= SignatureInfo::kStringCount; ++n) info.String(n) = HostString(n).c_str();
    info.extensions.SetAt("kept", "old");
  }
  // Sets up exactly one provider call that must receive the given value byte for byte. Call it
  // before GetSignInfo, once for each run, since a second call with the same value would fail the
  // expectation.
  void ProviderFillsSignInfo(const std::string& expectedValue) {
    EXPECT_CALL(*provider, GetSignInfo(session, expectedValue, _))
        .WillOnce(Invoke([](OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord& record) {
          // Fills all 33 provider strings, also those the table sends nowhere, so a value copied
          // from a wrong or unused position shows up under its own number.
          for (int n = 1; n <= 33; ++n) record.String(n) = ProviderString(n);
          return 0;
        }));
  }
  bool GetSignInfo(const std::string& value) {
    return device->GetSignInfo(&context, Handle(), session, CCA_String(value), &info);
  }
  // Host string n: "p<m>" from provider string m, or untouched (0).
  void ExpectStrings(const std::vector<int>& sources) {
    // The table needs an entry for each host string, because it is indexed without a bounds check.
    // Strings count from 1 and the vector from 0, so host string 14 reads sources[13].
    for (int n = 1; n <= SignatureInfo::kStringCount; ++n) {
      SCOPED_TRACE(n);
      const int source = sources[n - 1];
      EXPECT_EQ(info.String(n).Bytes(), source == 0 ? HostString(n) : ProviderString(source));
    }
  }
  // The marker for a missing key keeps an absent extension apart from one stored with an empty
  // value.
  std::string Extension(const char* key) {
    CCA_String value;
    return info.extensions.Lookup(key, value) ? value.Bytes() : "<none>";
  }

  SignatureInfo info;
};

// Provider string behind each host string; 11, 12 and 16..19 reach nowhere.
const std::vector<int> kSignInfoSources = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 15, 20,
                                           21, 22, 24, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33};
// Read by position: host strings 1 to 13 stay untouched, 14 takes provider string 1, 17 takes 5
// and 18 takes 4, 19 stays untouched, and 20 to 27 take 6 to 13. Host strings 17 and 18 cross over
// here just as they do in the table above, where they take 24 and 23.
const std::vector<int> kRawSignInfoSources = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                              2, 3, 5, 4, 0, 6, 7, 8, 9, 10, 11, 12, 13};

// A version-4 signed value: four outer elements, element 1 with a [0]
// extension element as its sixth.
std::string Version4Value(const std::string& extensions) {
  // The five integers only fill places: they push the tagged element to sixth position, where the
  // extensions are looked for. The caller passes the already encoded extension sequence, which
  // becomes the content of the [0] tag.
  return der::Seq(der::Seq(der::Integer(1), der::Integer(2), der::Integer(3), der::Integer(4), der::Integer(5),
                           der::ContextTag(0, extensions)),
                  der::Integer(1), der::Integer(2), der::BitString("sig"));
}

// The value here has a single outer element and no extensions, so this checks the string table
// alone.
TEST_F(SignatureInfoTest, GetSignInfoCopiesByTheTable) {
  const std::string value = der::Seq(der::Seq(der::Ia5("a"), der::Ia5("b")));  // version 3
  ProviderFillsSignInfo(value);
  EXPECT_TRUE(GetSignInfo(value));
  ExpectStrings(kSignInfoSources);
  EXPECT_FALSE(context.HasError());
}

// Covers both forms of an extension: object identifier plus octet string, and the same with a
// boolean between them. In each form the octet string's content is what gets stored, under the
// dotted identifier, and the zero byte inside the first one must survive.
TEST_F(SignatureInfoTest, GetSignInfoAddsTheExtensionsOfAVersion4Value) {
  const std::string value =
      Version4Value(der::Seq(der::Seq(der::Oid("1.2.3.4"), der::OctetString(std::string("e1\0x", 4))),
                             der::Seq(der::Oid("1.2.3.5"), der::Boolean(true), der::OctetString("e2"))));
  ProviderFillsSignInfo(value);
  EXPECT_TRUE(GetSignInfo(value));
  ExpectStrings(kSignInfoSources);
  // Two new entries plus the one from the fixture: the extensions are added to the map, which is
  // not emptied first.
  EXPECT_EQ(info.extensions.GetCount(), 3);
  EXPECT_EQ(Extension("1.2.3.4"), std::string("e1\0x", 4));
  EXPECT_EQ(Extension("1.2.3.5"), "e2");
  EXPECT_EQ(Extension("kept"), "old");
}

// Values of another shape, even an empty one or one that is no sequence, are not an error: the
// call succeeds, the strings are copied and the map keeps its single entry. The last value has the
// outer count of a version 4 value, so the count alone must not be enough to read extensions.
TEST_F(SignatureInfoTest, GetSignInfoLeavesTheMapForOtherValues) {
  const std::string values[] = {
      der::Seq(der::Seq(der::Integer(1), der::Seq()), der::BitString("s")),  // version 2
      der::Seq(der::Seq(der::Ia5("a"), der::Ia5("b"))),                     // version 3
      der::OctetString("not a sequence"),
      std::string(),
      // Four elements, but the sixth element of element 1 is an INTEGER.
      der::Seq(der::Seq(der::Integer(1), der::Integer(2), der::Integer(3), der::Integer(4), der::Integer(5),
                        der::Integer(6)),
               der::Integer(1), der::Integer(2), der::Integer(3)),
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value.size());
    ProviderFillsSignInfo(value);
    EXPECT_TRUE(GetSignInfo(value));
    ExpectStrings(kSignInfoSources);
    EXPECT_EQ(info.extensions.GetCount(), 1);
  }
  EXPECT_FALSE(context.HasError());
}

TEST_F(SignatureInfoTest, GetSignInfoFailureLeavesTheRecord) {
  // The value carries an extension that could be read, so the unchanged map below shows that a
  // provider failure ends the call before the extension step, not that there was nothing to add.
  const std::string value =
      Version4Value(der::Seq(der::Seq(der::Oid("1.2.3.4"), der::Boolean(false), der::OctetString("e1"))));
  EXPECT_CALL(*provider, GetSignInfo(_, _, _))
      .WillOnce(Invoke([](OESSESSION_HANDLE, const std::string&, ProviderSignInfoRecord& record) {
        // Written before the failure is returned. Host string 1 must still read "host1"
        // afterwards, so the copy may only happen once the provider has answered 0.
        record.String(1) = "partial";
        return 10;
      }));
  EXPECT_FALSE(GetSignInfo(value));
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in GetSignInfo");
  ExpectStrings(std::vector<int>(27, 0));
  EXPECT_EQ(info.extensions.GetCount(), 1);
}

TEST_F(SignatureInfoTest, GetRawSignInfoCopiesByTheTable) {
  // The length is given explicitly because the literal holds a zero byte: all six bytes have to
  // reach the provider.
  EXPECT_CALL(*provider, GetRawSignInfo(session, std::string("raw\0in", 6), _))
      .WillOnce(Invoke([](OESSESSION_HANDLE, const std::string&, ProviderRawSignInfoRecord& record) {
        for (int n = 1; n <= 13; ++n) record.String(n) = ProviderString(n);
        return 0;
      }));
  EXPECT_TRUE(device->GetRawSignInfo(&context, Handle(), session, CCA_String("raw\0in", 6), &info));
  ExpectStrings(kRawSignInfoSources);
  EXPECT_EQ(info.extensions.GetCount(), 1);
  EXPECT_FALSE(context.HasError());
}

// Code 1 makes the signing operations ask the callback for a login. The callback is installed here
// so that the absence of a login is a property of this operation and not of a missing callback.
TEST_F(SignatureInfoTest, GetRawSignInfoFailureLeavesTheRecord) {
  provider->fake().FailNext("GetRawSignInfo", 1);
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  EXPECT_FALSE(device->GetRawSignInfo(&context, Handle(), session, "in", &info));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), "fake error 1 in GetRawSignInfo");
  ExpectStrings(std::vector<int>(27, 0));
}

// The null record is refused before the provider is called. The context gathers one entry per
// refused call, hence two after both.
TEST_F(SignatureInfoTest, MissingRecordIsRefused) {
  EXPECT_FALSE(device->GetSignInfo(&context, Handle(), session, "value", nullptr));
  EXPECT_FALSE(device->GetRawSignInfo(&context, Handle(), session, "value", nullptr));
  ASSERT_EQ(context.Records().size(), 2u);
  for (const ZMContextRecord& record : context.Records()) {
    EXPECT_EQ(record.code, 0x2000002);
    EXPECT_EQ(record.text, "Parameter error");
  }
  EXPECT_EQ(provider->fake().Calls("GetSignInfo"), 0);
  EXPECT_EQ(provider->fake().Calls("GetRawSignInfo"), 0);
}

// --- GetPKCS1Info, VerifyPKCS1 ---

TEST_F(SignatureInfoTest, GetPKCS1InfoPassesThePointersBitForBit) {
  // Two patterns, because on a 64-bit host each catches a different narrowing. Through an unsigned
  // 32-bit integer the first becomes 0xFFFFFFFF while the second survives; through a signed one
  // the first survives while the second becomes 0xFFFFFFFF80000001. Neither pointer is
  // dereferenced by the mock.
  void* const first = reinterpret_cast<void*>(~std::uintptr_t{0});
  void* const second = reinterpret_cast<void*>(std::uintptr_t{0x80000001});
  EXPECT_CALL(*provider, GetPKCS1Info(session, first, second, nullptr)).WillOnce(Return(0));
  EXPECT_TRUE(device->GetPKCS1Info(&context, Handle(), session, first, second, nullptr));
  EXPECT_FALSE(context.HasError());
}

TEST_F(SignatureInfoTest, GetPKCS1InfoFailureIsPlainWithoutLogin) {
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  // In the signing operations this code leads to a login and a second call. Here it is reported
  // like an ordinary failure, and the call count of 1 below confirms there was no retry.
  provider->fake().FailNext("GetPKCS1Info", 3000501);
  EXPECT_FALSE(device->GetPKCS1Info(&context, Handle(), session, nullptr, nullptr, nullptr));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "fake error 3000501 in GetPKCS1Info");
  EXPECT_EQ(provider->fake().Calls("GetPKCS1Info"), 1);
}

TEST_F(SignatureInfoTest, VerifyPKCS1ReportsAsJsonWithoutSteps) {
  InstallCallback();
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  // Code 0x905 selects the 0x1000016 host code, while 512 and 1 give 0x2000016. The last two would
  // start a parameter exchange or a login in Sign, but do neither here.
  const struct {
    int provider;
    int host;
  } rows[] = {{0x905, 0x1000016}, {512, 0x2000016}, {1, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext("VerifyPKCS1", row.provider);
    EXPECT_FALSE(device->VerifyPKCS1(&context, Handle(), session, "1", "2", "3", "4"));
    EXPECT_EQ(context.ErrorCode(), row.host);
    // The JSON text carries the code in decimal, so 0x905 appears as 2309.
    const std::string code = std::to_string(row.provider);
    EXPECT_EQ(context.ErrorText(),
              "{\"Func\":\"VerifyPKCS1\",\"ErrCode\":" + code + ",\"Msg\":\"fake error " + code + " in VerifyPKCS1\"}");
  }
  EXPECT_EQ(provider->fake().Calls("VerifyPKCS1"), 3);
}

// --- GetSignedValueType ---

TEST_F(SignatureInfoTest, SignedValueTypeOpening) {
  const unsigned char bytes[] = {1};
  host.Logger().Clear();  // the device's construction line
  EXPECT_EQ(device->GetSignedValueType(nullptr, Handle(), bytes, 1), 0);
  EXPECT_EQ(LinesAt(ZMLOG_ERROR), std::vector<std::string>{"IZMApiContext is NULL"});
  EXPECT_EQ(device->GetSignedValueType(&context, nullptr, bytes, 1), 0);
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "Plugin Pointer is NULL");
  EXPECT_TRUE(LinesAt(ZMLOG_DEBUG).empty());  // no entry line
  EXPECT_EQ(provider->fake().Calls("GetSignedValueType"), 0);
}

TEST_F(SignatureInfoTest, SignedValueTypeWithoutBytes) {
  const unsigned char bytes[] = {1};
  // A zero length is refused even with a valid pointer, and a null pointer even with a positive
  // length. The code is the general 0x2000016, not the 0x2000002 that a missing record gets.
  const struct {
    const unsigned char* data;
    int length;
  } rows[] = {{nullptr, 4}, {bytes, 0}, {bytes, -1}, {nullptr, 0}};
  EXPECT_CALL(*provider, GetSignedValueType(_)).Times(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    context.Clear();
    EXPECT_EQ(device->GetSignedValueType(&context, Handle(), row.data, row.length), 0);
    ASSERT_EQ(context.Records().size(), 1u);
    EXPECT_EQ(context.ErrorCode(), 0x2000016);
    EXPECT_EQ(context.ErrorText(), "SignedValue data is NULL");
  }
}

// Answers 1 to 10 pass through unchanged and anything else becomes 0. The rows sit on both edges
// (0 and 1, 10 and 11) and add a negative and the largest int. An answer out of range is not an
// error, so the context stays empty.
TEST_F(SignatureInfoTest, SignedValueTypeAnswersOnlyOneToTen) {
  const unsigned char bytes[] = {'s', 0, 'v'};
  const struct {
    int provider;
    int result;
  } rows[] = {{1, 1}, {7, 7}, {10, 10}, {0, 0}, {11, 0}, {-1, 0}, {0x7FFFFFFF, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    EXPECT_CALL(*provider, GetSignedValueType(std::string("s\0v", 3))).WillOnce(Return(row.provider));
    EXPECT_EQ(device->GetSignedValueType(&context, Handle(), bytes, 3), row.result);
  }
  EXPECT_FALSE(context.HasError());
}

}  // namespace
}  // namespace oestest
