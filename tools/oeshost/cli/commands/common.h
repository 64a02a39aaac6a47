// What several commands share: the host the global options describe, the
// checks across two options, pairs of numbers and hex on the command line,
// safe names for files we write, the limits on input files, a signed value
// described on its own, and the outcome of a run over documents.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/app.h"
#include "cli/host.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "ofd/trust.h"

namespace oeshost {

// OES_HOME when set; else the software component beside the program
// (cli/default_locations.h).
std::string OesPathFor(const GlobalOptions& globals);
HostOptions HostOptionsFor(const GlobalOptions& globals);

// The seal of `seal show` and `seal image`: its ID in the provider, or a
// seal file.
void AddSealSource(CLI::App& command, std::string& sealId, std::string& sealFile);
// The digest of `sign` and `verify`: as hex, or a file the component
// digests.
void AddDigestSource(CLI::App& command, std::string& digestHex, std::string& inputFile, const char* fileHelp);

// --trust (given any number of times) and --require-trust, of `verify` and
// `ofd verify`.
struct TrustOptions {
  std::vector<std::string> paths;
  bool required = false;
  void Define(CLI::App& command);
  // The anchors given (null without --trust); InputError as TrustStore::Load.
  std::unique_ptr<TrustStore> Load() const;
};

// "X,Y" as two numbers.
std::pair<double, double> ParsePair(const std::string& text, const char* option);
// A text to look for on pages: UTF-8 with something besides white space;
// a UsageError naming `what` otherwise.
void CheckKeyword(const std::string& text, const char* what);
// Hex digits as bytes; at least one byte.
std::string DecodeHex(const std::string& text, const char* option);
// A name made of letters, digits, '.', '-' and '_' only, for files we
// create in --dump DIR.
std::string SafeFileName(const std::string& text);

// The most threads -j takes.
constexpr long long kMaxJobs = 1024;

// Signed values and seals are small; data to digest may be larger.
constexpr std::uint64_t kMaxValueFile = 16u << 20;
constexpr std::uint64_t kMaxDataFile = 256u << 20;

// What a signed value holds, decoded here; the checks not run yet, and the
// document's checks (references, seal file) not part of it.
ValueReport DescribeValue(const std::string& file, const std::string& value);

// A certificate file, PEM or DER, as DER (a PEM file's first); InputError
// when it holds none.
std::string ReadCertificateFile(const std::string& path);

// What went wrong over a run: the worst decides the exit status.
struct Outcome {
  bool usage = false;
  bool unreadable = false;
  bool component = false;
  bool invalid = false;
  bool indeterminate = false;

  int Status() const {
    if (usage) return kExitUsage;
    if (unreadable) return kExitInput;
    if (component) return kExitComponent;
    if (invalid) return kExitInvalid;
    if (indeterminate) return kExitIndeterminate;
    return kExitValid;
  }
  void Add(const DocumentReport& document) {
    unreadable |= document.unreadable;
    component |= document.componentFailed;
    invalid |= document.verdict == Verdict::kInvalid;
    indeterminate |= document.verdict == Verdict::kIndeterminate;
  }
};

// A document that could not be read: an entry of the JSON list, or a line
// on standard error.
void ReportUnreadable(const GlobalOptions& globals, std::ostream& err, Json& documentsJson, const std::string& path,
                      const std::string& error);

}  // namespace oeshost
