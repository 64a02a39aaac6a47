// Certificate chain and revocation checks: providers named by the host, one
// provider session per call.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "support/der_builder.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgReferee;

// Matches a session the provider has opened and not yet closed: the call's own.
auto OpenIn(MockProvider& provider) {
  // The predicate runs when the mocked call arrives, so the fake is asked about the session at
  // that moment. A call made before the session is opened, or after it is closed, does not match.
  // The provider is held by reference and has to outlive the matcher.
  return ::testing::Truly([&provider](OESSESSION_HANDLE s) { return provider.fake().IsOpen(s); });
}

// A small self-signed certificate, DER encoded.
std::string MakeCertificate(const std::string& commonName, long serial) {
  // Key and certificate carry their OpenSSL free functions as deleters, so the throws further down
  // release both.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"),
                                                         EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) throw std::runtime_error("OpenSSL allocation");
  // The X.509 version field counts from zero: 2 means version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Offsets are seconds from now, which makes the certificate valid for one hour from its
  // creation.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                             -1, -1, 0);
  // Using the subject as issuer and signing with the certificate's own key is what makes it
  // self-signed. Names, dates and public key must be in place before X509_sign, because the
  // signature covers them.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) throw std::runtime_error("X509_sign");
  // Given a null pointer, i2d_X509 allocates the buffer itself and the caller has to free it. DER
  // can contain zero bytes, so the copy below goes by the returned length.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  if (length <= 0) throw std::runtime_error("i2d_X509");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// Copies the elements as byte strings, so a zero byte inside an element takes part in the
// comparisons.
std::vector<std::string> Items(const CCA_StringArray& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.GetSize(); ++i) items.push_back(list[i].Bytes());
  return items;
}

class ChainChecksTest : public DeviceTest {
 protected:
  // The provider answers VerifyCertChains with `code`, `chain` and status 7.
  void ChainAnswer(int code, const std::string& chainBytes) {
    // Argument 5 is the chain and argument 6 the status. WillOnce also makes this an expectation
    // of exactly one provider call, on a session that is open at that time.
    EXPECT_CALL(*provider, VerifyCertChains(OpenIn(*provider), _, _, _, _, _, _))
        .WillOnce(DoAll(SetArgReferee<5>(chainBytes), SetArgReferee<6>(7), Return(code)));
  }
  // Only the certificate varies between tests. The results land in the members `chain` and
  // `status`, which keep their contents from one call to the next within a test.
  int Chains(const CCA_String& cert = "CERT") {
    return device->VerifyCertChains(&context, "MockOES", cert, "second", "third", 3, &chain, &status);
  }
  // Fits tests that make a single device call: one session opened, none left open, and no close
  // that was repeated or aimed at an unknown session.
  void ExpectSessionClosed() {
    EXPECT_EQ(provider->fake().OpenCount(), 1);
    EXPECT_EQ(provider->fake().OpenSessions(), 0);
    EXPECT_EQ(provider->fake().DoubleCloses() + provider->fake().UnknownCloses(), 0);
  }

  CCA_StringArray chain;
  // Differs from the 7 and 0 that the scripted provider answers write, so an untouched status can
  // be recognised.
  int status = -5;
};

TEST_F(ChainChecksTest, UnsupportedCheckGivesTheCertificateAlone) {
  const CCA_String cert("CE\0RT", 5);
  // The code 0xEEEEEEE is turned into 0 for the host. The chain written along with it is dropped,
  // and the certificate passed in takes its place; the status 7 is still handed over.
  ChainAnswer(0xEEEEEEE, der::Seq(der::OctetString("ignored")));
  // An entry that is there beforehand shows that the call appends to the host's list instead of
  // replacing it.
  chain.Add("earlier");
  EXPECT_EQ(Chains(cert), 0);
  EXPECT_EQ(Items(chain), (std::vector<std::string>{"earlier", cert.Bytes()}));
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(context.HasError());
  ExpectSessionClosed();
}

TEST_F(ChainChecksTest, ThreeCertificatesArriveWholeAndInOrder) {
  const std::vector<std::string> certs = {MakeCertificate("leaf", 1), MakeCertificate("intermediate", 2),
                                          MakeCertificate("root", 3)};
  // The explicit length 5 keeps the bytes after the zero; built from the bare literal, the string
  // would end at "C".
  EXPECT_CALL(*provider, VerifyCertChains(OpenIn(*provider), std::string("C\0ERT", 5), "second", "third", 3, _, _))
      .WillOnce(DoAll(SetArgReferee<5>(der::SeqOf(certs)), SetArgReferee<6>(0), Return(0)));
  chain.Add("earlier");
  EXPECT_EQ(Chains(CCA_String("C\0ERT", 5)), 0);
  // A certificate is itself a SEQUENCE and arrives with its header, so the items equal the DER
  // bytes that went in, behind the earlier entry.
  EXPECT_EQ(Items(chain), (std::vector<std::string>{"earlier", certs[0], certs[1], certs[2]}));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(context.HasError());
  ExpectSessionClosed();
}

TEST_F(ChainChecksTest, ElementBytesByKind) {
  const std::string tagged = der::ContextTag(0, der::Integer(5));
  const std::string set = der::Set(der::Null());
  // One element of each kind in a single answer, so the expected list below also checks that kinds
  // are not reordered or skipped.
  ChainAnswer(0, der::Seq(der::OctetString(std::string("o\0s", 3)), der::Utf8("text"), der::Boolean(false),
                          der::Boolean(true), der::Null(), der::Oid("1.2.840.113549"), tagged, set));
  EXPECT_EQ(Chains(), 0);
  // Primitive strings give their content; BOOLEAN, NULL and OBJECT
  // IDENTIFIER their own encoding; SET and tagged elements their encoding.
  EXPECT_EQ(Items(chain), (std::vector<std::string>{std::string("o\0s", 3), "text", der::Boolean(false),
                                                    der::Boolean(true), der::Null(), der::Oid("1.2.840.113549"),
                                                    tagged, set}));
}

TEST_F(ChainChecksTest, FailingProviderStillHandsOverItsChain) {
  const std::string cert = MakeCertificate("leaf", 9);
  // Code 10 is a plain failure, yet chain and status are written before the call returns it.
  ChainAnswer(10, der::Seq(cert));
  // With no action given, the mock's default supplies the text. The matcher requires the session
  // to be open still, so the message has to be fetched before the session is closed.
  EXPECT_CALL(*provider, GetErrMessage(OpenIn(*provider), 10, "VerifyCertChains"));
  EXPECT_EQ(Chains(), 10);
  EXPECT_EQ(Items(chain), std::vector<std::string>{cert});
  EXPECT_EQ(status, 7);
  // The host error holds the mapped code, 10 becoming 0x2000028, while the OES error keeps the
  // provider's own 10.
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in VerifyCertChains");
  EXPECT_EQ(context.OESErrorCode(), 10);
  ExpectSessionClosed();
}

TEST_F(ChainChecksTest, UndecodableChainAddsNothing) {
  const std::string seq = der::Seq(der::OctetString("abc"));
  // The damaged rows in numbers: "cut short" announces 5 content bytes and has 4. "length past the
  // end" uses 0x84, four length bytes, to announce 0x7fffffff bytes where 2 follow. In "bad inner
  // element" the outer length 3 is right, but the OCTET STRING inside announces 5 bytes and has 1.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"not DER", "garbage"},
      {"not a SEQUENCE", der::OctetString("abc")},
      {"cut short", seq.substr(0, seq.size() - 1)},
      {"length past the end", std::string("\x30\x84\x7f\xff\xff\xff\x04\x01", 8)},
      {"bad inner element", std::string("\x30\x03\x04\x05\x00", 5)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row adds a newer expectation, which gMock tries before the older, used-up ones.
    ChainAnswer(0, row.bytes);
    // A chain that cannot be decoded is not treated as a failure: the result stays 0 and no error
    // is recorded. The list is shared by the rows, so one stray element would fail the later rows
    // too.
    EXPECT_EQ(Chains(), 0);
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_FALSE(context.HasError());
  }
}

TEST_F(ChainChecksTest, ProviderNameResolvesWithoutRegardToCase) {
  EXPECT_CALL(*provider, VerifyCertCRL(OpenIn(*provider), _, _, _, _, _, _)).WillOnce(Return(0));
  CCA_String result, first, second;
  EXPECT_EQ(device->VerifyCertCRL(&context, "mockoes", "a", "b", result, first, second, 0), 0);
  // No expectation is set for this call; the mock's default answers it. The provider was added as
  // "MockOES", so both spellings differ from it in case alone.
  EXPECT_EQ(device->VerifyCertChains(&context, "MOCKOES", "c", "", "", 0, &chain, &status), 0);
  EXPECT_EQ(provider->fake().OpenSessions(), 0);
}

TEST_F(ChainChecksTest, UnresolvedNameGivesMinusTwo) {
  // The only provider is named "Default", which the fallbacks refuse.
  ON_CALL(*provider, GetName()).WillByDefault(Return("Default"));
  // The name is resolved before a session is opened, so a failed lookup must not reach
  // OpenSession.
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  CCA_String result, first, second;
  EXPECT_EQ(device->VerifyCertChains(&context, "Nobody", "c", "", "", 0, &chain, &status), -2);
  EXPECT_EQ(context.ErrorCode(), 22);
  EXPECT_EQ(context.ErrorText(), "_GetOESPlugin return null");
  // Clearing here makes the single record counted at the end belong to the second call.
  context.Clear();
  EXPECT_EQ(device->VerifyCertCRL(&context, "Nobody", "a", "b", result, first, second, 0), -2);
  EXPECT_EQ(context.ErrorCode(), 22);
  EXPECT_EQ(context.Records().size(), 1u);
}

TEST_F(ChainChecksTest, NullContextLogsOnlyTheEntryLine) {
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  CCA_String result, first, second;
  // The entry line is logged before the context is checked. Unlike the bool operations, these two
  // calls add no "IZMApiContext is NULL" line at error level.
  EXPECT_EQ(device->VerifyCertChains(nullptr, "MockOES", "c", "", "", 0, &chain, &status), -1);
  EXPECT_EQ(device->VerifyCertCRL(nullptr, "MockOES", "a", "b", result, first, second, 0), -1);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::VerifyCertChains"));
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::VerifyCertCRL"));
  EXPECT_TRUE(LinesAt(ZMLOG_ERROR).empty());
  EXPECT_FALSE(context.HasError());
}

TEST_F(ChainChecksTest, NullChainOrStatusIsRefused) {
  EXPECT_CALL(*provider, OpenSession(_)).Times(0);
  EXPECT_EQ(device->VerifyCertChains(&context, "MockOES", "c", "", "", 0, nullptr, &status), -1);
  EXPECT_EQ(device->VerifyCertChains(&context, "MockOES", "c", "", "", 0, &chain, nullptr), -1);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
  // Still the initial value: the first call had a valid status pointer but was refused before
  // anything was written through it.
  EXPECT_EQ(status, -5);
}

TEST_F(ChainChecksTest, NoSessionOpenedMeansNoClose) {
  // OpenSession fails with 4 and leaves a null session. The check still goes ahead with that null
  // session, and its 0 is what the host gets; with nothing opened, CloseSession must not be
  // called.
  EXPECT_CALL(*provider, OpenSession(_)).WillOnce(DoAll(SetArgReferee<0>(nullptr), Return(4)));
  EXPECT_CALL(*provider, CloseSession(_)).Times(0);
  EXPECT_CALL(*provider, VerifyCertChains(nullptr, _, _, _, _, _, _)).WillOnce(Return(0));
  EXPECT_EQ(Chains(), 0);
}

TEST_F(ChainChecksTest, ThrowingProviderStillClosesTheSession) {
  EXPECT_CALL(*provider, VerifyCertChains(_, _, _, _, _, _, _))
      .WillOnce(Invoke([](OESSESSION_HANDLE, const std::string&, const std::string&, const std::string&, int,
                          std::string&, int&) -> int { throw std::runtime_error("provider broke"); }));
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void.
  EXPECT_CALL(*provider, VerifyCertCRL(_, _, _, _, _, _, _)).WillOnce(Invoke([](auto...) -> int {
    throw std::bad_alloc();
  }));
  // The exception is turned into -1 plus a host error. std::bad_alloc below takes the same way but
  // has a text of its own.
  EXPECT_EQ(Chains(), -1);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  CCA_String result, first, second;
  EXPECT_EQ(device->VerifyCertCRL(&context, "MockOES", "a", "b", result, first, second, 0), -1);
  EXPECT_EQ(context.ErrorText(), "Out of memory");
  // One session per call, and both are closed although the provider threw while they were in use.
  EXPECT_EQ(provider->fake().OpenCount(), 2);
  EXPECT_EQ(provider->fake().OpenSessions(), 0);
}

TEST_F(ChainChecksTest, RevocationDatesAreRebuilt) {
  // Dates are cut by position into 4-2-2 and 2-2-2 digits and joined with fixed separators;
  // anything after the 14th character is dropped. A short date leaves its missing parts empty but
  // keeps the separators: "2026010" gives 2026, 01 and 0, then " ::". An empty date leaves the
  // host's string as it was.
  const struct {
    const char* name;
    std::string providerDate;
    std::string hostDate;
  } rows[] = {
      {"trailing Z", "20260102030405Z", "2026-01-02 03:04:05"},
      {"exact", "19991231235958", "1999-12-31 23:59:58"},
      {"short", "2026010", "2026-01-0 ::"},
      {"very short", "20", "20-- ::"},
      {"empty keeps the host's text", "", "before"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Arguments 3, 4 and 5 are the result and the two dates, and the trailing number has to arrive
    // as 42.
    EXPECT_CALL(*provider, VerifyCertCRL(OpenIn(*provider), std::string("f\0irst", 6), "second", _, _, _, 42))
        .WillOnce(DoAll(SetArgReferee<3>(std::string("go\0od", 5)), SetArgReferee<4>(row.providerDate),
                        SetArgReferee<5>(row.providerDate), Return(0)));
    CCA_String result("old"), first("before"), second("before");
    EXPECT_EQ(device->VerifyCertCRL(&context, "MockOES", CCA_String("f\0irst", 6), "second", result, first, second,
                                    42),
              0);
    EXPECT_EQ(first.Bytes(), row.hostDate);
    EXPECT_EQ(second.Bytes(), row.hostDate);
    // Only the dates are reformatted; the result is copied byte for byte, including its zero.
    EXPECT_EQ(result.Bytes(), std::string("go\0od", 5));
  }
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(provider->fake().OpenSessions(), 0);
}

TEST_F(ChainChecksTest, RevocationFailureStillWritesTheOutputs) {
  // The provider writes just the first date and then fails with 512. WillOnce allows a single
  // call, so 512 must not lead to a repeat.
  EXPECT_CALL(*provider, VerifyCertCRL(OpenIn(*provider), _, _, _, _, _, _))
      .WillOnce(DoAll(SetArgReferee<4>(std::string("20260102030405Z")), Return(512)));
  EXPECT_CALL(*provider, GetErrMessage(OpenIn(*provider), 512, "VerifyCertCRL"));
  CCA_String result("old"), first("before"), second("before");
  EXPECT_EQ(device->VerifyCertCRL(&context, "MockOES", "a", "b", result, first, second, 0), 512);
  // Result and date treat an empty answer differently: the result is overwritten, "old" becoming
  // empty, while the second date keeps "before".
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(first, "2026-01-02 03:04:05");
  EXPECT_EQ(second, "before");
  EXPECT_EQ(context.ErrorCode(), 0x2000027);
  EXPECT_EQ(context.ErrorText(), "fake error 512 in VerifyCertCRL");
  ExpectSessionClosed();
}

}  // namespace
}  // namespace oestest
