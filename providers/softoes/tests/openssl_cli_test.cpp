// Cross-checks with the openssl command line, both ways: what softoes signs
// verifies with `openssl pkeyutl -verify` under the SM2 user ID, and what the
// command line signs verifies in softoes. Certificates made by the tool
// verify with `openssl verify`, and read there as export-cert writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "softoes/softoes_codes.h"
#include "softoes_fixture.h"

namespace {

using namespace softoes;
using namespace softoes_test;

const std::string kDistId = std::string("distid:") + kSm2UserId;

bool HaveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

class OpensslCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "no openssl command line program on Windows (none under Wine); the Linux builds run these";
#endif
    // scripts/install-deps.sh installs it: a cross-check that cannot run is
    // a failure, never a silent skip.
    ASSERT_TRUE(HaveOpenssl()) << "no openssl command line program (the package openssl)";
    m_store.reset(new TestStore());
    m_signerPem = m_temp.path() / "signer.pem";
    m_rootPem = m_temp.path() / "root.pem";
    ASSERT_EQ(Shell("openssl x509 -inform DER -in " + Quote(m_store->File("identities/alice.crt")) + " -out " +
                  Quote(m_signerPem)),
              0);
    ASSERT_EQ(Shell("openssl x509 -inform DER -in " + Quote(m_store->File("identities/root.crt")) + " -out " +
                  Quote(m_rootPem)),
              0);
  }

  // `openssl pkeyutl -verify` of `signature` over `message` with the
  // certificate's key, with or without the user ID.
  int CliVerify(const Bytes& message, const Bytes& signature, const std::filesystem::path& certPem, bool withId) {
    WriteBytes(m_temp.path() / "message", message);
    WriteBytes(m_temp.path() / "signature", signature);
    return Shell("openssl pkeyutl -verify -certin -inkey " + Quote(certPem) + " -rawin -in " +
               Quote(m_temp.path() / "message") + " -sigfile " + Quote(m_temp.path() / "signature") +
               (withId ? " -pkeyopt " + kDistId : std::string()));
  }

  TempDir m_temp;
  std::unique_ptr<TestStore> m_store;
  std::filesystem::path m_signerPem;
  std::filesystem::path m_rootPem;
};

TEST_F(OpensslCliTest, SoftoesSignaturesVerifyOnTheCommandLine) {
  PkeyPtr key = m_store->Key(kSignerId, kSignerPin);
  for (const std::string& seal : {m_store->sealV4(), m_store->sealV1()}) {
    SCOPED_TRACE(seal);
    const SesSignature signature = MakeSignature(m_store->SealDer(seal), std::time(nullptr), Sm3(Bytes{1, 2, 3}),
                                                 m_store->Cert(kSignerId), key.get());
    EXPECT_EQ(CliVerify(signature.tbsDer, signature.signature, m_signerPem, true), 0);
    // Without the user ID the command line takes it as empty, and fails.
    EXPECT_NE(CliVerify(signature.tbsDer, signature.signature, m_signerPem, false), 0);
    // The maker's signature on the seal, over what the layout says.
    EXPECT_EQ(CliVerify(signature.seal.makerSigned, signature.seal.makerSignature, m_rootPem, true), 0);
  }
}

TEST_F(OpensslCliTest, CommandLineSignaturesVerifyInSoftoes) {
  ScopedEnv pin("SOFTOES_TEST_PIN", kSignerPin);
  PkeyPtr key = m_store->Key(kSignerId, kSignerPin);
  const Bytes digest = Sm3(Bytes{4, 5, 6});
  for (const std::string& seal : {m_store->sealV4(), m_store->sealV1()}) {
    SCOPED_TRACE(seal);
    SesSignature signature =
        MakeSignature(m_store->SealDer(seal), std::time(nullptr), digest, m_store->Cert(kSignerId), key.get());
    WriteBytes(m_temp.path() / "tbs", signature.tbsDer);
    // The command line opens the store's encrypted PKCS#8 key itself.
    ASSERT_EQ(Shell("openssl pkeyutl -sign -inkey " + Quote(m_store->File("identities/alice.key")) +
                  " -passin env:SOFTOES_TEST_PIN -rawin -in " + Quote(m_temp.path() / "tbs") + " -pkeyopt " +
                  kDistId + " -out " + Quote(m_temp.path() / "cli.sig")),
              0);
    signature.signature = ReadBytes(m_temp.path() / "cli.sig");
    ASSERT_TRUE(EncodeSignature(signature));
    std::optional<SesSignature> parsed = ParseSignature(signature.der);
    ASSERT_TRUE(parsed);
    const VerifyReport report = VerifySignedValue(digest, *parsed, {m_store->Cert(kCaId)});
    EXPECT_EQ(report.FirstStopped(), -1) << report.Detail().Format();
  }
}

TEST_F(OpensslCliTest, ToolCertificatesVerifyOnTheCommandLine) {
  EXPECT_EQ(Shell("openssl verify -vfyopt " + kDistId + " -CAfile " + Quote(m_rootPem) + " " + Quote(m_signerPem)), 0);
  // Signed with the user ID: without it the check fails.
  EXPECT_NE(Shell("openssl verify -CAfile " + Quote(m_rootPem) + " " + Quote(m_signerPem)), 0);
  X509Ptr root = ParseCertificate(m_store->Cert(kCaId));
  ASSERT_TRUE(root && SetSm2Id(root.get()));
  EXPECT_EQ(X509_verify(root.get(), X509_get0_pubkey(root.get())), 1);
  EXPECT_EQ(X509_get_signature_nid(root.get()), NID_SM2_with_SM3);
}

// What export-cert writes reads on the command line, DER and PEM alike, as
// the certificate the store holds, and a signer exported so verifies
// against its root exported so.
TEST_F(OpensslCliTest, ExportedCertificatesReadOnTheCommandLine) {
  const Args store = {"--store", m_store->dir().u8string()};
  const std::filesystem::path der = m_temp.path() / "root.der";
  const std::filesystem::path pem = m_temp.path() / "exported-root.pem";
  const std::filesystem::path signer = m_temp.path() / "exported-alice.pem";
  ASSERT_EQ(Tool(store, {"export-cert", kCaId, "--out", der.u8string()}).status, 0);
  ASSERT_EQ(Tool(store, {"export-cert", kCaId, "--pem", "--out", pem.u8string()}).status, 0);
  ASSERT_EQ(Tool(store, {"export-cert", kSignerId, "--pem", "--out", signer.u8string()}).status, 0);
  const std::filesystem::path back = m_temp.path() / "back.der";
  ASSERT_EQ(Shell("openssl x509 -inform DER -in " + Quote(der) + " -outform DER -out " + Quote(back)), 0);
  EXPECT_EQ(ReadBytes(back), m_store->Cert(kCaId));
  ASSERT_EQ(Shell("openssl x509 -in " + Quote(pem) + " -outform DER -out " + Quote(back)), 0);
  EXPECT_EQ(ReadBytes(back), m_store->Cert(kCaId));
  EXPECT_EQ(Shell("openssl verify -vfyopt " + kDistId + " -CAfile " + Quote(pem) + " " + Quote(signer)), 0);
}

}  // namespace
