// oeshost as a program on the test components (test_component.cpp): a
// component on the format library that answers the verify detail, and the
// same without it. What a user sees from a vendor's component that writes
// the detail, and from one that gives only codes. These run in every build,
// with softoes or without it.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "independent_reader.h"
#include "large_document.h"
#include "ses_fixture.h"
#include "support/spawn.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OESHOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OESHOST_SANITIZED 1
#endif
#endif
#if !defined(OESHOST_SANITIZED)
#define OESHOST_SANITIZED 0
#endif

namespace oeshosttest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Outcome = oestest::SpawnResult;

const char* const kComponentChecks[] = {"dataHash", "signature", "signerInSeal", "seal", "certificate"};

// The components' folder (seal, key, root) made once for the program, with
// the material of the format library's tests.
class Material {
 public:
  static Material& Get() {
    static Material* material = new Material();
    return *material;
  }
  const std::string& Folder() const { return m_folder; }
  const std::string& RootPem() const { return m_rootPem; }
  const std::string& SealId() const { return m_material.sealV4.esId; }

 private:
  Material() {
    m_folder = m_dir.Write("seal.der", std::string(m_material.sealV4.der.begin(), m_material.sealV4.der.end()));
    m_folder = fs::u8path(m_folder).parent_path().u8string();
    m_dir.Write("root.der", std::string(m_material.root.cert.begin(), m_material.root.cert.end()));
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, m_material.signer.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    m_dir.Write("signer.pem", std::string(data, static_cast<std::size_t>(length)));
    BIO_free(bio);
    m_rootPem = m_dir.Write("root.pem", zmses_test::CertificatePem(m_material.root.cert));
  }

  zmses_test::TestMaterial m_material;
  TempDir m_dir;
  std::string m_folder;
  std::string m_rootPem;
};

// The environment oeshost runs in with a test component and its folder;
// `extra` adds to or changes it.
std::map<std::string, std::string> ComponentEnvironment(bool detailed,
                                                        const std::map<std::string, std::string>& extra = {}) {
  std::map<std::string, std::string> env = {
      {"OES_HOME", detailed ? OESHOST_DETAIL_COMPONENT : OESHOST_PLAIN_COMPONENT},
      {"OESHOST_TEST_COMPONENT_DIR", Material::Get().Folder()},
      {"OES_TRACE", ""}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

class ComponentProgram : public ::testing::TestWithParam<bool> {
 protected:
  bool Detailed() const { return GetParam(); }

  Outcome Oeshost(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    return oestest::Spawn(OESHOST_PROGRAM, args, ComponentEnvironment(Detailed(), extra));
  }

  std::string SignExample() {
    const std::string out = dir.File("signed.ofd");
    const Outcome run = Oeshost({"ofd", "sign", std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd", "--seal",
                                 Material::Get().SealId(), "--page", "1", "--at", "20,20", "--out", out});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return out;
  }

  // The document with one of its files replaced.
  std::string Altered(const std::string& from, const std::string& entry, const std::string& bytes) {
    std::map<std::string, std::string> files = ReadIndependently(from).files;
    files[entry] = bytes;
    return dir.Write("altered-" + std::to_string(++m_altered) + ".ofd", BuildZip(Entries(files.begin(), files.end())));
  }

  // `ofd verify --json` of one document: its exit status and its signature.
  std::pair<int, Json> Verify(const std::string& path, std::map<std::string, std::string> env = {}) {
    const Outcome run = Oeshost({"--json", "ofd", "verify", "--trust", Material::Get().RootPem(), path}, env);
    const Json report = Json::parse(run.out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << run.out << run.err;
    if (report.is_discarded()) return {run.status, Json()};
    EXPECT_EQ(report["exitStatus"], run.status);
    return {run.status, report["documents"][0]["signatures"][0]};
  }

  TempDir dir;

 private:
  int m_altered = 0;
};

const char kSignedValue[] = "Doc_0/Signs/Sign_0/SignedValue.dat";
const char kSignatureXml[] = "Doc_0/Signs/Sign_0/Signature.xml";

TEST_P(ComponentProgram, SignsAndVerifiesValid) {
  const Outcome providers = Oeshost({"--json", "providers"});
  ASSERT_EQ(providers.status, 0) << providers.err;
  EXPECT_EQ(Json::parse(providers.out)["providers"], Json::array({Detailed() ? "detail-test" : "plain-test"}));

  const std::string signedPath = SignExample();
  const auto [status, signature] = Verify(signedPath);
  EXPECT_EQ(status, 0) << signature.dump(2);
  for (const char* check : kComponentChecks) EXPECT_EQ(signature["checks"][check]["result"], "ok") << check;
  EXPECT_EQ(signature["checks"]["certificate"]["detail"], "chains to a trust anchor at the sign time");
  EXPECT_EQ(signature["component"]["code"], 0);
  EXPECT_EQ(signature["valueFormat"], "SES v4");
  EXPECT_EQ(signature["verdict"], "valid");
}

// A changed Signature.xml: the component that writes the detail has each
// check reported as it ran it; the one without has the signature failed
// with its code and message, the rest not checked.
TEST_P(ComponentProgram, AChangedDocumentIsReportedAsTheComponentTellsIt) {
  const std::string signedPath = SignExample();
  pugi::xml_document xml;
  const std::string stored = ReadIndependently(signedPath).files.at(kSignatureXml);
  ASSERT_TRUE(xml.load_buffer(stored.data(), stored.size()));
  std::ostringstream reserialised;
  xml.save(reserialised, "  ");
  const auto [status, signature] = Verify(Altered(signedPath, kSignatureXml, reserialised.str()));
  EXPECT_EQ(status, 1) << signature.dump(2);
  EXPECT_EQ(signature["verdict"], "invalid");
  const Json& checks = signature["checks"];
  EXPECT_EQ(signature["component"]["code"], 0x6100);  // the test component's code for its first check
  if (Detailed()) {
    EXPECT_EQ(checks["dataHash"]["result"], "fail");
    EXPECT_EQ(checks["dataHash"]["detail"], "the digest differs from the signed data hash");
    for (const char* check : {"signature", "signerInSeal", "seal", "certificate"}) {
      EXPECT_EQ(checks[check]["result"], "ok") << check;
    }
  } else {
    EXPECT_EQ(checks["signature"]["result"], "fail");
    EXPECT_EQ(checks["signature"]["detail"], "code 24832 (0x6100): the signed value does not verify");
    for (const char* check : {"dataHash", "signerInSeal", "seal", "certificate"}) {
      EXPECT_EQ(checks[check]["result"], "not-checked") << check;
    }
  }
}

// A signed value that is empty or no signed value at all is a failed
// signature, never the component's failure.
TEST_P(ComponentProgram, AValueThatIsNoSignedValueFailsTheSignature) {
  const std::string signedPath = SignExample();
  const struct {
    const char* what;
    std::string value;
    const char* detail;  // with the detail; without it the code and message
  } rows[] = {
      {"empty", "", "the signed value is empty"},
      {"text", "not a signed value", "not a signed value: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const auto [status, signature] = Verify(Altered(signedPath, kSignedValue, row.value));
    EXPECT_EQ(status, 1) << signature.dump(2);
    EXPECT_EQ(signature["checks"]["signature"]["result"], "fail");
    const std::string detail = signature["checks"]["signature"]["detail"];
    const bool byOeshost = row.value.empty();  // oeshost fails an empty value without asking
    EXPECT_EQ(detail.rfind(byOeshost || Detailed() ? row.detail : "code 24582 (0x6006)", 0), 0u) << detail;
    EXPECT_EQ(signature["verdict"], "invalid");
  }
}

// A component that cannot work (here: its folder is gone) and says so in
// its detail fails the run as the component's; one that gives only a code
// cannot say so, and its code fails the signature.
TEST_P(ComponentProgram, AComponentThatCannotWorkIsTheComponentsFailure) {
  const std::string signedPath = SignExample();
  const std::map<std::string, std::string> noFolder = {{"OESHOST_TEST_COMPONENT_DIR", dir.File("missing")}};
  const Outcome run = Oeshost({"ofd", "verify", signedPath}, noFolder);
  if (Detailed()) {
    EXPECT_EQ(run.status, 5) << run.out << run.err;
    EXPECT_NE(run.out.find("the component refused Verify: code 24577 (0x6001)"), std::string::npos) << run.out;
  } else {
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Signature: fail (code 24577 (0x6001)"), std::string::npos) << run.out;
  }
}

// The single verify command reads the same answers.
TEST_P(ComponentProgram, TheSingleVerifyCommand) {
  const std::string data = dir.Write("data.txt", "the data to sign\n");
  const std::string value = dir.File("value.dat");
  const Outcome sign = Oeshost({"sign", "--seal", Material::Get().SealId(), "--file", data, "--out", value});
  ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
  const Outcome good =
      Oeshost({"verify", "--signed-value", value, "--file", data, "--trust", Material::Get().RootPem()});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  const Outcome changed = Oeshost({"--json", "verify", "--signed-value", value, "--digest", std::string(64, 'a')});
  EXPECT_EQ(changed.status, 1) << changed.out << changed.err;
  const Json report = Json::parse(changed.out);
  EXPECT_EQ(report["checks"][Detailed() ? "dataHash" : "signature"]["result"], "fail") << changed.out;
  const std::string empty = dir.Write("empty.dat", "");
  const Outcome none = Oeshost({"--json", "verify", "--signed-value", empty, "--file", data});
  EXPECT_EQ(none.status, 1) << none.out << none.err;
  EXPECT_EQ(Json::parse(none.out)["checks"]["signature"]["detail"], "the signed value is empty");
}

// Documents by the many: read and hashed on all threads, several at once,
// the component asked on one; the reports come out as one thread makes them.
class Scale : public ::testing::Test {
 protected:
  Outcome Oeshost(const std::vector<std::string>& args) {
    return oestest::Spawn(OESHOST_PROGRAM, args, ComponentEnvironment(true));
  }

  // Signed, unsigned, tampered with and unreadable documents, more of them
  // than threads.
  std::vector<std::string> Documents() {
    const std::string signedPath = dir.File("signed.ofd");
    const Outcome sign = Oeshost({"ofd", "sign", std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd", "--seal",
                                  Material::Get().SealId(), "--page", "1", "--at", "20,20", "--out", signedPath});
    EXPECT_EQ(sign.status, 0) << sign.out << sign.err;
    std::map<std::string, std::string> files = UnzipIndependently(signedPath);
    files[kSignedValue] = "not a signed value";
    const std::string tampered = dir.Write("tampered.ofd", BuildZip(Entries(files.begin(), files.end())));
    const std::string notZip = dir.Write("text.ofd", "not a zip");
    std::vector<std::string> documents = {signedPath, std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd", tampered,
                                          notZip};
    for (int i = 0; i < 6; ++i) documents.push_back(dir.Write("copy-" + std::to_string(i) + ".ofd", ReadFile(signedPath)));
    return documents;
  }

  static std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  TempDir dir;
};

TEST_F(Scale, ManyDocumentsReportTheSameOnAnyNumberOfThreads) {
  const std::vector<std::string> documents = Documents();
  const std::vector<std::string> trust = {"--trust", Material::Get().RootPem()};
  auto verify = [&](std::vector<std::string> args, const char* jobs) {
    args.insert(args.end(), {"ofd", "verify", "-j", jobs});
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), documents.begin(), documents.end());
    return Oeshost(args);
  };
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    SCOPED_TRACE(form.empty() ? "text" : "JSON");
    const Outcome one = verify(form, "1");
    EXPECT_EQ(one.status, 4) << one.out << one.err;  // the text file
    const Outcome many = verify(form, "4");
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
  }

  // One line per document, each the document's object with its own status.
  const Json whole = Json::parse(verify({"--json"}, "1").out);
  const Outcome lines = Oeshost([&] {
    std::vector<std::string> args = {"ofd", "verify", "--json-lines", "-j", "4"};
    args.insert(args.end(), trust.begin(), trust.end());
    args.insert(args.end(), documents.begin(), documents.end());
    return args;
  }());
  EXPECT_EQ(lines.status, 4) << lines.err;
  std::map<std::string, Json> byFile;
  for (const std::string& line : SortedLines(lines.out)) {
    const Json document = Json::parse(line);
    byFile[document["file"]] = document;
  }
  ASSERT_EQ(byFile.size(), documents.size()) << lines.out;
  for (const Json& document : whole["documents"]) {
    SCOPED_TRACE(document["file"].get<std::string>());
    Json line = byFile.at(document["file"]);
    const int status = line["exitStatus"];
    line.erase("exitStatus");
    EXPECT_EQ(line["trust"], whole["trust"]);
    line.erase("trust");
    EXPECT_EQ(line, document);
    const std::string verdict = document["verdict"].is_string() ? document["verdict"].get<std::string>() : "";
    EXPECT_EQ(status, verdict == "valid" ? 0 : verdict == "invalid" ? 1 : verdict == "indeterminate" ? 2 : 4);
  }
}

#if !defined(_WIN32)
// The program of that name on the PATH, or "".
std::string OnPath(const char* name) {
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string folder; std::getline(path, folder, ':');) {
    if (!folder.empty() && fs::exists(fs::path(folder) / name)) return (fs::path(folder) / name).string();
  }
  return "";
}

// A list of documents split across workers by GNU parallel, as across
// machines: the lines merged are the lines of one run, in another order.
TEST_F(Scale, GnuParallelSplitsADocumentListAcrossWorkers) {
  const std::string parallel = OnPath("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps.sh installs it)";
  const std::vector<std::string> documents = Documents();
  std::vector<std::string> command = {OESHOST_PROGRAM, "ofd", "verify", "--json-lines", "-j", "1", "--trust",
                                      Material::Get().RootPem()};
  std::vector<std::string> single = command;
  single.erase(single.begin());
  single.insert(single.end(), documents.begin(), documents.end());
  const Outcome one = Oeshost(single);

  std::vector<std::string> split = {"--will-cite", "-j", "3", "-N", "3"};
  split.insert(split.end(), command.begin(), command.end());
  split.push_back(":::");
  split.insert(split.end(), documents.begin(), documents.end());
  const Outcome merged = oestest::Spawn(parallel, split, ComponentEnvironment(true));
  EXPECT_NE(merged.status, 255) << merged.err;
  EXPECT_EQ(SortedLines(merged.out), SortedLines(one.out)) << merged.err;
  EXPECT_EQ(SortedLines(one.out).size(), documents.size());
}

// The signed package is written into the writer's temporary file as it is
// made: a run ended by a signal at any moment leaves no output or the whole
// of it, never a part; after SIGTERM no temporary file either, and one that
// SIGKILL leaves is removed by the next run.
TEST_F(Scale, ASignEndedBySignalLeavesNoPartOfItsOutput) {
  const std::string timeout = OnPath("timeout");
  if (timeout.empty()) GTEST_SKIP() << "no timeout program";
  const std::string input = dir.File("large.ofd");
  WriteLargeDocument(input, SmallDocument(2), 8, 12u << 20);
  const std::string out = dir.File("killed.ofd");
  const std::vector<std::string> sign = {OESHOST_PROGRAM, "ofd", "sign", input,   "--seal", Material::Get().SealId(),
                                         "--page",        "1",   "--at", "20,20", "--out",  out};
  auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string& name : dir.List()) {
      if (name.find(".oes-tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  };
  // Moments from reading the package to writing the last of the output.
  for (const char* signal : {"TERM", "KILL"}) {
    for (const char* after : {"0.05", "0.1", "0.15", "0.2", "0.3", "0.5"}) {
      SCOPED_TRACE(std::string(signal) + " after " + after + " s");
      std::vector<std::string> args = {"-s", signal, after};
      args.insert(args.end(), sign.begin(), sign.end());
      const Outcome run = oestest::Spawn(timeout, args, ComponentEnvironment(true));
      EXPECT_TRUE(run.status == 0 || run.status == 124 || run.status == 137) << run.status << run.err;
      if (fs::exists(fs::u8path(out))) {
        const Outcome verify = Oeshost({"ofd", "verify", "--trust", Material::Get().RootPem(), out});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        fs::remove(fs::u8path(out));
      }
      if (std::string(signal) == "TERM") {
        EXPECT_EQ(temporaries(), std::vector<std::string>());
      }
    }
  }
  const Outcome again = Oeshost(std::vector<std::string>(sign.begin() + 1, sign.end()));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  // Only a file whose process number a running process has taken since (a
  // busy machine hands numbers out again soon) is left: it might be that
  // process's own.
  for (const std::string& name : temporaries()) {
    const std::size_t at = name.find(".oes-tmp-") + std::strlen(".oes-tmp-");
    const pid_t pid = static_cast<pid_t>(std::stol(name.substr(at, name.find('-', at) - at)));
    EXPECT_EQ(kill(pid, 0), 0) << name << " is left though no process " << pid << " runs";
  }
  EXPECT_EQ(Oeshost({"ofd", "verify", "--trust", Material::Get().RootPem(), out}).status, 0);
}

// A document of a few hundred megabytes (OESHOST_LARGE_DOCUMENT_MIB sets
// the size; 2048 for the full test) signs and verifies within 64 MiB, the
// peak of the process as the system counts it, whatever its size. Above
// 4 GiB its entries are stored, so that the signed archive needs ZIP64
// offsets. Under the sanitizers, whose own bookkeeping takes memory, the
// size is not asserted.
TEST_F(Scale, ALargeDocumentSignsAndVerifiesInBoundedMemory) {
  const char* asked = std::getenv("OESHOST_LARGE_DOCUMENT_MIB");
  const std::uint64_t mib = asked && *asked ? std::stoull(asked) : 200;
  const std::size_t count = static_cast<std::size_t>(std::max<std::uint64_t>(mib / 25, 1));
  const std::string input = dir.File("large.ofd");
  WriteLargeDocument(input, SmallDocument(2), count, (mib << 20) / count, mib > 4096);
  const std::string out = dir.File("large-signed.ofd");
  const Outcome sign =
      Oeshost({"ofd", "sign", input, "--seal", Material::Get().SealId(), "--page", "1", "--at", "20,20", "--out", out});
  ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
  // A second signature stamped at a text: the pages' text is read as well,
  // and the existing signature verified first.
  const std::string again = dir.File("large-signed-twice.ofd");
  const Outcome keyword = Oeshost({"ofd", "sign", out, "--seal", Material::Get().SealId(), "--keyword", "Page 1",
                                   "--offset", "30,30", "--out", again});
  ASSERT_EQ(keyword.status, 0) << keyword.out << keyword.err;
  const Outcome verify = Oeshost({"--json", "ofd", "verify", "--trust", Material::Get().RootPem(), again});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  const Json signature = Json::parse(verify.out)["documents"][0]["signatures"][0];
  EXPECT_EQ(signature["checks"]["references"]["count"], SmallDocument(2).size() + count + 1) << verify.out;
  std::cout << "peak of ofd sign: " << sign.peakKiB / 1024 << " MiB, at a text: " << keyword.peakKiB / 1024
            << " MiB, of ofd verify: " << verify.peakKiB / 1024 << " MiB (" << mib << " MiB in " << count
            << " entries)\n";
#if !OESHOST_SANITIZED
  EXPECT_LT(sign.peakKiB, 64 * 1024);
  EXPECT_LT(keyword.peakKiB, 64 * 1024);
  EXPECT_LT(verify.peakKiB, 64 * 1024);
#endif
}
#endif

INSTANTIATE_TEST_SUITE_P(Components, ComponentProgram, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithDetail" : "CodesOnly";
                         });

}  // namespace
}  // namespace oeshosttest
