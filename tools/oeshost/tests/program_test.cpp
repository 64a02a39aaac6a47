// oeshost as a program, end to end: the built executable spawned as a
// process (oestest::Spawn: no terminal, standard input closed) with a softoes
// store made in a temporary directory, the plug-in and the softoes component
// loading as they do for a user. Standard output, standard error
// and the exit status are checked; SOFTOES_DIR and OES_HOME are set for the
// child only.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <regex>
#include <sstream>

#include "admin.h"
#include "independent_reader.h"
#include "ofd/digest.h"
#include "ofd/ses_details.h"
#include "softoes_fixture.h"
#include "support/spawn.h"
#include "support/test_tsa.h"
#include "test_support.h"
#include "zmses/ses.h"
#include "zmses/signed_data.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace oeshosttest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Outcome = oestest::SpawnResult;
using oestest::Spawn;

#if !defined(_WIN32)
using oestest::SpawnOnTerminal;
#endif

// Writes a DER certificate as PEM text, for the options and files that are tested with PEM.
std::string Pem(const zmses::Bytes& der) {
  // The extra byte is for the zero that EVP_EncodeBlock puts after its output. A certificate of
  // 500 bytes gives 4 * 167 = 668 characters, so 669 are reserved.
  std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(),
                                     static_cast<int>(der.size()));
  // The returned length leaves out the closing zero, so this cuts it off before the text is split.
  base64.resize(static_cast<std::size_t>(length));
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // PEM lines hold 64 characters: 668 of them make ten full lines and a last one of 28.
  for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

// The name of the variable, not the PIN. Commands get this name through --pin-env, so the PIN
// itself stays off the command line.
constexpr char kPinVariable[] = "OESHOST_TEST_SIGNER_PIN";

// Googletest builds a new fixture for each test, so a trust root, a TSA or a seal added by one
// test is not seen by the next. The helpers run the program, build documents from the example and
// alter finished ones.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before any test body runs, so root.pem is in the directory from the start. Tests
    // that compare the whole directory listing have to count it in.
    rootPem = dir.Write("root.pem", Pem(store.Cert(softoes_test::kCaId)));
  }

  // oeshost with the store, the component built with the project and the
  // signer's PIN in a variable; `extra` adds to or changes that environment.
  Outcome Oeshost(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    // OES_TRACE is set here so that a value in the environment of whoever runs the tests does not
    // reach the child.
    std::map<std::string, std::string> env = {{"SOFTOES_DIR", store.dir().string()},
                                              {"OES_HOME", OESHOST_SOFTOES_FILE},
                                              {"OES_TRACE", ""},
                                              {kPinVariable, softoes_test::kSignerPin}};
    // Applied last, so an entry with the same name wins. The wrong-PIN case replaces the PIN this
    // way, and the committed example replaces the store directory.
    for (const auto& [name, value] : extra) env[name] = value;
    return Spawn(OESHOST_PROGRAM, args, env);
  }

  // ofd sign with the signer's PIN; expects success.
  void Sign(const std::string& in, const std::string& out, const std::string& seal, int page, const std::string& at,
            std::vector<std::string> more = {}) {
    // Options for the whole program, such as --pin-env, go before the command; those of ofd sign
    // follow it.
    std::vector<std::string> args = {"--pin-env", kPinVariable, "ofd", "sign", in, "--seal", seal,
                                     "--page", std::to_string(page), "--at", at, "--out", out};
    // Extra options such as --size or --protect-all go at the end, after the ones every signing
    // here needs.
    args.insert(args.end(), more.begin(), more.end());
    const Outcome run = Oeshost(args);
    // A fatal assertion leaves only this helper, not the test that called it. After a failed
    // signing the test goes on, and its later failures then come from the missing output file.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("Signed: " + out), std::string::npos) << run.out;
  }

  // The document with some of its files replaced.
  std::string Altered(const std::string& from, const std::string& name,
                      const std::map<std::string, std::string>& changes) {
    // The package is read with the independent reader, not with oeshost, then changed in memory
    // and written anew. No digest or signature is updated, which is why a change to a covered file
    // has to be noticed on verification.
    std::map<std::string, std::string> files = ReadIndependently(from).files;
    // A name already present is replaced and a new one is added. The map also sorts the entries,
    // so the new archive may hold them in another order than the one it came from.
    for (const auto& [entry, bytes] : changes) files[entry] = bytes;
    return dir.Write(name, BuildZip(Entries(files.begin(), files.end())));
  }

  std::string Example() const { return std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd"; }

  // The example's files, OFD.xml naming the signature list.
  std::map<std::string, std::string> ExampleNamingTheList() const {
    std::map<std::string, std::string> files = ReadIndependently(Example()).files;
    std::string& ofd = files.at("OFD.xml");
    // The path has to be in OFD.xml before its digest is taken. Inserted after signing, it would
    // break the Reference over OFD.xml.
    ofd.insert(ofd.find("</ofd:DocBody>"), "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    return files;
  }

  // The example with one signature made by hand, its References over
  // `covered` only, its value signed by the component through `oeshost sign`.
  std::string SignedOver(const std::vector<std::string>& covered, const std::string& name) {
    // The order of the steps matters: the digests go into Signature.xml, its finished bytes are
    // signed, and only then are the list, Signature.xml and the signed value put into the package.
    std::map<std::string, std::string> files = ExampleNamingTheList();
    const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
    std::string references;
    for (const std::string& file : covered) {
      // FileRef is written with a leading slash while the entries in the map have none. The value
      // is the Base64 of the file's SM3, worked out apart from oeshost; a name that is not in the
      // example makes at() throw.
      references += "<ofd:Reference FileRef=\"/" + file + "\"><ofd:CheckValue>" +
                    oeshost::Base64Encode(IndependentSm3(files.at(file))) + "</ofd:CheckValue></ofd:Reference>";
    }
    const std::string signatureXml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Signature " + ns +
        "><ofd:SignedInfo><ofd:Provider ProviderName=\"softoes\"/>"
        "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
        "<ofd:SignatureDateTime>20260601120000Z</ofd:SignatureDateTime>"
        "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">" +
        references +
        "</ofd:References></ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>";
    // A copy outside the package, because the sign command takes a plain file. The bytes are the
    // very ones stored in the package further down.
    const std::string xmlFile = dir.Write(name + ".Signature.xml", signatureXml);
    const std::string value = dir.File(name + ".SignedValue.dat");
    // The document property must be the path Signature.xml will have inside the package, not the
    // path of the temporary copy being signed.
    const Outcome sign = Oeshost({"--pin-env", kPinVariable, "sign", "--seal", store.sealV4(), "--file", xmlFile,
                                  "--doc-property", "/Doc_0/Signs/Sign_0/Signature.xml", "--out", value});
    // A non-fatal check, since a fatal googletest assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(sign.status, 0) << sign.err;
    // This BaseLoc has no leading slash and is resolved from the folder of the list, so it leads
    // to Doc_0/Signs/Sign_0/Signature.xml.
    files["Doc_0/Signs/Signatures.xml"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Signatures " + ns +
        "><ofd:MaxSignId>s001</ofd:MaxSignId><ofd:Signature ID=\"s001\" BaseLoc=\"Sign_0/Signature.xml\"/>"
        "</ofd:Signatures>";
    // Stored unchanged from what was signed. Reformatting the XML at this point would change its
    // digest and fail the data hash.
    files["Doc_0/Signs/Sign_0/Signature.xml"] = signatureXml;
    files["Doc_0/Signs/Sign_0/SignedValue.dat"] = ReadFile(value);
    return dir.Write(name + ".ofd", BuildZip(Entries(files.begin(), files.end())));
  }

  // The store holds the CA, the signers and the seals of one test, while dir takes the files the
  // test writes. Being apart, store changes do not show in the listings of dir.
  softoes_test::TestStore store;
  TempDir dir;
  std::string rootPem;
};

// The signed value's data hash is the SM3 of the stored Signature.xml, and its
// document property that file's path: checked with the SES reader and
// OpenSSL, apart from oeshost.
void ExpectSignedAsStored(const IndependentReading& reading, const std::string& signDir) {
  // The folder must be given with its closing slash, since file names are simply appended. A
  // missing entry makes at() throw, which fails the test.
  const std::string& xml = reading.files.at(signDir + "Signature.xml");
  const std::string& value = reading.files.at(signDir + "SignedValue.dat");
  const std::optional<zmses::SesSignature> parsed = zmses::ParseSignature(zmses::Bytes(value.begin(), value.end()));
  // Everything below reads through the optional, so a value that does not parse ends the check
  // here.
  ASSERT_TRUE(parsed) << signDir;
  EXPECT_EQ(parsed->dataHash.Text(), IndependentSm3(xml)) << signDir;
  EXPECT_EQ(parsed->propertyInfo, "/" + signDir + "Signature.xml");
  // The seal is stored twice, as a file and inside the signed value, and both must be the same
  // bytes. Digital signatures have no seal file, so this function is only for signatures made with
  // a seal.
  const std::string& seal = reading.files.at(signDir + "Seal.esl");
  EXPECT_EQ(zmses::Bytes(seal.begin(), seal.end()), parsed->seal.der) << signDir;
}

TEST_F(Program, SignsTheExampleAndVerifiesItValidWithTheRoot) {
  const Outcome providers = Oeshost({"--json", "providers"});
  // A component that failed to load would make every later step fail for an unrelated reason, so
  // loading is settled first.
  ASSERT_EQ(providers.status, 0) << providers.err;
  const Json loaded = Json::parse(providers.out);
  ASSERT_EQ(loaded["providers"], Json::array({"softoes"}));
  EXPECT_EQ(loaded["components"][0]["interface"], "V4");
  EXPECT_EQ(loaded["components"][0]["protocolVersion"], "4");

  const Outcome seals = Oeshost({"seals"});
  ASSERT_EQ(seals.status, 0) << seals.err;
  EXPECT_NE(seals.out.find(store.sealV4() + "  " + softoes_test::kSealV4Name), std::string::npos) << seals.out;

  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "120,200");
  // The five files are OFD.xml, the document, its public resources and two pages. Signing writes
  // another file and must not add anything to its input.
  EXPECT_EQ(ReadIndependently(Example()).files.size(), 5u);  // the input as it was

  // The exit status carries the verdict: 0 for valid, 1 for invalid and 2 for indeterminate.
  // Across these tests 3 stands for a usage error, 4 for bad input and 5 for a refusal by the
  // component.
  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, signedPath});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_NE(valid.out.find("Signature 1  [Seal, ID s001]  provider: softoes"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find(std::string("Seal:        ") + softoes_test::kSealV4Name + " (esID " + store.sealV4()),
            std::string::npos)
      << valid.out;
  EXPECT_NE(valid.out.find("Signer:      CN=Alice"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("box 120 200 42 38 mm"), std::string::npos) << valid.out;  // the picture's own size
  EXPECT_NE(valid.out.find("Certificate: ok"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("Document verdict: VALID\n"), std::string::npos) << valid.out;
  EXPECT_EQ(valid.err, "");

  // The same file without anchors. Nothing in it is wrong, but the chain has not been judged, so
  // the result is open and not valid.
  const Outcome untrusted = Oeshost({"ofd", "verify", signedPath});
  EXPECT_EQ(untrusted.status, 2);
  EXPECT_NE(untrusted.out.find("Verdict:     INDETERMINATE (trust not checked)"), std::string::npos) << untrusted.out;

  const Outcome json = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, signedPath});
  EXPECT_EQ(json.status, 0);
  const Json report = Json::parse(json.out);
  const Json& signature = report["documents"][0]["signatures"][0];
  // Every check must have passed on its own. A valid verdict alone would not show that one of them
  // had been left out.
  for (const char* check : {"references", "dataHash", "signature", "signerInSeal", "seal", "certificate", "sealFile"}) {
    EXPECT_EQ(signature["checks"][check]["result"], "ok") << check;
  }
  EXPECT_EQ(signature["provider"]["name"], "softoes");
  EXPECT_EQ(signature["seal"]["esId"], store.sealV4());
  EXPECT_EQ(signature["seal"]["layout"], "v4");
  EXPECT_EQ(signature["valueFormat"], "SES v4");
  EXPECT_EQ(signature["component"]["code"], 0);
  EXPECT_EQ(signature["verdict"], "valid");
  EXPECT_EQ(report["documents"][0]["verdict"], "valid");
  // The component was reached without any error, so its code is null. That differs from the
  // signature's own component code of 0, which is an answer to a verification.
  EXPECT_EQ(report["component"], Json({{"available", true}, {"code", nullptr}, {"message", "connected"}}));
  EXPECT_EQ(report["exitStatus"], 0);
  // Every date in the one form, in JSON and in text.
  const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  // The values come from Signature.xml, the signed value, the signer's certificate and the time
  // chosen for judging it, so the shared form is checked across all of these sources.
  for (const Json& date : {signature["signTime"], signature["sesSignTime"], signature["signer"]["notBefore"],
                           signature["signer"]["notAfter"], signature["validityTime"]["time"]}) {
    EXPECT_TRUE(std::regex_match(date.get<std::string>(), iso)) << date;
  }
  EXPECT_TRUE(std::regex_search(valid.out, std::regex("Signed at:   " + std::string("[0-9-]{10}T[0-9:]{8}Z \\(SES: "))))
      << valid.out;
  const Json sealInfo = Json::parse(Oeshost({"--json", "seals", "--info"}).out);
  EXPECT_TRUE(std::regex_match(sealInfo["seals"][0]["validEnd"].get<std::string>(), iso)) << sealInfo;
  EXPECT_EQ(sealInfo["seals"][0]["type"], "organisation");
  EXPECT_EQ(sealInfo["seals"][0]["typeNumber"], 1);

  // An independent reader agrees on every CheckValue and on what was signed.
  const IndependentReading reading = ReadIndependently(signedPath);
  EXPECT_EQ(reading.files.size(), 5u + 4u);  // the list, Signature.xml, SignedValue.dat, Seal.esl
  EXPECT_EQ(reading.referencesChecked, 5u);   // the original files; not the list, as continue-signing
  ExpectSignedAsStored(reading, "Doc_0/Signs/Sign_0/");
  pugi::xml_document xml;
  const std::string& signatureXml = reading.files.at("Doc_0/Signs/Sign_0/Signature.xml");
  // The tree is read with pugixml straight from the stored bytes, to confirm what was written
  // without going through oeshost's own reader.
  ASSERT_TRUE(xml.load_buffer(signatureXml.data(), signatureXml.size()));
  EXPECT_STREQ(xml.select_node("//ofd:Provider").node().attribute("ProviderName").value(), "softoes");
  EXPECT_STREQ(xml.select_node("//ofd:SignatureMethod").node().child_value(), "1.2.156.10197.1.501");
  EXPECT_STREQ(xml.select_node("//ofd:StampAnnot").node().attribute("PageRef").value(), "1");
}

// The trust a verification used is named once, and a signer that does not
// chain to it leaves the signature open (INVALID with --require-trust):
// the anchors of --trust (PEM, the DER softoes-util exports, folders, more
// than one), else the roots softoes-util trust add gives the component,
// else none. Tampering stays INVALID whatever the trust.
TEST_F(Program, TheTrustUsedIsNamedAndAChainThatMissesItIsIndeterminate) {
  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "120,200");
  // Replaces the first page with an empty one. The page is covered by a Reference, so its digest
  // no longer agrees whichever roots are trusted.
  const std::string tampered =
      Altered(signedPath, "tampered.ofd",
              {{"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"/>"}});
  const std::vector<std::string> tool = {"--store", store.dir().u8string()};
  softoes_test::ScopedEnv otherPin("OESHOST_TEST_OTHER_ROOT_PIN", "other-root-pin-4444");
  // A second root that issued nothing in the signed document. It is a sound anchor that the signer
  // simply does not chain to.
  ASSERT_EQ(softoes_test::Tool(
                tool, {"make-ca", "--id", "other", "--cn", "Other Root", "--pin-env", "OESHOST_TEST_OTHER_ROOT_PIN"})
                .status,
            0);
  const std::string rootDer = dir.File("root.der");
  ASSERT_EQ(softoes_test::Tool(tool, {"export-cert", softoes_test::kCaId, "--out", rootDer}).status, 0);
  const std::string otherPem = dir.Write("other.pem", Pem(store.Cert("other")));
  // A folder: its certificate files, not its other files or subfolders.
  const fs::path folder = dir.Path() / "anchors";
  // Both ways the folder reading could go wrong are laid out: a file that is no certificate, and a
  // broken one in a subfolder. Reading either would be an error, so the expected count of 2 shows
  // that they were passed over. The names also vary the extension and its case.
  fs::create_directories(folder / "sub");
  fs::copy_file(fs::u8path(rootDer), folder / "b-root.DER");
  fs::copy_file(fs::u8path(otherPem), folder / "a-other.crt");
  dir.Write("anchors/notes.txt", "not a certificate");
  dir.Write("anchors/sub/broken.pem", "not a certificate");
  fs::create_directories(dir.Path() / "empty");
  const std::string notACertificate = dir.Write("not-a-certificate.pem", "no certificate here\n");
  // A bundle whose second block is cut: refused, not read as one anchor.
  const std::string otherText = Pem(store.Cert("other"));
  // The first block is whole and the second is cut in half but closed with a proper end line. A
  // reader that stopped after the first good block would accept this with one anchor, and the
  // missing one would go unnoticed.
  const std::string damagedBundle =
      dir.Write("damaged-bundle.pem", Pem(store.Cert(softoes_test::kCaId)) + otherText.substr(0, otherText.size() / 2) +
                                          "\n-----END CERTIFICATE-----\n");

  // The two sources that give no anchors of their own: no trust at all, and the roots the
  // component keeps. Both count 0 and name no files, so only the source tells them apart.
  const Json none = {{"source", "none"}, {"anchors", 0}, {"files", Json::array()}};
  const Json component = {{"source", "component"}, {"anchors", 0}, {"files", Json::array()}};
  // Files are listed as they were given on the command line, so a folder is one name even when it
  // supplies two anchors.
  auto anchors = [](int count, const std::vector<std::string>& files) {
    return Json{{"source", "anchors"}, {"anchors", count}, {"files", files}};
  };
  const std::string untrusted = "signer does not chain to the given anchors";
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::string document;
    int status;
    std::string reason;  // the document's verdict reason
    Json trust;
    std::string trustLine;
  };
  // Runs each case twice, as text and as JSON, so the two reports cannot drift apart in status,
  // trust or reason.
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"ofd", "verify"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.document);
    const Outcome plain = Oeshost(args);
    EXPECT_EQ(plain.status, c.status) << plain.out << plain.err;
    // The newlines on both sides make this match a whole line; further text after the file name
    // would fail the case.
    EXPECT_NE(plain.out.find("\n" + c.trustLine + "\n"), std::string::npos) << plain.out;
    // Put at the front because --json belongs to the program and not to the verify command.
    args.insert(args.begin(), "--json");
    const Outcome json = Oeshost(args);
    // The order has to be checked on the raw text. The JSON library keeps object keys sorted by
    // name by default, so the parsed report no longer tells which key was written first.
    EXPECT_EQ(json.out.rfind("{\n  \"trust\": {", 0), 0u) << json.out;  // first in the report
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report["trust"], c.trust);
    EXPECT_EQ(report["documents"][0]["verdictReason"], c.reason);
    EXPECT_EQ(report["exitStatus"], c.status);
  };
  const std::string folderName = folder.u8string();
  // With another root the reason stays the same whether or not --require-trust is given; only the
  // status moves from 2 to 1. Tampering gives 1 even with the right root, because the failed
  // digest outweighs a good chain.
  const Case anchored[] = {
      {"PEM", {"--trust", rootPem}, signedPath, 0, "", anchors(1, {rootPem}), "Trust:       1 anchor from " + rootPem},
      {"DER", {"--trust", rootDer}, signedPath, 0, "", anchors(1, {rootDer}), "Trust:       1 anchor from " + rootDer},
      {"a folder",
       {"--trust", folderName},
       signedPath,
       0,
       "",
       anchors(2, {folderName}),
       "Trust:       2 anchors from " + folderName},
      {"twice",
       {"--trust", otherPem, "--trust", rootDer},
       signedPath,
       0,
       "",
       anchors(2, {otherPem, rootDer}),
       "Trust:       2 anchors from " + otherPem + ", " + rootDer},
      {"another root",
       {"--trust", otherPem},
       signedPath,
       2,
       untrusted,
       anchors(1, {otherPem}),
       "Trust:       1 anchor from " + otherPem},
      {"another root, required",
       {"--trust", otherPem, "--require-trust"},
       signedPath,
       1,
       untrusted,
       anchors(1, {otherPem}),
       "Trust:       1 anchor from " + otherPem},
      {"tampered",
       {"--trust", rootPem},
       tampered,
       1,
       "References failed",
       anchors(1, {rootPem}),
       "Trust:       1 anchor from " + rootPem},
      {"no roots in the store", {}, signedPath, 2, "trust not checked", none, "Trust:       none"},
  };
  // These cases run while the store has no trusted roots. Adding one further down changes what a
  // run without --trust reports, so they have to come first.
  for (const Case& c : anchored) run(c);

  // What is not an anchor is an input error naming it.
  for (const std::string& bad :
       {notACertificate, damagedBundle, (dir.Path() / "empty").u8string(), dir.File("missing.pem")}) {
    SCOPED_TRACE(bad);
    // The message starts with the offending path, so with several --trust options the user can
    // tell which one to mend. Standard output stays empty: no verdict is given on a trust that
    // could not be read.
    const Outcome refused = Oeshost({"ofd", "verify", "--trust", bad, signedPath});
    EXPECT_EQ(refused.status, 4) << refused.out << refused.err;
    EXPECT_NE(refused.err.find(bad + ": "), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }

  // The store's roots: the component checks the chain itself, and answers
  // a signer whose root it does not trust with its chain code.
  ASSERT_EQ(softoes_test::Tool(tool, {"trust", "add", "--identity", "other"}).status, 0);
  // No --trust is given, so the chain is judged by the component against its own roots.
  const Outcome json = Oeshost({"--json", "ofd", "verify", signedPath});
  const Json signature = Json::parse(json.out)["documents"][0]["signatures"][0];
  EXPECT_EQ(signature["component"]["code"], 0x3007) << json.out;
  // The component answers with an error code, yet the certificate is reported as not checked and
  // the verdict stays open. A missing root is a question of trust and not a damaged signature.
  EXPECT_EQ(signature["checks"]["certificate"]["result"], "not-checked");
  EXPECT_EQ(signature["verdict"], "indeterminate");
  // The last case shows the order of precedence: anchors given on the command line are used alone,
  // although the store trusts a different root.
  const Case otherInTheStore[] = {
      {"the store trusts another root", {}, signedPath, 2, untrusted, component, "Trust:       the component's roots"},
      {"the store trusts another root, required",
       {"--require-trust"},
       signedPath,
       1,
       untrusted,
       component,
       "Trust:       the component's roots"},
      {"the anchors given decide",
       {"--trust", rootPem},
       signedPath,
       0,
       "",
       anchors(1, {rootPem}),
       "Trust:       1 anchor from " + rootPem},
  };
  // Must run before the signer's root is added below, because the store keeps what it is told to
  // trust for the rest of the test.
  for (const Case& c : otherInTheStore) run(c);
  // From here the store trusts both roots, and the signer chains to one of them.
  ASSERT_EQ(softoes_test::Tool(tool, {"trust", "add", "--identity", softoes_test::kCaId}).status, 0);
  run({"the store trusts the signer's root", {}, signedPath, 0, "", component, "Trust:       the component's roots"});
  run({"tampered, the store's roots",
       {},
       tampered,
       1,
       "References failed",
       component,
       "Trust:       the component's roots"});

  // A signed value on its own, the same way.
  const IndependentReading reading = ReadIndependently(signedPath);
  const std::string value = dir.Write("value.dat", reading.files.at("Doc_0/Signs/Sign_0/SignedValue.dat"));
  // The signed value covers Signature.xml, so that file is the data to verify it against.
  const std::string data = dir.Write("signature.xml", reading.files.at("Doc_0/Signs/Sign_0/Signature.xml"));
  const Outcome valid = Oeshost({"--json", "verify", "--signed-value", value, "--file", data});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_EQ(Json::parse(valid.out)["trust"], component);
  // The anchor given replaces the component's roots, which would have accepted this signer. The
  // single-value report indents its trust line by two blanks, unlike the document report.
  const Outcome other = Oeshost({"verify", "--signed-value", value, "--file", data, "--trust", otherPem});
  EXPECT_EQ(other.status, 2) << other.out << other.err;
  EXPECT_NE(other.out.find("  Trust:       1 anchor from " + otherPem + "\n"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("Verdict:     INDETERMINATE (" + untrusted + ")"), std::string::npos) << other.out;
}

TEST_F(Program, TwoSignaturesOnTwoPagesBothStayValid) {
  const std::string once = dir.File("once.ofd");
  const std::string twice = dir.File("twice.ofd");
  Sign(Example(), once, store.sealV4(), 1, "20,20");
  // The second signing uses the store's other seal and a size of its own, so the two signatures
  // differ in seal layout, page and box.
  Sign(once, twice, store.sealV1(), 2, "100,150", {"--size", "30,30"});

  const Outcome verify = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, twice});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  const Json report = Json::parse(verify.out);
  // The second signature has 8 References: the 5 files of the example and the 3 that the first
  // signature added. The list itself is in neither, since it has to change with each new
  // signature.
  const Json& signatures = report["documents"][0]["signatures"];
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(signatures[0]["id"], "s001");
  EXPECT_EQ(signatures[1]["id"], "s002");
  EXPECT_EQ(signatures[1]["seal"]["layout"], "v1");
  EXPECT_EQ(signatures[1]["stamps"][0]["boundary"], "100 150 30 30");
  for (const Json& signature : signatures) {
    EXPECT_EQ(signature["verdict"], "valid") << signature.dump(2);
    // A signature that covered the list would be broken by the next one added. Both stay valid
    // only because neither covers it.
    EXPECT_FALSE(signature["protectsSignatureList"]);
  }
  // The second signature covers the first one's files.
  EXPECT_EQ(signatures[1]["checks"]["references"]["count"], 8u);

  // Twelve files in all: the 5 of the example, one list, and 3 for each of the two signatures.
  const IndependentReading reading = ReadIndependently(twice);
  EXPECT_EQ(reading.files.size(), 5u + 1u + 2u * 3u);
  ExpectSignedAsStored(reading, "Doc_0/Signs/Sign_0/");
  ExpectSignedAsStored(reading, "Doc_0/Signs/Sign_1/");

  // Whole-document protection says so, and the next signature breaks it.
  const std::string all = dir.File("all.ofd");
  const std::string after = dir.File("after.ofd");
  // Covers the signature list as well, so that any signature added later would be noticed.
  Sign(Example(), all, store.sealV4(), 1, "20,20", {"--protect-all"});
  const std::vector<std::string> next = {"--pin-env", kPinVariable, "ofd",  "sign",  all,     "--seal", store.sealV4(),
                                         "--page",    "2",          "--at", "20,20", "--out", after};
  // Signing would break s001, so it is refused before anything is written, and the message names
  // the signature, the covered file and the option that goes ahead all the same.
  const Outcome refused = Oeshost(next);
  EXPECT_EQ(refused.status, 4) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("signature s001 (/Doc_0/Signs/Sign_0/Signature.xml) covers /Doc_0/Signs/Signatures.xml"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(fs::u8path(after)));
  std::vector<std::string> forced = next;
  // The same arguments with one more, so that the difference in outcome comes from --force alone.
  forced.push_back("--force");
  const Outcome force = Oeshost(forced);
  ASSERT_EQ(force.status, 0) << force.out << force.err;
  EXPECT_NE(force.out.find("Warning:     signature s001 (/Doc_0/Signs/Sign_0/Signature.xml) covers"), std::string::npos)
      << force.out;
  // The warning was true: the list now has a second entry, its digest no longer agrees with the
  // one s001 holds, and the document as a whole is invalid.
  const Outcome broken = Oeshost({"ofd", "verify", "--trust", rootPem, after});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("Doc_0/Signs/Signatures.xml: digest differs"), std::string::npos) << broken.out;

  // Beside a signature it cannot read, it signs, and says so.
  const std::string listEntry = "Doc_0/Signs/Signatures.xml";
  std::string list = ReadIndependently(once).files.at(listEntry);
  // Adds an entry for a signature whose Signature.xml is not in the package. Whether s007 covers
  // the list cannot be known, so the program can only warn.
  list.insert(list.rfind("</ofd:Signatures>"), "<ofd:Signature ID=\"s007\" BaseLoc=\"Sign_7/Signature.xml\"/>\n");
  const std::string unreadable = Altered(once, "unreadable.ofd", {{listEntry, list}});
  const Outcome beside = Oeshost({"--json", "--pin-env", kPinVariable, "ofd", "sign", unreadable, "--seal",
                                  store.sealV4(), "--page", "2", "--at", "20,20", "--out", dir.File("beside.ofd")});
  ASSERT_EQ(beside.status, 0) << beside.out << beside.err;
  const Json warnings = Json::parse(beside.out)["signed"]["warnings"];
  // One warning and no more: s001 can be read and does not cover the list, so it gives no cause
  // for a second.
  ASSERT_EQ(warnings.size(), 1u) << beside.out;
  EXPECT_NE(warnings[0].get<std::string>().find("signature s007 cannot be read"), std::string::npos) << warnings;
}

// A signature over OFD.xml alone, a page changed after: never VALID, and
// the files it leaves out are named.
TEST_F(Program, ASignatureThatLeavesFilesUncoveredIsIndeterminate) {
  // One of the five files is covered. The signature itself is sound, so the four others are the
  // only thing wrong with it.
  const std::string partial = SignedOver({"OFD.xml"}, "partial");
  const Outcome plain = Oeshost({"ofd", "verify", "--trust", rootPem, partial});
  // Signature, digests and chain all pass, yet the status is 2: a valid verdict would say
  // something about pages that nobody signed.
  EXPECT_EQ(plain.status, 2) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("References:  ok (1 file, SM3)"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Certificate: ok"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Coverage:    does not cover 4 files\n               /Doc_0/Document.xml\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("Verdict:     INDETERMINATE (does not cover 4 files)"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Document verdict: INDETERMINATE (does not cover 4 files)"), std::string::npos) << plain.out;

  // The changed page is one the signature does not cover, so no digest can show the change. That
  // is the danger the coverage check stands for.
  const std::string changed =
      Altered(partial, "changed.ofd",
              {{"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"/>"}});
  const Outcome json = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, changed});
  // Still 2 and not 1, since every check that could be made passed. The result is the same as for
  // the unchanged document.
  EXPECT_EQ(json.status, 2) << json.out << json.err;
  const Json report = Json::parse(json.out);
  const Json& signature = report["documents"][0]["signatures"][0];
  EXPECT_EQ(signature["checks"]["references"]["result"], "ok");
  EXPECT_EQ(signature["checks"]["certificate"]["result"], "ok");
  const Json& coverage = signature["checks"]["coverage"];
  EXPECT_EQ(coverage["result"], "not-checked");
  EXPECT_EQ(coverage["detail"], "does not cover 4 files");
  // The paths are compared as an ordered list, with the leading slash used inside a package.
  EXPECT_EQ(coverage["uncovered"], Json::array({"/Doc_0/Document.xml", "/Doc_0/Pages/Page_0/Content.xml",
                                                "/Doc_0/Pages/Page_1/Content.xml", "/Doc_0/PublicRes.xml"}));
  EXPECT_EQ(coverage["uncoveredCount"], 4);
  EXPECT_EQ(signature["verdict"], "indeterminate");
  EXPECT_EQ(signature["verdictReason"], "does not cover 4 files");
  EXPECT_EQ(report["documents"][0]["verdict"], "indeterminate");
  EXPECT_EQ(report["exitStatus"], 2);

  // The same made over every file is valid.
  const std::string whole = SignedOver({"OFD.xml", "Doc_0/Document.xml", "Doc_0/PublicRes.xml",
                                        "Doc_0/Pages/Page_0/Content.xml", "Doc_0/Pages/Page_1/Content.xml"},
                                       "whole");
  // The same hand-made signature with all five files covered is valid, which shows that the open
  // verdict above came from coverage and not from the way the document was built.
  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, whole});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_NE(valid.out.find("Coverage:    ok"), std::string::npos) << valid.out;
}

TEST_F(Program, TwoListEntriesNamingOneSignatureAreAnErrorOfThePackage) {
  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "20,20");
  const std::string listEntry = "Doc_0/Signs/Signatures.xml";
  std::string list = ReadIndependently(signedPath).files.at(listEntry);
  // The new entry leads to the file s001 already names, written relative to the list while s001
  // has the full path. Only resolving both shows that they are the same.
  list.insert(list.rfind("</ofd:Signatures>"), "<ofd:Signature ID=\"s002\" BaseLoc=\"Sign_0/Signature.xml\"/>\n");
  const std::string twice = Altered(signedPath, "twice.ofd", {{listEntry, list}});
  // Both commands read the signature list, so both must stop at it; listing is no more lenient
  // than verifying.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ofd", "verify", "--trust", rootPem, twice},
                                               std::vector<std::string>{"ofd", "list", twice}}) {
    SCOPED_TRACE(args[1]);
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    // The message gives the package first and then the file within it, and shows each BaseLoc as
    // it was written, so both entries can be found by searching the list.
    EXPECT_NE(run.err.find(twice + ": /Doc_0/Signs/Signatures.xml: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ID \"s001\" (BaseLoc \"/Doc_0/Signs/Sign_0/Signature.xml\") and ID \"s002\" (BaseLoc "
                           "\"Sign_0/Signature.xml\")"),
              std::string::npos)
        << run.err;
  }
}

// An archive written the way streaming writers write it (data descriptors,
// local headers without the sizes) verifies and signs; a bad CRC names its
// entry.
TEST_F(Program, AStreamedArchiveIsReadAsOtherReadersReadIt) {
  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "20,20");
  // Rewrites the archive's structure and leaves the contents of the files alone, so the signature
  // made before still holds.
  const std::string streamed = dir.Write("streamed.ofd", Streamed(ReadFile(signedPath)));
  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, streamed});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_NE(valid.out.find("Document verdict: VALID\n"), std::string::npos) << valid.out;

  const std::string twice = dir.File("twice.ofd");
  // A streamed archive has to serve as input for signing too. Both signatures are checked
  // afterwards, so the files copied from it must have come through unchanged.
  Sign(streamed, twice, store.sealV1(), 2, "100,150", {"--size", "30,30"});
  const Outcome both = Oeshost({"ofd", "verify", "--trust", rootPem, twice});
  EXPECT_EQ(both.status, 0) << both.out << both.err;

  // The second argument picks the entry that gets the bad CRC. The failure is one of the archive,
  // so it ends as an input error with status 4 and not as a failed signature.
  const std::string bad = dir.Write("bad-crc.ofd", Streamed(ReadFile(signedPath), "Doc_0/Pages/Page_1/Content.xml"));
  const Outcome damaged = Oeshost({"ofd", "verify", "--trust", rootPem, bad});
  EXPECT_EQ(damaged.status, 4) << damaged.out << damaged.err;
  EXPECT_NE(damaged.err.find(bad + ": Doc_0/Pages/Page_1/Content.xml: "), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.err.find("CRC"), std::string::npos) << damaged.err;
}

// OFD.xml names a signature list the package lacks, as blank templates do.
TEST_F(Program, ADocumentNamingAMissingListHasNoSignaturesUntilSigned) {
  // Only OFD.xml is changed. The list it names is not added, so the package still has five files.
  const std::map<std::string, std::string> files = ExampleNamingTheList();
  const std::string named = dir.Write("template.ofd", BuildZip(Entries(files.begin(), files.end())));
  const std::string note =
      "Note:        OFD.xml names the signature list /Doc_0/Signs/Signatures.xml, which is not in the package\n";
  // A missing list is read as a list without signatures. The outcome is 2, since nothing can be
  // said about the document, with a note that tells why.
  const Outcome list = Oeshost({"ofd", "list", named});
  EXPECT_EQ(list.status, 2) << list.out << list.err;
  EXPECT_NE(list.out.find("(0 signatures, 5 files)\n" + note), std::string::npos) << list.out;
  const Outcome verify = Oeshost({"ofd", "verify", "--trust", rootPem, named});
  EXPECT_EQ(verify.status, 2) << verify.out << verify.err;
  EXPECT_NE(verify.out.find(note + "Document verdict: INDETERMINATE (the document has no signatures)"),
            std::string::npos)
      << verify.out;
  const Outcome json = Oeshost({"--json", "ofd", "verify", named});
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(Json::parse(json.out)["documents"][0]["notes"].size(), 1u) << json.out;

  const std::string signedPath = dir.File("signed.ofd");
  // Signing creates the list at the path OFD.xml already names.
  Sign(named, signedPath, store.sealV4(), 1, "20,20");
  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, signedPath});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  const IndependentReading reading = ReadIndependently(signedPath);
  // Since the path was there already, OFD.xml is kept byte for byte and does not get a second
  // Signatures element.
  EXPECT_EQ(reading.files.at("OFD.xml"), files.at("OFD.xml"));
  EXPECT_EQ(reading.files.count("Doc_0/Signs/Signatures.xml"), 1u);
}

TEST_F(Program, PackagesWithCollidingNamesOrADoctypeAreRefused) {
  const std::map<std::string, std::string> example = ReadIndependently(Example()).files;
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    std::vector<std::string> named;  // what the message names
  };
  // A page with an internal entity, which an XML reader would have to expand. The DOCTYPE alone is
  // enough for a refusal.
  const std::string page = "<?xml version=\"1.0\"?>\n<!DOCTYPE Page [<!ENTITY a \"aaaaaaaa\">]>\n<Page>&a;</Page>";
  // The accented name is written once with the single character C3 A9 and once as a plain e
  // followed by the combining accent CC 81. They look the same and are different bytes, so which
  // of the two files is meant would depend on the system.
  const Case cases[] = {
      {"names differing in case", {{"ofd.xml", example.at("OFD.xml")}}, {"\"OFD.xml\"", "\"ofd.xml\""}},
      {"NFC and NFD twins",
       {{"Doc_0/Res/caf\xC3\xA9.png", "1"}, {"Doc_0/Res/cafe\xCC\x81.png", "2"}},
       {"\"Doc_0/Res/caf\xC3\xA9.png\"", "\"Doc_0/Res/cafe\xCC\x81.png\""}},
      {"a DOCTYPE in a page",
       {{"Doc_0/Pages/Page_1/Content.xml", page}},
       {"Doc_0/Pages/Page_1/Content.xml: ", "DOCTYPE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a clean copy of the example, so the changes of one do not carry over
    // into the next.
    std::map<std::string, std::string> files = example;
    for (const auto& [name, bytes] : c.changes) files[name] = bytes;
    const std::string path = dir.Write("refused.ofd", BuildZip(Entries(files.begin(), files.end())));
    const Outcome run = Oeshost({"ofd", "verify", path});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    // For colliding names both spellings must be in the message, since seeing only one would not
    // tell the user what it collides with.
    for (const std::string& named : c.named) EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
  }
}

TEST_F(Program, EachAlterationIsInvalidNamingTheFailingCheck) {
  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "120,200");
  const IndependentReading reading = ReadIndependently(signedPath);
  const std::string sign = "Doc_0/Signs/Sign_0/";

  // Signature.xml re-serialised: the same XML, other bytes.
  pugi::xml_document xml;
  const std::string& signatureXml = reading.files.at(sign + "Signature.xml");
  ASSERT_TRUE(xml.load_buffer(signatureXml.data(), signatureXml.size()));
  std::ostringstream reserialised;
  // A different indent and no XML declaration: the elements stay the same and the bytes do not.
  xml.save(reserialised, "    ", pugi::format_default | pugi::format_no_declaration);
  // Guards the case itself. Should the stored file ever have this very form, the alteration would
  // change nothing and the test would prove nothing.
  ASSERT_NE(reserialised.str(), signatureXml);
  const std::string& value = reading.files.at(sign + "SignedValue.dat");
  // The V1 seal is a genuine seal from the same store, so the swapped file is well formed and
  // differs only in not being the one that was signed.
  const zmses::Bytes otherSealDer = store.SealDer(store.sealV1());
  const std::string otherSeal(otherSealDer.begin(), otherSealDer.end());

  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* check;  // the JSON key that fails
    const char* line;   // what the plain report says
    std::vector<const char*> passed;  // checks the component's detail tells passed all the same
  };
  // A changed Signature.xml leaves the signed value sound in itself: its signature, seal and
  // certificate still pass, and only the data hash fails. A damaged signed value cannot be read,
  // so there the signature check is the one that fails.
  const Case cases[] = {
      {"a page changed", {{"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"/>"}},
       "references", "/Doc_0/Pages/Page_0/Content.xml: digest differs", {}},
      {"Signature.xml re-serialised", {{sign + "Signature.xml", reserialised.str()}}, "dataHash",
       "Data hash:   fail (the digest differs from the signed data hash)",
       {"signature", "signerInSeal", "seal", "certificate"}},
      {"the signed value cut", {{sign + "SignedValue.dat", value.substr(0, value.size() / 2)}}, "signature",
       "Signature: fail (not a signed value: ", {}},
      // Empty or not a signed value at all: the signature fails, the component
      // did not.
      {"the signed value empty", {{sign + "SignedValue.dat", ""}}, "signature",
       "Signature: fail (the signed value is empty)", {}},
      {"the signed value not DER", {{sign + "SignedValue.dat", "not a signed value"}}, "signature",
       "Signature: fail (not a signed value: ", {}},
      {"the seal swapped", {{sign + "Seal.esl", otherSeal}}, "sealFile",
       "Seal file:   fail (the seal file differs from the seal in the signed value)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each altered document gets a file name made from the case's title, so the cases do not
    // overwrite one another.
    const std::string altered = Altered(signedPath, std::string(c.what) + ".ofd", c.changes);
    const Outcome plain = Oeshost({"ofd", "verify", "--trust", rootPem, altered});
    EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
    EXPECT_NE(plain.out.find(c.line), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Document verdict: INVALID"), std::string::npos) << plain.out;

    const Outcome json = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, altered});
    EXPECT_EQ(json.status, 1);
    const Json report = Json::parse(json.out);
    const Json& signature = report["documents"][0]["signatures"][0];
    // Looking at the one named check keeps a case from passing because some other check happened
    // to fail.
    EXPECT_EQ(signature["checks"][c.check]["result"], "fail") << signature["checks"].dump(2);
    for (const char* check : c.passed) EXPECT_EQ(signature["checks"][check]["result"], "ok") << check;
    EXPECT_EQ(signature["verdict"], "invalid");
    EXPECT_EQ(report["exitStatus"], 1);
  }
}

TEST_F(Program, BadInputAndRefusalsNameTheProblemAndWriteNothing) {
  const std::string out = dir.File("out.ofd");
  const std::string notZip = dir.Write("text.ofd", "not a zip");
  const std::string seal = store.sealV4();
  // Inputs that are damaged in their own ways, kept apart from `dir`.
  TempDir inputs;
  // These damaged inputs go into a directory of their own, because the loop below compares the
  // whole listing of dir after each run.
  const std::string example = ReadFile(Example());
  const std::string cut = inputs.Write("cut.ofd", example.substr(0, example.size() / 2));
  std::map<std::string, std::string> files = ReadIndependently(Example()).files;
  // Two names of the same length that differ in one letter. The map cannot hold one name twice, so
  // the duplicate is made afterwards in the finished archive.
  files["Doc_0/twinA.xml"] = "<a/>";
  files["Doc_0/twinB.xml"] = "<a/>";
  std::string twins = BuildZip(Entries(files.begin(), files.end()));
  // A ZIP archive holds each name in the local header and again in the central directory, so all
  // places are patched. The length stays the same, which keeps every offset right, and the CRC
  // covers only the contents. A patched name no longer matches, so the search moves on.
  for (std::size_t at = twins.find("twinB"); at != std::string::npos; at = twins.find("twinB", at)) {
    twins[at + 4] = 'A';  // both entries now carry one name
  }
  const std::string duplicate = inputs.Write("twins.ofd", twins);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string message;
  };
  // The status follows who refuses: 5 when the component does, 4 for the document or the place
  // asked for, 3 for the way the program was called. The stamp at 190,280 measures 42 by 38 mm and
  // would reach 232 and 318, beyond the page's 210 and 297.
  const std::vector<Case> cases = {
      {"unknown seal", {"--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", "no-such-seal", "--page", "1",
                        "--at", "10,10", "--out", out},
       {}, 5, "no seal \"no-such-seal\" in the component softoes; \"oeshost seals\" lists the seals it has"},
      {"wrong PIN", {"--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", seal, "--page", "1", "--at",
                     "10,10", "--out", out},
       {{kPinVariable, "not-the-pin"}}, 5, "code 8705 (0x2201): the PIN is incorrect"},
      {"no such page", {"--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", seal, "--page", "3", "--at",
                        "10,10", "--out", out},
       {}, 4, "no page 3 (the document has 2)"},
      {"stamp outside the page", {"--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", seal, "--page", "1",
                                  "--at", "190,280", "--out", out},
       {}, 4, "the stamp 190 280 42 38 lies outside the page area 0 0 210 297"},
      {"not a zip", {"ofd", "verify", notZip}, {}, 4, notZip + ": not a readable OFD package"},
      {"a cut document", {"ofd", "list", cut}, {}, 4,
       "the file is cut short: it ends after " + std::to_string(example.size() / 2) +
           " bytes, before its central directory"},
      {"two entries of one name", {"ofd", "verify", duplicate}, {}, 4,
       "it has two entries named \"Doc_0/twinA.xml\"; a package holds each file once"},
      {"no PIN source and no terminal", {"ofd", "sign", Example(), "--seal", seal, "--page", "1", "--at", "10,10",
                                         "--out", out},
       {}, 3, "a PIN is needed"},
      {"a PIN on the command line", {"--pin", "1234", "seals"}, {}, 3, "never taken from the command line"},
      {"an unknown provider", {"--provider", "nobody", "seals"}, {}, 5, "no OES component named \"nobody\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = Oeshost(c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The first text is the PIN from the command-line case and the second the wrong one from the
    // variable. Neither may be repeated in a message, which could end up in a log.
    EXPECT_EQ(run.err.find("1234"), std::string::npos);
    EXPECT_EQ(run.err.find("not-the-pin"), std::string::npos);
    // Nothing written: neither the output nor a temporary file beside it.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"root.pem", "text.ofd"}));
  }
  // With --json a failed run still prints its one object.
  const Outcome json = Oeshost({"--json", "--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", "nope",
                                "--page", "1", "--at", "10,10", "--out", out});
  // The failure is reported in the JSON object as well as in the exit status, so a caller reading
  // only standard output still learns the kind of error and the component's code.
  EXPECT_EQ(json.status, 5);
  const Json failed = Json::parse(json.out);
  EXPECT_EQ(failed["exitStatus"], 5);
  EXPECT_EQ(failed["error"]["kind"], "no-such-seal") << json.out;
  EXPECT_EQ(failed["error"]["code"], "0x2107") << json.out;
  EXPECT_NE(failed["error"]["message"].get<std::string>().find("no seal \"nope\""), std::string::npos) << json.out;
  // The wrong PIN left the key usable.
  Sign(Example(), out, seal, 1, "10,10");
}

#if !defined(_WIN32)
// The PIN prompt on the terminal names whose PIN it asks for: the seal (or
// the certificate) and the component.
TEST_F(Program, ThePinPromptNamesTheSealAndTheComponent) {
  const std::string out = dir.File("prompted.ofd");
  // Each answer is typed when its prompt appears. No --pin-env is given and the variable is not
  // set for this child, so the terminal is the only source of the PIN. A change to the prompt's
  // wording breaks this test.
  const oestest::TerminalRun run = oestest::SpawnAnswering(
      OESHOST_PROGRAM,
      {"ofd", "sign", Example(), "--seal", store.sealV4(), "--page", "1", "--at", "10,10", "--out", out},
      {{"PIN for seal " + store.sealV4() + " (softoes): ", softoes_test::kSignerPin}},
      {{"SOFTOES_DIR", store.dir().string()}, {"OES_HOME", OESHOST_SOFTOES_FILE}});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_EQ(run.screen.find(softoes_test::kSignerPin), std::string::npos) << run.screen;  // typed without echo
  EXPECT_TRUE(fs::exists(out));
}
#endif

#if !defined(_WIN32)
// --out writes only regular files: a device or a symbolic link is refused
// through the writer's message (status 4) and left as it was; an existing
// output keeps its mode; a temporary file a killed run left beside the
// output is removed by the next run.
TEST_F(Program, OutputIsARegularFileThatKeepsItsMode) {
  // The link's target holds known text, so writing through the link would be seen.
  const std::string original = dir.Write("original.ofd", "not replaced");
  const std::string link = (dir.Path() / "link.ofd").string();
  fs::create_symlink(original, link);
  const struct {
    std::string out;
    std::string message;
  } refused[] = {
      {"/dev/full", "/dev/full: is a character device, not a regular file; refusing to replace it"},
      {link, link + ": is a symbolic link, not a regular file; refusing to replace it"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.out);
    const Outcome run = Oeshost({"--pin-env", kPinVariable, "ofd", "sign", Example(), "--seal", store.sealV4(),
                                 "--page", "1", "--at", "10,10", "--out", c.out});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The link must still be a link, and its target unchanged: neither replaced by a regular file
  // nor written through.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(original), "not replaced");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link.ofd", "original.ofd", "root.pem"}));

  // Yields the number of a process that has ended. The child exits at once, and waiting for it
  // clears it away, so the number no longer belongs to a running process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string out = dir.Write("private.ofd", "an older output");
  // Readable and writable by the owner only, which differs from the usual mode of a new file, so a
  // mode that was not carried over would show.
  ASSERT_EQ(chmod(out.c_str(), 0600), 0);
  // The name is built as the writer builds its own: the output's name, the number of the writing
  // process and a random part. With that process gone, the file is a leftover and may be removed.
  // A change to the writer's pattern has to be repeated here.
  const std::string stale = dir.Write(".private.ofd.oes-tmp-" + std::to_string(gone) + "-0123456789abcdef", "cut");
  Sign(Example(), out, store.sealV4(), 1, "10,10");
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The complete signed package stands where the older text was, so the mode was kept on a real
  // replacement.
  EXPECT_EQ(ReadIndependently(out).files.size(), 5u + 4u);
  EXPECT_FALSE(fs::exists(stale));
}
#endif

TEST_F(Program, SeveralComponentsNeedAName) {
  // A copy of the component under another name, through a module file (the
  // same library file twice would load once).
  const fs::path modules = dir.Path() / "modules";
  fs::create_directories(modules);
  // A separate file, because loading one library file twice gives the same instance again and not
  // a second component.
  const std::string copy = std::string("libsecond") + OESHOST_LIBRARY_SUFFIX;
  fs::copy_file(fs::u8path(OESHOST_SOFTOES_FILE), modules / copy);
  // The module file gives the library and the name it is to go by. The stream is a temporary, so
  // it is flushed and closed at the end of this statement, before the program starts.
  std::ofstream(modules / "second.module") << Json{{"library", copy}, {"name", "second"}}.dump();
  // The path joins a folder, searched for module files, and a single library file with a
  // semicolon.
  const std::string path = modules.u8string() + ";" + OESHOST_SOFTOES_FILE;
  // With two components and no --provider there is no telling whose seals are meant. That is a
  // usage error, and the message lists the names to choose from.
  const Outcome ambiguous = Oeshost({"--oes-path", path, "seals"});
  EXPECT_EQ(ambiguous.status, 3) << ambiguous.out << ambiguous.err;
  EXPECT_NE(ambiguous.err.find("several OES components are loaded (second, softoes)"), std::string::npos)
      << ambiguous.err;
  const Outcome named = Oeshost({"--oes-path", path, "--provider", "second", "seals"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find(store.sealV4()), std::string::npos) << named.out;
}

// Pictures too large say so: a picture over the decoder's limit is refused
// by softoes-util with its size and the limit, and a seal picture that
// would be too large at the asked dpi names the largest dpi that fits.
TEST_F(Program, PicturesTooLargeSayWhatFits) {
  const std::vector<std::string> tool = {"--store", store.dir().u8string()};
  softoes_test::ScopedEnv makerPin("OESHOST_TEST_MAKER_PIN", softoes_test::kCaPin);
  // The seal is square: one measure serves as width and height. The result carries the status and
  // both outputs, as some of these calls are meant to fail.
  const auto makeSeal = [&](const std::string& picture, const char* mm) {
    return softoes_test::Tool(
        tool, {"--json", "make-seal", "--name", "Large", "--picture", picture, "--width", mm, "--height", mm, "--maker",
               softoes_test::kCaId, "--maker-pin-env", "OESHOST_TEST_MAKER_PIN", "--signer", softoes_test::kSignerId});
  };
  // 9000 x 9000 makes 81,000,000 pixels, more than the 67,108,864 of an 8192 x 8192 picture. The
  // side in millimetres plays no part in this refusal.
  const auto big = makeSeal(dir.Write("big.png", BlackPng(9000, 9000)), "40");
  EXPECT_EQ(big.status, 4) << big.out;
  EXPECT_NE(big.err.find("the PNG picture is 9000 x 9000 pixels, over the limit of 67108864 pixels (8192 x 8192)"),
            std::string::npos)
      << big.err;

  const zmses::Bytes& tiny = softoes_test::TinyPng();
  // A tiny picture passes the decoder, so the seal can be made; what is too large is only the size
  // it claims on paper.
  const auto wide = makeSeal(dir.Write("tiny.png", std::string(tiny.begin(), tiny.end())), "1000");
  ASSERT_EQ(wide.status, 0) << wide.out << wide.err;
  const std::string id = Json::parse(wide.out)["esId"];
  // 1000 mm at 600 dpi come to 1000 / 25.4 * 600, about 23622 pixels a side. The limit of 16384
  // allows 16384 * 25.4 / 1000 = 416.15, which is rounded down to 416.
  const Outcome image = Oeshost({"seal", "image", id, "--dpi", "600", "--out", dir.File("large.png")});
  EXPECT_EQ(image.status, 4);
  EXPECT_NE(image.err.find("the 1000 x 1000 mm seal would be 23622 x 23622 pixels, over the limit of 16384 pixels a "
                           "side; the largest --dpi that fits is 416"),
            std::string::npos)
      << image.err;
  // The size is refused before the output file is created.
  EXPECT_FALSE(fs::exists(dir.File("large.png")));
}

TEST_F(Program, SingleCommandsAndTheTrace) {
  const std::string data = dir.Write("data.txt", "the data to sign\n");
  const std::string value = dir.File("value.dat");
  const std::string trace = dir.File("trace.log");
  const Outcome sign = Oeshost({"--trace", trace, "--pin-env", kPinVariable, "sign", "--seal", store.sealV4(), "--file",
                            data, "--doc-property", "/data.txt", "--out", value});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_NE(sign.out.find("Signer:      CN=Alice"), std::string::npos) << sign.out;
  // Every component call is traced; the PIN only as stars.
  const std::string traced = ReadFile(trace);
  // The trace must show that the login happened and that a PIN was passed, and still not contain
  // the PIN itself.
  EXPECT_NE(traced.find("OESV4_Login(session="), std::string::npos) << traced;
  EXPECT_NE(traced.find("pin=***"), std::string::npos);
  EXPECT_EQ(traced.find(softoes_test::kSignerPin), std::string::npos);

  const Outcome digest = Oeshost({"--json", "digest", "--file", data});
  ASSERT_EQ(digest.status, 0) << digest.err;
  // The expected value comes from the independent SM3, so the program's digest is not compared
  // with itself.
  EXPECT_EQ(Json::parse(digest.out)["digest"], oeshost::HexEncode(IndependentSm3("the data to sign\n")));

  const Outcome good = Oeshost({"--json", "verify", "--signed-value", value, "--file", data, "--trust", rootPem});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  const Json report = Json::parse(good.out);
  EXPECT_EQ(report["verdict"], "valid");
  // The property given on signing is part of the signed value and comes back unchanged on
  // verification.
  EXPECT_EQ(report["propertyInfo"], "/data.txt");
  const Outcome other = Oeshost({"verify", "--signed-value", value, "--hex", "00", "--digest", "0011"});
  EXPECT_EQ(other.status, 3);  // --hex belongs to digest
  // Sixty-four hexadecimal digits are 32 bytes, the length of an SM3 digest. The option is well
  // formed, so the outcome is a failed data hash and not a usage error.
  const Outcome changed = Oeshost({"verify", "--signed-value", value, "--digest", std::string(64, 'a')});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.out.find("Data hash:   fail"), std::string::npos) << changed.out;

  // The seal picture at its size in millimetres: 42 x 38 mm at 300 dpi.
  const std::string png = dir.File("seal.png");
  // No --dpi is given, so 300 is used: 42 / 25.4 * 300 is 496.06 and 38 / 25.4 * 300 is 448.8,
  // rounded to 496 and 449.
  const Outcome image = Oeshost({"seal", "image", store.sealV4(), "--out", png});
  ASSERT_EQ(image.status, 0) << image.err;
  EXPECT_NE(image.out.find("496 x 449 px at 300 dpi"), std::string::npos) << image.out;
  // A PNG file starts with one byte outside ASCII followed by these three letters.
  EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");

  // A seal file decoded locally, and its picture.
  const std::string signedPath = dir.File("signed.ofd");
  Sign(Example(), signedPath, store.sealV4(), 2, "10,10");
  // The seal is taken out of a signed document with the independent reader, as a user who has only
  // the document would get it.
  const std::string sealFile =
      dir.Write("seal.esl", ReadIndependently(signedPath).files.at("Doc_0/Signs/Sign_0/Seal.esl"));
  const Outcome show = Oeshost({"--json", "seal", "show", "--file", sealFile});
  ASSERT_EQ(show.status, 0) << show.err;
  const Json shown = Json::parse(show.out);
  EXPECT_EQ(shown["esId"], store.sealV4());
  EXPECT_EQ(shown["name"], softoes_test::kSealV4Name);
  EXPECT_EQ(shown["picture"]["widthMm"], softoes_test::kPictureWidthMm);
  // Only the start is compared, since the subject goes on with further parts after the name.
  EXPECT_EQ(shown["signers"][0]["subject"].get<std::string>().rfind("CN=Alice", 0), 0u);
  const Outcome fromFile = Oeshost({"seal", "image", "--file", sealFile, "--out", dir.File("file.png"), "--dpi", "100"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(Oeshost({"seal", "show", "--file", data}).status, 4);  // not a seal

  // Several documents at once, piped: no progress bar on standard error;
  // on a terminal the bar is drawn before each document.
  const std::vector<std::string> several = {"ofd", "verify", "--trust", rootPem, signedPath, signedPath, Example()};
  // Two signed documents and one without signatures. One run has one status, and here the open
  // result shows through the two valid ones.
  const Outcome many = Oeshost(several);
  EXPECT_EQ(many.status, 2);  // the unsigned one is indeterminate
  EXPECT_EQ(many.err, "");
  // A progress bar goes back to the start of its line with a carriage return, so none of these may
  // be in output that is piped.
  EXPECT_EQ(many.out.find('\r'), std::string::npos);
#if !defined(_WIN32)
  // A pseudo-terminal is POSIX's; a Windows console cannot be handed to a
  // child as a pipe can, so the drawn bar is checked on POSIX only.
  const std::string screen = SpawnOnTerminal(OESHOST_PROGRAM, several, {{"OES_HOME", OESHOST_SOFTOES_FILE}});
  // The bar counts documents, and the reports must still appear between its updates.
  EXPECT_NE(screen.find("] 1/3 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("] 3/3 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Document verdict: VALID"), std::string::npos) << screen;
#endif
}

// The trace names the run (program, time, process) and stamps every line;
// a trace that cannot be written ends the run with a usage error naming the
// file, and a symbolic link at its path is refused, its target untouched.
TEST_F(Program, TheTraceIsNamedStampedAndNeverFollowsALink) {
  const std::string trace = dir.File("trace.log");
  ASSERT_EQ(Oeshost({"--trace", trace, "seals"}).status, 0);
  // A second run with the same file. Both start lines are counted further down, so the trace has
  // to be appended to and not started afresh.
  ASSERT_EQ(Oeshost({"--trace", trace, "providers"}).status, 0);
  std::istringstream lines(ReadFile(trace));
  std::vector<std::string> starts;
  // Microseconds and a closing Z are required on every line, so the traces of several runs can be
  // put together in order of time.
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z .+)");
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, time)) << line;
    // The stamp has 27 characters: 10 for the date, the T, 8 for the time, the point, 6 digits and
    // the Z. The start text must therefore be found at index 27, directly after it.
    if (line.find(" OES call trace of ") == 27) starts.push_back(line);
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[0].find("oeshost"), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find(", process "), std::string::npos) << starts[0];

  // The folder is not created beforehand, so the trace cannot be opened. The run ends there and
  // does not go on without the trace that was asked for.
  const std::string absent = dir.File("absent/trace.log");
  const Outcome missing = Oeshost({"--trace", absent, "providers"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("cannot write the call trace to " + absent + ": "), std::string::npos) << missing.err;
#if !defined(_WIN32)
  const std::string target = dir.Write("target.txt", "kept\n");
  const std::string link = dir.File("link.log");
  fs::create_symlink(target, link);
  // The trace is opened before the command runs, so a refusal here also means that no seals are
  // listed.
  const Outcome linked = Oeshost({"--trace", link, "--json", "seals"});
  EXPECT_EQ(linked.status, 3);
  EXPECT_NE(linked.err.find("cannot write the call trace to " + link + ": a symbolic link"), std::string::npos)
      << linked.err;
  // A usage error still gives the JSON object when --json is asked for, even though that option
  // comes after --trace.
  EXPECT_EQ(Json::parse(linked.out)["exitStatus"], 3);
  EXPECT_EQ(ReadFile(target), "kept\n");
#endif
}

// Arguments reach the program whole, blanks, quotes, backslashes and
// letters outside ASCII alike (on Windows through the quoted UTF-16 command
// line), and such file names are read and written (UTF-16 at the system).
TEST_F(Program, ArgumentsAndFileNamesOutsidePlainAsciiReachTheProgramWhole) {
  // The name has blanks and accented letters, so both the passing of arguments and the opening of
  // files are put to the test.
  const std::string data = dir.Write("données à signer.txt", "the data to sign\n");
  const Outcome digest = Oeshost({"--json", "digest", "--file", data});
  ASSERT_EQ(digest.status, 0) << digest.err;
  EXPECT_EQ(Json::parse(digest.out)["digest"], oeshost::HexEncode(IndependentSm3("the data to sign\n")));

  // The document property comes back as the signed value holds it.
  const std::string property = "/a \"quoted\" name\\ \\\"印章\\";
  // The property above has the awkward cases for command-line quoting: blanks, quotes, a backslash
  // before a quote and one at the very end, which would swallow the closing quote if it were not
  // escaped.
  const std::string value = dir.File("valeur signée.dat");
  const Outcome sign = Oeshost({"--pin-env", kPinVariable, "sign", "--seal", store.sealV4(), "--file", data,
                                "--doc-property", property, "--out", value});
  ASSERT_EQ(sign.status, 0) << sign.err;
  const Outcome verify = Oeshost({"--json", "verify", "--signed-value", value, "--file", data, "--trust", rootPem});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  // Parsing the JSON undoes its escapes, so this compares the text itself. It has passed through
  // the command line, the signed value and the report.
  EXPECT_EQ(Json::parse(verify.out)["propertyInfo"], property);

  // Covers the package writer as well, whose temporary file and final name lie in the same folder.
  const std::string signedPath = dir.File("signé copie.ofd");
  Sign(Example(), signedPath, store.sealV4(), 1, "20,20");
  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, signedPath});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_NE(valid.out.find("Document verdict: VALID"), std::string::npos) << valid.out;
  EXPECT_EQ(ReadIndependently(signedPath).files.size(), 5u + 4u);
}

// A riding seal over 1, 2, 5 and 23 pages at each edge, four signatures on
// one document: all valid with the root, every Boundary and Clip as the
// independent reader works them out (23 pages need several seals).
TEST_F(Program, RidingSealsAtEveryEdgeVerifyValid) {
  // Pairs the options for one edge with what the independent reader is to expect. The last member
  // is the place along the edge, left empty where no --at is given.
  struct EdgeCase {
    std::vector<std::string> options;
    RidingSeal seal;
  };
  // The seal's picture is 42 x 38 mm: 10 pages a seal across a left or
  // right edge keep 4.2 mm slices, 9 across a top or bottom one.
  const EdgeCase edges[] = {
      {{"--riding", "right"}, {"right", 42, 38, 10, std::nullopt}},
      {{"--riding", "left", "--riding-group", "4"}, {"left", 42, 38, 4, std::nullopt}},
      {{"--riding", "top", "--at", "10"}, {"top", 42, 38, 9, 10.0}},
      {{"--riding", "bottom", "--pages", "all"}, {"bottom", 42, 38, 9, std::nullopt}},
  };
  // One page is the smallest case, where the whole seal lands on a single page. Twenty-three pages
  // go over each limit used here: at 4 pages a seal, for example, at least 6 seals are needed.
  for (int pages : {1, 2, 5, 23}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::string current = dir.Write("riding-" + std::to_string(pages) + ".ofd", BuildZip(SmallDocument(pages)));
    // Each edge signs the output of the one before, so the last file holds four signatures and the
    // earlier ones must survive every later signing.
    for (const EdgeCase& edge : edges) {
      const std::string out = dir.File("riding-" + std::to_string(pages) + "-" + edge.seal.edge + ".ofd");
      std::vector<std::string> args = {"--pin-env", kPinVariable,   "ofd",   "sign", current,
                                       "--seal",    store.sealV4(), "--out", out};
      args.insert(args.end(), edge.options.begin(), edge.options.end());
      const Outcome run = Oeshost(args);
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      // Moves the chain on. Without this each signing would start again from the unsigned
      // document, and the count of four below would fail.
      current = out;
    }
    const Outcome verify = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, current});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    const Json report = Json::parse(verify.out);
    const Json& signatures = report["documents"][0]["signatures"];
    ASSERT_EQ(signatures.size(), 4u);
    for (const Json& signature : signatures) {
      EXPECT_EQ(signature["verdict"], "valid") << signature.dump(2);
      // One stamp for each page, however many seals the pages are split into, and the last stamp
      // is on the last page.
      ASSERT_EQ(signature["stamps"].size(), static_cast<std::size_t>(pages));
      EXPECT_EQ(signature["stamps"][pages - 1]["page"], pages);
    }
    const IndependentReading reading = ReadIndependently(current);
    for (std::size_t k = 0; k < 4; ++k) {
      // The folders are numbered in the order of signing, which is the order of the edges, so
      // index k leads to the matching expectation.
      const std::string signDir = "Doc_0/Signs/Sign_" + std::to_string(k) + "/";
      ExpectSignedAsStored(reading, signDir);
      ExpectRidingSeal(reading, signDir + "Signature.xml", edges[k].seal);
    }
  }
  // The plain report names the pages once.
  const Outcome list = Oeshost({"ofd", "list", dir.File("riding-23-bottom.ofd")});
  // The file signed last in the chain for 23 pages. Consecutive pages are given as a range and not
  // as 23 separate entries.
  EXPECT_NE(list.out.find("  Stamps:      23 on pages 1-23 (a riding seal)"), std::string::npos) << list.out;
}

// A document laid out by another producer: the text found where the
// fixture's generator says it is, and stamps centred on it.
TEST_F(Program, StampsAtATextOfAnotherProducersDocument) {
  const std::string other = std::string(OESHOST_EXAMPLE_DIR) + "/other-producer.ofd";
  const Outcome find = Oeshost({"--json", "ofd", "find", "盖章处", other});
  // The search needs no seal and no PIN, so it runs without either.
  ASSERT_EQ(find.status, 0) << find.err;
  EXPECT_EQ(Json::parse(find.out)["documents"][0]["occurrences"],
            Json::parse(R"([{"page": 1, "pageRef": "7", "box": "40 51 15 5", "text": "盖章处"},
                            {"page": 2, "pageRef": "9", "box": "100 152 30 10", "text": "盖章处"}])"));

  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> boundaries;  // "pageRef: box"
  };
  // A stamp of 42 x 38 mm is centred on the text's box. The box 40 51 15 5 has its centre at 47.5,
  // 53.5, so the stamp starts at 26.5, 34.5. The second hit is centred at 115, 157 and gives 94,
  // 138, which the offset of 10, -5 moves to 104, 133.
  const Case cases[] = {
      {{"--keyword", "盖章处", "--all"}, {"7: 26.5 34.5 42 38", "9: 94 138 42 38"}},
      {{"--keyword", "盖章处", "--nth", "2", "--offset", "10,-5"}, {"9: 104 133 42 38"}},
      {{"--keyword", "Total: 1,000"}, {"7: 29 63.8 42 38"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.at(1));
    const std::string out = dir.File("keyword.ofd");
    std::vector<std::string> args = {"--pin-env", kPinVariable,   "ofd",   "sign", other,
                                     "--seal",    store.sealV4(), "--out", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome sign = Oeshost(args);
    ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
    const Outcome verify = Oeshost({"--json", "ofd", "verify", "--trust", rootPem, out});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    std::vector<std::string> boundaries;
    const Json report = Json::parse(verify.out);
    for (const Json& stamp : report["documents"][0]["signatures"][0]["stamps"]) {
      // Page ID and box are joined to one text, so a stamp at the right place on the wrong page
      // does not pass.
      boundaries.push_back(stamp["pageRef"].get<std::string>() + ": " + stamp["boundary"].get<std::string>());
    }
    EXPECT_EQ(boundaries, c.boundaries);
    ExpectSignedAsStored(ReadIndependently(out), "Doc_0/Signs/Sign_0/");
    // Cleared so that the next case writes a new file and the listing at the end of the test holds
    // nothing but root.pem.
    fs::remove(fs::u8path(out));
  }

  // A text the pages do not show: the document named, nothing written.
  const Outcome absent = Oeshost({"--pin-env", kPinVariable, "ofd", "sign", other, "--seal", store.sealV4(),
                                  "--keyword", "不存在", "--out", dir.File("none.ofd")});
  EXPECT_EQ(absent.status, 4);
  EXPECT_NE(absent.err.find(other + ": no occurrence of \"不存在\" in the text of its 2 pages"), std::string::npos)
      << absent.err;
  // Shows that the failed search left neither an output nor a temporary file behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"root.pem"}));
}

// Fifty small documents, one of them damaged, signed in one run: one
// session and one login (counted in the component's trace), a JSON line a
// document, the damaged one failed and the others signed, exit status 4.
TEST_F(Program, AFolderOfDocumentsIsSignedWithOneLogin) {
  const std::string small = BuildZip(SmallDocument(1));
  const fs::path in = dir.Path() / "in";
  fs::create_directories(in);
  std::string list;
  for (int i = 0; i < 50; ++i) {
    const std::string name = "doc-" + std::to_string(i) + ".ofd";
    // Document 17 is cut in half, so it lacks the end that a ZIP reader needs. It lies in the
    // middle of the run, so documents before and after it show that the failure stays with it.
    std::ofstream(in / name, std::ios::binary) << (i == 17 ? small.substr(0, small.size() / 2) : small);
    list += (in / name).u8string() + "\n";
  }
  const std::string listFile = dir.Write("list.txt", list);
  const std::string trace = dir.File("trace.log");
  const std::string out = dir.File("out");
  // The status is that of the failed document, although 49 others were signed, so a script notices
  // that the batch is not complete.
  const Outcome run = Oeshost({"--json", "--trace", trace, "--pin-env", kPinVariable, "ofd", "sign", "--from-file",
                               listFile, "--seal", store.sealV4(), "--page", "1", "--at", "20,20", "--out-dir", out});
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  std::istringstream lines(run.out);
  std::vector<Json> documents;
  // Every line must be a whole JSON object by itself; a report spread over several lines would
  // make the parser throw.
  for (std::string line; std::getline(lines, line);) documents.push_back(Json::parse(line));
  ASSERT_EQ(documents.size(), 50u) << run.out;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // The results come in the order of the list, which makes it possible to match them by
    // position.
    EXPECT_EQ(documents[i]["exitStatus"], i == 17 ? 4 : 0) << documents[i].dump();
  }
  EXPECT_NE(documents[17]["error"].get<std::string>().find("not a readable OFD package"), std::string::npos);
  // Forty-nine files and nothing else: the damaged document leaves no output, and no temporary
  // file stays behind.
  EXPECT_EQ(TempDir::ListDirectory(out).size(), 49u);

  // The trace may put a time before each call: count the calls wherever
  // they stand on their line.
  std::istringstream traced(ReadFile(trace));
  int logins = 0;
  int signs = 0;
  for (std::string line; std::getline(traced, line);) {
    // Adds 1 for each line that has the call. The search leaves out the start of the function's
    // name, so it does not depend on the interface version.
    logins += line.find("_Login(") != std::string::npos;
    signs += line.find("_Sign(") != std::string::npos;
  }
  // A single login for the whole batch: the PIN is presented once and the session is used for all
  // the documents.
  EXPECT_EQ(logins, 1);
  // A lower bound, at least one call for each of the 49 signed documents; more calls would not be
  // a mistake.
  EXPECT_GE(signs, 49);

  // The first and the last document stand for the batch and show that the session was still good
  // at its end.
  for (const char* name : {"doc-0.ofd", "doc-49.ofd"}) {
    const Outcome verify = Oeshost({"ofd", "verify", "--trust", rootPem, (fs::u8path(out) / name).u8string()});
    EXPECT_EQ(verify.status, 0) << verify.out;
  }
#if !defined(_WIN32)
  // On a terminal, a progress bar while the documents are signed.
  const std::string screen =
      SpawnOnTerminal(OESHOST_PROGRAM,
                      {"--pin-env", kPinVariable, "ofd", "sign", (in / "doc-1.ofd").u8string(),
                       (in / "doc-2.ofd").u8string(), (in / "doc-3.ofd").u8string(), "--seal", store.sealV4(), "--page",
                       "1", "--at", "20,20", "--out-dir", dir.File("terminal")},
                      {{"SOFTOES_DIR", store.dir().string()},
                       {"OES_HOME", OESHOST_SOFTOES_FILE},
                       {kPinVariable, softoes_test::kSignerPin}});
  // Both the bar and the closing summary must reach the screen once all three documents are done.
  EXPECT_NE(screen.find("] 3/3 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Signed 3 of 3 documents"), std::string::npos) << screen;
#endif
}

// The committed example verifies with the committed root, with no store.
TEST_F(Program, TheCommittedSignedExampleVerifies) {
  const std::string example = std::string(OESHOST_EXAMPLE_DIR) + "/signed.ofd";
  // Points the component at a store directory that was not created, so the result rests on the
  // document and the root given and not on this fixture's store.
  const Outcome run = Oeshost({"ofd", "verify", "--trust", std::string(OESHOST_EXAMPLE_DIR) + "/demo-root.pem", example},
                          {{"SOFTOES_DIR", (dir.Path() / "no-store").string()}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Document verdict: VALID"), std::string::npos) << run.out;
  const IndependentReading reading = ReadIndependently(example);
  // The committed file is held to the same rule as a freshly signed one, which would show a
  // checkout that altered its bytes.
  ExpectSignedAsStored(reading, "Doc_0/Signs/Sign_0/");
}

// ---- Digital signatures (Type="Sign") and time-stamps ----

namespace digital {

// The folder of the first signature in a package, with its closing slash so that file names can be
// appended.
const std::string kSign = "Doc_0/Signs/Sign_0/";

// The independent reader keeps files as strings while the zmses functions take bytes. These two
// copy from one to the other without any conversion, zero bytes included.
std::string ToText(const zmses::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
zmses::Bytes ToBytes(const std::string& text) { return zmses::Bytes(text.begin(), text.end()); }

}  // namespace digital

// Adds what signing with a certificate needs, and a time-stamping authority that a test can switch
// on. Without a call of StampOnSign the signatures carry no time-stamp.
class DigitalProgram : public Program {
 protected:
  // ofd sign --digital with the signer's certificate; expects success.
  std::string SignDigitally(const std::string& name) {
    const std::string out = dir.File(name);
    const Outcome run = Oeshost({"--pin-env", kPinVariable, "ofd", "sign", Example(), "--digital", "--cert",
                                 softoes_test::kSignerId, "--out", out});
    // The function returns a path, so its checks cannot be fatal. After a failed signing the path
    // is still returned and the caller fails on reading it.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Type:        digital signature"), std::string::npos) << run.out;
    return out;
  }
  // Checks the exit status and gives back the report on the first signature of the first document.
  // The result is a copy, since the parsed report ends with the function.
  Json VerifyJson(const std::vector<std::string>& more, const std::string& path, int status) {
    std::vector<std::string> args = {"--json", "ofd", "verify"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path);
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, status) << run.out << run.err;
    return Json::parse(run.out)["documents"][0]["signatures"][0];
  }
  // A TSA identity in the store, its time-stamps asked for on signing, from
  // the store itself (its PIN in the variable the store names, which oeshost
  // inherits) or from `url`.
  void StampOnSign(const std::string& url) {
    // May be called more than once in a test: the identity is made the first time only, and later
    // calls change just where time-stamps come from.
    if (!std::filesystem::exists(store.File("identities/tsa.crt"))) store.AddTsa();
    // An empty address selects the store's own TSA; otherwise the identity is left out and the
    // address is used.
    store.TimeStampsFrom(url.empty() ? softoes_test::kTsaId : "", url, true);
  }
  // The TSA's key in the clear, for the test TSA over HTTP.
  std::string TsaKey() {
    // The test TSA is a program of its own and gets the key as a file. StampOnSign must have been
    // called before, since it creates the identity.
    return dir.Write("tsa.pem", store.KeyInTheClear(softoes_test::kTsaId, softoes_test::kTsaPin));
  }
  std::string TsaCert() const { return store.File("identities/tsa.crt").u8string(); }
  // Holds the TSA's PIN in the environment while the fixture lives. The programs started by the
  // tests inherit it, so Oeshost does not pass it on explicitly.
  softoes_test::ScopedEnv tsaPin{softoes_test::kTsaPinVariable, softoes_test::kTsaPin};
};

TEST_F(DigitalProgram, SignedDigitallyVerifiesValidAndAlterationsAreInvalid) {
  const std::string signedPath = SignDigitally("digital.ofd");
  const IndependentReading reading = ReadIndependently(signedPath);
  EXPECT_EQ(reading.files.size(), 5u + 3u);  // the list, Signature.xml, SignedValue.dat: no seal
  EXPECT_EQ(reading.referencesChecked, 5u);
  const std::string& signatureXml = reading.files.at(digital::kSign + "Signature.xml");
  pugi::xml_document xml;
  ASSERT_TRUE(xml.load_buffer(signatureXml.data(), signatureXml.size()));
  EXPECT_STREQ(xml.select_node("//ofd:SignatureMethod").node().child_value(), "1.2.156.10197.1.501");
  // Neither a stamp nor a seal may be in the XML, since nothing is shown on a page.
  EXPECT_FALSE(xml.select_node("//ofd:StampAnnot"));
  EXPECT_FALSE(xml.select_node("//ofd:Seal"));
  EXPECT_NE(reading.files.at("Doc_0/Signs/Signatures.xml").find("Type=\"Sign\""), std::string::npos);
  // The SignedData carries the digest of Signature.xml as stored.
  const std::optional<zmses::SignedData> value =
      zmses::ParseSignedData(digital::ToBytes(reading.files.at(digital::kSign + "SignedValue.dat")));
  // The value must have been parsed and must carry content before the comparison below reads
  // through both.
  ASSERT_TRUE(value && value->content);
  EXPECT_EQ(*value->content, zmses::Sm3(digital::ToBytes(signatureXml)));

  const Outcome valid = Oeshost({"ofd", "verify", "--trust", rootPem, signedPath});
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  EXPECT_NE(valid.out.find("Signature 1  [Sign, ID s001]"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("value: SignedData"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("Time-stamp:  not-present"), std::string::npos) << valid.out;
  EXPECT_NE(valid.out.find("(Signature.xml)"), std::string::npos) << valid.out;  // the time judged at
  const Json signature = VerifyJson({"--trust", rootPem}, signedPath, 0);
  for (const char* check : {"references", "dataHash", "signature", "certificate", "coverage"}) {
    EXPECT_EQ(signature["checks"][check]["result"], "ok") << check;
  }
  // These checks are about a seal, so they are marked as not applying. Reporting them as passed
  // would claim something that was not looked at.
  for (const char* check : {"signerInSeal", "seal", "sealFile"}) {
    EXPECT_FALSE(signature["checks"][check]["applies"]) << check;
  }
  EXPECT_EQ(signature["checks"]["timeStamp"]["result"], "not-present");
  EXPECT_EQ(signature["valueFormat"], "SignedData");
  EXPECT_EQ(signature["verdict"], "valid");
  EXPECT_EQ(VerifyJson({}, signedPath, 2)["verdictReason"], "trust not checked");

  const std::string& signedValue = reading.files.at(digital::kSign + "SignedValue.dat");
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* check;
  };
  // The second case adds one blank at the end of Signature.xml: the XML means the same, and its
  // digest still changes. The third takes 9 bytes off the end, so the structure's lengths no
  // longer fit.
  const Case cases[] = {
      {"a page changed",
       {{"Doc_0/Pages/Page_0/Content.xml", "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"/>"}},
       "references"},
      {"Signature.xml changed", {{digital::kSign + "Signature.xml", signatureXml + " "}}, "dataHash"},
      {"the signed value cut short",
       {{digital::kSign + "SignedValue.dat", signedValue.substr(0, signedValue.size() - 9)}},
       "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string altered = Altered(signedPath, std::string(c.what) + ".ofd", c.changes);
    const Json failed = VerifyJson({"--trust", rootPem}, altered, 1);
    // The named check must be the one that failed, not just any of them.
    EXPECT_EQ(failed["checks"][c.check]["result"], "fail") << failed["checks"].dump(2);
    EXPECT_EQ(failed["verdict"], "invalid");
  }
}

// A bare SM2 signature over Signature.xml carries no certificate: with
// --signer-cert it verifies, without it it cannot be checked.
TEST_F(DigitalProgram, BareSm2SignatureNeedsTheSignersCertificate) {
  // The map holds the five files of the example at this point. The loop below runs before the list
  // and the signature are added, so the References cover just the original files.
  std::map<std::string, std::string> files = ExampleNamingTheList();
  const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
  std::string references;
  for (const auto& [name, bytes] : files) {
    references += "<ofd:Reference FileRef=\"/" + name + "\"><ofd:CheckValue>" +
                  oeshost::Base64Encode(IndependentSm3(bytes)) + "</ofd:CheckValue></ofd:Reference>";
  }
  // A bare signature value has no room for a time, so the date in the XML is the current one and
  // not a fixed one.
  const std::string signatureXml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Signature " + ns +
      "><ofd:SignedInfo><ofd:Provider ProviderName=\"another producer\"/>"
      "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
      "<ofd:SignatureDateTime>" +
      zmses::FormatGeneralizedTime(std::time(nullptr)) +
      "</ofd:SignatureDateTime>"
      "<ofd:References CheckMethod=\"1.2.156.10197.1.401\">" +
      references +
      "</ofd:References></ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>";
  const softoes::PkeyPtr key = store.Key(softoes_test::kSignerId, softoes_test::kSignerPin);
  // Signs the bytes of Signature.xml directly with the signer's key, without the component, as
  // another producer's software might. The result is only the signature, with no digest and no
  // certificate around it.
  const std::optional<zmses::Bytes> signature = zmses::Sm2Sign(key.get(), digital::ToBytes(signatureXml));
  ASSERT_TRUE(signature);
  // The ID is a plain "1" and not the "s001" form that oeshost writes, so a foreign list is read
  // too.
  files["Doc_0/Signs/Signatures.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Signatures " + ns +
      "><ofd:MaxSignId>1</ofd:MaxSignId><ofd:Signature ID=\"1\" Type=\"Sign\" BaseLoc=\"Sign_0/Signature.xml\"/>"
      "</ofd:Signatures>";
  files[digital::kSign + "Signature.xml"] = signatureXml;
  files[digital::kSign + "SignedValue.dat"] = digital::ToText(*signature);
  const std::string document = dir.Write("bare.ofd", BuildZip(Entries(files.begin(), files.end())));
  const std::string certPem = dir.Write("alice.pem", Pem(store.Cert(softoes_test::kSignerId)));
  const std::string certDer = dir.Write("alice.der", digital::ToText(store.Cert(softoes_test::kSignerId)));

  // The certificate is accepted as PEM and as DER, with the same result for both.
  for (const std::string& cert : {certPem, certDer}) {
    SCOPED_TRACE(cert);
    const Json valid = VerifyJson({"--trust", rootPem, "--signer-cert", cert}, document, 0);
    EXPECT_EQ(valid["valueFormat"], "SM2");
    EXPECT_EQ(valid["checks"]["signature"]["result"], "ok");
    EXPECT_EQ(valid["checks"]["certificate"]["result"], "ok");
    // There is no stored digest in a bare value to compare with. The signature check covers the
    // data itself.
    EXPECT_FALSE(valid["checks"]["dataHash"]["applies"]);
    EXPECT_EQ(valid["signer"]["subject"].get<std::string>().rfind("CN=Alice", 0), 0u);
    EXPECT_EQ(valid["verdict"], "valid");
  }
  const Outcome without = Oeshost({"ofd", "verify", "--trust", rootPem, document});
  // Without the certificate there is no public key, so the signature cannot be tested at all. That
  // is an open result, while a wrong certificate below gives a failure.
  EXPECT_EQ(without.status, 2) << without.out << without.err;
  EXPECT_NE(without.out.find("Verdict:     INDETERMINATE (no signer certificate)"), std::string::npos) << without.out;
  // Another signer's certificate does not verify it.
  const std::string other = dir.Write("bob.pem", Pem(store.Cert(softoes_test::kOtherSignerId)));
  // The key of the other certificate does not fit, which is a definite answer, so the status is 1
  // even without a trust anchor.
  EXPECT_EQ(VerifyJson({"--signer-cert", other}, document, 1)["checks"]["signature"]["result"], "fail");
  // And the single verify command checks plain data the same way.
  const std::string data = dir.Write("data.xml", signatureXml);
  // The same signature as separate files: the signed data is the text of Signature.xml, which here
  // counts as plain data.
  const std::string value = dir.Write("bare.sig", digital::ToText(*signature));
  const Outcome single =
      Oeshost({"verify", "--signed-value", value, "--file", data, "--signer-cert", certPem, "--trust", rootPem});
  EXPECT_EQ(single.status, 0) << single.out << single.err;
}

// What RawSign writes reads with the openssl command line: the structure of
// the facts (GM OIDs, version 1, SM3, the digest as content, the signer's
// certificate, one SignerInfo with SM2), and the signature over the content
// verifies with the SM2 user ID.
TEST_F(DigitalProgram, RawSignedValueReadsWithTheOpensslCommandLine) {
#if defined(_WIN32)
  GTEST_SKIP() << "no openssl command line program on Windows (none under Wine); the Linux builds run this";
#else
  const std::string data = dir.Write("plain.txt", "plain data to sign");
  const std::string valuePath = dir.File("raw.dat");
  const Outcome sign = Oeshost({"--pin-env", kPinVariable, "sign", "--raw", "--cert", softoes_test::kSignerId, "--file",
                                data, "--out", valuePath});
  ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
  EXPECT_NE(sign.out.find("value: SignedData"), std::string::npos) << sign.out;
  // The program's own reader comes first. The rest of the test leaves it aside and asks openssl
  // instead.
  const Outcome verify = Oeshost({"verify", "--signed-value", valuePath, "--file", data, "--trust", rootPem});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

  // Returns the status of the command and drops its output, since only success or failure counts
  // for the checks at the end.
  const auto shell = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); };
  const std::string parsed = dir.File("asn1.txt");
  ASSERT_EQ(
      std::system(("openssl asn1parse -inform DER -in '" + valuePath + "' > '" + parsed + "' 2>/dev/null").c_str()), 0)
      << "no openssl command line program (the package openssl)";
  const std::string structure = ReadFile(parsed);
  // The lines in order: ContentInfo(signedData), SignedData version 1,
  // digestAlgorithms {SM3}, contentInfo {data, [0] OCTET STRING}, [0]
  // certificates, signerInfos, SignerInfo version 1, SM3, SM2, the
  // encryptedDigest.
  std::size_t at = 0;
  // The position moves on past each hit, so the same text can be asked for several times and must
  // come up in this order. Further lines may stand in between, so this fixes the order of the
  // parts and not every line.
  for (const char* expected : {":1.2.156.10197.6.1.4.2.2", "cont [ 0 ]", "INTEGER           :01", "SET", ":sm3",
                               ":1.2.156.10197.6.1.4.2.1", "cont [ 0 ]", "OCTET STRING", "cont [ 0 ]", "SET",
                               "INTEGER           :01", ":sm3", ":1.2.156.10197.1.301.1", "OCTET STRING"}) {
    const std::size_t found = structure.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "after offset " << at << ": " << expected << "\n" << structure;
    at = found + 1;
  }
  // The pieces, cut out by the command line itself: the content, the
  // certificate, the signature.
  const std::optional<zmses::SignedData> value = zmses::ParseSignedData(digital::ToBytes(ReadFile(valuePath)));
  ASSERT_TRUE(value && value->content);
  // What is stored as content is the digest of the data, not the data itself.
  EXPECT_EQ(*value->content, zmses::Sm3(digital::ToBytes("plain data to sign")));
  // The signature is over these stored digest bytes, so they are what openssl gets as the message.
  const std::string content = dir.Write("content.bin", digital::ToText(*value->content));
  const std::string sig = dir.Write("signature.bin", digital::ToText(value->signers.front().signature));
  const std::string cert = dir.Write("cert.der", digital::ToText(value->certificates.front()));
  const std::string pub = dir.File("pub.pem");
  ASSERT_EQ(
      std::system(("openssl x509 -inform DER -in '" + cert + "' -pubkey -noout > '" + pub + "' 2>/dev/null").c_str()),
      0);
  // With -rawin openssl does the hashing itself, which SM2 needs because the signer's ID goes into
  // the hash. The ID has to be the one used on signing, or a correct signature would be rejected.
  EXPECT_EQ(shell("openssl pkeyutl -verify -pubin -inkey '" + pub + "' -rawin -in '" + content + "' -sigfile '" + sig +
                  "' -pkeyopt distid:1234567812345678"),
            0);
  // Not over other bytes.
  const std::string other = dir.Write("other.bin", "other");
  // The counterpart: a command that succeeded whatever it was given would make the check above
  // worthless.
  EXPECT_NE(shell("openssl pkeyutl -verify -pubin -inkey '" + pub + "' -rawin -in '" + other + "' -sigfile '" + sig +
                  "' -pkeyopt distid:1234567812345678"),
            0);
#endif
}

// Signed with a time-stamp from the store's own TSA, whose PIN oeshost's
// environment holds in the variable the store names: nothing is asked, and
// the check passes. Without the variable the signing fails, naming it.
TEST_F(DigitalProgram, TimeStampsFromTheStoresTsaTakeItsPinFromTheEnvironment) {
  StampOnSign("");
  // Succeeds only if the TSA's PIN is found in the inherited variable, since the child has no
  // terminal to ask on.
  const std::string stamped = SignDigitally("store-stamped.ofd");
  const Json signature = VerifyJson({"--trust", rootPem}, stamped, 0);
  EXPECT_EQ(signature["checks"]["timeStamp"]["result"], "ok");
  // With a good time-stamp the certificate is judged at the token's time and not at the date
  // written in Signature.xml.
  EXPECT_EQ(signature["validityTime"]["source"], "time-stamp");
  // The extra environment takes the place of the inherited PIN for this one run, so the signer's
  // PIN is right and only the TSA's is wanting.
  const Outcome missing = Oeshost({"--pin-env", kPinVariable, "ofd", "sign", Example(), "--digital", "--cert",
                                   softoes_test::kSignerId, "--out", dir.File("unstamped.ofd")},
                                  {{softoes_test::kTsaPinVariable, ""}});
  EXPECT_EQ(missing.status, 5) << missing.out << missing.err;
  EXPECT_NE(missing.err.find("code 8716 (0x220c)"), std::string::npos) << missing.err;
  // The variable's name has to be in the message, because the user gave only the signer's PIN and
  // may not know that a second one is needed.
  EXPECT_NE(missing.err.find(softoes_test::kTsaPinVariable), std::string::npos) << missing.err;
}

// Signed with a time-stamp from the test TSA: the check passes and validity
// is judged at the token's time; a token over other bytes fails the check.
// A time-stamp whose TSA does not chain to the anchors leaves the signature
// open as a signer's chain does, and fails it with --require-trust. The
// signer's own certificate serves as an anchor: the user chose it.
TEST_F(DigitalProgram, ATimeStampWhoseTsaMissesTheAnchorsIsIndeterminate) {
  StampOnSign("");
  const std::string stamped = SignDigitally("stamped.ofd");
  // The store's root issued the TSA's certificate, but only Alice's own certificate is given as
  // anchor. The signer is therefore trusted while the TSA is not.
  const std::string signerPem = dir.Write("alice.pem", Pem(store.Cert(softoes_test::kSignerId)));
  const std::string reason = "time-stamp signer does not chain to the given anchors";
  // The signer's certificate passes, so the time-stamp is the only thing that holds the verdict
  // open.
  const Json open = VerifyJson({"--trust", signerPem}, stamped, 2);
  EXPECT_EQ(open["checks"]["certificate"]["result"], "ok") << open.dump(2);
  EXPECT_EQ(open["checks"]["timeStamp"]["result"], "not-checked");
  EXPECT_EQ(open["verdictReason"], reason);
  // The same document and anchor: --require-trust turns the open time-stamp into a failed one and
  // the status from 2 into 1, with the reason unchanged.
  const Json failed = VerifyJson({"--trust", signerPem, "--require-trust"}, stamped, 1);
  EXPECT_EQ(failed["checks"]["timeStamp"]["result"], "fail");
  EXPECT_EQ(failed["verdictReason"], reason);
}

TEST_F(DigitalProgram, TimeStampsFromTheTestTsaAreChecked) {
  StampOnSign("");  // the TSA identity; its files serve the test TSA too
  {
    // The server lives as long as this object. The block ends before the second TSA is started, so
    // the two do not run side by side.
    oestest::TestTsa tsa(OES_TEST_TSA_PROGRAM, TsaKey(), TsaCert());
    ASSERT_FALSE(tsa.Url().empty());
    // From here on signing asks the server over HTTP, where the call above had set up the store's
    // own TSA.
    StampOnSign(tsa.Url());
    const std::string digitalPath = SignDigitally("stamped-digital.ofd");
    const std::string sealPath = dir.File("stamped-seal.ofd");
    Sign(Example(), sealPath, store.sealV4(), 1, "120,200");
    // A digital signature and a seal carry their time-stamps in different kinds of values, and
    // both must give the same report.
    for (const std::string& path : {digitalPath, sealPath}) {
      SCOPED_TRACE(path);
      const Outcome plain = Oeshost({"ofd", "verify", "--trust", rootPem, path});
      EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
      EXPECT_TRUE(std::regex_search(plain.out, std::regex(R"(Time-stamp:  ok \(at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ by )")))
          << plain.out;
      EXPECT_NE(plain.out.find(" (time-stamp)\n"), std::string::npos) << plain.out;
      const Json signature = VerifyJson({"--trust", rootPem}, path, 0);
      EXPECT_EQ(signature["checks"]["timeStamp"]["result"], "ok");
      EXPECT_EQ(signature["validityTime"]["source"], "time-stamp");
      EXPECT_EQ(signature["checks"]["certificate"]["detail"], "chains to a trust anchor at the time-stamp's time");
    }

    // A token over other bytes, put in place of the value's own.
    const IndependentReading reading = ReadIndependently(sealPath);
    std::optional<zmses::SesSignature> value =
        zmses::ParseSignature(digital::ToBytes(reading.files.at(digital::kSign + "SignedValue.dat")));
    ASSERT_TRUE(value && value->timeStamp);
    // The TSA's real key and certificate, so that the forged token differs from a genuine one only
    // in the bytes it is over.
    const zmses_test::Identity tsaIdentity{store.Key(softoes_test::kTsaId, softoes_test::kTsaPin),
                                           store.Cert(softoes_test::kTsaId)};
    ASSERT_TRUE(tsaIdentity.key);
    // Signed properly by the trusted TSA with the current time, but for other bytes. Only
    // comparing the token with the signature it belongs to can show that.
    value->timeStamp = zmses_test::MakeToken(tsaIdentity, digital::ToBytes("other bytes"), std::time(nullptr));
    // Encodes the value again with the new token, and the bytes it leaves in der are what goes
    // into the package below.
    ASSERT_TRUE(zmses::EncodeSignature(*value));
    const std::string swapped =
        Altered(sealPath, "swapped-token.ofd", {{digital::kSign + "SignedValue.dat", digital::ToText(value->der)}});
    const Outcome failed = Oeshost({"ofd", "verify", "--trust", rootPem, swapped});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_NE(failed.out.find("Time-stamp:  fail (the time-stamp is over other data)"), std::string::npos)
        << failed.out;
    // The time-stamp is the reason named for the verdict; the exchanged token does not turn the
    // signature itself into a failure.
    EXPECT_NE(failed.out.find("Verdict:     INVALID (Time-stamp failed)"), std::string::npos) << failed.out;
  }
  // A TSA whose clock says a day before the signer's certificate began (its
  // own certificate older, issued by the store's root): the certificate is
  // judged at the token's time, and fails there.
  const zmses_test::Identity root{store.Key(softoes_test::kCaId, softoes_test::kCaPin),
                                  store.Cert(softoes_test::kCaId)};
  const zmses_test::Identity older = zmses_test::MakeIdentity("Older TSA", &root, 365, true);
  const std::string olderKey = dir.Write("older-tsa.key", zmses_test::KeyPem(older.key.get()));
  const std::string olderCert = dir.Write("older-tsa.crt", digital::ToText(older.cert));
  // One day of 86400 seconds back, before the signer's certificate began, since the store was set
  // up for this test.
  const std::int64_t early = std::time(nullptr) - 86400;
  oestest::TestTsa late(OES_TEST_TSA_PROGRAM, olderKey, olderCert, {"--time", std::to_string(early)});
  ASSERT_FALSE(late.Url().empty());
  // The TSA in the store stays as it was, and only the address changes to the server with the
  // early clock.
  StampOnSign(late.Url());
  const std::string earlyPath = SignDigitally("early.ofd");
  // Without the trust anchors: the root began after the token's time.
  const Json signature = VerifyJson({}, earlyPath, 1);
  // The token itself is good: it is over the right bytes and its signature holds. What fails is
  // the certificate at the time the token vouches for.
  EXPECT_EQ(signature["checks"]["timeStamp"]["result"], "ok") << signature["checks"].dump(2);
  EXPECT_EQ(signature["validityTime"]["source"], "time-stamp");
  // Must be the server's time to the second, which rules out that the date in Signature.xml or the
  // current time was used.
  EXPECT_EQ(signature["validityTime"]["time"], oeshost::FormatEpoch(early));
  EXPECT_EQ(signature["checks"]["certificate"]["result"], "fail");
  EXPECT_EQ(signature["checks"]["certificate"]["detail"], "signed before the certificate's start");
}

}  // namespace
}  // namespace oeshosttest
