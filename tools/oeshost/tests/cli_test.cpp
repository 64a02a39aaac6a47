// The command line run in-process: options, exit statuses, reports, and the
// host pieces that need no component (PIN sources, the callback, the
// loader's lines).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

#include "ca_widetext.h"
#include "cli/app.h"
#include "cli/host.h"
#include "cli/pin.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Cli : public ::testing::Test {
 protected:
  Outcome Oeshost(std::vector<std::string> args, bool withStub = true) {
    args.insert(args.begin(), "oeshost");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    if (withStub) {
      run.status = oeshost::RunOeshost(static_cast<int>(argv.size()), argv.data(), out, err,
                                       [this](const oeshost::GlobalOptions&) {
                                         return std::unique_ptr<oeshost::OesComponent>(new Shared(stub));
                                       });
    } else {
      run.status = oeshost::RunOeshost(static_cast<int>(argv.size()), argv.data(), out, err);
    }
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Hands every call to the test's one stub, which keeps what it signed.
  class Shared : public oeshost::OesComponent {
   public:
    explicit Shared(StubComponent& stub) : m_stub(stub) {}
    oeshost::ProviderInfo GetProviderInfo() override { return m_stub.GetProviderInfo(); }
    std::string GetSignMethod() override { return m_stub.GetSignMethod(); }
    std::string GetSignDateTime() override { return m_stub.GetSignDateTime(); }
    oeshost::SealMaterial GetSeal(const std::string& id) override { return m_stub.GetSeal(id); }
    std::string Digest(const std::string& data) override { return m_stub.Digest(data); }
    std::string Sign(const oeshost::SignInputs& inputs) override { return m_stub.Sign(inputs); }
    oeshost::ComponentVerdict Verify(const oeshost::VerifyRequest& request) override { return m_stub.Verify(request); }

   private:
    StubComponent& m_stub;
  };

  std::string Example() const { return std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd"; }

  TempDir dir;
  StubComponent stub;
};

TEST_F(Cli, UsageErrorsExitWithThree) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"--pin", "1234", "providers"},
      {"--pin=1234", "ofd", "verify", "x.ofd"},
      {"--pin-env", "A", "--pin-file", "B", "providers"},
      {"ofd"},
      {"ofd", "verify"},
      {"ofd", "verify", "x.ofd", "--index", "0"},
      {"ofd", "verify", "x.ofd", "-j", "0"},
      {"--json", "ofd", "verify", "x.ofd", "--json-lines"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--at", "1,1", "--out", "o.ofd"},
      {"seal", "image", "--out", "x.png"},
      {"verify", "--signed-value", "v.dat"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.find("1234"), std::string::npos);  // a PIN given is not repeated
  }
  const Outcome badAt = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "1;2", "--out",
                             dir.File("o.ofd")});
  EXPECT_EQ(badAt.status, 3);
  EXPECT_NE(badAt.err.find("--at"), std::string::npos);
}

TEST_F(Cli, HelpForEveryCommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"ofd", "sign", "--help"}, {"ofd", "verify", "--help"}, {"seal", "image", "--help"}}) {
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
  }
}

// Each command of the table answers --help with its own line, and the
// program's help lists every command and group in the table's order.
TEST_F(Cli, EveryCommandInTheTableHasItsHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"providers"}, "List every component on the path"},
      {{"seals"}, "List the provider's seals"},
      {{"seal"}, "Show one seal, or render its picture"},
      {{"seal", "show"}, "Decode a seal: header, esID"},
      {{"seal", "image"}, "Render the seal picture as PNG"},
      {{"digest"}, "The component's digest of a file"},
      {{"sign"}, "The component signs a digest"},
      {{"verify"}, "The component verifies a signed value"},
      {{"ofd"}, "OFD documents: list, verify and sign"},
      {{"ofd", "list"}, "Signatures and stamps of documents, unchecked"},
      {{"ofd", "verify"}, "Verify every signature of each document"},
      {{"ofd", "sign"}, "Sign a document with a seal, stamped on a page"},
  };
  for (const auto& [command, help] : cases) {
    SCOPED_TRACE(testing::PrintToString(command));
    std::vector<std::string> args = command;
    args.push_back("--help");
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(help, 0), 0u) << run.out;
  }
  const std::string top = Oeshost({"--help"}).out;
  std::size_t at = 0;
  for (const char* name : {"providers", "seals", "seal", "digest", "sign", "verify", "ofd"}) {
    at = top.find(std::string("\n  ") + name + " ", at);
    EXPECT_NE(at, std::string::npos) << name << " missing or out of order in\n" << top;
  }
}

TEST_F(Cli, SignsThenVerifiesThroughTheCommandLine) {
  const std::string out = dir.File("signed.ofd");
  const Outcome sign = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "2", "--at", "120,200", "--out", out});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_NE(sign.out.find("Signed: " + out), std::string::npos) << sign.out;
  EXPECT_NE(sign.out.find("page id 5, box 120 200 40 30 mm"), std::string::npos) << sign.out;

  const Outcome plain = Oeshost({"ofd", "verify", out});
  EXPECT_EQ(plain.status, 2) << plain.err;  // indeterminate: trust not checked
  EXPECT_NE(plain.out.find("Signature 1  [Seal, ID s001]  provider: stub & <test> 1.0"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("References:  ok (6 files, SM3)"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Verdict:     INDETERMINATE (trust not checked)"), std::string::npos) << plain.out;

  const Outcome json = Oeshost({"--json", "ofd", "verify", out});
  EXPECT_EQ(json.status, 2);
  const nlohmann::json report = nlohmann::json::parse(json.out);
  const auto& signature = report["documents"][0]["signatures"][0];
  EXPECT_EQ(signature["checks"]["references"]["result"], "ok");
  EXPECT_EQ(signature["checks"]["dataHash"]["result"], "ok");
  EXPECT_EQ(signature["checks"]["certificate"]["result"], "not-checked");
  EXPECT_EQ(signature["verdict"], "indeterminate");
  EXPECT_EQ(signature["stamps"][0]["pageRef"], "5");
  EXPECT_EQ(report["exitStatus"], 2);
  // Members in their documented order.
  std::vector<std::string> keys;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(json.out);
  for (const auto& item : ordered["documents"][0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"file", "files", "signatures", "notes", "error", "verdict", "verdictReason"}));

  const Outcome list = Oeshost({"ofd", "list", out});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Stamp: page id 5"), std::string::npos) << list.out;

  const std::string dumpDir = dir.File("dump");
  EXPECT_EQ(Oeshost({"ofd", "verify", out, "--dump", dumpDir}).status, 2);
  std::vector<std::string> dumped;
  for (const auto& entry : std::filesystem::directory_iterator(dumpDir)) dumped.push_back(entry.path().filename().string());
  std::sort(dumped.begin(), dumped.end());
  EXPECT_EQ(dumped, (std::vector<std::string>{"signed.sig1.Seal.esl", "signed.sig1.Signature.xml",
                                              "signed.sig1.SignedValue.dat"}));
}

TEST_F(Cli, BadInputExitsWithFourNamingTheFile) {
  const std::string notZip = dir.Write("text.ofd", "just text");
  const std::string bomb = dir.Write("bomb.ofd", BuildZip({{"../evil", "x"}}));
  const Outcome one = Oeshost({"ofd", "verify", notZip});
  EXPECT_EQ(one.status, 4);
  EXPECT_NE(one.err.find(notZip + ": not a readable OFD package"), std::string::npos) << one.err;
  EXPECT_EQ(Oeshost({"ofd", "verify", dir.File("missing.ofd")}).status, 4);
  EXPECT_EQ(Oeshost({"ofd", "list", bomb}).status, 4);

  const Outcome many = Oeshost({"--json", "ofd", "verify", Example(), notZip});
  EXPECT_EQ(many.status, 4);
  const nlohmann::json report = nlohmann::json::parse(many.out);
  ASSERT_EQ(report["documents"].size(), 2u);
  EXPECT_TRUE(report["documents"][0]["error"].is_null());
  EXPECT_NE(report["documents"][1]["error"].get<std::string>().find("not a readable OFD package"), std::string::npos);

  const std::string out = dir.File("out.ofd");
  const Outcome page = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "9", "--at", "1,1", "--out", out});
  EXPECT_EQ(page.status, 4);
  EXPECT_NE(page.err.find("no page 9 (the document has 2)"), std::string::npos) << page.err;
  const Outcome outside = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "200,1", "--out", out});
  EXPECT_EQ(outside.status, 4);
  EXPECT_NE(outside.err.find("outside the page area 0 0 210 297"), std::string::npos) << outside.err;
  const Outcome seal = Oeshost({"ofd", "sign", Example(), "--seal", "nope", "--page", "1", "--at", "1,1", "--out", out});
  EXPECT_EQ(seal.status, 5);
  EXPECT_NE(seal.err.find("code 20736 (0x5100): no seal nope"), std::string::npos) << seal.err;
  const Outcome same = Oeshost({"ofd", "sign", notZip, "--seal", "seal-1", "--page", "1", "--at", "1,1", "--out", notZip});
  EXPECT_EQ(same.status, 4);
  EXPECT_EQ(ReadFile(notZip), "just text");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Cli, CommandsThatNeedAComponentSaySoWithoutOne) {
  const std::string empty = dir.File("components");
  std::filesystem::create_directories(empty);
  const Outcome sign = Oeshost({"--oes-path", empty, "ofd", "sign", Example(), "--seal", "s", "--page", "1", "--at",
                                "1,1", "--out", dir.File("o.ofd")}, false);
  EXPECT_EQ(sign.status, 5);
  EXPECT_NE(sign.err.find("no OES component is loaded"), std::string::npos) << sign.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.ofd")));
  EXPECT_EQ(Oeshost({"--oes-path", empty, "seals"}, false).status, 5);
  // Verifying still checks what needs no component.
  const Outcome verify = Oeshost({"--oes-path", empty, "ofd", "verify", Example()}, false);
  EXPECT_EQ(verify.status, 2);
}

TEST_F(Cli, ProvidersLoadsThePlugin) {
  const std::string empty = dir.File("components");
  std::filesystem::create_directories(empty);
  const Outcome run = Oeshost({"--oes-path", empty, "--json", "providers"});
  EXPECT_EQ(run.status, 5) << run.err;  // nothing to load there
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["oesPath"], empty);
  EXPECT_TRUE(report["providers"].empty());
  const Outcome missingPlugin = Oeshost({"--plugin", dir.File("no-such-plugin"), "providers"});
  EXPECT_EQ(missingPlugin.status, 5);
  EXPECT_NE(missingPlugin.err.find("cannot load the plug-in"), std::string::npos) << missingPlugin.err;
}

TEST(Pin, SourcesAndSecrecy) {
  EXPECT_EQ(oeshost::PinFromFileBytes("1234\r\nsecond line").Reveal(), "1234");
  EXPECT_EQ(oeshost::PinFromFileBytes("abcd").Reveal(), "abcd");
  ASSERT_TRUE(CA_SetEnv("OESHOST_TEST_PIN", "s3cret"));
  oeshost::Secret pin = oeshost::ReadPin({"OESHOST_TEST_PIN", ""});
  EXPECT_EQ(pin.Reveal(), "s3cret");
  EXPECT_EQ(pin.Printable(), "<secret, 6 bytes>");
  oeshost::Secret moved = std::move(pin);
  EXPECT_EQ(pin.Size(), 0u);
  EXPECT_THROW(oeshost::ReadPin({"OESHOST_TEST_PIN_UNSET", ""}), oeshost::InputError);
  TempDir dir;
  EXPECT_EQ(oeshost::ReadPin({"", dir.Write("pin", "9876\n")}).Reveal(), "9876");
  EXPECT_THROW(oeshost::ReadPin({"", dir.File("none")}), oeshost::InputError);
}

TEST(HostPieces, ExtendedParametersAndLoaderLines) {
  oeshost::HostCallback callback([] { return oeshost::Secret("x"); });
  callback.SetParameter("user", "alice");
  callback.SetParameter("mode", "1");
  CCA_String value;
  EXPECT_EQ(callback.GetExtendParam("Login", "user;other;mode", value), 0);
  EXPECT_EQ(value, "alice;;1");
  EXPECT_EQ(callback.GetExtendParam("Login", "mode,user", value), 0);
  EXPECT_EQ(value, "1,alice");
  EXPECT_NE(callback.CallbackLogin(nullptr, nullptr, nullptr), 0);  // no device yet

  oeshost::ComponentLine line;
  ASSERT_TRUE(oeshost::ParseComponentLine("OES component loaded: /opt/a/libsoft.so: softoes (V4 interface, protocol 4)", line));
  EXPECT_TRUE(line.loaded);
  EXPECT_EQ(line.path, "/opt/a/libsoft.so");
  EXPECT_EQ(line.name, "softoes");
  EXPECT_EQ(line.interface, "V4");
  EXPECT_EQ(line.protocol, "4");
  ASSERT_TRUE(oeshost::ParseComponentLine("OES component skipped: /opt/a/x.so: missing symbol OES_Sign", line));
  EXPECT_FALSE(line.loaded);
  EXPECT_EQ(line.reason, "missing symbol OES_Sign");
  EXPECT_FALSE(oeshost::ParseComponentLine("something else", line));
}

}  // namespace
}  // namespace oeshosttest
