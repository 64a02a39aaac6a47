// softoes-util as a program: a whole session from init to show, PINs from an
// environment variable and a file, --json, --help for every command, and the
// refusal to go on without a PIN source.
#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "softoes_fixture.h"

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
  EXPECT_EQ(Json(r)["ok"], true);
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
  EXPECT_EQ(seal["type"], 2);
  EXPECT_EQ(seal["validStart"], "20240101000000Z");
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
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Json(r)["code"], "0x2202");
  EXPECT_EQ(Json(Tool(store, {"list"}))["identities"][1]["locked"], true);
  EXPECT_EQ(Json(Tool(store, {"unlock", "--id", "signer"}))["code"], "0x2001");  // the SO PIN is needed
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
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Json(r)["ok"], false);
  EXPECT_NE(Json(r)["message"].get<std::string>().find("pin-env"), std::string::npos);
  // Plain output: the error goes to standard error, nothing to standard output.
  EXPECT_EQ(Tool(store, {"make-ca", "--id", "ca", "--cn", "Root"}).out, "");
}

TEST(Tool, EveryCommandHasHelp) {
  const Args commands[] = {
      {},          {"init"},   {"make-ca"}, {"make-cert"},    {"make-seal"},       {"list"},         {"show"},
      {"set-pin"}, {"unlock"}, {"trust"},   {"trust", "add"}, {"trust", "remove"}, {"trust", "list"},
      {"reset-pin"}, {"set-so-pin"}, {"check"}, {"repair"}, {"make-tsa"}, {"timestamp"}};
  for (const Args& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const ToolResult r = Tool(command, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
  }
  EXPECT_NE(Tool({"make-seal", "--help"}).out.find("--maker-pin-file"), std::string::npos);
  // A PIN is never an option value of its own.
  EXPECT_EQ(Tool({"make-ca", "--help"}).out.find("--pin "), std::string::npos);
  EXPECT_NE(Tool({"nonsense"}).status, 0);
}

}  // namespace

namespace {

// A TSA made by the tool, and where the component's time-stamps come from;
// what does not make sense is refused.
TEST(Tool, MakesATsaAndChoosesWhereTimeStampsComeFrom) {
  TempDir temp;
  const Args store = {"--store", (temp.path() / "store").u8string(), "--json"};
  ScopedEnv rootPin("SOFTOES_TOOL_ROOT_PIN", "tool-root-pin");
  ASSERT_EQ(Tool(store, {"init", "--so-pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status, 0);
  ASSERT_EQ(Tool(store, {"make-ca", "--id", "ca", "--cn", "Tool Root", "--pin-env", "SOFTOES_TOOL_ROOT_PIN"}).status,
            0);
  ToolResult r = Tool(store, {"make-tsa", "--id", "tsa", "--cn", "Tool TSA", "--issuer", "ca", "--issuer-pin-env",
                              "SOFTOES_TOOL_ROOT_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Its certificate is one for time-stamping alone; its key opens without a PIN.
  X509Ptr cert = ParseCertificate(ReadBytes(temp.path() / "store" / "identities" / "tsa.crt"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_get_extended_key_usage(cert.get()), static_cast<uint32_t>(XKU_TIMESTAMP));
  std::unique_ptr<Store> opened;
  ASSERT_TRUE(Store::Open(temp.path() / "store", Store::Access::kRead, &opened).ok());
  PkeyPtr key;
  Bytes der;
  EXPECT_TRUE(LoadServiceIdentity(*opened, "tsa", &key, &der).ok());
  EXPECT_EQ(LoadServiceIdentity(*opened, "ca", &key, &der).code, static_cast<unsigned long>(SOFTOES_ERR_NO_TSA));
  opened.reset();

  r = Tool(store, {"timestamp", "--identity", "tsa", "--on-sign"});
  ASSERT_EQ(r.status, 0) << r.out;
  nlohmann::json listing = Json(Tool(store, {"list"}));
  EXPECT_EQ(listing["timeStamp"]["tsa"], "tsa");
  EXPECT_EQ(listing["timeStamp"]["onSign"], true);
  EXPECT_EQ(listing["identities"][1]["role"], "tsa");
  struct Case {
    const char* what;
    Args args;
  };
  const Case refused[] = {
      {"a root as TSA", {"timestamp", "--identity", "ca"}},
      {"an unknown identity", {"timestamp", "--identity", "nobody"}},
      {"a URL of another scheme", {"timestamp", "--url", "ftp://127.0.0.1/"}},
      {"nothing named", {"timestamp"}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(Tool(store, c.args).status, 0);
  }
  EXPECT_NE(Tool(store, {"timestamp", "--identity", "tsa", "--url", "http://127.0.0.1:1/"}).status, 0);
  r = Tool(store, {"timestamp", "--url", "http://127.0.0.1:1/", "--hash", "sha256"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Json(Tool(store, {"list"}))["timeStamp"]["hash"], "sha256");
  ASSERT_EQ(Tool(store, {"timestamp", "--off"}).status, 0);
  EXPECT_FALSE(Json(Tool(store, {"list"})).contains("timeStamp"));
}

}  // namespace
