// Secrets and access: the secret type wipes what it gives back, the PIN
// rules, the SO PIN (unlock, reset, lockout, stores made before it), stores
// of the first index version, and softoes-util's refusals: a PIN on the
// command line, a PIN file others may read, a non-empty folder for init, a
// leaf certificate as a trusted root.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "admin.h"
#include "softoes/softoes_codes.h"
#include "softoes_fixture.h"
#include "support/spawn.h"

namespace {

using namespace softoes;
using namespace softoes_test;
namespace fs = std::filesystem;

unsigned long Code(const Status& status) { return status.code; }
nlohmann::json ParseJson(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

// An allocator that keeps a copy of every buffer given back, as it was at
// that moment.
struct Returned {
  static std::vector<std::string>& Buffers() {
    static std::vector<std::string> buffers;
    return buffers;
  }
};
template <typename T>
struct WatchingAllocator {
  using value_type = T;
  WatchingAllocator() = default;
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    Returned::Buffers().emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
};

bool AllZero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

TEST(Secret, EveryBufferIsWipedBeforeItIsGivenBack) {
  using Watched = BasicSecret<WatchingAllocator<char>>;
  Returned::Buffers().clear();
  {
    Watched pin(std::string_view("first-secret"));
    // Growing past the first buffer gives that one back.
    for (int i = 0; i < 100; ++i) pin.PushBack('x');
    EXPECT_EQ(pin.View().substr(0, 12), "first-secret");
    Watched moved(std::move(pin));
    EXPECT_TRUE(pin.empty());
    Watched copy(moved);
    EXPECT_EQ(copy.View(), moved.View());
    const char* kept = moved.data();
    moved.Wipe();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(AllZero(std::string(kept, 112))) << "Wipe leaves the bytes";
  }
  ASSERT_EQ(Returned::Buffers().size(), 3u);  // the first buffer, the moved one, the copy
  for (const std::string& buffer : Returned::Buffers()) EXPECT_TRUE(AllZero(buffer));

  // Cleanse wipes a string in place, short (held inside the object) or not.
  for (std::size_t length : {4u, 40u}) {
    std::string text(length, 'p');
    const char* bytes = text.data();
    Cleanse(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(AllZero(std::string(bytes, length)));
  }
}

TEST(PinRules, NewPinsHaveTheStoresMinimumAndOldPinsKeepWorking) {
  TestStore made;
  const struct {
    const char* name;
    std::string pin;
    unsigned long code;
  } rows[] = {{"3 bytes", "abc", SOFTOES_ERR_PIN_INVALID},
              {"4 bytes", "abcd", SOFTOES_OK},
              {"256 bytes", std::string(256, 'p'), SOFTOES_OK},
              {"257 bytes", std::string(257, 'p'), SOFTOES_ERR_PIN_INVALID}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    admin::CertRequest request;
    request.id = "ca" + std::to_string(++n);
    request.commonName = "CA";
    request.pin = row.pin;
    EXPECT_EQ(Code(admin::MakeCa(made.dir(), request)), row.code);
    EXPECT_EQ(Code(admin::SetPin(made.dir(), kSignerId, kSignerPin, row.pin)), row.code);
    if (row.code == SOFTOES_OK) {
      ASSERT_TRUE(admin::SetPin(made.dir(), kSignerId, row.pin, kSignerPin).ok());
    }
  }
  // The SO PIN follows the same rules.
  StoreOptions options;
  EXPECT_EQ(Code(admin::Init(made.dir().parent_path() / "other", options, "abc")),
            static_cast<unsigned long>(SOFTOES_ERR_PIN_INVALID));

  // A store may ask for more; a key whose PIN was set before still opens.
  options.minPinLength = 8;
  const fs::path strict = made.dir().parent_path() / "strict";
  ASSERT_TRUE(admin::Init(strict, options, "so-pin-long").ok());
  admin::CertRequest request;
  request.id = "root";
  request.commonName = "Root";
  request.pin = "seven77";
  EXPECT_EQ(Code(admin::MakeCa(strict, request)), static_cast<unsigned long>(SOFTOES_ERR_PIN_INVALID));
  request.pin = "eight888";
  ASSERT_TRUE(admin::MakeCa(strict, request).ok());
  {
    // A PIN of two bytes, as stores allowed before.
    std::unique_ptr<Store> store;
    ASSERT_TRUE(Store::Open(strict, Store::Access::kWrite, &store).ok());
    PkeyPtr key;
    ASSERT_TRUE(UnlockIdentity(*store, "root", "eight888", &key).ok());
    Bytes pem;
    ASSERT_TRUE(EncryptKey(key.get(), "ab", store->Options(), &pem).ok());
    ASSERT_TRUE(store->ReplaceKey("root", pem).ok());
    ASSERT_TRUE(store->Commit().ok());
  }
  EXPECT_EQ(Code(admin::SetPin(strict, "root", "ab", "seven77")), static_cast<unsigned long>(SOFTOES_ERR_PIN_INVALID));
  EXPECT_TRUE(admin::SetPin(strict, "root", "ab", "eight888").ok());
}

TEST(SoPin, UnlockAndResetNeedItAndWrongOnesLockIt) {
  TestStore made;
  const fs::path dir = made.dir();
  for (int i = 0; i < kMaxPinTries; ++i) EXPECT_FALSE(admin::SetPin(dir, kSignerId, "wrong-pin", "new-pin-1").ok());
  std::unique_ptr<Store> store;
  ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
  EXPECT_TRUE(store->IsLocked(*store->FindIdentity(kSignerId)));
  store.reset();

  EXPECT_EQ(Code(admin::Unlock(dir, kSignerId, "not-the-so-pin")),
            static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_INCORRECT));
  ASSERT_TRUE(admin::Unlock(dir, kSignerId, kSoPin).ok());
  EXPECT_TRUE(admin::SetPin(dir, kSignerId, kSignerPin, kSignerPin).ok());

  // A forgotten PIN: the SO gives the key a new one.
  ASSERT_TRUE(admin::ResetPin(dir, kSignerId, kSoPin, "reset-pin-42").ok());
  EXPECT_TRUE(made.Key(kSignerId, "reset-pin-42"));

  // Wrong SO PINs count like a key's and lock the SO PIN at the limit.
  for (int i = 1; i < kMaxPinTries; ++i) {
    EXPECT_EQ(Code(admin::Unlock(dir, kSignerId, "wrong-so")),
              static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_INCORRECT));
  }
  EXPECT_EQ(Code(admin::Unlock(dir, kSignerId, "wrong-so")), static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_LOCKED));
  EXPECT_EQ(Code(admin::Unlock(dir, kSignerId, kSoPin)), static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_LOCKED));
  EXPECT_EQ(Code(admin::ResetPin(dir, kSignerId, kSoPin, "another-pin")),
            static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_LOCKED));
}

// The store as the first index version wrote it: no version member, no SO
// PIN, no minimum, no key copies for the SO.
void MakeFirstVersion(const fs::path& dir) {
  nlohmann::ordered_json index = nlohmann::ordered_json::parse(ReadBytes(dir / "store.json"));
  index["format"] = "softoes-store-1";
  index.erase("version");
  index.erase("minPinLength");
  index.erase("so");
  for (auto& identity : index["identities"]) {
    if (identity.contains("escrow")) {
      index["files"].erase(identity["escrow"].get<std::string>());
      fs::remove(dir / identity["escrow"].get<std::string>());
      identity.erase("escrow");
    }
  }
  const std::string text = index.dump(2);
  WriteBytes(dir / "store.json", Bytes(text.begin(), text.end()));
}

TEST(SoPin, AStoreMadeBeforeGetsOneAndSaysSoUntilThen) {
  TestStore made;
  const fs::path dir = made.dir();
  MakeFirstVersion(dir);
  std::unique_ptr<Store> store;
  ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
  EXPECT_EQ(store->Version(), 1);
  EXPECT_EQ(store->So(), nullptr);
  store.reset();
  EXPECT_TRUE(made.Key(kSignerId, kSignerPin));

  // The tool says so, and how to give it one.
  ToolResult r = Tool({"--store", dir.u8string(), "--json", "unlock", "--id", kSignerId});
  EXPECT_EQ(ParseJson(r.out)["error"]["code"], "0x2207");
  EXPECT_NE(ParseJson(r.out)["error"]["message"].get<std::string>().find("set-so-pin"), std::string::npos);
  r = Tool({"--store", dir.u8string(), "--json", "list"});
  EXPECT_NE(ParseJson(r.out)["soPin"].get<std::string>().find("set-so-pin"), std::string::npos);
  EXPECT_FALSE(ParseJson(r.out)["warnings"].empty());

  ASSERT_TRUE(admin::SetSoPin(dir, "", kSoPin).ok());
  ASSERT_TRUE(Store::Open(dir, Store::Access::kRead, &store).ok());
  EXPECT_EQ(store->Version(), 2);  // written anew
  store.reset();
  // Keys made before have no copy for the SO until their next set-pin.
  EXPECT_EQ(Code(admin::ResetPin(dir, kSignerId, kSoPin, "reset-pin-42")),
            static_cast<unsigned long>(SOFTOES_ERR_KEY_NOT_RECOVERABLE));
  ASSERT_TRUE(admin::SetPin(dir, kSignerId, kSignerPin, "changed-pin").ok());
  ASSERT_TRUE(admin::ResetPin(dir, kSignerId, kSoPin, "reset-pin-42").ok());
  EXPECT_TRUE(made.Key(kSignerId, "reset-pin-42"));
  // Changing the SO PIN keeps the copies valid; the old one stops working.
  ASSERT_TRUE(admin::SetSoPin(dir, kSoPin, "second-so-pin").ok());
  EXPECT_EQ(Code(admin::SetSoPin(dir, kSoPin, "third-so-pin")),
            static_cast<unsigned long>(SOFTOES_ERR_SO_PIN_INCORRECT));
  EXPECT_TRUE(admin::ResetPin(dir, kSignerId, "second-so-pin", "reset-pin-43").ok());
}

// An index of a newer version, or with members of the wrong type, is
// damaged: never an exception, never taken for another version.
TEST(StoreVersions, UnknownVersionsAndWrongTypesAreDamaged) {
  TestStore made;
  const nlohmann::ordered_json good = nlohmann::ordered_json::parse(ReadBytes(made.File("store.json")));
  const struct {
    const char* member;
    nlohmann::ordered_json value;
    const char* detail;
  } rows[] = {{"version", 3, "newer"},
              {"version", 1, "version"},
              {"version", "2", "wrong type"},
              {"format", nlohmann::ordered_json::array({"a"}), "wrong type"},
              {"so", 7, "wrong type"},
              {"timeStamp", {{"identity", "tsa"}, {"pinEnv", 5}}, "wrong type"},
              {"minPinLength", 2, "4..256"},
              {"maxPinTries", nlohmann::ordered_json::parse("1e65"), "not a whole number"},
              {"maxPinTries", 4.5, "not a whole number"},
              {"minPinLength", 4294967300u, "not a whole number"},
              {"timeStamp", {{"timeoutSeconds", -1e300}}, "not a whole number"},
              {"format", "softoes-store-0", "not a softoes store"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " = " + row.value.dump());
    nlohmann::ordered_json index = good;
    index[row.member] = row.value;
    const std::string text = index.dump();
    WriteBytes(made.File("store.json"), Bytes(text.begin(), text.end()));
    std::unique_ptr<Store> store;
    const Status status = Store::Open(made.dir(), Store::Access::kRead, &store);
    EXPECT_EQ(status.code, static_cast<unsigned long>(SOFTOES_ERR_STORE_DAMAGED));
    EXPECT_NE(status.detail.find(row.detail), std::string::npos) << status.detail;
  }
}

// No command takes a PIN as an option value, and the refusal never repeats it.
TEST(ToolPins, APinOnTheCommandLineIsRefusedByName) {
  TempDir temp;
  const std::string store = (temp.path() / "store").u8string();
  const Args rows[] = {{"make-ca", "--id", "a", "--cn", "A", "--pin", "1234"},
                       {"make-ca", "--id", "a", "--cn", "A", "--pin=1234"},
                       {"init", "--so-pin", "1234"},
                       {"set-pin", "--id", "a", "--new-pin", "1234"},
                       {"make-cert", "--issuer-pin=1234"},
                       {"list", "--password", "1234"},
                       {"--json", "unlock", "--id", "a", "--so-pin=1234"}};
  for (const Args& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row));
    Args args = {"--store", store};
    args.insert(args.end(), row.begin(), row.end());
    const oestest::SpawnResult r = oestest::Spawn(ToolPath(), args);
    EXPECT_EQ(r.status, 3);  // a usage error
    EXPECT_EQ((r.out + r.err).find("1234"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("is refused"), std::string::npos) << r.out << r.err;
  }
  EXPECT_FALSE(fs::exists(store));
}

#if !defined(_WIN32)
TEST(ToolPins, PinFilesFromPipesAndOnlyTheOwnersRegularFiles) {
  TempDir temp;
  const std::string store = (temp.path() / "store").u8string();
  const fs::path pinFile = temp.path() / "so.pin";
  WriteBytes(pinFile, Bytes{'s', 'o', '-', 'p', 'i', 'n', '-', '1', '\n'});
  fs::permissions(pinFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  oestest::SpawnResult r = oestest::Spawn(ToolPath(), {"--store", store, "init", "--so-pin-file", pinFile.u8string()});
  EXPECT_EQ(r.status, 4);  // the file given is refused
  EXPECT_NE(r.err.find("can be read by others (mode 0604)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(store));
  fs::permissions(pinFile, fs::perms::owner_read | fs::perms::owner_write);
  r = oestest::Spawn(ToolPath(), {"--store", store, "init", "--so-pin-file", pinFile.u8string()});
  ASSERT_EQ(r.status, 0) << r.err;

  // Standard input and a named pipe, as a shell's <(...) gives one.
  r = oestest::Spawn("/bin/sh", {"-c",
                                 "printf 'root-pin-1\\n' | \"$0\" --store \"$1\" make-ca --id root --cn Root "
                                 "--pin-file /dev/stdin",
                                 ToolPath(), store});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path fifo = temp.path() / "pin.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << "root-pin-1"; });
  r = oestest::Spawn(ToolPath(), {"--store", store, "--json", "make-cert", "--id", "alice", "--cn", "Alice", "--issuer",
                                  "root", "--issuer-pin-file", fifo.u8string(), "--pin-file", pinFile.u8string()});
  writer.join();
  EXPECT_EQ(r.status, 0) << r.out;
}

#if defined(__linux__)
// While the tool waits for its PIN it is out of core dumps: here a core
// size limit of 0 shows it (the process is not dumpable either).
TEST(ToolPins, NoCoreDumpOnceAPinIsRead) {
  TempDir temp;
  const fs::path fifo = temp.path() / "pin.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The tool starts allowed to dump core, as far as this system lets it.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
  if (saved.rlim_max == 0) GTEST_SKIP() << "core dumps are off for every process here";
  struct rlimit allowed = saved;
  allowed.rlim_cur = saved.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
  const int pid = StartTool({"--store", (temp.path() / "store").u8string(), "make-ca", "--id", "a", "--cn", "A",
                             "--pin-file", fifo.u8string()},
                            {});
  setrlimit(RLIMIT_CORE, &saved);
  ASSERT_GT(pid, 0);
  // Opens once the tool has opened its end, after it turned core dumps off.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  bool found = false;
  while (std::getline(limits, line)) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    found = true;
    std::istringstream fields(line.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0") << line;
    EXPECT_EQ(hard, "0") << line;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(::write(writer, "pin-1234\n", 9), 9);
  ::close(writer);
  int status = 0;
  waitpid(pid, &status, 0);
}
#endif

TEST(ToolInit, RefusesAFolderThatIsNoStoreAndKeepsAFolderItDidNotMake) {
  TempDir temp;
  ScopedEnv so("SOFTOES_TEST_SO_PIN", "so-pin-1");
  const fs::path full = temp.path() / "full";
  fs::create_directories(full);
  WriteBytes(full / "notes.txt", Bytes{'x'});
  fs::permissions(full, fs::perms(0755));
  ToolResult r = Tool({"--store", full.u8string(), "--json", "init", "--so-pin-env", "SOFTOES_TEST_SO_PIN"});
  EXPECT_EQ(ParseJson(r.out)["error"]["code"], "0x210D") << r.out;
  EXPECT_FALSE(fs::exists(full / ".lock"));
  EXPECT_EQ(fs::status(full).permissions(), fs::perms(0755));

  // An empty folder of someone else's making keeps its mode, with a warning.
  const fs::path empty = temp.path() / "empty";
  fs::create_directories(empty);
  fs::permissions(empty, fs::perms(0755));
  r = Tool({"--store", empty.u8string(), "--json", "init", "--so-pin-env", "SOFTOES_TEST_SO_PIN"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::status(empty).permissions(), fs::perms(0755));
  EXPECT_NE(ParseJson(r.out)["warnings"][0].get<std::string>().find("readable by others (mode 0755)"),
            std::string::npos)
      << r.out;

  // A folder it makes is the owner's alone.
  const fs::path made = temp.path() / "new" / "store";
  ASSERT_EQ(Tool({"--store", made.u8string(), "init", "--so-pin-env", "SOFTOES_TEST_SO_PIN"}).status, 0);
  EXPECT_EQ(fs::status(made).permissions(), fs::perms(0700));
  r = Tool({"--store", made.u8string(), "--json", "list"});
  EXPECT_EQ(ParseJson(r.out).count("warnings"), 0u) << r.out;
  // A bare name is a folder of the working folder (the tool runs in the
  // test's own working folder, moved for it).
  {
    const fs::path before = fs::current_path();
    fs::current_path(temp.path());
    r = Tool({"--store", "relative", "init", "--so-pin-env", "SOFTOES_TEST_SO_PIN"});
    fs::current_path(before);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(temp.path() / "relative" / "store.json"));
  }
  // A file of the store that others may read is warned of.
  fs::permissions(made / "store.json", fs::perms(0644));
  r = Tool({"--store", made.u8string(), "--json", "list"});
  EXPECT_NE(ParseJson(r.out)["warnings"][0].get<std::string>().find("store.json is readable by others"),
            std::string::npos)
      << r.out;
}
#endif

TEST(ToolTrust, OnlyCaCertificatesUnlessAllowed) {
  TestStore made;
  const Args store = {"--store", made.dir().u8string(), "--json"};
  ToolResult r = Tool(store, {"trust", "add", "--identity", kSignerId});
  EXPECT_EQ(ParseJson(r.out)["error"]["code"], "0x230A") << r.out;
  std::string fingerprint;
  EXPECT_EQ(Code(admin::TrustAddIdentity(made.dir(), kSignerId, &fingerprint)),
            static_cast<unsigned long>(SOFTOES_ERR_CERT_NOT_CA));
  r = Tool(store, {"trust", "add", "--identity", kSignerId, "--allow-leaf"});
  EXPECT_EQ(r.status, 0) << r.out;
  r = Tool(store, {"trust", "add", "--identity", kCaId});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ParseJson(Tool(store, {"trust", "list"}).out)["trust"].size(), 2u);
}

}  // namespace
