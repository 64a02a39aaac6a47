/*
 * Builds throwaway stores in a temporary directory for the tests and runs the tool's program
 * against them. The TestStore constructor goes through the admin calls in order, since each step
 * needs the one before: the store, the root, the signers it issues, then the seals it makes for
 * the first one. Later helpers open the same directory anew, so what they add or read is what was
 * committed to disk. A Status that isn't ok becomes an exception through Check, while the
 * functions that run the program report through their return value.
 */
#include "softoes_fixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
// POSIX leaves this declaration to the program. It has to stand at global scope: inside
// softoes_test it would name a different variable.
extern char** environ;
#endif

#include "admin.h"
#include "support/spawn.h"

namespace softoes_test {

using namespace softoes;
namespace fs = std::filesystem;

namespace {

// Turns a failed Status into an exception with the step in front. Thrown from the TestStore
// constructor, it still destroys m_temp, which was built before.
void Check(const Status& status, const char* step) {
  if (!status.ok()) throw std::runtime_error(std::string(step) + ": " + status.Message());
}

// Signers "signer-<first>" to "signer-<last>", issued by the root, added in
// one change. Their keys are encrypted on every core: the key derivation is
// what takes the time.
void AddSigners(const fs::path& dir, int first, int last, const zmses_test::Identity& root) {
  std::unique_ptr<Store> store;
  Check(Store::Open(dir, Store::Access::kWrite, &store), "open");
  std::vector<zmses_test::Identity> signers;
  for (int n = first; n <= last; ++n) {
    signers.push_back(zmses_test::MakeIdentity("Signer " + std::to_string(n), &root, 365));
  }
  // Sized before the threads start, so no element moves and each thread writes only its own
  // indexes without a lock.
  std::vector<Bytes> pems(signers.size());
  std::vector<Bytes> escrows(signers.size());
  std::vector<Status> made(signers.size());
  // hardware_concurrency may return 0 when the count is unknown; the stride below must be at least
  // 1.
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      // Worker w takes each workers-th signer: with 4 workers and 10 signers, worker 1 does 1, 5
      // and 9. A failure is kept in made[i] and checked after the join, because an exception
      // leaving a thread would end the test program.
      for (std::size_t i = w; i < signers.size(); i += workers) {
        made[i] = EncryptKey(signers[i].key.get(), kOtherSignerPin, store->Options(), &pems[i]);
        if (made[i].ok()) made[i] = EscrowKey(signers[i].key.get(), *store->So(), &escrows[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < signers.size(); ++i) {
    Check(made[i], "encrypt a signer's key");
    IdentityEntry entry;
    // Index 0 is signer `first`, so a call with first = 3 starts at "signer-3".
    entry.id = "signer-" + std::to_string(first + static_cast<int>(i));
    entry.role = IdentityRole::kSigner;
    X509Ptr cert = ParseCertificate(signers[i].cert);
    entry.name = CertificateName(cert.get());
    Check(store->AddIdentity(entry, signers[i].cert, pems[i], escrows[i]), "add a signer");
  }
  Check(store->Commit(), "add the signers");
}

// A seal of the root for the signer, valid from a day ago for five years.
admin::SealRequest SealRequest(const std::string& name, const std::string& signerId) {
  admin::SealRequest seal;
  seal.name = name;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  seal.validStart = now - 86400;
  // Counted as 1825 days of 86400 seconds, without leap days.
  seal.validEnd = now + 5 * 365 * 86400LL;
  seal.picture = TinyPng();
  seal.widthMm = kPictureWidthMm;
  seal.heightMm = kPictureHeightMm;
  seal.makerId = kCaId;
  seal.makerPin = kCaPin;
  seal.signerIds = {signerId};
  return seal;
}

}  // namespace

// A file that can't be opened gives empty Bytes, not an error; Cert and SealDer inherit this for
// an unknown ID.
Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// m_dir is derived from m_temp, so m_temp must stay declared before it in the class.
TestStore::TestStore(int signers) : m_dir(m_temp.path() / "store") {
  StoreOptions options;
  options.maxPinTries = kMaxPinTries;
  Check(Store::Create(m_dir, options, kSoPin), "init");
  admin::CertRequest ca;
  ca.id = kCaId;
  ca.commonName = "softoes Test Root";
  ca.organisation = "softoes tests";
  ca.pin = kCaPin;
  Check(admin::MakeCa(m_dir, ca), "make-ca");
  admin::CertRequest signer;
  signer.id = kSignerId;
  signer.commonName = "Alice Signer";
  signer.days = 365;
  signer.pin = kSignerPin;
  Check(admin::MakeCert(m_dir, signer, kCaId, kCaPin), "make-cert");
  // The count includes alice: 1 gives her alone, 5 gives alice, bob and signer-3 to signer-5. The
  // request is reused, so bob keeps the 365 days set above.
  if (signers >= 2) {
    signer.id = kOtherSignerId;
    signer.commonName = "Bob Signer";
    signer.pin = kOtherSignerPin;
    Check(admin::MakeCert(m_dir, signer, kCaId, kCaPin), "make-cert");
  }
  if (signers >= 3) {
    zmses_test::Identity root;
    // Key closes its own Store before it returns, so AddSigners is the one holding the store open
    // after this.
    root.key = Key(kCaId, kCaPin);
    root.cert = Cert(kCaId);
    AddSigners(m_dir, 3, signers, root);
  }

  admin::SealRequest seal = SealRequest(kSealV4Name, kSignerId);
  seal.type = 1;
  Check(admin::MakeSeal(m_dir, seal, &m_sealV4), "make-seal");
  // The second seal reuses the request: signer, picture and validity are the same as the first's,
  // and just the layout, name and type differ.
  seal.layout = SesLayout::kV1;
  seal.name = kSealV1Name;
  seal.type = 2;
  Check(admin::MakeSeal(m_dir, seal, &m_sealV1), "make-seal --v1");
}

PkeyPtr TestStore::Key(const std::string& id, const std::string& pin) const {
  std::unique_ptr<Store> store;
  Check(Store::Open(m_dir, Store::Access::kWrite, &store), "open");
  PkeyPtr key;
  Check(UnlockIdentity(*store, id, pin, &key), "unlock");
  return key;
}

Bytes TestStore::Cert(const std::string& id) const { return ReadBytes(m_dir / "identities" / (id + ".crt")); }

Bytes TestStore::SealDer(const std::string& esId) const { return ReadBytes(m_dir / "seals" / (esId + ".seal")); }

std::string TestStore::AddSeal(const std::string& name, const std::string& signerId) const {
  std::string id;
  Check(admin::MakeSeal(m_dir, SealRequest(name, signerId), &id), "make-seal");
  return id;
}

void TestStore::AddTsa() const {
  admin::CertRequest request;
  request.id = kTsaId;
  request.commonName = "Test TSA";
  request.pin = kTsaPin;
  Check(admin::MakeTsa(m_dir, request, kCaId, kCaPin), "make-tsa");
}

// Goes to the Store directly, as AddSigners does, but hands over plain PEM where that passes
// EncryptKey's output, and an empty value in place of the copy for the SO. The identity and the
// settings that refer to it go in with one Commit.
void TestStore::AddTsaInTheClear() const {
  const zmses_test::Identity root{Key(kCaId, kCaPin), Cert(kCaId)};
  const zmses_test::Identity tsa = zmses_test::MakeIdentity("Old Test TSA", &root, 365, true);
  const std::string pem = zmses_test::KeyPem(tsa.key.get());
  std::unique_ptr<Store> store;
  Check(Store::Open(m_dir, Store::Access::kWrite, &store), "open");
  IdentityEntry entry;
  entry.id = kTsaId;
  entry.role = IdentityRole::kTsa;
  entry.name = "Old Test TSA";
  Check(store->AddIdentity(entry, tsa.cert, Bytes(pem.begin(), pem.end()), Bytes()), "add the TSA");
  TimeStampSettings settings;
  settings.identity = kTsaId;
  settings.onSign = true;
  Check(store->SetTimeStamp(settings), "time-stamps from the TSA");
  Check(store->Commit(), "commit");
}

void TestStore::TimeStampsFrom(const std::string& identity, const std::string& url, bool onSign) const {
  TimeStampSettings settings;
  settings.identity = identity;
  settings.url = url;
  // With an empty identity the time-stamps come from `url`, so there is no key of the store to
  // unlock and no PIN variable to name.
  if (!identity.empty()) settings.pinEnv = kTsaPinVariable;
  settings.onSign = onSign;
  settings.timeoutSeconds = 10;
  Check(admin::SetTimeStamp(m_dir, settings), "timestamp");
}

std::string TestStore::KeyInTheClear(const std::string& id, const std::string& pin) const {
  // The temporary key lives until the end of the full expression, so the raw pointer stays valid
  // while KeyPem runs.
  return zmses_test::KeyPem(Key(id, pin).get());
}

// softoes-util as its users run it, with no terminal to ask for a PIN on.
ToolResult Tool(const Args& arguments) {
  const oestest::SpawnResult run = oestest::Spawn(SOFTOES_UTIL_PATH, arguments);
  ToolResult result;
  result.status = run.status;
  result.out = run.out;
  result.err = run.err;
  return result;
}

std::string ToolPath() { return SOFTOES_UTIL_PATH; }

#if !defined(_WIN32)
int StartTool(const Args& arguments, const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> args = {ToolPath()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken after the last insert into args, since a reallocation would leave them
  // dangling; envp below follows the same rule. Both arrays must end in a null pointer.
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) envText.push_back(*e);
  for (const auto& variable : env) envText.push_back(variable.first + "=" + variable.second);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno, so pid counts only when the
  // result is 0.
  return spawned == 0 ? pid : -1;
}
#endif

// `common` is a copy, so a test can reuse one set of common arguments for many commands. The
// single-argument call below picks the other overload.
ToolResult Tool(Args common, const Args& command) {
  common.insert(common.end(), command.begin(), command.end());
  return Tool(common);
}

}  // namespace softoes_test
