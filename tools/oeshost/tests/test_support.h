// Shared pieces of the oeshost tests: packages built with libzip in memory,
// a temporary directory, a small OFD document, and a stub component that
// signs and verifies deterministically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ofd/checks.h"
#include "ofd/component.h"
#include "ofd/package.h"
#include "support/temp_dir.h"

namespace oeshosttest {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A ZIP archive of the entries, in their order, deflated.
std::string BuildZip(const Entries& entries);

// The archive as streaming writers lay it out: each entry's data followed
// by a data descriptor (flag bit 3), its local header with no CRC and sizes
// that differ from the central directory's (zero for the first entry and
// every second one after it, wrong non-zero sizes for the others), the
// central directory right. `badCrc` names an entry whose CRC-32 is given
// wrong everywhere; with `descriptors` false the archive keeps its layout
// and only that CRC changes.
std::string Streamed(const std::string& zip, const std::string& badCrc = "", bool descriptors = true);

// OFD.xml, Document.xml (A4 default area) and `pages` pages with IDs 1, 3,
// 5, ...; the second page has its own area of 100 x 100 mm.
Entries SmallDocument(int pages = 2);

oeshost::Package PackageOf(const Entries& entries, const std::string& name = "test.ofd");

// The project's temporary folder, with its path as a std::filesystem path
// and a listing.
class TempDir : public oestest::TempDir {
 public:
  TempDir() : oestest::TempDir("oeshost-test") {}
  std::filesystem::path Path() const { return oestest::FsPath(oestest::TempDir::Path()); }
  // Every file name in the directory, sorted.
  std::vector<std::string> List() const { return ListDirectory(Path().u8string()); }
  static std::vector<std::string> ListDirectory(const std::string& path);
};

std::string ReadFile(const std::string& path);

// A valid grey PNG of the size, all black, deflated as its rows are made
// (never held whole).
std::string BlackPng(std::uint32_t width, std::uint32_t height);

// Verify codes of the stub.
constexpr int kStubDataHashCode = 0x5001;
constexpr int kStubSealCode = 0x5004;
constexpr int kStubUnknownValueCode = 0x5999;

// A component in memory. Its signed values have the outline of a v4 SES
// signature (with the seal embedded), and it verifies only values it made:
// the digest must be the one signed and the seal the one embedded. It
// answers its own values with a verify detail, any other by its code alone.
class StubComponent : public oeshost::OesComponent {
 public:
  StubComponent();
  oeshost::ProviderInfo GetProviderInfo() override;
  std::string GetSignMethod() override { return "1.2.156.10197.1.501"; }
  std::string GetSignDateTime() override { return "2026-01-02 03:04:05"; }
  oeshost::SealMaterial GetSeal(const std::string& sealId) override;
  std::string Digest(const std::string& data) override;
  std::string Sign(const oeshost::SignInputs& inputs) override;
  oeshost::ComponentVerdict Verify(const oeshost::VerifyRequest& request) override;

  std::map<std::string, std::string> seals;  // ID -> seal bytes
  std::vector<oeshost::SignInputs> signCalls;
  std::vector<oeshost::VerifyRequest> verifyCalls;

 private:
  struct Issued {
    std::string digest;
    std::string seal;
  };
  std::map<std::string, Issued> m_issued;
};

}  // namespace oeshosttest
