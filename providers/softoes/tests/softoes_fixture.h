// A softoes store made in a temporary directory with softoes-util's own code:
// a root that makes the seals, two signers, a v4 and a v1 seal for the first
// signer. PINs are the constants below. Meant for every test that needs a
// store: the component's, the tool's, and round trips through the plug-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ses_fixture.h"
#include "softoes/formats.h"
#include "softoes/store.h"
#include "support/env.h"
#include "support/temp_dir.h"

namespace softoes_test {

inline constexpr char kCaId[] = "root";
inline constexpr char kCaPin[] = "root-pin-0000";
inline constexpr char kSignerId[] = "alice";
inline constexpr char kSignerPin[] = "alice-pin-1111";
// A signer no seal lists.
inline constexpr char kOtherSignerId[] = "bob";
inline constexpr char kOtherSignerPin[] = "bob-pin-2222";
// The store's administrator (SO) PIN.
inline constexpr char kSoPin[] = "so-pin-9999";
// The time-stamping authority AddTsa makes, its PIN, and the environment
// variable the store names for the component to read that PIN from (the
// tests of time-stamps set it).
inline constexpr char kTsaId[] = "tsa";
inline constexpr char kTsaPin[] = "tsa-pin-3333";
inline constexpr char kTsaPinVariable[] = "SOFTOES_TEST_TSA_PIN";
inline constexpr char kSealV4Name[] = "Test Seal";
inline constexpr char kSealV1Name[] = "Old Layout Seal";
inline constexpr int kMaxPinTries = 3;
inline constexpr long kPictureWidthMm = 42;
inline constexpr long kPictureHeightMm = 38;

// A 4x4 PNG.
using zmses_test::TinyPng;
softoes::Bytes ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const softoes::Bytes& bytes);

// A fresh temporary directory, removed with everything in it; path() as a
// std::filesystem path.
class TempDir : public oestest::TempDir {
 public:
  TempDir() : oestest::TempDir("softoes-test") {}
  std::filesystem::path path() const { return oestest::FsPath(Path()); }
};

class TestStore {
 public:
  // With `signers` signer identities: alice, then bob, then "signer-3",
  // "signer-4", ... (their PIN kOtherSignerPin), which no seal lists.
  // Throws std::runtime_error when a step fails.
  explicit TestStore(int signers = 2);
  const std::filesystem::path& dir() const { return m_dir; }
  const std::string& sealV4() const { return m_sealV4; }
  const std::string& sealV1() const { return m_sealV1; }

  // Keys and certificates taken from the store, for tests that build
  // signed values of their own.
  softoes::PkeyPtr Key(const std::string& id, const std::string& pin) const;
  softoes::Bytes Cert(const std::string& id) const;
  softoes::Bytes SealDer(const std::string& esId) const;
  // One more v4 seal, made by the root with the tool's code for `signerId`
  // and valid from a day ago for five years: its ID.
  std::string AddSeal(const std::string& name, const std::string& signerId = kSignerId) const;
  // The TSA kTsaId issued by the root with the tool's code, its PIN kTsaPin.
  void AddTsa() const;
  // The TSA kTsaId as softoes-util made TSAs before they had PINs: its key
  // kept unencrypted, and the store's time-stamps from it, on signing too,
  // with no PIN variable named.
  void AddTsaInTheClear() const;
  // The component's time-stamps from the TSA `identity` of the store (its
  // PIN read from kTsaPinVariable) or from `url`; on signing too with
  // `onSign`.
  void TimeStampsFrom(const std::string& identity, const std::string& url, bool onSign) const;
  // The key of `id` as unencrypted PKCS#8 PEM, for the test TSA over HTTP.
  std::string KeyInTheClear(const std::string& id, const std::string& pin) const;
  std::filesystem::path File(const std::string& relative) const { return m_dir / relative; }

 private:
  TempDir m_temp;
  std::filesystem::path m_dir;
  std::string m_sealV4;
  std::string m_sealV1;
};

// Sets an environment variable for the scope and restores it after.
using oestest::ScopedEnv;

// softoes-util run as a program with these arguments (passed as they are,
// no shell in between), as oestest::Spawn runs a program: no terminal,
// standard input on the null device. Its exit status and what it printed.
// On Windows the .exe runs under the same Wine as the test.
struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};
using Args = std::vector<std::string>;
ToolResult Tool(const Args& arguments);
// The built softoes-util, for tests that start it their own way.
std::string ToolPath();
#if !defined(_WIN32)
// softoes-util started with these arguments and, added to this process's
// environment, `env`; its standard streams on the null device. Its process
// ID (the caller waits for it), or -1.
int StartTool(const Args& arguments, const std::vector<std::pair<std::string, std::string>>& env);
#endif
// The common arguments (--store ...) and then the command's.
ToolResult Tool(Args common, const Args& command);

// A signed value made with the library directly (not through the
// component): the seal's bytes, a sign time, a digest, signed by `key`.
using zmses_test::MakeSignature;

}  // namespace softoes_test
