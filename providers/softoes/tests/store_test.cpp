// The store and the tool's commands in process: where the store is, what
// detects changes behind its back, PIN changes, trust, key encryption
// options, and writers in parallel processes.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "admin.h"
#include "softoes/softoes_codes.h"
#include "softoes_fixture.h"

namespace {

using namespace softoes;
using namespace softoes_test;
namespace fs = std::filesystem;

// Copies the characters byte for byte, without a terminating zero, so broken text can go where a
// key, certificate or picture is expected.
Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A failed open is recorded but does not end the test, so a caller that must not go on without a
// store asserts the returned pointer itself.
std::unique_ptr<Store> OpenRead(const fs::path& dir) {
  std::unique_ptr<Store> store;
  Status status = Store::Open(dir, Store::Access::kRead, &store);
  EXPECT_TRUE(status.ok()) << status.Message();
  return store;
}

// On Windows the last resort is the user's local application data, in the
// user's profile, rather than a folder under HOME.
TEST(StoreLocation, EnvironmentThenOptionsThenXdgThenHome) {
#if defined(_WIN32)
  const char* const homeVariable = "LOCALAPPDATA";
  const std::string home = "C:\\Users\\someone\\AppData\\Local";
  const fs::path fromHome = fs::path(home) / "softoes";
#else
  const char* const homeVariable = "HOME";
  const std::string home = "/home/someone";
  const fs::path fromHome = "/home/someone/.local/share/softoes";
#endif
  // Stays set for the whole test, so each earlier source is tried with the home folder there to
  // fall back on.
  ScopedEnv homeEnv(homeVariable, home);
  {
    // The environment and the option both name a store here, and the environment has to win.
    ScopedEnv dir("SOFTOES_DIR", "/from/env");
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(LocateStore("/from/options"), fs::path("/from/env"));
  }
  // An empty SOFTOES_DIR must count as not set; otherwise the option and the folders after it
  // would never have their turn.
  ScopedEnv dir("SOFTOES_DIR", "");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(LocateStore("/from/options"), fs::path("/from/options"));
    EXPECT_EQ(LocateStore(), fs::path("/xdg") / "softoes");
  }
  // With both variables empty and no option passed, only the home folder is left.
  ScopedEnv xdg("XDG_DATA_HOME", "");
  EXPECT_EQ(LocateStore(), fromHome);
  // A name outside ASCII comes through whole.
  ScopedEnv utf8("SOFTOES_DIR", "/st\xC3\xB6re");
  // The expected text is UTF-8, so the comparison goes through u8string() rather than the path's
  // native form, which is UTF-16 on Windows.
  EXPECT_EQ(LocateStore().u8string(), "/st\xC3\xB6re");
}

TEST(StoreFiles, ChangesBehindTheToolsBackAreReported) {
  TestStore made;
  const std::string sealFile = "seals/" + made.sealV4() + ".seal";
  Bytes bytes;
  // Reading the file once while it is intact shows that the failures below come from the damage.
  EXPECT_TRUE(OpenRead(made.dir())->ReadFile(sealFile, &bytes).ok());

  struct Row {
    const char* name;
    // Runs in the loop, not when the table is built; the lambdas capture by reference and so work
    // on this test's store.
    std::function<void()> damage;
    unsigned long code;
  };
  const std::vector<Row> rows = {
      {"one byte changed",
       [&] {
         Bytes b = ReadBytes(made.File(sealFile));
         // Flipping the lowest bit always gives another value and keeps the file's length, so a
         // check of the size alone would miss it.
         b[10] ^= 1;
         WriteBytes(made.File(sealFile), b);
       },
       SOFTOES_ERR_STORE_CHANGED},
      {"replaced by a valid seal", [&] { WriteBytes(made.File(sealFile), made.SealDer(made.sealV1())); },
       SOFTOES_ERR_STORE_CHANGED},
      {"removed", [&] { fs::remove(made.File(sealFile)); }, SOFTOES_ERR_STORE_CHANGED},
  };
  // Taken before any row runs, since every row damages this same file.
  const Bytes original = ReadBytes(made.File(sealFile));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.damage();
    // The store is opened anew for each row, and the open itself succeeds: the damage shows only
    // when the file is read.
    Status status = OpenRead(made.dir())->ReadFile(sealFile, &bytes);
    EXPECT_EQ(status.code, row.code);
    EXPECT_NE(status.Message().find(sealFile), std::string::npos) << status.Message();
    // Also brings the file back after the row that removes it, so each row starts from a good
    // store.
    WriteBytes(made.File(sealFile), original);
  }
  // A file the index does not list is never read.
  EXPECT_EQ(OpenRead(made.dir())->ReadFile("seals/other.seal", &bytes).code,
            static_cast<unsigned long>(SOFTOES_ERR_STORE_DAMAGED));
}

TEST(StoreFiles, AnIndexPointingOutsideTheStoreIsDamaged) {
  TestStore made;
  // A second name for a file of the store is refused as well.
  for (const char* file :
       {"../../etc/passwd", "/etc/passwd", "seals/../store.json", "other/x", "seals//x.seal", "seals/x.seal."}) {
    SCOPED_TRACE(file);
    nlohmann::ordered_json index = nlohmann::ordered_json::parse(ReadBytes(made.File("store.json")));
    index["files"][file] = "00";
    const std::string text = index.dump();
    WriteBytes(made.File("store.json"), ToBytes(text));
    std::unique_ptr<Store> store;
    // Open itself refuses the index; no read of the listed file is needed to find the damage.
    EXPECT_EQ(Store::Open(made.dir(), Store::Access::kRead, &store).code,
              static_cast<unsigned long>(SOFTOES_ERR_STORE_DAMAGED));
  }
}

TEST(StoreFiles, CreateRefusesAnExistingStore) {
  TestStore made;
  // The code tells an existing store from other failures, just as a folder without a store, below,
  // is reported as missing and not as damaged.
  EXPECT_EQ(Store::Create(made.dir(), StoreOptions(), kSoPin).code, static_cast<unsigned long>(SOFTOES_ERR_STORE_EXISTS));
  std::unique_ptr<Store> store;
  EXPECT_EQ(Store::Open(made.dir() / "nothing", Store::Access::kRead, &store).code,
            static_cast<unsigned long>(SOFTOES_ERR_STORE_MISSING));
}

TEST(StoreKeys, SetPinReplacesThePin) {
  TestStore made;
  // This wrong PIN counts as a failed try on the signer, which the check of failures at the end
  // relies on.
  EXPECT_EQ(admin::SetPin(made.dir(), kSignerId, "wrong", "new-pin-3333").code,
            static_cast<unsigned long>(SOFTOES_ERR_PIN_INCORRECT));
  ASSERT_TRUE(admin::SetPin(made.dir(), kSignerId, kSignerPin, "new-pin-3333").ok());
  std::unique_ptr<Store> store;
  // Opened for writing, because UnlockIdentity keeps the count of wrong PINs in the store.
  ASSERT_TRUE(Store::Open(made.dir(), Store::Access::kWrite, &store).ok());
  PkeyPtr key;
  EXPECT_EQ(UnlockIdentity(*store, kSignerId, kSignerPin, &key).code,
            static_cast<unsigned long>(SOFTOES_ERR_PIN_INCORRECT));
  EXPECT_TRUE(UnlockIdentity(*store, kSignerId, "new-pin-3333", &key).ok());
  // The expectation above does not stop the test, so the pointer is tested before IsSm2Key uses
  // it.
  EXPECT_TRUE(key && IsSm2Key(key.get()));
  // The earlier wrong try was cleared by the right one.
  EXPECT_EQ(store->FindIdentity(kSignerId)->failures, 0);
}

TEST(StoreKeys, EveryKdfAndCipherOpensWithItsPin) {
  const struct {
    KeyKdf kdf;
    KeyCipher cipher;
    const char* name;
  } rows[] = {{KeyKdf::kPbkdf2, KeyCipher::kAes256Cbc, "pbkdf2 aes-256-cbc"},
              {KeyKdf::kPbkdf2, KeyCipher::kSm4Cbc, "pbkdf2 sm4-cbc"},
              {KeyKdf::kScrypt, KeyCipher::kAes256Cbc, "scrypt aes-256-cbc"},
              {KeyKdf::kScrypt, KeyCipher::kSm4Cbc, "scrypt sm4-cbc"}};
  // One key serves all rows, so what differs between them is only how it is encrypted.
  PkeyPtr key = GenerateSm2Key();
  ASSERT_TRUE(key);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    StoreOptions options;
    options.kdf = row.kdf;
    options.cipher = row.cipher;
    Bytes pem;
    ASSERT_TRUE(EncryptKey(key.get(), "a PIN", options, &pem).ok());
    EXPECT_NE(std::string(pem.begin(), pem.end()).find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    PkeyPtr opened;
    EXPECT_EQ(DecryptKey(pem, "another PIN", &opened).code, static_cast<unsigned long>(SOFTOES_ERR_PIN_INCORRECT));
    ASSERT_TRUE(DecryptKey(pem, "a PIN", &opened).ok());
    // EVP_PKEY_eq returns 1 for equal keys but 0 or a negative number otherwise, so the result is
    // compared with 1 and not taken as a truth value.
    EXPECT_EQ(EVP_PKEY_eq(key.get(), opened.get()), 1);
    // A fresh salt each time.
    Bytes again;
    ASSERT_TRUE(EncryptKey(key.get(), "a PIN", options, &again).ok());
    // Key, PIN and options are the same both times, so only fresh random input can make the two
    // texts differ.
    EXPECT_NE(pem, again);
  }
  PkeyPtr opened;
  // Text that is no complete PEM must be told apart from a wrong PIN, or the user would be asked
  // to try again in vain.
  EXPECT_EQ(DecryptKey(ToBytes("-----BEGIN nothing"), "a PIN", &opened).code,
            static_cast<unsigned long>(SOFTOES_ERR_KEY_DAMAGED));
  EXPECT_EQ(CheckPin(std::string(257, 'x')).code, static_cast<unsigned long>(SOFTOES_ERR_PIN_INVALID));
}

TEST(StoreTrust, AddListRemove) {
  TestStore made;
  std::string fingerprint;
  ASSERT_TRUE(admin::TrustAddIdentity(made.dir(), kCaId, &fingerprint).ok());
  EXPECT_EQ(fingerprint.size(), 64u);
  // Adding it again changes nothing; PEM is accepted as DER is.
  X509Ptr root = ParseCertificate(made.Cert(kCaId));
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), root.get());
  char* pem = nullptr;
  // The pointer leads into the buffer that the BIO owns, so the bytes are copied out below while
  // bio still lives.
  const long pemLength = BIO_get_mem_data(bio.get(), &pem);
  EXPECT_TRUE(admin::TrustAdd(made.dir(), Bytes(pem, pem + pemLength), nullptr).ok());
  std::vector<Bytes> roots;
  ASSERT_TRUE(OpenRead(made.dir())->ReadTrustedRoots(&roots).ok());
  ASSERT_EQ(roots.size(), 1u);
  // The root was added last as PEM, yet the store still returns the DER bytes.
  EXPECT_EQ(roots[0], made.Cert(kCaId));

  EXPECT_EQ(admin::TrustAdd(made.dir(), ToBytes("not a certificate"), nullptr).code,
            static_cast<unsigned long>(SOFTOES_ERR_CERT_DAMAGED));
  EXPECT_EQ(admin::TrustRemove(made.dir(), "00").code, static_cast<unsigned long>(SOFTOES_ERR_TRUST_NOT_FOUND));
  ASSERT_TRUE(admin::TrustRemove(made.dir(), fingerprint).ok());
  EXPECT_TRUE(OpenRead(made.dir())->Trust().empty());
  // Removal has to take the file as well as the index entry; the file is named after the
  // fingerprint.
  EXPECT_FALSE(fs::exists(made.File("trust/" + fingerprint + ".crt")));
}

TEST(StoreSeals, MakeSealRefusesWhatItCannotWrite) {
  TestStore made;
  // A request that would succeed. Each row changes a copy of it, so the code returned can be put
  // down to that one change.
  admin::SealRequest good;
  good.name = "Good";
  good.validStart = 1700000000;
  good.validEnd = 1800000000;
  good.picture = TinyPng();
  good.makerId = kCaId;
  good.makerPin = kCaPin;
  good.signerIds = {kSignerId};
  struct Row {
    const char* name;
    std::function<void(admin::SealRequest&)> change;
    unsigned long code;
  };
  const std::vector<Row> rows = {
      {"picture not an image", [](admin::SealRequest& r) { r.picture = ToBytes("GIF89a..."); }, SOFTOES_ERR_PICTURE},
      {"PNG that does not decode", [](admin::SealRequest& r) { r.picture.resize(30); }, SOFTOES_ERR_PICTURE},
      {"v1 date past 2049",
       [](admin::SealRequest& r) {
         // The layout is changed along with the date, since the limit in this row's name belongs
         // to kV1.
         r.layout = SesLayout::kV1;
         r.validEnd = EpochFromCivil(2051, 1, 1, 0, 0, 0);
       },
       SOFTOES_ERR_ARGUMENT},
      {"ends before it starts", [](admin::SealRequest& r) { r.validEnd = r.validStart; }, SOFTOES_ERR_ARGUMENT},
      {"no name", [](admin::SealRequest& r) { r.name.clear(); }, SOFTOES_ERR_ARGUMENT},
      {"no signer", [](admin::SealRequest& r) { r.signerIds.clear(); }, SOFTOES_ERR_ARGUMENT},
      {"unknown signer", [](admin::SealRequest& r) { r.signerIds = {"carol"}; }, SOFTOES_ERR_IDENTITY_NOT_FOUND},
      {"wrong maker PIN", [](admin::SealRequest& r) { r.makerPin = "wrong"; }, SOFTOES_ERR_PIN_INCORRECT},
      {"size of 0 mm", [](admin::SealRequest& r) { r.widthMm = 0; }, SOFTOES_ERR_ARGUMENT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    admin::SealRequest request = good;
    row.change(request);
    EXPECT_EQ(admin::MakeSeal(made.dir(), request, nullptr).code, row.code);
  }
  // A BMP picture is taken as such.
  const Bytes bmp = [] {
    Bytes b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    b.resize(54, 0);
    // Fills the pixels: 2 pixels of 3 bytes make 6, padded to 8 per row, and 2 rows make 16, so 54
    // header bytes grow to 70.
    b.resize(70, 0x80);
    return b;
  }();
  admin::SealRequest request = good;
  request.picture = bmp;
  std::string esId;
  // One row above used up a wrong try on the maker's PIN; a single one leaves the key usable, and
  // the right PIN still works here.
  ASSERT_TRUE(admin::MakeSeal(made.dir(), request, &esId).ok());
  // Nothing in the request states the type, so it has to come from the picture's own bytes.
  EXPECT_EQ(ParseSeal(made.SealDer(esId))->picture.type, "BMP");
}

// Writers in several processes at once: each adds its own key; the store
// ends up with all of them and an index that reads.
TEST(StoreLocking, ParallelWritersNeverCorruptTheStore) {
  TestStore made;
  constexpr int kWriters = 6;
  // Both variables are set before the first thread starts, because changing the environment while
  // other threads read it is a data race.
  ScopedEnv caPin("SOFTOES_TEST_CA_PIN", kCaPin);
  ScopedEnv newPin("SOFTOES_TEST_NEW_PIN", "writer-pin");
  std::vector<std::thread> writers;
  // Sized in advance so that each thread writes only its own element and needs no lock; -1 marks a
  // writer that never reported a status.
  std::vector<int> results(kWriters, -1);
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value, since the loop goes on changing i while the thread runs.
    writers.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] =
          Tool({"--store", made.dir().u8string(), "make-cert", "--id", "writer" + std::to_string(i), "--cn", "Writer",
                "--issuer", "root", "--issuer-pin-env", "SOFTOES_TEST_CA_PIN", "--pin-env", "SOFTOES_TEST_NEW_PIN"})
              .status;
    });
  }
  // All threads must end before the results are read and before the locals they refer to go away.
  for (std::thread& writer : writers) writer.join();
  // Every writer must succeed, so one that finds the store busy has to wait its turn rather than
  // give up.
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)], 0) << "writer " << i;
  std::unique_ptr<Store> store = OpenRead(made.dir());
  ASSERT_TRUE(store);
  for (int i = 0; i < kWriters; ++i) {
    const IdentityEntry* identity = store->FindIdentity("writer" + std::to_string(i));
    // Fatal, because the entry is dereferenced just below.
    ASSERT_NE(identity, nullptr) << i;
    Bytes cert;
    // ReadFile compares the file with what the index recorded, so success shows that this writer's
    // file and entry belong together.
    EXPECT_TRUE(store->ReadFile(identity->certFile, &cert).ok());
  }
  // No temporary file is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(made.dir())) {
    EXPECT_EQ(entry.path().filename().u8string().find(".oes-tmp-"), std::string::npos) << entry.path().u8string();
  }
}

}  // namespace
