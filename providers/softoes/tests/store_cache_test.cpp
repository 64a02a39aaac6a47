// What the component keeps between calls: the store's index and files
// (StoreCache) and the certificates and maker's checks it meets
// (ValueCache). A change made behind the cache is seen at the next use and
// a file changed behind its back is reported, never used; what did not
// change is served from what was kept, as the counters show.
#include "softoes/store_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "admin.h"
#include "softoes/softoes_codes.h"
#include "softoes/value_cache.h"
#include "softoes_fixture.h"
#include "zmses/signed_data.h"

namespace {

using namespace softoes;
using namespace softoes_test;
namespace fs = std::filesystem;

// Every stamp trusted at once: the files the tests make are always young,
// and the tests below look at what is kept (the settling itself has a test
// of its own).
constexpr std::chrono::nanoseconds kTrustAtOnce{0};

std::unique_ptr<StoreCache::Use> Open(StoreCache& cache, const fs::path& dir) {
  std::unique_ptr<StoreCache::Use> use;
  const Status status = cache.Open(dir, &use);
  EXPECT_TRUE(status.ok()) << status.Message();
  return use;
}

// What a Sign reads: the seal, then the certificate of its first signer.
Status ReadForSigning(StoreCache& cache, const fs::path& dir, const std::string& sealId) {
  std::unique_ptr<StoreCache::Use> use;
  Status status = cache.Open(dir, &use);
  if (!status.ok()) return status;
  const SealEntry* entry = use->Index().FindSeal(sealId);
  if (entry == nullptr) return Failure(SOFTOES_ERR_SEAL_NOT_FOUND, sealId);
  std::shared_ptr<const StoreSeal> seal;
  status = use->ReadSeal(*entry, &seal);
  if (!status.ok()) return status;
  const std::vector<const IdentityEntry*> signers = use->Index().Signers(*seal);
  if (signers.empty()) return Failure(SOFTOES_ERR_NO_SIGNER, sealId);
  std::shared_ptr<const StoreFile> cert;
  return use->ReadFile(signers.front()->certFile, &cert);
}

// The index replaced by these bytes, by a rename as softoes-util does.
void ReplaceIndex(const TestStore& made, const Bytes& bytes) {
  WriteBytes(made.File("store.json.new"), bytes);
  fs::rename(made.File("store.json.new"), made.File("store.json"));
}

// An index edited by hand.
void EditIndex(const TestStore& made, void (*edit)(nlohmann::ordered_json&)) {
  const Bytes bytes = ReadBytes(made.File("store.json"));
  nlohmann::ordered_json index = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
  edit(index);
  const std::string text = index.dump(2) + "\n";
  ReplaceIndex(made, Bytes(text.begin(), text.end()));
}

TEST(StoreCache, WhatDidNotChangeIsServedFromWhatWasKept) {
  TestStore made;
  StoreCache cache(kTrustAtOnce);
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  const StoreCache::Counters first = cache.Counts();
  EXPECT_EQ(first.reads, 3u);   // the index, the seal, the certificate
  EXPECT_EQ(first.parses, 2u);  // the index, the seal
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  const StoreCache::Counters later = cache.Counts();
  EXPECT_EQ(later.reads, first.reads);
  EXPECT_EQ(later.parses, first.parses);
  EXPECT_EQ(later.kept, first.kept + 3 * 3);

  // Another store starts afresh.
  TestStore other;
  ASSERT_TRUE(ReadForSigning(cache, other.dir(), other.sealV4()).ok());
  EXPECT_EQ(cache.Counts().reads, later.reads + 3);
}

// Changed, removed or replaced behind the cache's back, a file is reported
// at the next use, as often as it is asked for; put back, it is used again.
// The changes of the same size fall on files untouched since the store was
// made, whose times lie ticks in the past: their stamps can be trusted at
// once.
TEST(StoreCache, FilesChangedBehindItsBackAreReportedNeverUsed) {
  TestStore made;
  StoreCache cache(kTrustAtOnce);
  const std::string sealFile = "seals/" + made.sealV4() + ".seal";
  const std::string certFile = std::string("identities/") + kSignerId + ".crt";
  const Bytes seal = ReadBytes(made.File(sealFile));
  const Bytes cert = ReadBytes(made.File(certFile));
  const struct Row {
    const char* what;
    std::string file;
    Bytes original;
    void (*damage)(const fs::path& file, const TestStore& made);
    const char* detail;
  } rows[] = {
      {"one byte of the seal changed", sealFile, seal,
       [](const fs::path& file, const TestStore&) {
         Bytes bytes = ReadBytes(file);
         bytes[bytes.size() / 2] ^= 1;
         WriteBytes(file, bytes);
       },
       " was changed"},
      {"the seal replaced by another valid one", sealFile, seal,
       [](const fs::path& file, const TestStore& m) { WriteBytes(file, m.SealDer(m.sealV1())); }, " was changed"},
      {"the seal removed", sealFile, seal, [](const fs::path& file, const TestStore&) { fs::remove(file); },
       " was removed"},
      {"the signer's certificate changed", certFile, cert,
       [](const fs::path& file, const TestStore&) {
         Bytes bytes = ReadBytes(file);
         bytes.back() ^= 1;
         WriteBytes(file, bytes);
       },
       " was changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
    const std::uint64_t reads = cache.Counts().reads;
    ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
    ASSERT_EQ(cache.Counts().reads, reads) << "served from what was kept before the change";
    row.damage(made.File(row.file), made);
    for (int again = 0; again < 2; ++again) {
      const Status status = ReadForSigning(cache, made.dir(), made.sealV4());
      EXPECT_EQ(status.code, static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
      EXPECT_EQ(status.detail, row.file + row.detail);
    }
    WriteBytes(made.File(row.file), row.original);
    EXPECT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  }
}

// What softoes-util changes is seen at the next use; the files the change
// left as they were are not read again.
TEST(StoreCache, ChangesOfTheToolAreSeenAtTheNextUse) {
  TestStore made;
  StoreCache cache(kTrustAtOnce);
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());

  // A new seal.
  const std::string added = made.AddSeal("Another Seal", kOtherSignerId);
  StoreCache::Counters before = cache.Counts();
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  EXPECT_EQ(cache.Counts().reads, before.reads + 1) << "only the index is read again";
  EXPECT_EQ(cache.Counts().parses, before.parses + 1);
  {
    std::unique_ptr<StoreCache::Use> use = Open(cache, made.dir());
    const SealEntry* entry = use->Index().FindSeal("Another Seal");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->id, added);
    std::shared_ptr<const StoreSeal> seal;
    ASSERT_TRUE(use->ReadSeal(*entry, &seal).ok());
    ASSERT_EQ(use->Index().Signers(*seal).size(), 1u);
    EXPECT_EQ(use->Index().Signers(*seal).front()->id, kOtherSignerId);
  }

  // A wrong PIN counted, then the key locked, then unlocked by the SO.
  auto failures = [&] {
    std::unique_ptr<StoreCache::Use> use = Open(cache, made.dir());
    const IdentityEntry* identity = use->Index().FindIdentity(kSignerId);
    return use->store().IsLocked(*identity) ? -1 : identity->failures;
  };
  auto wrongPin = [&] {
    std::unique_ptr<Store> store;
    ASSERT_TRUE(Store::Open(made.dir(), Store::Access::kWrite, &store).ok());
    PkeyPtr key;
    EXPECT_NE(UnlockIdentity(*store, kSignerId, "wrong-pin", &key).code, static_cast<unsigned long>(SOFTOES_OK));
  };
  EXPECT_EQ(failures(), 0);
  wrongPin();
  EXPECT_EQ(failures(), 1);
  for (int i = 1; i < kMaxPinTries; ++i) wrongPin();
  EXPECT_EQ(failures(), -1);
  ASSERT_TRUE(admin::Unlock(made.dir(), kSignerId, kSoPin).ok());
  EXPECT_EQ(failures(), 0);

  // A root trusted, then no longer.
  std::string fingerprint;
  ASSERT_TRUE(admin::TrustAddIdentity(made.dir(), kCaId, &fingerprint).ok());
  std::vector<std::shared_ptr<const StoreFile>> roots;
  ASSERT_TRUE(Open(cache, made.dir())->ReadTrustedRoots(&roots).ok());
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]->bytes, made.Cert(kCaId));
  ASSERT_TRUE(admin::TrustRemove(made.dir(), fingerprint).ok());
  ASSERT_TRUE(Open(cache, made.dir())->ReadTrustedRoots(&roots).ok());
  EXPECT_TRUE(roots.empty());

  // An identity gone from the index (an older index put back by hand): its
  // seal has no signer any more.
  before = cache.Counts();
  EditIndex(made, [](nlohmann::ordered_json& index) { index["identities"].erase(kSignerId); });
  EXPECT_EQ(ReadForSigning(cache, made.dir(), made.sealV4()).code, static_cast<unsigned long>(SOFTOES_ERR_NO_SIGNER));
  EXPECT_EQ(Open(cache, made.dir())->Index().FindIdentity(kSignerId), nullptr);
  EXPECT_EQ(cache.Counts().reads, before.reads + 1) << "the seal stays as it was kept";

  // A damaged index, then the index repaired.
  const Bytes index = ReadBytes(made.File("store.json"));
  WriteBytes(made.File("store.json"), Bytes{'{'});
  std::unique_ptr<StoreCache::Use> use;
  EXPECT_EQ(cache.Open(made.dir(), &use).code, static_cast<unsigned long>(SOFTOES_ERR_STORE_DAMAGED));
  WriteBytes(made.File("store.json"), index);
  EXPECT_TRUE(cache.Open(made.dir(), &use).ok());
  use.reset();

  // No store any more; a folder that holds none is left as it was.
  fs::remove(made.File("store.json"));
  EXPECT_EQ(cache.Open(made.dir(), &use).code, static_cast<unsigned long>(SOFTOES_ERR_STORE_MISSING));
  const fs::path empty = made.dir() / "seals";
  EXPECT_EQ(cache.Open(empty, &use).code, static_cast<unsigned long>(SOFTOES_ERR_STORE_MISSING));
  EXPECT_FALSE(fs::exists(empty / ".lock"));
}

TEST(StoreCache, AnIndexWrittenAgainWithTheSameBytesIsNotParsedAgain) {
  TestStore made;
  StoreCache cache(kTrustAtOnce);
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  const StoreCache::Counters before = cache.Counts();
  ReplaceIndex(made, ReadBytes(made.File("store.json")));
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  EXPECT_EQ(cache.Counts().reads, before.reads + 1);
  EXPECT_EQ(cache.Counts().parses, before.parses);
}

// A stamp is trusted only once the file's times lie the settling time in
// the past; until then the file is read and digested at every use.
TEST(StoreCache, YoungFilesAreReadAgainAtEveryUse) {
  TestStore made;
  StoreCache young(std::chrono::hours(1));
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(ReadForSigning(young, made.dir(), made.sealV4()).ok());
    EXPECT_EQ(young.Counts().reads, 3u * round);
    EXPECT_EQ(young.Counts().parses, 2u) << "the bytes are the same: parsed once";
  }
}

// With ten signers a use reads the same three files as with one, and the
// seal's signer is found through the index alone. (The benchmarks use a
// hundred: making their keys takes long under Wine.)
TEST(StoreCache, NothingAUseReadsGrowsWithTheIdentities) {
  TestStore made(10);
  StoreCache cache(kTrustAtOnce);
  ASSERT_TRUE(ReadForSigning(cache, made.dir(), made.sealV4()).ok());
  EXPECT_EQ(cache.Counts().reads, 3u);
  std::unique_ptr<StoreCache::Use> use = Open(cache, made.dir());
  EXPECT_EQ(use->store().Identities().size(), 11u);
  std::shared_ptr<const StoreSeal> seal;
  ASSERT_TRUE(use->ReadSeal(*use->Index().FindSeal(made.sealV4()), &seal).ok());
  const std::vector<const IdentityEntry*> signers = use->Index().Signers(*seal);
  ASSERT_EQ(signers.size(), 1u);
  EXPECT_EQ(signers.front()->id, kSignerId);
  EXPECT_NE(use->Index().FindIdentity("signer-10"), nullptr);
}

// Uses in parallel while the tool changes the store: the shared lock keeps
// every use from seeing a change half made.
TEST(StoreCache, UsesInParallelWithTheToolsChanges) {
  TestStore made;
  StoreCache cache(kTrustAtOnce);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        if (!ReadForSigning(cache, made.dir(), made.sealV4()).ok()) ++failures;
        // A pause between calls, as sessions make them: a writer waits for
        // a moment without readers.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (int n = 0; n < 3; ++n) made.AddSeal("Seal " + std::to_string(n));
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Open(cache, made.dir())->store().Seals().size(), 5u);
}

// A RawSign with a token from the store's TSA and the Verify of its
// SignedData, reading as the component does: after the first time the
// index, the signer's and the TSA's certificates and the roots come from
// what was kept, the certificates decode once and the roots store is made
// once; the value verifies with these aids as it does alone. The TSA's key,
// as the signer's, is opened once (a session keeps it), past the cache.
TEST(StoreCache, ARawSignAndTheVerifyOfItsValueAreServedFromWhatWasKept) {
  TestStore made;
  made.AddTsa();
  made.TimeStampsFrom(kTsaId, "", true);
  ASSERT_TRUE(admin::TrustAddIdentity(made.dir(), kCaId, nullptr).ok());
  const PkeyPtr signerKey = made.Key(kSignerId, kSignerPin);
  const PkeyPtr tsaKey = made.Key(kTsaId, kTsaPin);
  StoreCache cache(kTrustAtOnce);
  ValueCache values;
  const Bytes digest = Sm3(Bytes{'d', 'o', 'c'});

  auto rawSignAndVerify = [&] {
    SignedData value;
    std::vector<Bytes> roots;
    std::shared_ptr<X509_STORE> rootStore;
    {
      std::unique_ptr<StoreCache::Use> use = Open(cache, made.dir());
      ASSERT_TRUE(use);
      std::shared_ptr<const StoreFile> cert;
      ASSERT_TRUE(use->ReadFile(use->Index().FindIdentity(kSignerId)->certFile, &cert).ok());
      value.outerType = kOidGmSignedData;
      value.digestAlgorithms = {kOidSm3};
      value.contentType = kOidGmData;
      value.content = digest;
      value.certificates = {cert->bytes};
      value.signers.push_back(SignerFor(cert->bytes, values.Certificate(cert->bytes)->cert.get()));
      ASSERT_TRUE(SignSignedData(value, signerKey.get()));

      const std::string& tsaId = use->store().Options().timeStamp.identity;
      const IdentityEntry* tsa = use->Index().FindIdentity(tsaId);
      ASSERT_TRUE(CheckTsaIdentity(tsa, tsaId).ok());
      std::shared_ptr<const StoreFile> tsaCert;
      ASSERT_TRUE(use->ReadFile(tsa->certFile, &tsaCert).ok());
      ASSERT_EQ(EVP_PKEY_eq(X509_get0_pubkey(values.Certificate(tsaCert->bytes)->cert.get()), tsaKey.get()), 1);
      TstInfo info;
      info.hashedMessage = Sm3(value.signers.front().signature);
      info.serial = {0x01, 0x02};
      info.genTime = static_cast<std::int64_t>(std::time(nullptr));
      std::optional<Bytes> token = MakeTimeStampToken(info, tsaKey.get(), tsaCert->bytes);
      ASSERT_TRUE(token);
      value.signers.front().unauthenticated.push_back({kOidTimeStampToken, {*token}});
      ASSERT_TRUE(EncodeSignedData(value));

      std::vector<std::shared_ptr<const StoreFile>> rootFiles;
      ASSERT_TRUE(use->ReadTrustedRoots(&rootFiles).ok());
      std::vector<const Bytes*> rootBytes;
      for (const auto& root : rootFiles) {
        roots.push_back(root->bytes);
        rootBytes.push_back(&root->bytes);
      }
      rootStore = values.Roots(rootBytes);
    }
    const SignedData read = *ParseSignedData(value.der);
    VerifyAids aids;
    aids.signerCert = values.Certificate(*read.SignerCertificate())->cert.get();
    aids.roots = rootStore.get();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const VerifyReport aided = VerifySignedData(digest, read, roots, now, nullptr, aids);
    EXPECT_EQ(aided.FirstStopped(), -1) << aided.Detail().Format();
    EXPECT_EQ(aided.timeSource, VerifyReport::TimeSource::kTimeStamp);
    EXPECT_EQ(aided.Detail().Format(), VerifySignedData(digest, read, roots, now).Detail().Format());
  };

  rawSignAndVerify();
  const StoreCache::Counters first = cache.Counts();
  EXPECT_EQ(first.reads, 4u);  // the index, the signer's and the TSA's certificates, the root
  EXPECT_EQ(values.Counts().decodes, 2u);
  EXPECT_EQ(values.Counts().rootStores, 1u);
  for (int again = 0; again < 2; ++again) rawSignAndVerify();
  EXPECT_EQ(cache.Counts().reads, first.reads);
  EXPECT_EQ(cache.Counts().parses, first.parses);
  EXPECT_EQ(cache.Counts().kept, first.kept + 2 * 4);
  EXPECT_EQ(values.Counts().decodes, 2u);
  EXPECT_EQ(values.Counts().rootStores, 1u);
}

TEST(ValueCache, CertificatesDecodeOnce) {
  TestStore made;
  ValueCache cache;
  const Bytes der = made.Cert(kSignerId);
  const std::shared_ptr<const DecodedCertificate> first = cache.Certificate(der);
  ASSERT_TRUE(first->cert);
  EXPECT_TRUE(first->notBefore && first->notAfter);
  EXPECT_EQ(cache.Certificate(der), first);
  const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
  EXPECT_FALSE(cache.Certificate(garbage)->cert);
  EXPECT_FALSE(cache.Certificate(garbage)->cert);
  EXPECT_EQ(cache.Counts().decodes, 2u);
  EXPECT_EQ(cache.Counts().kept, 2u);
}

// The maker's check is made once per seal's bytes, passed or failed; a
// seal of other bytes is checked anew.
TEST(ValueCache, TheMakersCheckIsMadeOncePerSeal) {
  TestStore made;
  ValueCache cache;
  const SesSeal seal = *ParseSeal(made.SealDer(made.sealV4()));
  SesSeal forged = seal;
  forged.name = "Forged";
  ASSERT_TRUE(EncodeSeal(forged));  // the maker's signature as it was
  forged = *ParseSeal(forged.der);
  const struct {
    const char* what;
    const SesSeal& seal;
    CheckState state;
  } rows[] = {{"the maker's seal", seal, CheckState::kOk}, {"its name changed", forged, CheckState::kFail}};
  std::uint64_t checks = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (int again = 0; again < 3; ++again) EXPECT_EQ(cache.MakerCheck(row.seal, nullptr).state, row.state);
    EXPECT_EQ(cache.Counts().makerChecks, ++checks);
  }
  // The same seal in a signed value: its bytes name it.
  const SesSignature value =
      MakeSignature(seal.der, 1800000000, Bytes(32, 1), made.Cert(kSignerId), made.Key(kSignerId, kSignerPin).get());
  EXPECT_EQ(cache.MakerCheck(ParseSignature(value.der)->seal, nullptr).state, CheckState::kOk);
  EXPECT_EQ(cache.Counts().makerChecks, checks);
}

TEST(ValueCache, TheRootsStoreIsMadeAgainWhenTheRootsChange) {
  TestStore made;
  ValueCache cache;
  const Bytes root = made.Cert(kCaId);
  const Bytes signer = made.Cert(kSignerId);
  const std::shared_ptr<X509_STORE> one = cache.Roots({&root});
  EXPECT_EQ(cache.Roots({&root}), one);
  EXPECT_NE(cache.Roots({&root, &signer}), one);
  EXPECT_EQ(cache.Counts().rootStores, 2u);
}

}  // namespace
