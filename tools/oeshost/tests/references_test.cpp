// The References check: CheckMethod names and identifiers, digests compared
// with the stored bytes, failures and uncovered files listed.
#include <gtest/gtest.h>

#include "ofd/digest.h"
#include "ofd/verifier.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::CheckId;
using oeshost::CheckState;
using oeshost::DigestAlgorithm;

TEST(Digests, KnownAnswers) {
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSm3, "abc")),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kMd5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSha1, "abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSha256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digests, CheckMethodNamesAndIdentifiers) {
  struct Case {
    const char* method;
    std::optional<DigestAlgorithm> algorithm;
  };
  const Case cases[] = {
      {"SM3", DigestAlgorithm::kSm3},        {"sm3", DigestAlgorithm::kSm3},
      {"1.2.156.10197.1.401", DigestAlgorithm::kSm3},
      {"1.2.156.10197.1.401.2", std::nullopt},  // not plain SM3
      {"MD5", DigestAlgorithm::kMd5},        {"SHA1", DigestAlgorithm::kSha1},
      {"sha-256", DigestAlgorithm::kSha256}, {"2.16.840.1.101.3.4.2.1", DigestAlgorithm::kSha256},
      {"SHA3-256", std::nullopt},            {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(oeshost::LookupCheckMethod(c.method), c.algorithm) << c.method;
}

TEST(Digests, Base64RoundTripAndRefusals) {
  for (const std::string& data : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\0\xFF\x10zz", 5)}) {
    EXPECT_EQ(oeshost::Base64Decode(oeshost::Base64Encode(data)), data);
  }
  EXPECT_EQ(oeshost::Base64Decode(" Zm9v\nYmFy ").value_or(""), "foobar");
  for (const char* bad : {"Zm9", "Zm9v=", "Z=9v", "Zm9v====", "Zm*v", "=AAA"}) {
    EXPECT_FALSE(oeshost::Base64Decode(bad)) << bad;
  }
}

// A document with one signature whose References use `method` (absent when
// null) and digests made with `algorithm`.
Entries SignedByHand(const char* method, DigestAlgorithm algorithm, const Entries& extra = {}) {
  Entries entries = SmallDocument(2);
  for (const auto& e : extra) entries.push_back(e);
  entries[0].second.insert(entries[0].second.find("</ofd:DocBody>"),
                           "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
  std::string references;
  for (const auto& [name, bytes] : entries) {
    if (name == "Doc_0/Pages/Page_1/Content.xml") continue;  // left uncovered
    references += "<Reference FileRef=\"/" + name + "\"><CheckValue>" +
                  oeshost::Base64Encode(oeshost::DigestBytes(algorithm, bytes)) + "</CheckValue></Reference>";
  }
  references += "<Reference FileRef=\"/Doc_0/missing.xml\"><CheckValue>AAAA</CheckValue></Reference>";
  const std::string methodAttribute = method ? std::string(" CheckMethod=\"") + method + "\"" : "";
  entries.emplace_back("Doc_0/Signs/Signatures.xml",
                       "<Signatures><MaxSignId>1</MaxSignId><Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/></Signatures>");
  entries.emplace_back("Doc_0/Signs/Sign_0/Signature.xml",
                       "<Signature><SignedInfo><Provider ProviderName=\"p\"/><References" + methodAttribute + ">" +
                           references + "</References></SignedInfo><SignedValue>SignedValue.dat</SignedValue></Signature>");
  entries.emplace_back("Doc_0/Signs/Sign_0/SignedValue.dat", "value");
  return entries;
}

oeshost::SignatureReport VerifyOnly(const Entries& entries) {
  const oeshost::Package package = PackageOf(entries);
  oeshost::DocumentReport report = oeshost::VerifyDocument(package, nullptr, {});
  EXPECT_EQ(report.signatures.size(), 1u);
  return report.signatures.at(0);
}

TEST(ReferencesCheck, EachMethodIsCheckedOrLeftUnsupported) {
  struct Case {
    const char* method;
    DigestAlgorithm algorithm;
    CheckState state;
    const char* reported;
  };
  const Case cases[] = {
      {"SM3", DigestAlgorithm::kSm3, CheckState::kFail, "SM3"},
      {"sm3", DigestAlgorithm::kSm3, CheckState::kFail, "SM3"},
      {"1.2.156.10197.1.401", DigestAlgorithm::kSm3, CheckState::kFail, "SM3"},
      {"SHA256", DigestAlgorithm::kSha256, CheckState::kFail, "SHA256"},
      {nullptr, DigestAlgorithm::kMd5, CheckState::kFail, "MD5"},  // the format's default
      {"1.2.156.10197.1.401.2", DigestAlgorithm::kSm3, CheckState::kUnsupported, "1.2.156.10197.1.401.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method ? c.method : "(absent)");
    const oeshost::SignatureReport report = VerifyOnly(SignedByHand(c.method, c.algorithm));
    EXPECT_EQ(report.checks[CheckId::kReferences].state, c.state) << report.checks[CheckId::kReferences].detail;
    EXPECT_EQ(report.references.method, c.reported);
    EXPECT_EQ(report.references.defaultMethod, c.method == nullptr);
    if (c.state == CheckState::kFail) {
      // Only the missing file fails: every real file's digest matches.
      ASSERT_EQ(report.references.failed.size(), 1u);
      EXPECT_EQ(report.references.failed[0].file, "/Doc_0/missing.xml");
      EXPECT_EQ(report.references.failed[0].reason, "missing");
    } else {
      EXPECT_NE(report.verdict, oeshost::Verdict::kInvalid);
    }
  }
}

TEST(ReferencesCheck, ListsChangedFilesAndUncoveredOnes) {
  Entries entries = SignedByHand("SM3", DigestAlgorithm::kSm3, {{"Doc_0/Res/image.png", "png"}});
  // Drop the reference to a file that does not exist, so only changes fail.
  std::string& signature = entries[entries.size() - 2].second;
  signature.erase(signature.find("<Reference FileRef=\"/Doc_0/missing.xml\">"),
                  std::string("<Reference FileRef=\"/Doc_0/missing.xml\"><CheckValue>AAAA</CheckValue></Reference>").size());
  EXPECT_EQ(VerifyOnly(entries).checks[CheckId::kReferences].state, CheckState::kOk);

  entries[2].second += "<!-- changed after signing -->";  // page 1
  const oeshost::SignatureReport report = VerifyOnly(entries);
  EXPECT_EQ(report.checks[CheckId::kReferences].state, CheckState::kFail);
  ASSERT_EQ(report.references.failed.size(), 1u);
  EXPECT_EQ(report.references.failed[0].file, "/Doc_0/Pages/Page_0/Content.xml");
  EXPECT_EQ(report.references.failed[0].reason, "digest differs");
  // Page 2 and the signature list are not covered; the signature's own two
  // files never count.
  EXPECT_EQ(report.references.uncovered,
            (std::vector<std::string>{"/Doc_0/Pages/Page_1/Content.xml", "/Doc_0/Signs/Signatures.xml"}));
  EXPECT_EQ(report.verdict, oeshost::Verdict::kInvalid);
  EXPECT_EQ(report.verdictReason, "References failed");
}

TEST(ReferencesCheck, CheckValueThatIsNotBase64Fails) {
  Entries entries = SignedByHand("SM3", DigestAlgorithm::kSm3);
  std::string& signature = entries[entries.size() - 2].second;
  const std::size_t value = signature.find("<CheckValue>") + std::string("<CheckValue>").size();
  signature.replace(value, 4, "!!!!");
  const oeshost::SignatureReport report = VerifyOnly(entries);
  ASSERT_GE(report.references.failed.size(), 1u);
  EXPECT_EQ(report.references.failed[0].reason, "CheckValue is not base64");
}

}  // namespace
}  // namespace oeshosttest
