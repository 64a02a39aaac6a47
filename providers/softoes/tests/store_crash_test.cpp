// The store survives softoes-util killed at any moment: every writing
// command is stopped at each step of its change (SOFTOES_UTIL_CRASH_AT) and,
// on POSIX, by SIGKILL at random moments. Afterwards the store always opens,
// lists without a problem that damages it, opens the signer's key with
// exactly one PIN (the old or the new one) and signs with it through the
// component, and is clean once the component's login has opened it for
// writing. SOFTOES_CRASH_KILLS=N sets the random kills per command (default
// 16). Also: check and repair on what crashes and older versions leave.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#endif

#include "admin.h"
#include "softoes_library.h"
#include "softoes/softoes_codes.h"
#include "softoes_fixture.h"
#include "support/spawn.h"

namespace {

using namespace softoes;
using namespace softoes_test;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

constexpr int kKilled = 128 + 9;
constexpr char kNewPin[] = "new-pin-5555";
constexpr char kNewSoPin[] = "new-so-pin-7777";

// The PINs reach the tool through the environment.
const Env& PinEnv() {
  static const Env env = {{"CRASH_CA_PIN", kCaPin}, {"CRASH_SIGNER_PIN", kSignerPin}, {"CRASH_NEW_PIN", kNewPin},
                          {"CRASH_SO_PIN", kSoPin}, {"CRASH_NEW_SO_PIN", kNewSoPin},  {"CRASH_WRONG_PIN", "wrong-pin"}};
  return env;
}

nlohmann::json ParseJson(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

// softoes-util on the store with the PINs in its environment and `extra`.
oestest::SpawnResult RunTool(const fs::path& dir, const Args& command, Env extra = {}) {
  Args args = {"--store", dir.u8string(), "--json"};
  args.insert(args.end(), command.begin(), command.end());
  for (const auto& pin : PinEnv()) extra.insert(pin);
  return oestest::Spawn(ToolPath(), args, extra);
}

unsigned char* In(const std::string& s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())); }

// Signs a digest with the seal through the component's V4 set: the first
// Sign asks for the login, the second signs. The failing code, or 0.
unsigned long SignThroughComponent(const fs::path& dir, const std::string& sealId, const std::string& pin) {
  ScopedEnv store("SOFTOES_DIR", dir.u8string());
  OES_HANDLE session = nullptr;
  if (OES(OESV4_OpenSession)(&session) != 0) return SOFTOES_ERR_SESSION;
  const Bytes digest = Sm3(Bytes{'d', 'o', 'c'});
  const std::string property = "/Doc_0/Signs/Sign_0/Signature.xml";
  auto sign = [&] {
    Bytes value(4096);
    int length = static_cast<int>(value.size());
    return OES(OESV4_Sign)(session, In(sealId), static_cast<int>(sealId.size()), In(property),
                           static_cast<int>(property.size()), const_cast<unsigned char*>(digest.data()),
                           static_cast<int>(digest.size()), value.data(), &length);
  };
  unsigned long code = sign();
  if (code == OES_NEED_PIN) {
    code = static_cast<unsigned long>(OES(OESV4_Login)(session, In(pin), static_cast<int>(pin.size())));
    if (code == 0) code = sign();
  }
  OES(OESV4_CloseSession)(session);
  return code;
}

// Which of the PINs opens the identity's key as the index names it,
// without counting a wrong one; empty when none does.
std::string PinThatOpens(const fs::path& dir, const std::string& id, const std::vector<std::string>& pins) {
  std::unique_ptr<Store> store;
  if (!Store::Open(dir, Store::Access::kRead, &store).ok()) return std::string();
  const IdentityEntry* identity = store->FindIdentity(id);
  Bytes pem;
  if (identity == nullptr || !store->ReadFile(identity->keyFile, &pem).ok()) return std::string();
  std::string found;
  for (const std::string& pin : pins) {
    PkeyPtr key;
    if (DecryptKey(pem, pin, &key).ok()) {
      EXPECT_TRUE(found.empty()) << "two PINs open " << id;
      found = pin;
    }
  }
  return found;
}

// The store made once per test, copied fresh for every run; it trusts its
// root, so that trust remove has one to remove.
class CrashStore {
 public:
  CrashStore() {
    std::string fingerprint;
    const Status trusted = admin::TrustAddIdentity(m_made.dir(), kCaId, &fingerprint);
    if (!trusted.ok()) throw std::runtime_error(trusted.Message());
    m_rootFingerprint = fingerprint;
    WriteBytes(m_temp.path() / "seal.png", TinyPng());
  }
  const TestStore& made() const { return m_made; }
  std::string Picture() const { return (m_temp.path() / "seal.png").u8string(); }
  const std::string& RootFingerprint() const { return m_rootFingerprint; }
  // A fresh copy of the store.
  fs::path Copy() {
    const fs::path copy = m_temp.path() / ("run" + std::to_string(++m_runs));
    fs::copy(m_made.dir(), copy, fs::copy_options::recursive);
    return copy;
  }

 private:
  TestStore m_made;
  TempDir m_temp;
  std::string m_rootFingerprint;
  int m_runs = 0;
};

// A writing command and what must hold after it, finished or not.
struct Command {
  const char* name;
  std::function<Args(const CrashStore&)> args;
  // The signer's PIN after the command completed (before: kSignerPin).
  const char* signerPinAfter;
  // Plants what the command is to clear (repair) into the fresh copy.
  std::function<void(const fs::path&)> prepare;
  // More that must hold (may be null).
  std::function<void(const fs::path&)> extra;
};

void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

// A new identity is there whole or not at all: its key opens with its PIN.
std::function<void(const fs::path&)> NewKeyOpensIfMade(const std::string& id) {
  return [id](const fs::path& dir) {
    std::unique_ptr<Store> store;
    ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
    if (store->FindIdentity(id) != nullptr) {
      EXPECT_EQ(PinThatOpens(dir, id, {kNewPin}), kNewPin);
    }
  };
}

void PlantLeftovers(const fs::path& dir) {
  WriteBytes(dir / ".store.json.tmp123-456", Bytes{'{'});
  WriteBytes(dir / "seals" / ".x.seal.tmp1-2", Bytes{1});
  WriteBytes(dir / "seals" / "unindexed.seal", Bytes{2});
  WriteBytes(dir / "identities" / ".alice.key.oes-tmp-99-1", Bytes{3});
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"make-ca",
       [](const CrashStore&) { return Args{"make-ca", "--id", "ca2", "--cn", "C2", "--pin-env", "CRASH_NEW_PIN"}; },
       kSignerPin, nullptr, NewKeyOpensIfMade("ca2")},
      {"make-cert",
       [](const CrashStore&) {
         return Args{"make-cert",        "--id",         "carol",     "--cn",         "Carol", "--issuer", kCaId,
                     "--issuer-pin-env", "CRASH_CA_PIN", "--pin-env", "CRASH_NEW_PIN"};
       },
       kSignerPin, nullptr, NewKeyOpensIfMade("carol")},
      {"make-seal",
       [](const CrashStore& s) {
         return Args{"make-seal", "--name",          "Crash Seal",   "--picture", s.Picture(), "--maker",
                     kCaId,       "--maker-pin-env", "CRASH_CA_PIN", "--signer",  kSignerId};
       },
       kSignerPin, nullptr,
       [](const fs::path& dir) {
         std::unique_ptr<Store> store;
         ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
         if (const SealEntry* seal = store->FindSeal("Crash Seal")) {
           const std::string id = seal->id;
           store.reset();
           EXPECT_EQ(SignThroughComponent(dir, id, kSignerPin), 0u);
         }
       }},
      {"set-pin",
       [](const CrashStore&) {
         return Args{"set-pin", "--id", kSignerId, "--pin-env", "CRASH_SIGNER_PIN", "--new-pin-env", "CRASH_NEW_PIN"};
       },
       kNewPin, nullptr, nullptr},
      {"reset-pin",
       [](const CrashStore&) {
         return Args{"reset-pin", "--id", kSignerId, "--so-pin-env", "CRASH_SO_PIN", "--new-pin-env", "CRASH_NEW_PIN"};
       },
       kNewPin, nullptr, nullptr},
      {"wrong-pin",
       [](const CrashStore&) {
         return Args{"set-pin", "--id", kSignerId, "--pin-env", "CRASH_WRONG_PIN", "--new-pin-env", "CRASH_NEW_PIN"};
       },
       kSignerPin, nullptr, nullptr},
      {"unlock",
       [](const CrashStore&) {
         return Args{"unlock", "--id", kSignerId, "--so-pin-env", "CRASH_SO_PIN"};
       },
       kSignerPin, nullptr, nullptr},
      {"set-so-pin",
       [](const CrashStore&) {
         return Args{"set-so-pin", "--so-pin-env", "CRASH_SO_PIN", "--new-so-pin-env", "CRASH_NEW_SO_PIN"};
       },
       kSignerPin, nullptr,
       [](const fs::path& dir) {
         std::unique_ptr<Store> store;
         ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
         const Bytes pem(store->So()->keyPem.begin(), store->So()->keyPem.end());
         PkeyPtr key;
         const bool oldOpens = DecryptKey(pem, kSoPin, &key).ok();
         const bool newOpens = DecryptKey(pem, kNewSoPin, &key).ok();
         EXPECT_NE(oldOpens, newOpens);
       }},
      {"trust-add",
       [](const CrashStore&) {
         return Args{"trust", "add", "--identity", kSignerId, "--allow-leaf"};
       },
       kSignerPin, nullptr, nullptr},
      {"trust-remove",
       [](const CrashStore& s) {
         return Args{"trust", "remove", s.RootFingerprint()};
       },
       kSignerPin, nullptr, nullptr},
      // A file no change record names stays until a repair finishes.
      {"repair", [](const CrashStore&) { return Args{"repair"}; }, kSignerPin, PlantLeftovers,
       [](const fs::path& dir) { EXPECT_EQ(RunTool(dir, {"repair"}).status, 0); }},
  };
  return commands;
}

// What must hold after a run of the command, however it ended.
void CheckAfter(const Command& command, const CrashStore& crash, const fs::path& dir) {
  std::unique_ptr<Store> store;
  Status opened = Store::Open(dir, Store::Access::kRead, &store);
  ASSERT_TRUE(opened.ok()) << opened.Message();
  store.reset();
  const oestest::SpawnResult list = RunTool(dir, {"list"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  std::vector<std::string> pins = {kSignerPin};
  if (pins[0] != command.signerPinAfter) pins.push_back(command.signerPinAfter);
  const std::string pin = PinThatOpens(dir, kSignerId, pins);
  ASSERT_FALSE(pin.empty()) << "no PIN opens the signer's key";
  EXPECT_EQ(SignThroughComponent(dir, crash.made().sealV4(), pin), 0u);
  if (command.extra) command.extra(dir);
  // The component's login opened the store for writing: nothing is left.
  const oestest::SpawnResult check = RunTool(dir, {"check"});
  EXPECT_EQ(check.status, 0) << check.out;
}

class CrashTest : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override { ASSERT_TRUE(Component::Get().IsOpen()); }
};

TEST_P(CrashTest, KilledAtEveryStepTheStoreStaysUsable) {
  const Command& command = GetParam();
  CrashStore crash;
  int killed = 0;
  for (const char* step : {"journal", "file:1", "file:2", "file:3", "index", "remove:1", "remove:2"}) {
    SCOPED_TRACE(step);
    const fs::path dir = crash.Copy();
    if (command.prepare) command.prepare(dir);
    const oestest::SpawnResult run = RunTool(dir, command.args(crash), {{"SOFTOES_UTIL_CRASH_AT", step}});
    if (run.status == kKilled) ++killed;
    ASSERT_NO_FATAL_FAILURE(CheckAfter(command, crash, dir));
  }
  EXPECT_GT(killed, 0) << "the command never reached a step";
}

#if !defined(_WIN32)
int KillsPerCommand() {
  const char* wanted = std::getenv("SOFTOES_CRASH_KILLS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : 16;
}

// Starts the tool and kills it after `delay`.
void KillAfter(const fs::path& dir, const Args& command, std::chrono::microseconds delay) {
  Args args = {"--store", dir.u8string(), "--json"};
  args.insert(args.end(), command.begin(), command.end());
  const int pid = StartTool(args, std::vector<std::pair<std::string, std::string>>(PinEnv().begin(), PinEnv().end()));
  ASSERT_GT(pid, 0) << "cannot start softoes-util";
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST_P(CrashTest, KilledAtRandomMomentsTheStoreStaysUsable) {
  const Command& command = GetParam();
  CrashStore crash;
  // How long a whole run takes, so that the kills spread over all of it.
  const fs::path timed = crash.Copy();
  if (command.prepare) command.prepare(timed);
  const auto start = std::chrono::steady_clock::now();
  RunTool(timed, command.args(crash));
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> delay(0, took.count());
  const int kills = KillsPerCommand();
  for (int i = 0; i < kills; ++i) {
    const fs::path dir = crash.Copy();
    if (command.prepare) command.prepare(dir);
    const std::chrono::microseconds wait(delay(random));
    SCOPED_TRACE("killed after " + std::to_string(wait.count()) + " us");
    ASSERT_NO_FATAL_FAILURE(KillAfter(dir, command.args(crash), wait));
    ASSERT_NO_FATAL_FAILURE(CheckAfter(command, crash, dir));
    fs::remove_all(dir);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Commands, CrashTest, ::testing::ValuesIn(Commands()),
                         [](const ::testing::TestParamInfo<Command>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// init killed anywhere: either there is no store yet and init runs again,
// or the store is whole.
TEST(StoreCrash, InitKilledAnywhereLeavesNoStoreOrAWholeOne) {
  TempDir temp;
  auto checkAfter = [&](const fs::path& dir) {
    if (!fs::exists(dir / "store.json")) {
      const oestest::SpawnResult again = RunTool(dir, {"init", "--so-pin-env", "CRASH_SO_PIN"});
      ASSERT_EQ(again.status, 0) << again.out;
    }
    const oestest::SpawnResult check = RunTool(dir, {"check"});
    EXPECT_EQ(check.status, 0) << check.out;
    std::unique_ptr<Store> store;
    ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
    EXPECT_NE(store->So(), nullptr);
  };
  int run = 0;
  for (const char* step : {"folders", "index"}) {
    SCOPED_TRACE(step);
    const fs::path dir = temp.path() / ("step" + std::to_string(++run));
    EXPECT_EQ(RunTool(dir, {"init", "--so-pin-env", "CRASH_SO_PIN"}, {{"SOFTOES_UTIL_CRASH_AT", step}}).status,
              kKilled);
    checkAfter(dir);
  }
#if !defined(_WIN32)
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> delay(0, 40000);
  for (int i = 0; i < KillsPerCommand(); ++i) {
    const fs::path dir = temp.path() / ("random" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(
        KillAfter(dir, {"init", "--so-pin-env", "CRASH_SO_PIN"}, std::chrono::microseconds(delay(random))));
    checkAfter(dir);
  }
#endif
}

// What an interrupted writer leaves (a temporary index, temporary files of
// both namings, a seal file the index never named): check names each (exit
// 1), list works and says so, repair removes them and check is content.
TEST(StoreCheck, LeftoversAreReportedAndRepaired) {
  TestStore made;
  PlantLeftovers(made.dir());
  oestest::SpawnResult r = RunTool(made.dir(), {"check"});
  EXPECT_EQ(r.status, 1);
  nlohmann::json report = ParseJson(r.out);
  EXPECT_EQ(report["error"]["code"], "0x210C");
  EXPECT_EQ(report["exitStatus"], 1);
  std::map<std::string, std::string> found;
  for (const auto& problem : report["problems"]) found[problem["file"]] = problem["problem"];
  EXPECT_EQ(found, (std::map<std::string, std::string>{{".store.json.tmp123-456", "temporary"},
                                                       {"seals/.x.seal.tmp1-2", "temporary"},
                                                       {"seals/unindexed.seal", "not-indexed"},
                                                       {"identities/.alice.key.oes-tmp-99-1", "temporary"}}));
  r = RunTool(made.dir(), {"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ParseJson(r.out)["problems"].size(), 4u) << r.out;

  r = RunTool(made.dir(), {"repair"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ParseJson(r.out)["removed"].size(), 4u) << r.out;
  EXPECT_EQ(RunTool(made.dir(), {"check"}).status, 0);
  EXPECT_FALSE(fs::exists(made.File("seals/unindexed.seal")));
}

// The state an older softoes-util left when killed inside set-pin: the key
// file already the new one, the index still holding the old digest. list
// says so and fails, check names the file, repair alone cannot mend it, and
// repair --adopt-key with the PIN that opens the file brings the key back.
TEST(StoreCheck, AKeyReplacedBehindTheIndexIsReportedAndAdopted) {
  TestStore made;
  PkeyPtr key = made.Key(kSignerId, kSignerPin);
  Bytes pem;
  ASSERT_TRUE(EncryptKey(key.get(), kNewPin, StoreOptions(), &pem).ok());
  const std::string keyFile = std::string("identities/") + kSignerId + ".key";
  WriteBytes(made.File(keyFile), pem);

  oestest::SpawnResult r = RunTool(made.dir(), {"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ParseJson(r.out)["error"]["code"], "0x210C");
  r = oestest::Spawn(ToolPath(), {"--store", made.dir().u8string(), "list"});
  EXPECT_NE(r.err.find(keyFile + ": changed"), std::string::npos) << r.err;
  r = RunTool(made.dir(), {"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ParseJson(r.out)["problems"][0]["file"], keyFile);
  EXPECT_EQ(ParseJson(r.out)["problems"][0]["problem"], "changed");
  EXPECT_EQ(RunTool(made.dir(), {"repair"}).status, 1);

  // A PIN that does not open the file adopts nothing.
  r = RunTool(made.dir(), {"repair", "--adopt-key", kSignerId, "--pin-env", "CRASH_SIGNER_PIN"});
  EXPECT_EQ(ParseJson(r.out)["error"]["code"], "0x2201") << r.out;
  EXPECT_EQ(r.status, 5);
  r = RunTool(made.dir(), {"repair", "--adopt-key", kSignerId, "--pin-env", "CRASH_NEW_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(RunTool(made.dir(), {"check"}).status, 0);
  ASSERT_TRUE(Component::Get().IsOpen());
  EXPECT_EQ(SignThroughComponent(made.dir(), made.sealV4(), kNewPin), 0u);
}

// A change record whose index never came: opening for writing removes the
// files it names that the index does not, and never a file the index names
// or one outside the store's folders.
TEST(StoreCheck, ACutShortChangeIsRolledBackOnOpen) {
  TestStore made;
  const std::string sealFile = "seals/" + made.sealV4() + ".seal";
  WriteBytes(made.File("identities/alice@1.key"), Bytes{1});
  WriteBytes(made.dir().parent_path() / "outside", Bytes{2});
  const std::string record = R"({"format": "softoes-store-change", "files": ["identities/alice@1.key", ")" + sealFile +
                             R"(", "../outside", "store.json"]})";
  WriteBytes(made.File(".change.json"), Bytes(record.begin(), record.end()));
  oestest::SpawnResult r = RunTool(made.dir(), {"check"});
  EXPECT_EQ(r.status, 1);
  std::unique_ptr<Store> store;
  ASSERT_TRUE(Store::Open(made.dir(), Store::Access::kWrite, &store).ok());
  EXPECT_EQ(store->Cleaned(), std::vector<std::string>{"identities/alice@1.key"});
  store.reset();
  EXPECT_TRUE(fs::exists(made.File(sealFile)));
  EXPECT_TRUE(fs::exists(made.dir().parent_path() / "outside"));
  EXPECT_FALSE(fs::exists(made.File(".change.json")));
  EXPECT_EQ(RunTool(made.dir(), {"check"}).status, 0);
}

}  // namespace
