// softoes-util as a program: a whole session from init to show, PINs from an
// environment variable and a file, --json, --help for every command, the
// refusal to go on without a PIN source, and the command line both programs
// share: --version, usage errors (in JSON too), the exit statuses, the error
// object, ISO dates, plurals, export-cert and the --out rules.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>

#include "softoes_fixture.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace softoes;
using namespace softoes_test;

nlohmann::json Json(const ToolResult& result) { return nlohmann::json::parse(result.out, nullptr, false); }

TEST(Tool, AWholeSessionWithJsonOutput) {
  TempDir temp;
  const Args store = {"--store", (temp.path() / "store").u8string(), "--json"};
  ScopedEnv rootPin("SOFTOES_TOOL_ROOT_PIN", "tool-root-pin");
  WriteBytes(temp.path() / "signer.pin", Bytes{'s', 'i', 'g', 'n', '-', 'p', 'i', 'n', '\n'});
  // A PIN file is the owner's alone.
  fs::permissions(temp.path() / "signer.pin", fs::perms::owner_read | fs::perms::owner_write);
  WriteBytes(temp.path() / "seal.png", TinyPng());
  const std::string signerPinFile = (temp.path() / "signer.pin").u8string();
  const std::string picture = (temp.path() / "seal.png").u8string();

  ToolResult r = Tool(store, {"init", "--max-pin-tries", "4", "--kdf", "scrypt", "--cipher", "sm4-cbc", "--so-pin-env",
                              "SOFTOES_TOOL_ROOT_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Json(r)["exitStatus"], 0);
  r = Tool(store, {"make-ca", "--id", "ca", "--cn", "Tool Root", "--pin-env", "SOFTOES_TOOL_ROOT_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool(store, {"make-cert", "--id", "signer", "--cn", "Tool Signer", "--issuer", "ca", "--issuer-pin-env",
                   "SOFTOES_TOOL_ROOT_PIN", "--pin-file", signerPinFile});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool(store, {"make-seal",
                   "--name",
                   "Tool Seal",
                   "--type",
                   "2",
                   "--valid-from",
                   "2024-01-01",
                   "--valid-to",
                   "2040-01-01",
                   "--picture",
                   picture,
                   "--width",
                   "30",
                   "--height",
                   "20",
                   "--maker",
                   "ca",
                   "--maker-pin-env",
                   "SOFTOES_TOOL_ROOT_PIN",
                   "--signer",
                   "signer"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string esId = Json(r)["esId"];
  EXPECT_EQ(esId.size(), 32u);
  r = Tool(store, {"make-seal", "--v1", "--name", "Old Seal", "--picture", picture, "--maker", "ca", "--maker-pin-env",
                   "SOFTOES_TOOL_ROOT_PIN", "--signer", "signer"});
  ASSERT_EQ(r.status, 0) << r.out;

  r = Tool(store, {"list"});
  ASSERT_EQ(r.status, 0) << r.out;
  nlohmann::json listing = Json(r);
  EXPECT_EQ(listing["maxPinTries"], 4);
  ASSERT_EQ(listing["seals"].size(), 2u);
  EXPECT_EQ(listing["seals"][0]["id"], esId);
  EXPECT_EQ(listing["seals"][0]["layout"], "v4");
  EXPECT_EQ(listing["seals"][1]["layout"], "v1");
  EXPECT_EQ(listing["identities"][1]["locked"], false);

  r = Tool(store, {"show", "--seal", "Tool Seal"});
  ASSERT_EQ(r.status, 0) << r.out;
  nlohmann::json seal = Json(r);
  EXPECT_EQ(seal["kind"], "seal");
  EXPECT_EQ(seal["name"], "Tool Seal");
  EXPECT_EQ(seal["type"], "personal");
  EXPECT_EQ(seal["typeNumber"], 2);
  EXPECT_EQ(seal["validStart"], "2024-01-01T00:00:00Z");
  EXPECT_EQ(seal["picture"]["widthMm"], 30);
  EXPECT_EQ(seal["makerSignature"], "ok");

  // A signed value made from the store shows with its checks.
  std::unique_ptr<Store> opened;
  ASSERT_TRUE(Store::Open(temp.path() / "store", Store::Access::kWrite, &opened).ok());
  PkeyPtr key;
  ASSERT_TRUE(UnlockIdentity(*opened, "signer", "sign-pin", &key).ok());
  Bytes cert;
  ASSERT_TRUE(opened->ReadFile("identities/signer.crt", &cert).ok());
  Bytes sealDer;
  ASSERT_TRUE(opened->ReadFile("seals/" + esId + ".seal", &sealDer).ok());
  opened.reset();
  const SesSignature signature = MakeSignature(sealDer, std::time(nullptr), Sm3(Bytes{9}), cert, key.get());
  WriteBytes(temp.path() / "value.der", signature.der);
  r = Tool(store, {"show", (temp.path() / "value.der").u8string()});
  ASSERT_EQ(r.status, 0) << r.out;
  nlohmann::json value = Json(r);
  EXPECT_EQ(value["kind"], "signature");
  EXPECT_EQ(value["signature"], "ok");
  EXPECT_EQ(value["seal"]["esId"], esId);

  // Wrong PINs lock; unlock clears.
  ScopedEnv wrong("SOFTOES_TOOL_WRONG_PIN", "wrong");
  for (int i = 0; i < 4; ++i) {
    r = Tool(store, {"set-pin", "--id", "signer", "--pin-env", "SOFTOES_TOOL_WRONG_PIN", "--new-pin-env",
                     "SOFTOES_TOOL_WRONG_PIN"});
    EXPECT_EQ(r.status, 5);  // refused
  }
  EXPECT_EQ(Json(r)["error"]["code"], "0x2202");
  EXPECT_EQ(Json(Tool(store, {"list"}))["identities"][1]["locked"], true);
  EXPECT_EQ(Json(Tool(store, {"unlock", "--id", "signer"}))["error"]["code"], "0x2001");  // the SO PIN is needed
  ASSERT_EQ(Tool(store, {"unlock", "--id", "signer", "--so-pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  EXPECT_EQ(Json(Tool(store, {"list"}))["identities"][1]["wrongPins"], 0);

  r = Tool(store, {"trust", "add", "--identity", "ca"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string fingerprint = Json(r)["fingerprint"];
  EXPECT_EQ(Json(Tool(store, {"trust", "list"}))["trust"][0]["fingerprint"], fingerprint);
  ASSERT_EQ(Tool(store, {"trust", "remove", fingerprint}).status, 0);
  EXPECT_TRUE(Json(Tool(store, {"trust", "list"}))["trust"].empty());
}

// Names in UTF-8 beyond ASCII reach the tool's files and store as they are,
// on Windows through its UTF-16 command line.
TEST(Tool, PathsOutsideAsciiWork) {
  TempDir temp;
  const std::string folder = temp.File("\xE5\x8D\xB0\xE7\xAB\xA0 Stor\xC3\xA9");
  const Args store = {"--store", folder, "--json"};
  ScopedEnv rootPin("SOFTOES_TOOL_ROOT_PIN", "tool-root-pin");
  const std::string picture = temp.File("\xE5\x9B\xBE.png");
  WriteBytes(oestest::FsPath(picture), TinyPng());
  ASSERT_EQ(Tool(store, {"init", "--so-pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  ASSERT_EQ(Tool(store, {"make-ca", "--id", "ca", "--cn", "Root", "--pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  const ToolResult seal = Tool(store, {"make-seal", "--name", "\xE5\x8D\xB0", "--picture", picture, "--maker", "ca",
                                       "--maker-pin-env", "SOFTOES_TOOL_ROOT_PIN", "--signer", "ca"});
  ASSERT_EQ(seal.status, 0) << seal.out;
  const nlohmann::json listing = Json(Tool(store, {"list"}));
  EXPECT_EQ(listing["store"], folder);
  ASSERT_EQ(listing["seals"].size(), 1u);
  EXPECT_EQ(listing["seals"][0]["name"], "\xE5\x8D\xB0");
}

TEST(Tool, NoPinSourceAndNoTerminalIsAnError) {
  TempDir temp;
  ScopedEnv soPin("SOFTOES_TOOL_ROOT_PIN", "tool-so-pin");
  const Args store = {"--store", (temp.path() / "store").u8string()};
  ASSERT_EQ(Tool(store, {"init", "--so-pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  const ToolResult r = Tool(store, {"--json", "make-ca", "--id", "ca", "--cn", "Root"});
  EXPECT_EQ(r.status, 3);  // the line lacks a PIN source
  EXPECT_EQ(Json(r)["error"]["kind"], "usage");
  EXPECT_NE(Json(r)["error"]["message"].get<std::string>().find("--pin-env NAME or --pin-file FILE"), std::string::npos)
      << r.out;
  // Plain output: the error goes to standard error, nothing to standard output.
  EXPECT_EQ(Tool(store, {"make-ca", "--id", "ca", "--cn", "Root"}).out, "");
}

TEST(Tool, EveryCommandHasHelp) {
  const Args commands[] = {{},
                           {"init"},
                           {"make-ca"},
                           {"make-cert"},
                           {"make-seal"},
                           {"list"},
                           {"show"},
                           {"set-pin"},
                           {"unlock"},
                           {"trust"},
                           {"trust", "add"},
                           {"trust", "remove"},
                           {"trust", "list"},
                           {"reset-pin"},
                           {"set-so-pin"},
                           {"check"},
                           {"repair"},
                           {"export-cert"},
                           {"make-tsa"},
                           {"timestamp"}};
  for (const Args& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const ToolResult r = Tool(command, {"--help"});
    EXPECT_EQ(r.status, 0);
    // A one-line description, then the usage and the options.
    const std::size_t usage = r.out.find("\nUsage: softoes-util");
    ASSERT_NE(usage, std::string::npos) << r.out;
    EXPECT_GT(usage, 10u) << r.out;
    EXPECT_EQ(r.out.substr(0, usage).find('\n'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Options:\n  -h,--help"), std::string::npos) << r.out;
  }
  EXPECT_NE(Tool({"--help"}).out.find("--version"), std::string::npos);
  EXPECT_NE(Tool({"make-seal", "--help"}).out.find("--maker-pin-file"), std::string::npos);
  // A PIN is never an option value of its own.
  EXPECT_EQ(Tool({"make-ca", "--help"}).out.find("--pin "), std::string::npos);
  EXPECT_NE(Tool({"nonsense"}).status, 0);
}

TEST(Tool, VersionSaysWhatWasBuilt) {
  ToolResult r = Tool({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("softoes-util 0.", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" (commit "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nOpenSSL 3."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nOES interface sets: V2, V4\n"), std::string::npos) << r.out;
  // The same as JSON, and from a command's line too.
  r = Tool({"list", "--version", "--json"});
  EXPECT_EQ(r.status, 0);
  const nlohmann::json version = Json(r);
  EXPECT_EQ(version["program"], "softoes-util");
  EXPECT_EQ(version["version"].get<std::string>().rfind("0.", 0), 0u);
  EXPECT_FALSE(version["commit"].get<std::string>().empty());
  EXPECT_EQ(version["openssl"].get<std::string>().rfind("OpenSSL ", 0), 0u);
  EXPECT_EQ(version["interfaces"], nlohmann::json::array({"V2", "V4"}));
  EXPECT_EQ(version["exitStatus"], 0);
}

// Every mistake of the command line is exit status 3 with a sentence that
// says what is wrong and where the options are; with --json anywhere on the
// line, the error object on standard output too.
TEST(Tool, UsageErrorsAreSentencesAndJsonWhenAsked) {
  TempDir temp;
  const std::string store = (temp.path() / "store").u8string();
  const struct {
    Args args;
    const char* message;
  } cases[] = {
      {{"init", "--max-pin-tries", "0"}, "--max-pin-tries: 0 is not a number of tries (give 1 to 100)"},
      {{"make-ca", "--id", "a", "--cn", "A", "--days", "36501"},
       "--days: 36501 is not a number of days (give 1 to 36500)"},
      {{"init", "--kdf", "md5"}, "--kdf: md5 is not a key derivation (give pbkdf2 or scrypt)"},
      {{"make-seal", "--name", "S", "--picture", "p", "--maker", "m", "--signer", "s", "--valid-to", "2024-02-30"},
       "--valid-to: 2024-02-30 is not a date (give yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, in UTC)"},
      {{}, "softoes-util needs a command: init, make-ca,"},
      {{"frobnicate"}, "\"frobnicate\" is not a command of softoes-util; the commands are init,"},
      {{"trust"}, "softoes-util trust needs a command: add, remove, list"},
      {{"show"}, "show needs a FILE to decode or --seal ID"},
      {{"make-ca", "--cn", "A"}, "--id is required"},
      {{"list", "--store", "x"}, "--store is given 2 times; give it once"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.args));
    Args args = {"--store", store};
    args.insert(args.end(), entry.args.begin(), entry.args.end());
    ToolResult r = Tool(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("softoes-util: ") + entry.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nTry \"softoes-util"), std::string::npos) << r.err;
    // --json at the end of the line, where the failed parse never set it.
    args.push_back("--json");
    r = Tool(args);
    EXPECT_EQ(r.status, 3);
    const nlohmann::json error = Json(r);
    ASSERT_TRUE(error.is_object()) << r.out;
    EXPECT_EQ(error["error"]["message"].get<std::string>().rfind(entry.message, 0), 0u) << r.out;
    EXPECT_EQ(error["error"]["kind"], "usage");
    EXPECT_EQ(error["exitStatus"], 3);
  }
  // A PIN on the command line is a usage error too, its value never shown.
  const ToolResult r = Tool({"--store", store, "make-ca", "--id", "a", "--cn", "A", "--pin", "secret-1", "--json"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(Json(r)["error"]["kind"], "usage");
  EXPECT_EQ((r.out + r.err).find("secret-1"), std::string::npos);
  EXPECT_FALSE(fs::exists(store));
}

// The exit-status table: 0 done, 1 the store out of step with its index,
// 3 usage, 4 a file given that cannot be read or is not what it must be, 5
// a refusal of the store, a key or a PIN; the code and a kind in the error
// object, the code in the text.
TEST(Tool, ExitStatusesAndTheErrorObject) {
  TestStore made;
  TempDir temp;
  const Args store = {"--store", made.dir().u8string()};
  WriteBytes(temp.path() / "not-a-cert.der", Bytes{1, 2, 3});
  ScopedEnv wrong("SOFTOES_TOOL_WRONG_PIN", "wrong-pin");
  const struct {
    Args args;
    int status;
    const char* code;  // null: none
    const char* kind;
  } cases[] = {
      {{"list"}, 0, nullptr, nullptr},
      {{"show", "--seal", "nonesuch"}, 5, "0x2107", "seal-not-found"},
      {{"export-cert", "nonesuch", "--out", (temp.path() / "x.der").u8string()}, 5, "0x2108", "identity-not-found"},
      {{"set-pin", "--id", kSignerId, "--pin-env", "SOFTOES_TOOL_WRONG_PIN", "--new-pin-env", "SOFTOES_TOOL_WRONG_PIN"},
       5,
       "0x2201",
       "pin-incorrect"},
      {{"show", (temp.path() / "missing.der").u8string()}, 4, "0x200A", "file-access"},
      {{"show", (temp.path() / "not-a-cert.der").u8string()}, 4, "0x2302", "signature-damaged"},
      {{"trust", "add", (temp.path() / "not-a-cert.der").u8string()}, 4, "0x2304", "cert-damaged"},
      {{"make-ca", "--id", "new", "--cn", "New"}, 3, "0x2001", "usage"},  // no PIN source, no terminal
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.args));
    ToolResult r = Tool(store, entry.args);
    EXPECT_EQ(r.status, entry.status) << r.err;
    if (entry.code != nullptr) {
      EXPECT_NE(r.err.find(std::string(" (") + entry.code + ")\n"), std::string::npos) << r.err;
    }
    Args json = entry.args;
    json.push_back("--json");
    r = Tool(store, json);
    EXPECT_EQ(r.status, entry.status);
    const nlohmann::json out = Json(r);
    EXPECT_EQ(out["exitStatus"], entry.status) << r.out;
    if (entry.code == nullptr) {
      EXPECT_FALSE(out.contains("error")) << r.out;
    } else {
      EXPECT_EQ(out["error"]["code"], entry.code) << r.out;
      EXPECT_EQ(out["error"]["kind"], entry.kind) << r.out;
      EXPECT_FALSE(out["error"]["message"].get<std::string>().empty());
    }
  }

  const ToolResult none = Tool({"--store", (temp.path() / "none").u8string(), "--json", "list"});
  EXPECT_EQ(none.status, 5);
  EXPECT_EQ(Json(none)["error"]["kind"], "store-missing");

  // A store out of step with its index: check reports it, with the problems.
  WriteBytes(made.File("seals/stray.seal"), Bytes{1});
  ToolResult r = Tool(store, {"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("1 problem (0x210C)"), std::string::npos) << r.err;
  r = Tool(store, {"check", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Json(r)["problems"].size(), 1u) << r.out;
  EXPECT_EQ(Json(r)["error"]["kind"], "store-inconsistent");
  EXPECT_EQ(Json(r)["exitStatus"], 1);
}

// One try is "1 try", the others "tries"; dates are ISO 8601 in UTC.
TEST(Tool, PluralsAndIsoDates) {
  TestStore made;
  const Args store = {"--store", made.dir().u8string()};
  ScopedEnv wrong("SOFTOES_TOOL_WRONG_PIN", "wrong-pin");
  const Args setPin = {
      "set-pin", "--id", kSignerId, "--pin-env", "SOFTOES_TOOL_WRONG_PIN", "--new-pin-env", "SOFTOES_TOOL_WRONG_PIN"};
  static_assert(kMaxPinTries == 3);
  EXPECT_NE(Tool(store, setPin).err.find(": 2 tries left (0x2201)"), std::string::npos);
  EXPECT_NE(Tool(store, setPin).err.find(": 1 try left (0x2201)"), std::string::npos);

  const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  ASSERT_EQ(Tool(store, {"trust", "add", "--identity", kCaId}).status, 0);
  const nlohmann::json listing = Json(Tool(store, {"list", "--json"}));
  for (const auto& identity : listing["identities"]) {
    EXPECT_TRUE(std::regex_match(identity["notAfter"].get<std::string>(), iso)) << identity;
  }
  EXPECT_TRUE(std::regex_match(listing["trust"][0]["notAfter"].get<std::string>(), iso)) << listing;
  const nlohmann::json seal = Json(Tool(store, {"show", "--seal", made.sealV4(), "--json"}));
  for (const char* member : {"createDate", "validStart", "validEnd"}) {
    EXPECT_TRUE(std::regex_match(seal[member].get<std::string>(), iso)) << member << ": " << seal[member];
  }
  EXPECT_TRUE(std::regex_match(seal["signers"][0]["notBefore"].get<std::string>(), iso)) << seal;
  // The text shows the same form.
  const ToolResult text = Tool(store, {"show", "--seal", made.sealV4()});
  EXPECT_NE(text.out.find("validStart: " + seal["validStart"].get<std::string>() + "\n"), std::string::npos)
      << text.out;
}

// export-cert writes the stored certificate, DER or PEM, to a file or to
// standard output; --out refuses links and devices unless --out-special.
TEST(Tool, ExportCertAndTheOutRules) {
  TestStore made;
  TempDir temp;
  const Args store = {"--store", made.dir().u8string()};
  const Bytes der = made.Cert(kCaId);
  const std::string derFile = (temp.path() / "root.der").u8string();
  ToolResult r = Tool(store, {"export-cert", kCaId, "--out", derFile});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("wrote the certificate of root to " + derFile + " (DER)\n", 0), 0u) << r.out;
  EXPECT_EQ(ReadBytes(oestest::FsPath(derFile)), der);

  const std::string pemFile = (temp.path() / "root.pem").u8string();
  r = Tool(store, {"--json", "export-cert", kCaId, "--pem", "--out", pemFile});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Json(r)["format"], "PEM");
  EXPECT_EQ(Json(r)["out"], pemFile);
  EXPECT_EQ(Json(r)["fingerprint"].get<std::string>().size(), 64u);
  const Bytes pem = ReadBytes(oestest::FsPath(pemFile));
  const std::string pemText(pem.begin(), pem.end());
  EXPECT_EQ(pemText.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u) << pemText;

  // Standard output: "-" or no --out, the certificate alone; nothing named "-".
  r = Tool(store, {"export-cert", kCaId, "--pem", "--out", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, pemText);
  EXPECT_EQ(Tool(store, {"export-cert", kCaId, "--pem"}).out, pemText);
  EXPECT_FALSE(fs::exists("-"));
#if !defined(_WIN32)
  // (The spawn helper turns "\r\n" into "\n" on Windows, which DER may hold.)
  r = Tool(store, {"export-cert", kCaId});
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), der);
#endif
  // Beside a JSON report, standard output is taken.
  r = Tool(store, {"--json", "export-cert", kCaId});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(Json(r)["error"]["kind"], "usage");

#if !defined(_WIN32)
  // A link is refused, saying what would write it; asked, its file is written.
  const fs::path link = temp.path() / "link.der";
  WriteBytes(temp.path() / "target.der", Bytes{1});
  fs::create_symlink(temp.path() / "target.der", link);
  r = Tool(store, {"export-cert", kSignerId, "--out", link.u8string()});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--out-special"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(temp.path() / "target.der"), Bytes{1});
  ASSERT_EQ(Tool(store, {"export-cert", kSignerId, "--out", link.u8string(), "--out-special"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(temp.path() / "target.der"), made.Cert(kSignerId));
#if defined(__linux__)
  // A device is not replaced; asked, it is written in place (and here fails as the device does).
  r = Tool(store, {"export-cert", kSignerId, "--out", "/dev/full"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("--out-special"), std::string::npos) << r.err;
  r = Tool(store, {"export-cert", kSignerId, "--out", "/dev/full", "--out-special"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // Standard output that cannot take the certificate says so.
  const oestest::SpawnResult full = oestest::Spawn(
      "/bin/sh", {"-c", "\"$0\" --store \"$1\" export-cert root >/dev/full", ToolPath(), made.dir().u8string()});
  EXPECT_EQ(full.status, 4);
  EXPECT_NE(full.err.find("cannot write to standard output: No space left on device (0x200A)"), std::string::npos)
      << full.err;
#endif
  // An existing file keeps its mode.
  fs::permissions(oestest::FsPath(derFile), fs::perms(0600));
  ASSERT_EQ(Tool(store, {"export-cert", kSignerId, "--out", derFile}).status, 0);
  EXPECT_EQ(fs::status(oestest::FsPath(derFile)).permissions(), fs::perms(0600));
#endif
}

#if !defined(_WIN32)
// At a terminal each question says whose PIN it asks for, and nothing typed
// is shown.
TEST(Tool, PromptsSayWhosePinTheyAskFor) {
  TempDir temp;
  const std::string store = (temp.path() / "store").u8string();
  const Args common = {"--store", store};
  auto run = [&](Args command, const std::vector<std::pair<std::string, std::string>>& dialogue) {
    command.insert(command.begin(), common.begin(), common.end());
    return oestest::SpawnAnswering(ToolPath(), command, dialogue);
  };
  const std::string so = "SO PIN of the new store " + store;
  oestest::TerminalRun r = run({"init"}, {{so + ": ", "so-pin-1"}, {so + " (again): ", "so-pin-1"}});
  ASSERT_EQ(r.status, 0) << r.screen;
  r = run({"make-ca", "--id", "root", "--cn", "Root"},
          {{"PIN of the new key root: ", "root-pin-1"}, {"PIN of the new key root (again): ", "root-pin-1"}});
  ASSERT_EQ(r.status, 0) << r.screen;
  r = run({"make-cert", "--id", "alice", "--cn", "Alice", "--issuer", "root"},
          {{"PIN of the new key alice: ", "alice-pin-1"},
           {"PIN of the new key alice (again): ", "alice-pin-1"},
           {"PIN of root: ", "root-pin-1"}});
  ASSERT_EQ(r.status, 0) << r.screen;
  r = run({"set-pin", "--id", "alice"}, {{"current PIN of alice: ", "alice-pin-1"},
                                         {"new PIN of alice: ", "alice-pin-2"},
                                         {"new PIN of alice (again): ", "alice-pin-2"}});
  ASSERT_EQ(r.status, 0) << r.screen;
  r = run({"unlock", "--id", "alice"}, {{"SO PIN of the store " + store + ": ", "so-pin-1"}});
  EXPECT_EQ(r.status, 0) << r.screen;
  // Two different PINs for a new one are refused, and none is shown.
  r = run({"set-pin", "--id", "alice"}, {{"current PIN of alice: ", "alice-pin-2"},
                                         {"new PIN of alice: ", "alice-pin-3"},
                                         {"new PIN of alice (again): ", "alice-pin-4"}});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.screen.find("the two PINs typed differ"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("alice-pin"), std::string::npos) << r.screen;
}
#endif

}  // namespace

namespace {

// A TSA made by the tool, its key under its own PIN as every key, and where
// the component's time-stamps come from; what does not make sense is refused.
TEST(Tool, MakesATsaAndChoosesWhereTimeStampsComeFrom) {
  TempDir temp;
  const Args store = {"--store", (temp.path() / "store").u8string(), "--json"};
  ScopedEnv rootPin("SOFTOES_TOOL_ROOT_PIN", "tool-root-pin");
  ScopedEnv tsaPin("SOFTOES_TOOL_TSA_PIN", "tool-tsa-pin");
  ASSERT_EQ(Tool(store, {"init", "--so-pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  ASSERT_EQ(Tool(store, {"make-ca", "--id", "ca", "--cn", "Tool Root", "--pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status,
            0);
  // No source for the new key's PIN, and no terminal to ask on.
  ToolResult r = Tool(store, {"make-tsa", "--id", "tsa", "--cn", "Tool TSA", "--issuer", "ca", "--issuer-pin-env",
                              "SOFTOES_TOOL_ROOT_PIN"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.err.find("PIN of the new key tsa"), std::string::npos) << r.err;
  r = Tool(store, {"make-tsa", "--id", "tsa", "--cn", "Tool TSA", "--issuer", "ca", "--issuer-pin-env",
                   "SOFTOES_TOOL_ROOT_PIN", "--pin-env", "SOFTOES_TOOL_TSA_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Its certificate is one for time-stamping alone; its key opens with its
  // PIN alone, and the SO can reset it.
  X509Ptr cert = ParseCertificate(ReadBytes(temp.path() / "store" / "identities" / "tsa.crt"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_TIMESTAMP));
  EXPECT_FALSE(IsUnencryptedKey(ReadBytes(temp.path() / "store" / "identities" / "tsa.key")));
  {
    std::unique_ptr<Store> opened;
    ASSERT_TRUE(Store::Open(temp.path() / "store", Store::Access::kWrite, &opened).ok());
    PkeyPtr key;
    EXPECT_EQ(UnlockIdentity(*opened, "tsa", "tool-root-pin", &key).code,
              static_cast<unsigned long>(SOFTOES_ERR_PIN_INCORRECT));
    EXPECT_TRUE(UnlockIdentity(*opened, "tsa", "tool-tsa-pin", &key).ok());
    EXPECT_EQ(CheckTsaIdentity(opened->FindIdentity("ca"), "ca").code, static_cast<unsigned long>(SOFTOES_ERR_NO_TSA));
  }

  r = Tool(store, {"timestamp", "--identity", "tsa", "--pin-env", "SOFTOES_TSA_PIN", "--on-sign"});
  ASSERT_EQ(r.status, 0) << r.out;
  nlohmann::json listing = Json(Tool(store, {"list"}));
  EXPECT_EQ(listing["timeStamp"]["tsa"], "tsa");
  EXPECT_EQ(listing["timeStamp"]["pinEnv"], "SOFTOES_TSA_PIN");
  EXPECT_EQ(listing["timeStamp"]["onSign"], true);
  EXPECT_EQ(listing["identities"][1]["role"], "tsa");
  EXPECT_EQ(listing["identities"][1]["resettable"], true);
  const std::string index = [&] {
    const Bytes bytes = ReadBytes(temp.path() / "store" / "store.json");
    return std::string(bytes.begin(), bytes.end());
  }();
  EXPECT_NE(index.find("\"pinEnv\": \"SOFTOES_TSA_PIN\""), std::string::npos);
  EXPECT_EQ(index.find("tool-tsa-pin"), std::string::npos);
  struct Case {
    const char* what;
    Args args;
  };
  const Case refused[] = {
      {"a root as TSA", {"timestamp", "--identity", "ca", "--pin-env", "SOFTOES_TSA_PIN"}},
      {"an unknown identity", {"timestamp", "--identity", "nobody", "--pin-env", "SOFTOES_TSA_PIN"}},
      {"a TSA of the store without its PIN's variable", {"timestamp", "--identity", "tsa"}},
      {"a PIN's variable for a TSA over HTTP", {"timestamp", "--url", "http://127.0.0.1:1/", "--pin-env", "X"}},
      {"a URL of another scheme", {"timestamp", "--url", "ftp://127.0.0.1/"}},
      {"nothing named", {"timestamp"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(Tool(store, c.args).status, 0);
  }
  // What is not a variable's name (a PIN given by mistake) is not repeated.
  r = Tool(store, {"timestamp", "--identity", "tsa", "--pin-env", "4711 secret"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("takes the name of an environment variable"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("4711"), std::string::npos) << r.out << r.err;
  EXPECT_NE(Tool(store, {"timestamp", "--identity", "tsa", "--url", "http://127.0.0.1:1/"}).status, 0);
  r = Tool(store, {"timestamp", "--url", "http://127.0.0.1:1/", "--hash", "sha256"});
  ASSERT_EQ(r.status, 0) << r.out;
  listing = Json(Tool(store, {"list"}));
  EXPECT_EQ(listing["timeStamp"]["hash"], "sha256");
  EXPECT_FALSE(listing["timeStamp"].contains("pinEnv"));
  ASSERT_EQ(Tool(store, {"timestamp", "--off"}).status, 0);
  EXPECT_FALSE(Json(Tool(store, {"list"})).contains("timeStamp"));
}

// A TSA whose key an earlier softoes-util kept in the clear: check reports
// it (list shows it, and still succeeds), timestamp refuses it, and set-pin
// gives it its first PIN, asking for no current one, and a copy for the SO.
TEST(Tool, ReportsATsaKeyKeptInTheClearAndGivesItAPin) {
  TestStore made;
  made.AddTsaInTheClear();
  const Args store = {"--store", made.dir().u8string(), "--json"};
  ToolResult r = Tool(store, {"check"});
  EXPECT_EQ(r.status, 1) << r.out;
  nlohmann::json report = Json(r);
  ASSERT_EQ(report["problems"].size(), 1u) << r.out;
  EXPECT_EQ(report["problems"][0]["problem"], "unencrypted-key");
  EXPECT_EQ(report["problems"][0]["file"], "identities/tsa.key");
  EXPECT_NE(report["problems"][0]["text"].get<std::string>().find("softoes-util set-pin --id tsa"), std::string::npos);
  r = Tool(store, {"list"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Json(r)["problems"].size(), 1u);

  ScopedEnv tsaPin("SOFTOES_TOOL_TSA_PIN", kTsaPin);
  r = Tool(store, {"timestamp", "--identity", "tsa", "--pin-env", kTsaPinVariable});
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_EQ(Json(r)["error"]["code"], "0x220B") << r.out;
  r = Tool(store, {"set-pin", "--id", "tsa", "--new-pin-env", "SOFTOES_TOOL_TSA_PIN"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Tool(store, {"check"}).status, 0);
  {
    std::unique_ptr<Store> opened;
    ASSERT_TRUE(Store::Open(made.dir(), Store::Access::kRead, &opened).ok());
    EXPECT_FALSE(IsUnencryptedKey(ReadBytes(made.File(opened->FindIdentity(kTsaId)->keyFile))));
  }
  EXPECT_TRUE(made.Key(kTsaId, kTsaPin));
  EXPECT_EQ(Json(Tool(store, {"list"}))["identities"].back()["resettable"], true);
  EXPECT_EQ(Tool(store, {"timestamp", "--identity", "tsa", "--pin-env", kTsaPinVariable}).status, 0);
  // Its PIN set, set-pin asks for it as for any key's.
  r = Tool(store, {"set-pin", "--id", "tsa", "--new-pin-env", "SOFTOES_TOOL_TSA_PIN"});
  EXPECT_EQ(r.status, 3) << r.out;
}

}  // namespace
