// The signatures a document lists, located once for all that needs them
// together: the verifier, which judges each signature's coverage against the
// others, and the signer, which must know what a new signature would break.
// Two entries naming one Signature.xml are refused; a signature list that
// OFD.xml names but the package lacks is noted, and the document then has no
// signatures from it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ofd/checks.h"
#include "ofd/errors.h"
#include "ofd/ofd_xml.h"
#include "ofd/package.h"

namespace oeshost {

// At most this many uncovered files are named over one document's report
// (well above one package's entry limit, so that a signature's list is
// complete; only a document with very many signatures reaches it). The
// counts are always complete.
constexpr std::size_t kMaxListedUncovered = 100000;

struct MappedSignature {
  SignatureEntry entry;   // as listed
  std::string listEntry;  // the Signatures.xml that lists it
  // Its files as found; nullopt when not found (or not named).
  std::optional<ResolvedLocation> signatureXml;
  std::optional<ResolvedLocation> signedValue;
  std::optional<ResolvedLocation> sealFile;
  std::optional<SignatureXml> xml;             // parsed, when Signature.xml could be read
  std::unordered_set<std::string> referenced;  // the entries its References name
  std::vector<std::string> notes;              // locations found ignoring case
  // Why its Signature.xml cannot be read (then `xml` is empty).
  std::string error;
  ErrorKind errorKind = ErrorKind::kMissingFile;
};

struct SignatureMap {
  std::vector<MappedSignature> signatures;  // every DocBody's, in order
  std::unordered_set<std::string> lists;    // the signature lists read
  std::vector<std::string> notes;           // about the document, e.g. a list named but missing

  // For each entry: the first signature whose References name it, and the
  // last one that it is a file of (Signature.xml, signed value, seal file).
  std::unordered_map<std::string, std::size_t> firstReference;
  std::unordered_map<std::string, std::size_t> lastOwner;
};

// Reads OFD.xml and every signature list it names. InputError when OFD.xml
// or a list cannot be read, past kMaxSignatures, and (kDuplicateSignature,
// naming both entries) when two entries name one Signature.xml; a signature
// whose own files cannot be read is mapped with its error.
SignatureMap MapSignatures(const Package& package);

struct CoverageReport {
  std::vector<std::string> uncovered;  // absolute names, in archive order
  std::size_t uncoveredCount = 0;
};

// The files signature `index` (0-based) leaves uncovered: every file of the
// package except the signature lists, the files of this and of later
// signatures, files that only later signatures reference (as far as this one
// can tell, they added them), and those its References name. Names are
// listed while `budget` lasts, which shrinks by each one listed.
CoverageReport UncoveredBy(const Package& package, const SignatureMap& map, std::size_t index, std::size_t& budget);

// ok, or not-checked with "does not cover N files": open, never failed.
Check CoverageCheck(const CoverageReport& coverage);

// "1 file", "3 files".
std::string CountOfFiles(std::size_t count);

}  // namespace oeshost
