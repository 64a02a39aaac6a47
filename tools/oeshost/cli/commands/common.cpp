#include "cli/commands/common.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "ca_widetext.h"
#include "cli/default_locations.h"
#include "ofd/digest.h"
#include "ofd/file_io.h"
#include "ofd/page_text.h"
#include "ofd/ses_details.h"
#include "ofd/signed_value.h"
#include "ofd/trust.h"
#include "zmcli/validators.h"
#include "zmses/crypto.h"

namespace oeshost {
namespace {

namespace fs = std::filesystem;

// The file at `installed` from the program's folder; else, when the program
// runs in a build tree, the one the build made. Empty when neither is there.
std::string BesideProgram(const char* installed, const char* built) {
  const std::string program = CA_ProgramPath();
  if (program.empty()) return "";
  std::error_code error;
  const fs::path folder = fs::u8path(program).parent_path();
  if (*installed != '\0') {
    const fs::path file = (folder / fs::u8path(installed)).lexically_normal();
    if (fs::exists(file, error)) return file.u8string();
  }
  const fs::path root = folder / fs::u8path(TheDefaultLocations().buildRoot);
  if (*built != '\0' && fs::exists(root / "CMakeCache.txt", error)) {
    const fs::path file = (root / fs::u8path(built)).lexically_normal();
    if (fs::exists(file, error)) return file.u8string();
  }
  return "";
}

// Missing, the plug-in's installed place names where it was looked for.
std::string DefaultPluginPath() {
  const DefaultLocations& where = TheDefaultLocations();
  const std::string found = BesideProgram(where.pluginInstalled, where.pluginBuilt);
  if (!found.empty()) return found;
  const std::string program = CA_ProgramPath();
  return (fs::u8path(program).parent_path() / fs::u8path(where.pluginInstalled)).lexically_normal().u8string();
}

}  // namespace

std::string OesPathFor(const GlobalOptions& globals) {
  if (!globals.oesPath.empty()) return globals.oesPath;
  if (std::string home; CA_GetEnv("OES_HOME", &home) && !home.empty()) return home;
  const DefaultLocations& where = TheDefaultLocations();
  return BesideProgram(where.componentInstalled, where.componentBuilt);
}

HostOptions HostOptionsFor(const GlobalOptions& globals) {
  HostOptions options;
  options.pluginPath = globals.plugin.empty() ? DefaultPluginPath() : globals.plugin;
  options.oesPath = OesPathFor(globals);
  options.traceFile = globals.trace;
  options.verbosity = globals.verbose;
  return options;
}

void AddSealSource(CLI::App& command, std::string& sealId, std::string& sealFile) {
  auto* id = command.add_option("id", sealId, "The seal's ID in the provider");
  auto* file = command.add_option("--file", sealFile, "A seal file (Seal.esl) instead of an ID");
  zmcli::RequireOneOf(command, id, file, "give a seal ID or --file S.esl");
}

void AddDigestSource(CLI::App& command, std::string& digestHex, std::string& inputFile, const char* fileHelp) {
  auto* digest = command.add_option("--digest", digestHex, "The digest as hex");
  auto* file = command.add_option("--file", inputFile, fileHelp);
  zmcli::RequireOneOf(command, digest, file, "give --digest HEX or --file F");
}

void TrustOptions::Define(CLI::App& command) {
  command
      .add_option("--trust", paths,
                  "Trust anchors for the signer's certificate chain: PEM or DER files, or folders of them; repeat for "
                  "more")
      ->allow_extra_args(false);
  command.add_flag("--require-trust", required,
                   "A signer (or TSA) that does not chain to the anchors makes the signature INVALID, not "
                   "INDETERMINATE");
}

std::unique_ptr<TrustStore> TrustOptions::Load() const { return paths.empty() ? nullptr : TrustStore::Load(paths); }

std::pair<double, double> ParsePair(const std::string& text, const char* option) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError(std::string(option) + " takes two numbers as A,B");
  try {
    std::size_t used = 0;
    const double a = std::stod(text.substr(0, comma), &used);
    if (used != comma) throw std::invalid_argument(text);
    const std::string rest = text.substr(comma + 1);
    const double b = std::stod(rest, &used);
    if (used != rest.size()) throw std::invalid_argument(text);
    if (!std::isfinite(a) || !std::isfinite(b)) throw std::invalid_argument(text);
    return {a, b};
  } catch (const std::logic_error&) {
    throw UsageError(std::string(option) + " \"" + text + "\" is not two numbers as A,B");
  }
}

void CheckKeyword(const std::string& text, const char* what) {
  const std::optional<std::u32string> codes = DecodeUtf8Text(text);
  if (!codes) throw UsageError(std::string(what) + " is not UTF-8");
  if (std::all_of(codes->begin(), codes->end(), IsBlank)) throw UsageError(std::string(what) + " is empty");
}

std::string DecodeHex(const std::string& text, const char* option) {
  const std::optional<std::string> bytes = HexDecode(text);
  if (!bytes || bytes->empty()) throw UsageError(std::string(option) + " takes an even number of hex digits");
  return *bytes;
}

std::string SafeFileName(const std::string& text) {
  std::string safe;
  for (char c : text) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    safe += keep ? c : '_';
  }
  if (safe.empty() || safe[0] == '.') safe = "_" + safe;
  return safe;
}

ValueReport DescribeValue(const std::string& file, const std::string& value) {
  ValueReport report;
  report.file = file;
  report.length = value.size();
  report.kind = ClassifySignedValue(value).kind;
  report.details = report.kind == ValueKind::kSignedData ? DescribeSignedData(value) : DescribeSignedValue(value);
  for (CheckId id : {CheckId::kReferences, CheckId::kSealFile, CheckId::kCoverage}) {
    report.checks[id] = Check{CheckState::kNotChecked, "not part of a signed value alone", false};
  }
  return report;
}

std::string ReadCertificateFile(const std::string& path) { return ReadCertificates(path).front(); }

void ReportUnreadable(const GlobalOptions& globals, std::ostream& err, Json& documentsJson, const std::string& path,
                      const std::string& error) {
  if (globals.json) {
    documentsJson.push_back(UnreadableDocumentJson(path, error));
  } else {
    err << "oeshost: " << error << "\n";
  }
}

}  // namespace oeshost
