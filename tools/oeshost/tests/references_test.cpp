// The References check: CheckMethod names and identifiers, digests compared
// with the stored bytes, failures listed; and the coverage check: the files
// a signature leaves uncovered, those of later signatures set apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ofd/digest.h"
#include "ofd/verifier.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::CheckId;
using oeshost::CheckState;
using oeshost::DigestAlgorithm;

// Tests the digest and Base64 helpers first, then feeds VerifyDocument packages built in memory
// with no component, so the results asked about rest on the References and the files they leave
// out. SignedByHand writes one signature with a chosen CheckMethod, and HandSigned writes a chain
// of them, each covering what stood in the package before it. Both edit OFD.xml before taking any
// digest and add a signature's own files only after its references are written. Tests then change
// entries by their index, so the order in which the builders add entries matters.
TEST(Digests, KnownAnswers) {
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSm3, "abc")),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kMd5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSha1, "abc")),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(oeshost::HexEncode(oeshost::DigestBytes(DigestAlgorithm::kSha256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Lookup ignores case and accepts the hyphen in "sha-256", but an identifier must match as a
// whole: the SM3 one with a further ".2" gives nullopt instead of matching by its prefix.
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

// Lengths 0 to 3 go through each padding form: "f" needs two "=", "fo" one, and "foo" none. The
// last value is given its length 5 because its first byte is NUL, which would otherwise end the
// string at once.
TEST(Digests, Base64RoundTripAndRefusals) {
  for (const std::string& data : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                  std::string("\0\xFF\x10zz", 5)}) {
    EXPECT_EQ(oeshost::Base64Decode(oeshost::Base64Encode(data)), data);
  }
  // White space before, inside and after the text is skipped, as line-wrapped values in XML need.
  EXPECT_EQ(oeshost::Base64Decode(" Zm9v\nYmFy ").value_or(""), "foobar");
  // In turn: a length that is no multiple of 4, a stray "=" after a full group, padding inside a
  // group, a group of nothing but padding, a character outside the alphabet, and padding at the
  // start.
  for (const char* bad : {"Zm9", "Zm9v=", "Z=9v", "Zm9v====", "Zm*v", "=AAA"}) {
    EXPECT_FALSE(oeshost::Base64Decode(bad)) << bad;
  }
}

// A document with one signature whose References use `method` (absent when
// null) and digests made with `algorithm`.
Entries SignedByHand(const char* method, DigestAlgorithm algorithm, const Entries& extra = {}) {
  // The result ends with Signatures.xml, Signature.xml and SignedValue.dat in that order, so
  // callers find Signature.xml at size() - 2. An entry appended after them would break that.
  Entries entries = SmallDocument(2);
  for (const auto& e : extra) entries.push_back(e);
  // This must come before the digests are taken: OFD.xml is itself referenced, and a later edit
  // would make its digest differ.
  entries[0].second.insert(entries[0].second.find("</ofd:DocBody>"),
                           "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
  std::string references;
  // The signature's own files are not in entries yet, so they get no reference. `extra` already
  // is, so its files are covered.
  for (const auto& [name, bytes] : entries) {
    if (name == "Doc_0/Pages/Page_1/Content.xml") continue;  // left uncovered
    references += "<Reference FileRef=\"/" + name + "\"><CheckValue>" +
                  oeshost::Base64Encode(oeshost::DigestBytes(algorithm, bytes)) + "</CheckValue></Reference>";
  }
  // "AAAA" is well-formed Base64, so this reference is reported for its missing file and not for a
  // malformed value.
  references += "<Reference FileRef=\"/Doc_0/missing.xml\"><CheckValue>AAAA</CheckValue></Reference>";
  // Null leaves the attribute out altogether, which is what brings in the default method; an empty
  // string would still write CheckMethod="".
  const std::string methodAttribute = method ? std::string(" CheckMethod=\"") + method + "\"" : "";
  // BaseLoc is relative to the folder of the list, so it leads to
  // Doc_0/Signs/Sign_0/Signature.xml.
  entries.emplace_back("Doc_0/Signs/Signatures.xml",
                       "<Signatures><MaxSignId>1</MaxSignId><Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/></Signatures>");
  entries.emplace_back("Doc_0/Signs/Sign_0/Signature.xml",
                       "<Signature><SignedInfo><Provider ProviderName=\"p\"/><References" + methodAttribute + ">" +
                           references + "</References></SignedInfo><SignedValue>SignedValue.dat</SignedValue></Signature>");
  entries.emplace_back("Doc_0/Signs/Sign_0/SignedValue.dat", "value");
  return entries;
}

// Passing a null component leaves the signed value unexamined, which is why the text "value" will
// do for it. If the list came back empty, at(0) would throw after the failed expectation instead
// of reading past the end.
oeshost::SignatureReport VerifyOnly(const Entries& entries) {
  const oeshost::Package package = PackageOf(entries);
  oeshost::DocumentReport report = oeshost::VerifyDocument(package, nullptr, {});
  EXPECT_EQ(report.signatures.size(), 1u);
  return report.signatures.at(0);
}

// The reference to missing.xml makes each supported method end in kFail, which shows that the
// files were really looked up. A method that is not supported must stop short of that and give
// kUnsupported.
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
    // A known method is reported by one name however it was written, so "sm3" and the identifier
    // both come back as "SM3"; an unknown one is reported as it stands.
    EXPECT_EQ(report.references.method, c.reported);
    EXPECT_EQ(report.references.defaultMethod, c.method == nullptr);
    if (c.state == CheckState::kFail) {
      // Only the missing file fails: every real file's digest matches.
      ASSERT_EQ(report.references.failed.size(), 1u);
      EXPECT_EQ(report.references.failed[0].file, "/Doc_0/missing.xml");
      EXPECT_EQ(report.references.failed[0].reason, "missing");
    } else {
      // An unknown method proves nothing against the document, so it must not make the signature
      // invalid.
      EXPECT_NE(report.verdict, oeshost::Verdict::kInvalid);
    }
  }
}

TEST(ReferencesCheck, ListsChangedFilesAndUncoveredOnes) {
  Entries entries = SignedByHand("SM3", DigestAlgorithm::kSm3, {{"Doc_0/Res/image.png", "png"}});
  // Drop the reference to a file that does not exist, so only changes fail.
  std::string& signature = entries[entries.size() - 2].second;
  // Erases exactly the text SignedByHand wrote for this reference, so the two literals must stay
  // the same as the one there.
  signature.erase(signature.find("<Reference FileRef=\"/Doc_0/missing.xml\">"),
                  std::string("<Reference FileRef=\"/Doc_0/missing.xml\"><CheckValue>AAAA</CheckValue></Reference>").size());
  // Checked before the change below, so that the later failure can come only from that change.
  EXPECT_EQ(VerifyOnly(entries).checks[CheckId::kReferences].state, CheckState::kOk);

  // An XML comment alters no content of the page, but the digest is over the stored bytes, so it
  // counts as a change.
  entries[2].second += "<!-- changed after signing -->";  // page 1
  const oeshost::SignatureReport report = VerifyOnly(entries);
  EXPECT_EQ(report.checks[CheckId::kReferences].state, CheckState::kFail);
  ASSERT_EQ(report.references.failed.size(), 1u);
  EXPECT_EQ(report.references.failed[0].file, "/Doc_0/Pages/Page_0/Content.xml");
  EXPECT_EQ(report.references.failed[0].reason, "digest differs");
  // Page 2 is not covered; the signature list and the signature's own two
  // files never need to be.
  EXPECT_EQ(report.coverage.uncovered, (std::vector<std::string>{"/Doc_0/Pages/Page_1/Content.xml"}));
  // Page 2 is uncovered as well, but a failed check outweighs an open one in both the verdict and
  // its reason.
  EXPECT_EQ(report.verdict, oeshost::Verdict::kInvalid);
  EXPECT_EQ(report.verdictReason, "References failed");
}

TEST(ReferencesCheck, CheckValueThatIsNotBase64Fails) {
  Entries entries = SignedByHand("SM3", DigestAlgorithm::kSm3);
  std::string& signature = entries[entries.size() - 2].second;
  // Finds the first value, that of OFD.xml. An SM3 digest is 32 bytes, or 44 Base64 characters;
  // overwriting 4 of them keeps the length right, so the characters alone are at fault.
  const std::size_t value = signature.find("<CheckValue>") + std::string("<CheckValue>").size();
  signature.replace(value, 4, "!!!!");
  const oeshost::SignatureReport report = VerifyOnly(entries);
  // The reference to missing.xml fails too, hence "at least one". Failures keep the order of the
  // references, so the broken value comes first.
  ASSERT_GE(report.references.failed.size(), 1u);
  EXPECT_EQ(report.references.failed[0].reason, "CheckValue is not base64");
}

// One signature made by hand: the files its References cover (every file
// there when it signs but the signature list, less `except`, or only
// `files`), and files it adds with itself, such as its annotations.
struct HandSignature {
  // Selects which list counts: when true `except` is read and `files` ignored, when false the
  // other way round. Both hold entry names without the leading slash that reports put before them.
  bool all = true;
  std::vector<std::string> files;
  std::vector<std::string> except;
  // Put into the package before the references are written, so the signature that adds these files
  // covers them too, unless `except` names them.
  Entries adds;
  bool seal = false;  // a Seal.esl named by Seal/BaseLoc, not covered
};

// SmallDocument(2) and `extra`, signed by `signatures` in their order, each in
// Doc_0/Signs/Sign_<n>/ with Signature.xml and SignedValue.dat; the list last.
Entries HandSigned(const std::vector<HandSignature>& signatures, const Entries& extra = {}) {
  Entries entries = SmallDocument(2);
  for (const auto& e : extra) entries.push_back(e);
  entries[0].second.insert(entries[0].second.find("</ofd:DocBody>"),
                           "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
  std::string list = "<Signatures><MaxSignId>" + std::to_string(signatures.size()) + "</MaxSignId>";
  // The entries grow with each turn, so signature n sees the files of signatures 0 to n - 1 and by
  // default covers them, while its own Signature.xml, SignedValue.dat and Seal.esl come after its
  // references.
  for (std::size_t n = 0; n < signatures.size(); ++n) {
    const HandSignature& signature = signatures[n];
    const std::string dir = "Doc_0/Signs/Sign_" + std::to_string(n) + "/";
    for (const auto& e : signature.adds) entries.push_back(e);
    const std::set<std::string> except(signature.except.begin(), signature.except.end());
    std::string references;
    for (const auto& [name, bytes] : entries) {
      const bool wanted =
          signature.all ? !except.count(name) : std::count(signature.files.begin(), signature.files.end(), name) > 0;
      if (!wanted) continue;
      references += "<Reference FileRef=\"/" + name + "\"><CheckValue>" +
                    oeshost::Base64Encode(oeshost::DigestBytes(DigestAlgorithm::kSm3, bytes)) +
                    "</CheckValue></Reference>";
    }
    const std::string seal = signature.seal ? "<Seal><BaseLoc>Seal.esl</BaseLoc></Seal>" : "";
    entries.emplace_back(dir + "Signature.xml",
                         "<Signature><SignedInfo><Provider ProviderName=\"p\"/><References CheckMethod=\"SM3\">" +
                             references + "</References>" + seal +
                             "</SignedInfo><SignedValue>SignedValue.dat</SignedValue></Signature>");
    entries.emplace_back(dir + "SignedValue.dat", "value " + std::to_string(n));
    if (signature.seal) entries.emplace_back(dir + "Seal.esl", "seal");
    // IDs count from 1 and folders from 0: the first signature has ID "1" and lies in Sign_0.
    list +=
        "<Signature ID=\"" + std::to_string(n + 1) + "\" BaseLoc=\"Sign_" + std::to_string(n) + "/Signature.xml\"/>";
  }
  // Added after the loop, so no signature references the list, and it is entries.back() for
  // callers that edit it.
  entries.emplace_back("Doc_0/Signs/Signatures.xml", list + "</Signatures>");
  return entries;
}

// A signature is valid only when it covers every file of the package but the
// signature list and what later signatures added: their own files, and files
// that only they reference. Anything else left out makes it indeterminate.
TEST(CoverageCheck, EveryFileButTheListAndLaterSignaturesFilesMustBeCovered) {
  const std::string page0 = "/Doc_0/Pages/Page_0/Content.xml";
  const std::string page1 = "/Doc_0/Pages/Page_1/Content.xml";
  const Entries image = {{"Doc_0/Res/image.png", "png"}};
  const Entries annotation = {{"Doc_0/Annots/Annot_0.xml", "<Annotation/>"}};
  HandSignature onlyOfdXml;
  // Without this, `files` would be ignored and the signature would cover everything.
  onlyOfdXml.all = false;
  onlyOfdXml.files = {"OFD.xml"};
  HandSignature withSeal;
  withSeal.seal = true;
  HandSignature adding;
  adding.adds = annotation;
  HandSignature withoutImage;
  withoutImage.except = {"Doc_0/Res/image.png"};
  HandSignature withoutEarlierValue;
  withoutEarlierValue.except = {"Doc_0/Signs/Sign_0/SignedValue.dat"};
  HandSignature withoutPage;
  withoutPage.except = {"Doc_0/Pages/Page_0/Content.xml"};

  struct Case {
    const char* what;
    std::vector<HandSignature> signatures;
    Entries extra;
    // One inner list for each signature, in signing order, with names as the report writes them;
    // the sizes must agree with `signatures`.
    std::vector<std::vector<std::string>> uncovered;  // per signature
  };
  const Case cases[] = {
      {"one signature over everything", {HandSignature{}}, {}, {{}}},
      {"its own seal file", {withSeal}, {}, {{}}},
      {"only OFD.xml", {onlyOfdXml}, {}, {{"/Doc_0/Document.xml", page0, page1}}},
      {"a file no signature covers", {HandSignature{}, withoutImage}, image, {{}, {"/Doc_0/Res/image.png"}}},
      {"a later signature's files and annotation", {HandSignature{}, adding, withSeal}, {}, {{}, {}, {}}},
      {"an earlier signature's value left out",
       {withSeal, withoutEarlierValue},
       {},
       {{}, {"/Doc_0/Signs/Sign_0/SignedValue.dat"}}},
      // The page was there before the second signature: the first covers it.
      {"a page the first covers, the second not, the third again",
       {HandSignature{}, withoutPage, HandSignature{}},
       {},
       {{}, {page0}, {}}},
      // Only the later one names the page: as far as the first one can
      // tell, the later signature added it.
      {"a page only a later signature covers", {withoutPage, HandSignature{}}, {}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oeshost::DocumentReport report =
        oeshost::VerifyDocument(PackageOf(HandSigned(c.signatures, c.extra)), nullptr, {});
    ASSERT_EQ(report.signatures.size(), c.uncovered.size());
    for (std::size_t i = 0; i < c.uncovered.size(); ++i) {
      SCOPED_TRACE("signature " + std::to_string(i + 1));
      const oeshost::SignatureReport& signature = report.signatures[i];
      ASSERT_TRUE(signature.error.empty()) << signature.error;
      // A file left out is no fault of the References check, which looks only at the files that
      // are named.
      EXPECT_EQ(signature.checks[CheckId::kReferences].state, CheckState::kOk);
      EXPECT_EQ(signature.coverage.uncovered, c.uncovered[i]);
      // Compared apart from the list, since the names listed are bounded over a whole document
      // while the count is not.
      EXPECT_EQ(signature.coverage.uncoveredCount, c.uncovered[i].size());
      const oeshost::Check& coverage = signature.checks[CheckId::kCoverage];
      if (c.uncovered[i].empty()) {
        EXPECT_EQ(coverage.state, CheckState::kOk) << coverage.detail;
      } else {
        // Open, never failed: the signature is indeterminate, and says why
        // before anything else left open (no component here).
        const std::size_t n = c.uncovered[i].size();
        // For the signature over OFD.xml alone, three files are left, giving "does not cover 3
        // files"; a lone image gives "does not cover 1 file".
        const std::string reason = "does not cover " + std::to_string(n) + (n == 1 ? " file" : " files");
        EXPECT_EQ(coverage.state, CheckState::kNotChecked);
        EXPECT_EQ(coverage.detail, reason);
        EXPECT_EQ(signature.verdict, oeshost::Verdict::kIndeterminate);
        EXPECT_EQ(signature.verdictReason, reason);
        EXPECT_EQ(report.verdict, oeshost::Verdict::kIndeterminate);
      }
    }
  }
}

TEST(CoverageCheck, ATamperedPageStaysInvalidAndAnUncoveredOneIndeterminate) {
  HandSignature withoutPage;
  withoutPage.except = {"Doc_0/Pages/Page_1/Content.xml"};
  Entries entries = HandSigned({withoutPage});
  // Entries 2 and 3 are the two pages. Only the first has a digest to contradict, so its change
  // fails the References, while the change to the second goes unseen there and shows up as missing
  // coverage.
  entries[2].second += "<!-- covered, changed -->";
  entries[3].second += "<!-- not covered, changed -->";
  const oeshost::SignatureReport report = VerifyOnly(entries);
  EXPECT_EQ(report.checks[CheckId::kReferences].state, CheckState::kFail);
  EXPECT_EQ(report.checks[CheckId::kCoverage].state, CheckState::kNotChecked);
  EXPECT_EQ(report.verdict, oeshost::Verdict::kInvalid);
  EXPECT_EQ(report.verdictReason, "References failed");
}

// Two entries of the list naming one Signature.xml are a fault of the
// package, not two signatures, however the locations are written.
TEST(SignatureList, TwoEntriesNamingOneSignatureXmlAreAnError) {
  // The same file written relative to the list, from the root, from the root without its slash and
  // with a "." step, and in another letter case. All must resolve to one entry.
  const char* const twins[] = {"Sign_0/Signature.xml", "/Doc_0/Signs/Sign_0/Signature.xml",
                               "Doc_0/Signs/Sign_0/./Signature.xml", "sign_0/SIGNATURE.xml"};
  for (const char* twin : twins) {
    SCOPED_TRACE(twin);
    Entries entries = HandSigned({HandSignature{}});
    std::string& list = entries.back().second;
    // The new entry has an ID of its own, so the clash can be only in the location.
    list.insert(list.find("</Signatures>"), std::string("<Signature ID=\"7\" BaseLoc=\"") + twin + "\"/>");
    // Listing and verifying must both refuse, since either may be the first to read the list.
    for (bool listOnly : {false, true}) {
      try {
        const oeshost::Package package = PackageOf(entries);
        if (listOnly) {
          oeshost::ListSignatures(package);
        } else {
          oeshost::VerifyDocument(package, nullptr, {});
        }
        ADD_FAILURE() << "read two entries naming one Signature.xml";
      } catch (const oeshost::InputError& error) {
        EXPECT_EQ(error.Kind(), oeshost::ErrorKind::kDuplicateSignature);
        const std::string message = error.what();
        EXPECT_NE(message.find("test.ofd: /Doc_0/Signs/Signatures.xml: "), std::string::npos) << message;
        EXPECT_NE(message.find("ID \"1\" (BaseLoc \"Sign_0/Signature.xml\")"), std::string::npos) << message;
        // The message quotes each BaseLoc as it was written, and then gives the one path they
        // share, so that the reader can find both entries.
        EXPECT_NE(message.find(std::string("ID \"7\" (BaseLoc \"") + twin + "\")"), std::string::npos) << message;
        EXPECT_NE(message.find("/Doc_0/Signs/Sign_0/Signature.xml"), std::string::npos) << message;
      }
    }
  }
}

}  // namespace
}  // namespace oeshosttest
