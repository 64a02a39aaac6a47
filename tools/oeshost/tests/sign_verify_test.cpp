// Signing and verifying end to end over the stub component: signatures that
// stay valid side by side, each kind of tampering caught by its check, the
// signer's refusals, and an independent reader of what the signer writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <pugixml.hpp>
#include <sstream>

#include "independent_reader.h"
#include "ofd/digest.h"
#include "ofd/package_writer.h"
#include "ofd/signer.h"
#include "ofd/verifier.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::CheckId;
using oeshost::CheckState;
using oeshost::DocumentReport;
using oeshost::Package;
using oeshost::SignRequest;
using oeshost::Verdict;

// Signs real files in a temporary folder through PrepareSignature and WritePackage, reads them
// back and verifies them with the same stub component, which also records the calls it gets. Sign,
// Verify and Tampered form the path most tests follow: sign a document, write an altered copy, and
// see which check notices. A second signature has to start from the output of the first, since
// each call reads one file and writes another. Refusals are judged by the error kind, by the
// absence of an output file and by the stub having no signing call.
class SignVerify : public ::testing::Test {
 protected:
  // Each test gets a fixture object of its own, so the input is written anew and the stub's
  // recorded calls and the tampering counter start from nothing.
  void SetUp() override { input = dir.Write("in.ofd", BuildZip(SmallDocument(2))); }

  // PrepareSignature runs before anything is written, so when it throws, `to` is never created.
  // The source file is only read.
  oeshost::SignResult Sign(const std::string& from, const std::string& to, const SignRequest& request) {
    const Package package = Package::ReadFile(from);
    oeshost::SignResult result = oeshost::PrepareSignature(package, stub, request);
    oeshost::WritePackage(package, from, result.entries, to);
    return result;
  }
  // Pages count from 1. Width and height stay unset, which gives the stamp the seal's own size, 40
  // x 30 for seal-1.
  SignRequest Request(const std::string& seal, std::size_t page, double x, double y) {
    SignRequest request;
    request.sealId = seal;
    request.page = page;
    request.x = x;
    request.y = y;
    return request;
  }
  DocumentReport Verify(const std::string& path) {
    return oeshost::VerifyDocument(Package::ReadFile(path), &stub, oeshost::VerifyOptions());
  }
  // The signed document with `changes` applied, as a new file.
  std::string Tampered(const std::string& from, const std::vector<oeshost::NewEntry>& changes) {
    // The counter is raised first, so the first copy is tampered-1.ofd. A test below expects that
    // name in a message.
    const std::string to = dir.File("tampered-" + std::to_string(++tampered) + ".ofd");
    oeshost::WritePackage(Package::ReadFile(from), from, changes, to);
    return to;
  }

  TempDir dir;
  StubComponent stub;
  std::string input;
  int tampered = 0;
};

// The verification options name nothing to trust, so the certificate check stays open and
// indeterminate is the best verdict to be had here. The reason also speaks for coverage, which is
// not in the list of checks: an uncovered file would be named as the reason ahead of trust.
void ExpectAllOkButTrust(const oeshost::SignatureReport& signature) {
  SCOPED_TRACE("signature " + signature.id);
  EXPECT_TRUE(signature.error.empty()) << signature.error;
  for (CheckId id : {CheckId::kReferences, CheckId::kDataHash, CheckId::kSignature, CheckId::kSignerInSeal,
                     CheckId::kSeal, CheckId::kSealFile}) {
    EXPECT_EQ(signature.checks[id].state, CheckState::kOk) << oeshost::CheckKey(id) << ": " << signature.checks[id].detail;
  }
  EXPECT_EQ(signature.checks[CheckId::kCertificate].state, CheckState::kNotChecked);
  EXPECT_EQ(signature.verdict, Verdict::kIndeterminate);
  EXPECT_EQ(signature.verdictReason, "trust not checked");
}

TEST_F(SignVerify, TwoSignaturesOnTwoPagesBothStayValid) {
  // Kept to show that signing leaves its source file byte for byte as it was.
  const std::string inputBytes = ReadFile(input);
  const std::string once = dir.File("once.ofd");
  const std::string twice = dir.File("twice.ofd");
  const oeshost::SignResult first = Sign(input, once, Request("seal-1", 1, 50, 60));
  SignRequest second = Request("seal-2", 2, 10, 10);
  second.width = 30;
  second.height = 20;
  // Signs the output of the first signing, so the new signature takes in the first one's files.
  const oeshost::SignResult secondResult = Sign(once, twice, second);
  EXPECT_EQ(ReadFile(input), inputBytes);  // never modified

  EXPECT_EQ(first.signatureId, "s001");
  EXPECT_EQ(secondResult.signatureId, "s002");
  EXPECT_EQ(first.signatureEntry, "Doc_0/Signs/Sign_0/Signature.xml");
  EXPECT_EQ(secondResult.signatureEntry, "Doc_0/Signs/Sign_1/Signature.xml");

  // The component signed the digest of the stored bytes, under their path.
  const Package signedTwice = Package::ReadFile(twice);
  ASSERT_EQ(stub.signCalls.size(), 2u);
  EXPECT_EQ(stub.signCalls[0].docProperty, "/Doc_0/Signs/Sign_0/Signature.xml");
  // The bytes are read from the document signed twice, so this also shows that the second signing
  // left the first Signature.xml untouched. Writing it out afresh would change the digest and
  // break the first signature.
  EXPECT_EQ(stub.signCalls[0].digest,
            oeshost::DigestBytes(oeshost::DigestAlgorithm::kSm3, signedTwice.Bytes(first.signatureEntry, "test")));
  EXPECT_EQ(stub.signCalls[1].signTime, "2026-01-02 03:04:05");

  const DocumentReport report = Verify(twice);
  ASSERT_EQ(report.signatures.size(), 2u);
  for (const auto& signature : report.signatures) ExpectAllOkButTrust(signature);
  EXPECT_EQ(report.signatures[0].stamps.at(0).pageRef, "1");
  EXPECT_EQ(report.signatures[0].stamps.at(0).boundary, "50 60 40 30");  // the seal's own size
  // pageRef is the page's ID and not its number: the second page has ID 3.
  EXPECT_EQ(report.signatures[1].stamps.at(0).pageRef, "3");
  EXPECT_EQ(report.signatures[1].stamps.at(0).boundary, "10 10 30 20");
  EXPECT_EQ(report.signatures[0].valueKind, oeshost::ValueKind::kSesV4);
  EXPECT_EQ(report.signatures[0].provider.name, "stub & <test>");
  // By default the signature list stays out of the references, because the next signature has to
  // add its entry there.
  EXPECT_FALSE(report.signatures[0].protectsSignatureList);
  // The second signature covers the first one's files.
  EXPECT_EQ(report.signatures[1].references.count, report.signatures[0].references.count + 3);
  EXPECT_EQ(stub.verifyCalls.at(1).docProperty, "/Doc_0/Signs/Sign_1/Signature.xml");
  EXPECT_EQ(stub.verifyCalls.at(1).sealData, stub.seals["seal-2"]);

  const std::string ofd = signedTwice.Bytes("OFD.xml", "test");
  // Searching from the front and from the back ends at the same place, so the second signing used
  // the element already there and did not add another.
  EXPECT_EQ(ofd.find("<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>"), ofd.rfind("<ofd:Signatures>"));
  const std::string list = signedTwice.Bytes("Doc_0/Signs/Signatures.xml", "test");
  EXPECT_NE(list.find("<ofd:MaxSignId>s002</ofd:MaxSignId>"), std::string::npos) << list;
}

TEST_F(SignVerify, EachTamperingFailsItsCheck) {
  const std::string once = dir.File("once.ofd");
  Sign(input, once, Request("seal-1", 1, 50, 60));
  const Package signedOnce = Package::ReadFile(once);
  const std::string signaturePath = "Doc_0/Signs/Sign_0/Signature.xml";

  // Parsing and saving with tabs keeps the XML's content but not its bytes. The file still reads
  // well, so what fails is the hash over the stored bytes and not the parsing.
  pugi::xml_document reparsed;
  reparsed.load_string(signedOnce.Bytes(signaturePath, "test").c_str());
  std::ostringstream reserialised;
  reparsed.save(reserialised, "\t");
  const std::string value = signedOnce.Bytes("Doc_0/Signs/Sign_0/SignedValue.dat", "test");

  struct Case {
    const char* what;
    std::vector<oeshost::NewEntry> changes;
    // The check that must fail. Others may fail beside it; only the altered page is looked at more
    // closely, after the loop.
    CheckId failing;
  };
  const Case cases[] = {
      {"an altered page", {{"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page xmlns:ofd=\"x\"/>"}}, CheckId::kReferences},
      {"a re-serialised Signature.xml", {{signaturePath, reserialised.str()}}, CheckId::kDataHash},
      {"a cut signed value", {{"Doc_0/Signs/Sign_0/SignedValue.dat", value.substr(0, value.size() - 10)}},
       CheckId::kSignature},
      {"a swapped seal", {{"Doc_0/Signs/Sign_0/Seal.esl", stub.seals["seal-2"]}}, CheckId::kSealFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentReport report = Verify(Tampered(once, c.changes));
    ASSERT_EQ(report.signatures.size(), 1u);
    const auto& signature = report.signatures[0];
    EXPECT_EQ(signature.checks[c.failing].state, CheckState::kFail) << signature.checks[c.failing].detail;
    EXPECT_EQ(signature.verdict, Verdict::kInvalid);
    EXPECT_EQ(report.verdict, Verdict::kInvalid);
  }
  // The page change fails nothing but the References.
  const DocumentReport pageReport = Verify(Tampered(once, cases[0].changes));
  const auto& page = pageReport.signatures.at(0);
  // The signed hash is that of Signature.xml, which a changed page leaves alone; the page is tied
  // to it only through its digest in the References.
  EXPECT_EQ(page.checks[CheckId::kDataHash].state, CheckState::kOk);
  EXPECT_EQ(page.references.failed.at(0).file, "/Doc_0/Pages/Page_0/Content.xml");
}

TEST_F(SignVerify, ProtectingTheListMakesTheNextSignatureBreakIt) {
  const std::string once = dir.File("once.ofd");
  const std::string twice = dir.File("twice.ofd");
  SignRequest request = Request("seal-1", 1, 50, 60);
  // Makes the signature reference the list as well, so any entry added later changes a file it
  // covers.
  request.protectAll = true;
  EXPECT_TRUE(Sign(input, once, request).signatureListProtected);
  // With no later signature the list is still as it was signed, so protecting it costs nothing
  // yet.
  ExpectAllOkButTrust(Verify(once).signatures.at(0));
  EXPECT_TRUE(Verify(once).signatures.at(0).protectsSignatureList);

  // The next signature would break it: refused, naming it, unless forced.
  try {
    Sign(once, twice, Request("seal-2", 2, 10, 10));
    ADD_FAILURE() << "signed over a signature that protects the list";
  } catch (const oeshost::InputError& error) {
    // The refusal is made from what s001 covers, before the component is asked to sign: there is
    // no output file, and the stub still counts only the first call.
    EXPECT_EQ(error.Kind(), oeshost::ErrorKind::kWouldBreakSignature);
    EXPECT_NE(std::string(error.what())
                  .find("signature s001 (/Doc_0/Signs/Sign_0/Signature.xml) covers "
                        "/Doc_0/Signs/Signatures.xml"),
              std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find("--force"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(twice));
  EXPECT_EQ(stub.signCalls.size(), 1u);

  SignRequest forced = Request("seal-2", 2, 10, 10);
  // Force turns the refusal into a warning with the same wording, and the signature is made.
  forced.force = true;
  const oeshost::SignResult result = Sign(once, twice, forced);
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_NE(result.warnings[0].find("signature s001 (/Doc_0/Signs/Sign_0/Signature.xml) covers "
                                    "/Doc_0/Signs/Signatures.xml"),
            std::string::npos)
      << result.warnings[0];
  const DocumentReport report = Verify(twice);
  // The warning comes true: s001 now fails on the list alone, while the new signature, which did
  // not protect the list, holds.
  EXPECT_EQ(report.signatures.at(0).checks[CheckId::kReferences].state, CheckState::kFail);
  EXPECT_EQ(report.signatures.at(0).references.failed.at(0).file, "/Doc_0/Signs/Signatures.xml");
  ExpectAllOkButTrust(report.signatures.at(1));
}

// An existing signature that cannot be read may cover anything: the new
// one is added beside it, and the result says so.
TEST_F(SignVerify, SigningBesideAnUnreadableSignatureSaysSo) {
  const std::string once = dir.File("once.ofd");
  Sign(input, once, Request("seal-1", 1, 50, 60));
  const Package signedOnce = Package::ReadFile(once);
  std::string list = signedOnce.Bytes("Doc_0/Signs/Signatures.xml", "test");
  // Adds an entry whose file does not exist. The signer writes the list with the ofd: prefix, so
  // the closing tag is looked for with it.
  list.insert(list.rfind("</ofd:Signatures>"), "<ofd:Signature ID=\"s009\" BaseLoc=\"Sign_9/Signature.xml\"/>\n");
  // A copy of the signed document without the signed value: the list and Signature.xml can be
  // read, but what Signature.xml points to is gone.
  Entries noValue;
  for (const auto& entry : signedOnce.Entries()) {
    if (entry.name != "Doc_0/Signs/Sign_0/SignedValue.dat")
      noValue.emplace_back(entry.name, signedOnce.Bytes(entry.name, "test"));
  }
  struct Case {
    const char* what;
    std::string document;
    std::string warning;
  };
  // The first message carries the path of the document, and tampered-1.ofd is right only while
  // this is the first call of Tampered in the test.
  const Case cases[] = {
      {"no Signature.xml", Tampered(once, {{"Doc_0/Signs/Signatures.xml", list}}),
       "signature s009 cannot be read (" + dir.File("tampered-1.ofd") +
           ": /Doc_0/Signs/Signatures.xml: signature s009: BaseLoc \"Sign_9/Signature.xml\" is not in the package)"},
      {"no signed value", dir.Write("no-value.ofd", BuildZip(noValue)),
       "signature s001 cannot be read (its SignedValue \"/Doc_0/Signs/Sign_0/SignedValue.dat\" is not in the "
       "package)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oeshost::SignResult result = Sign(c.document, dir.File("beside.ofd"), Request("seal-2", 2, 10, 10));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0], c.warning + "; the new signature is added beside it");
  }
  // The counterpart: a document with no signatures gives no warning, so the ones above come from
  // the unreadable entries.
  EXPECT_TRUE(Sign(input, dir.File("plain.ofd"), Request("seal-1", 1, 50, 60)).warnings.empty());
}

// OFD.xml names a signature list the package lacks (as blank templates do):
// the document has no signatures, and signing creates the list where named.
TEST_F(SignVerify, AListNamedButMissingIsNoSignaturesAndSigningCreatesIt) {
  Entries entries = SmallDocument(2);
  entries[0].second.insert(entries[0].second.find("</ofd:DocBody>"),
                           "<ofd:Signatures>Doc_0/Signatures.xml</ofd:Signatures>");
  const std::string named = dir.Write("named.ofd", BuildZip(entries));
  // Verifying and merely listing must agree on such a document: no signatures, nothing unreadable,
  // and a note that says why.
  for (const DocumentReport& report : {Verify(named), oeshost::ListSignatures(Package::ReadFile(named))}) {
    EXPECT_TRUE(report.signatures.empty());
    EXPECT_FALSE(report.unreadable);
    EXPECT_EQ(report.notes, std::vector<std::string>{"OFD.xml names the signature list Doc_0/Signatures.xml, "
                                                     "which is not in the package"});
  }
  // With nothing signed, nothing is proved or disproved, so the verdict is indeterminate and not
  // invalid.
  EXPECT_EQ(Verify(named).verdict, Verdict::kIndeterminate);
  EXPECT_EQ(Verify(named).verdictReason, "the document has no signatures");

  const std::string out = dir.File("signed.ofd");
  Sign(named, out, Request("seal-1", 1, 50, 60));
  const Package written = Package::ReadFile(out);
  // OFD.xml must stay the same to the byte, since the element naming the list is there already and
  // a second one would be wrong.
  EXPECT_EQ(written.Bytes("OFD.xml", "test"), entries[0].second);  // it named the list already
  ASSERT_NE(written.Find("Doc_0/Signatures.xml"), nullptr);
  const DocumentReport report = Verify(out);
  ASSERT_EQ(report.signatures.size(), 1u);
  ExpectAllOkButTrust(report.signatures[0]);
  // The note was about the missing list, so it goes once signing has created it.
  EXPECT_TRUE(report.notes.empty());
}

TEST_F(SignVerify, RefusesBadRequestsWithoutWritingAnything) {
  struct Case {
    const char* what;
    SignRequest request;
    oeshost::ErrorKind kind;
  };
  SignRequest tooLarge = Request("seal-1", 1, 10, 10);
  tooLarge.width = 300;
  tooLarge.height = 10;
  // With the seal at 40 x 30, a stamp at x 200 would reach 240 on a page 210 wide. Page 2 has its
  // own area of 100 x 100, where 70 + 40 and 80 + 30 both come to 110, although the same stamp
  // would fit on an A4 page.
  const Case cases[] = {
      {"page 3 of 2", Request("seal-1", 3, 10, 10), oeshost::ErrorKind::kNoSuchPage},
      {"right of an A4 page", Request("seal-1", 1, 200, 10), oeshost::ErrorKind::kOutsidePage},
      {"negative position", Request("seal-1", 1, -1, 10), oeshost::ErrorKind::kOutsidePage},
      {"outside page 2's own area", Request("seal-1", 2, 70, 80), oeshost::ErrorKind::kOutsidePage},
      {"wider than the page", tooLarge, oeshost::ErrorKind::kOutsidePage},
  };
  const std::string out = dir.File("out.ofd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Sign(input, out, c.request);
      ADD_FAILURE() << "signed";
    } catch (const oeshost::InputError& error) {
      EXPECT_EQ(error.Kind(), c.kind) << error.what();
    }
  }
  // An unknown seal is for the component to refuse, so the error is of another type than those for
  // a bad position.
  EXPECT_THROW(Sign(input, out, Request("no-such-seal", 1, 10, 10)), oeshost::ComponentError);
  // The folder holds nothing but the input, so no temporary or half-written file is left behind
  // either.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ofd"});
  EXPECT_TRUE(stub.signCalls.empty());
}

TEST_F(SignVerify, MissingSignatureFilesAreReportedNotCrashedOn) {
  const std::string once = dir.File("once.ofd");
  Sign(input, once, Request("seal-1", 1, 50, 60));
  Entries entries;
  const Package signedOnce = Package::ReadFile(once);
  for (const auto& entry : signedOnce.Entries()) {
    if (entry.name != "Doc_0/Signs/Sign_0/SignedValue.dat")
      entries.emplace_back(entry.name, signedOnce.Bytes(entry.name, "test"));
  }
  const DocumentReport noValue = oeshost::VerifyDocument(PackageOf(entries), &stub, {});
  ASSERT_EQ(noValue.signatures.size(), 1u);
  EXPECT_NE(noValue.signatures[0].error.find("SignedValue \"/Doc_0/Signs/Sign_0/SignedValue.dat\" is not in the package"),
            std::string::npos)
      << noValue.signatures[0].error;
  // A listed signature that lacks its signed value counts as unreadable, which makes the whole
  // document invalid.
  EXPECT_TRUE(noValue.unreadable);
  EXPECT_EQ(noValue.verdict, Verdict::kInvalid);

  // Without the list, the document has no signatures (and says why).
  Entries noList;
  // Without the list there is nothing to say that signatures were ever made. The files of the old
  // one remain in the package, yet the document counts as unsigned, with a note.
  for (const auto& entry : entries) {
    if (entry.first != "Doc_0/Signs/Signatures.xml") noList.push_back(entry);
  }
  const DocumentReport none = oeshost::VerifyDocument(PackageOf(noList), &stub, {});
  EXPECT_TRUE(none.signatures.empty());
  EXPECT_FALSE(none.unreadable);
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_NE(none.notes[0].find("/Doc_0/Signs/Signatures.xml, which is not in the package"), std::string::npos);
}

TEST_F(SignVerify, ThousandSignaturesAreAllChecked) {
  Entries entries = SmallDocument(1);
  entries[0].second.insert(entries[0].second.find("</ofd:DocBody>"),
                           "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
  // Written once and shared by all the signatures: the document's files do not change between
  // them, and OFD.xml already names the list.
  std::string references;
  for (const auto& [name, bytes] : entries) {
    references += "<Reference FileRef=\"/" + name + "\"><CheckValue>" +
                  oeshost::Base64Encode(oeshost::DigestBytes(oeshost::DigestAlgorithm::kSm3, bytes)) +
                  "</CheckValue></Reference>";
  }
  std::string list = "<Signatures><MaxSignId>1000</MaxSignId>";
  for (int i = 0; i < 1000; ++i) {
    const std::string dirName = "Doc_0/Signs/Sign_" + std::to_string(i) + "/";
    list += "<Signature ID=\"" + std::to_string(i + 1) + "\" BaseLoc=\"/" + dirName + "Signature.xml\"/>";
    entries.emplace_back(dirName + "Signature.xml",
                         "<Signature><SignedInfo><Provider ProviderName=\"p\"/><References CheckMethod=\"SM3\">" +
                             references + "</References></SignedInfo><SignedValue>SignedValue.dat</SignedValue></Signature>");
    entries.emplace_back(dirName + "SignedValue.dat", "value");
  }
  entries.emplace_back("Doc_0/Signs/Signatures.xml", list + "</Signatures>");
  const DocumentReport report = oeshost::VerifyDocument(PackageOf(entries), nullptr, {});
  ASSERT_EQ(report.signatures.size(), 1000u);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < report.signatures.size(); ++i) {
    const auto& signature = report.signatures[i];
    ASSERT_EQ(signature.checks[CheckId::kReferences].state, CheckState::kOk) << signature.id;
    // The earlier signatures' files; the later ones' and the list need no
    // cover.
    ASSERT_EQ(signature.coverage.uncoveredCount, 2 * i) << signature.id;
    ASSERT_EQ(signature.checks[CheckId::kCoverage].state, i == 0 ? CheckState::kOk : CheckState::kNotChecked);
    listed += signature.coverage.uncovered.size();
  }
  // Every name is listed, up to a bound over the whole document.
  EXPECT_EQ(report.signatures[1].coverage.uncovered,
            (std::vector<std::string>{"/Doc_0/Signs/Sign_0/Signature.xml", "/Doc_0/Signs/Sign_0/SignedValue.dat"}));
  // The counts 2 * i add up to 999 * 1000 = 999000 over the thousand signatures. The names are
  // listed up to the limit, and the counts checked above stay exact beyond it.
  EXPECT_EQ(listed, std::min<std::size_t>(999u * 1000u, oeshost::kMaxListedUncovered));
}

// Stamps at positions, a riding seal and stamps at a text: each request is
// one signature whose StampAnnots the verifier reports, with their pages.
TEST_F(SignVerify, OneSignatureHoldsEveryStampOfItsRequest) {
  const std::string fivePages = dir.Write("five.ofd", BuildZip(SmallDocument(5)));
  const std::string other = std::string(OESHOST_EXAMPLE_DIR) + "/other-producer.ofd";
  // Writes each planned stamp in the same form as the text made from the verifier's report below,
  // so one expected list serves for both.
  auto stamps = [](const oeshost::SignResult& result) {
    std::vector<std::string> text;
    for (const auto& stamp : result.stamps) {
      text.push_back(std::to_string(stamp.page) + " " + stamp.pageId + " " + oeshost::FormatBox(stamp.boundary) +
                     (stamp.clip ? " / " + oeshost::FormatBox(*stamp.clip) : ""));
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string from;
    oeshost::StampRequest stamps;
    std::vector<std::string> expected;  // page, page ID, Boundary / Clip
  };
  oeshost::StampRequest positions;
  // The pages are out of order on purpose: the stamps must keep the order of the request and are
  // not sorted by page.
  positions.positions = {{1, 10, 10}, {2, 5, 5}, {1, 100, 200}};
  oeshost::StampRequest riding;
  riding.riding = oeshost::RidingStamp{};
  riding.riding->pages = *oeshost::ParsePageRange("1-3", nullptr);
  // A copy, so it keeps pages 1 to 3. Setting `group` to 2 divides the seal over pages 1 and 2,
  // and leaves page 3 with a whole one.
  oeshost::StampRequest ridingGroups = riding;
  ridingGroups.riding->edge = oeshost::Edge::kBottom;
  ridingGroups.riding->group = 2;
  ridingGroups.riding->offset = 20;
  oeshost::StampRequest keyword;
  keyword.keyword = oeshost::KeywordStamp{"盖章处", 1, true, 0, 0};
  // Asks for the second occurrence only, moved by 10 and -5: the stamp at 95 142 goes to 105 137.
  oeshost::StampRequest second;
  second.keyword = oeshost::KeywordStamp{"盖章处", 2, false, 10, -5};
  // The Boundary is that of the whole seal and the Clip the slice shown on the page. For the
  // second page at the right edge, 73.334 + 13.333 = 86.667, so a slice 13.333 wide ends at the
  // page's edge of 100. With no offset the seal is centred along the edge: (297 - 30) / 2 = 133.5.
  const Case cases[] = {
      {"three stamps, two pages", input, positions, {"1 1 10 10 40 30", "2 3 5 5 40 30", "1 1 100 200 40 30"}},
      // 40 mm over three pages: 13.333 mm each; page 2 is 100 x 100 mm.
      {"riding at the right edge",
       fivePages,
       riding,
       {"1 1 196.667 133.5 40 30 / 0 0 13.333 30", "2 3 73.334 35 40 30 / 13.333 0 13.333 30",
        "3 5 170.001 133.5 40 30 / 26.666 0 13.333 30"}},
      // Groups of two pages, then one: 15 mm slices, then the whole seal.
      {"riding at the bottom, in groups",
       fivePages,
       ridingGroups,
       {"1 1 20 282 40 30 / 0 0 40 15", "2 3 20 70 40 30 / 0 15 40 15", "3 5 20 267 40 30 / 0 0 40 30"}},
      {"every occurrence of a text", other, keyword, {"1 7 27.5 38.5 40 30", "2 9 95 142 40 30"}},
      {"the second, moved", other, second, {"2 9 105 137 40 30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The position given here does not count once `stamps` is filled: no expected stamp lies at 0
    // 0.
    SignRequest request = Request("seal-1", 1, 0, 0);
    request.stamps = c.stamps;
    const std::string out = dir.File(std::string(c.what) + ".ofd");
    const oeshost::SignResult result = Sign(c.from, out, request);
    EXPECT_EQ(stamps(result), c.expected);

    const Package package = Package::ReadFile(out);
    DocumentReport report = Verify(out);
    // The report knows pages only by ID. This fills in their numbers from the package and has to
    // run before stamp.page is read.
    oeshost::NumberStampPages(package, report);
    ASSERT_EQ(report.signatures.size(), 1u);
    const oeshost::SignatureReport& signature = report.signatures[0];
    ExpectAllOkButTrust(signature);
    ASSERT_EQ(signature.stamps.size(), c.expected.size());
    for (std::size_t k = 0; k < signature.stamps.size(); ++k) {
      const oeshost::StampReport& stamp = signature.stamps[k];
      EXPECT_EQ(stamp.id, std::to_string(k + 1));
      EXPECT_EQ(std::to_string(stamp.page) + " " + stamp.pageRef + " " + stamp.boundary +
                    (stamp.clip.empty() ? "" : " / " + stamp.clip),
                c.expected[k]);
    }
  }
}

TEST_F(SignVerify, StampsThatCannotBePlacedAreRefusedBeforeSigning) {
  const std::string fivePages = dir.Write("five.ofd", BuildZip(SmallDocument(5)));
  const std::string other = std::string(OESHOST_EXAMPLE_DIR) + "/other-producer.ofd";
  struct Case {
    const char* what;
    std::string from;
    oeshost::StampRequest stamps;
    oeshost::ErrorKind kind;
    std::string says;
  };
  oeshost::StampRequest missingPage;
  // The first stamp is fine by itself; one that cannot be placed refuses the whole request, so no
  // part of it gets signed.
  missingPage.positions = {{1, 10, 10}, {6, 10, 10}};
  oeshost::StampRequest outside;
  outside.positions = {{1, 10, 10}, {2, 70, 10}};
  oeshost::StampRequest ridingPages;
  ridingPages.riding = oeshost::RidingStamp{};
  ridingPages.riding->pages = *oeshost::ParsePageRange("4-6", nullptr);
  oeshost::StampRequest ridingOff;
  ridingOff.riding = oeshost::RidingStamp{};
  // No pages are named, so the seal is spread over all five: 40 / 5 = 8 mm each, starting at 210 -
  // 8 = 202. Downwards 280 + 30 = 310 runs past the page's 297.
  ridingOff.riding->offset = 280;
  oeshost::StampRequest absent;
  absent.keyword = oeshost::KeywordStamp{"no such words", 1, false, 0, 0};
  oeshost::StampRequest third;
  third.keyword = oeshost::KeywordStamp{"盖章处", 3, false, 0, 0};
  oeshost::StampRequest pushedOff;
  // The shift alone pushes the stamp off: at 177.2 it reaches 217.2 on a page 210 wide, while
  // without the 10 it would end at 207.2.
  pushedOff.keyword = oeshost::KeywordStamp{"ACME", 1, false, 10, 0};
  const Case cases[] = {
      {"a page the document lacks", fivePages, missingPage, oeshost::ErrorKind::kNoSuchPage,
       "no page 6 (the document has 5)"},
      {"a second stamp off its page", fivePages, outside, oeshost::ErrorKind::kOutsidePage,
       "page 2: the stamp 70 10 40 30 lies outside the page area 0 0 100 100"},
      {"riding over pages the document lacks", fivePages, ridingPages, oeshost::ErrorKind::kNoSuchPage,
       "no page 6 (the document has 5)"},
      {"a riding seal off the bottom", fivePages, ridingOff, oeshost::ErrorKind::kOutsidePage,
       "page 1: the stamp 202 280 8 30 (Boundary 202 280 40 30, Clip 0 0 8 30) lies outside the page area 0 0 210 297"},
      {"a text that is not there", other, absent, oeshost::ErrorKind::kTextNotFound,
       "other-producer.ofd: no occurrence of \"no such words\" in the text of its 2 pages"},
      {"a third occurrence of two", other, third, oeshost::ErrorKind::kTextNotFound,
       "\"盖章处\" occurs 2 times in the text of its 2 pages, not a 3rd time"},
      {"a stamp at a text near the edge", other, pushedOff, oeshost::ErrorKind::kOutsidePage,
       "page 1: the stamp 177.2 89.75 40 30 lies outside the page area 0 0 210 297"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignRequest request = Request("seal-1", 1, 0, 0);
    request.stamps = c.stamps;
    try {
      Sign(c.from, dir.File("out.ofd"), request);
      ADD_FAILURE() << "signed";
    } catch (const oeshost::InputError& error) {
      EXPECT_EQ(error.Kind(), c.kind) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  // All the placing is done before the component is asked, so a refused request uses no signature
  // of the seal's holder.
  EXPECT_TRUE(stub.signCalls.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.ofd")));
}

TEST_F(SignVerify, AnIndependentReaderAcceptsTheSignedDocument) {
  const std::string once = dir.File("once.ofd");
  const std::string twice = dir.File("twice.ofd");
  Sign(input, once, Request("seal-1", 1, 50, 60));
  Sign(once, twice, Request("seal-2", 2, 10, 10));

  const IndependentReading reading = ReadIndependently(twice);
  // Eleven files in all, which also shows that signing adds no entry beyond these.
  EXPECT_EQ(reading.files.size(), 4u + 1u + 2u * 3u);  // the document, the list, three files per signature
  // That is 5 for the first signature and 8 for the second, 13 together. The second takes in the
  // first one's three files besides the four of the document and its own seal.
  EXPECT_EQ(reading.referencesChecked, (4u + 1u) + (4u + 3u + 1u));  // the list never covered; each Seal.esl is
}

}  // namespace
}  // namespace oeshosttest
