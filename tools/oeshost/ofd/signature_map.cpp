/*
 * Locates the files behind each signature of a package and works out which files a signature
 * leaves uncovered. MapSignatures makes three passes: it collects the entries of the lists, then
 * locates and parses each signature's files, then builds firstReference and lastOwner, which need
 * all signatures in place. UncoveredBy compares a signature's index with those two maps, so the
 * order of `signatures` stands for the order of signing and must not change once the map is built.
 */
#include "ofd/signature_map.h"

#include "ca_text.h"

namespace oeshost {
namespace {

// Resolves a location of `signature`, noting a match found ignoring case.
std::optional<ResolvedLocation> Locate(const Package& package, const std::string& baseDir, const std::string& location,
                                       const char* what, MappedSignature& signature) {
  // A match that differs in case is still used and only noted. A missing file is returned as
  // nullopt without a note, and the caller decides what that means.
  std::optional<ResolvedLocation> found = ResolveLocation(package, baseDir, location);
  if (found && found->rule == LocationRule::kIgnoringCase) {
    signature.notes.push_back(std::string(what) + " \"" + location + "\" found ignoring case as " +
                              AbsoluteName(found->name));
  }
  return found;
}

std::string Describe(const MappedSignature& signature) {
  return "ID \"" + signature.entry.id + "\" (BaseLoc \"" + signature.entry.baseLoc + "\")";
}

// The rest of the signature's files, once its Signature.xml is found.
void ReadSignature(const Package& package, MappedSignature& signature) {
  const std::string& entry = signature.signatureXml->name;
  try {
    signature.xml = ParseSignatureXml(XmlFile(package, entry));
  } catch (const InputError& error) {
    // One unreadable Signature.xml does not stop the others: the error is kept and the remaining
    // files stay unset. signatureXml itself stays set, so the file still gets an owner in
    // lastOwner.
    signature.error = error.what();
    signature.errorKind = error.Kind();
    return;
  }
  const std::string baseDir = DirectoryOf(entry);
  signature.signedValue = Locate(package, baseDir, signature.xml->signedValueLoc, "SignedValue", signature);
  if (signature.xml->sealBaseLoc) {
    signature.sealFile = Locate(package, baseDir, *signature.xml->sealBaseLoc, "Seal/BaseLoc", signature);
  }
  // FileRefs are resolved from an empty base, not from the directory of Signature.xml as the two
  // locations above are. The set holds resolved names, so different spellings of one file count
  // once; a reference to a missing file is left out.
  for (const Reference& reference : signature.xml->references) {
    if (auto name = Locate(package, "", reference.fileRef, "FileRef", signature)) {
      signature.referenced.insert(name->name);
    }
  }
}

}  // namespace

SignatureMap MapSignatures(const Package& package) {
  SignatureMap map;
  for (const DocBodyInfo& body : ReadOfdRoot(package)) {
    if (!body.signaturesLoc) continue;
    const std::optional<ResolvedLocation> list = ResolveLocation(package, "", *body.signaturesLoc);
    if (!list) {
      // Blank templates name the list their first signature will create.
      map.notes.push_back("OFD.xml names the signature list " + *body.signaturesLoc + ", which is not in the package");
      continue;
    }
    SignatureList signatures = ReadSignatureList(package, list->name);
    // Checked before the entries are added and against the sum over all lists, so several lists
    // together cannot pass the limit.
    if (map.signatures.size() + signatures.signatures.size() > kMaxSignatures) {
      throw package.Error(ErrorKind::kTooManySignatures, AbsoluteName(list->name),
                          "more than " + std::to_string(kMaxSignatures) + " signatures");
    }
    map.lists.insert(list->name);
    for (SignatureEntry& entry : signatures.signatures) {
      MappedSignature& signature = map.signatures.emplace_back();
      signature.entry = std::move(entry);
      signature.listEntry = list->name;
    }
  }

  std::unordered_map<std::string, std::size_t> bySignatureXml;
  // From here on the vector no longer grows, so the indexes and references taken into it stay
  // valid.
  for (std::size_t i = 0; i < map.signatures.size(); ++i) {
    MappedSignature& signature = map.signatures[i];
    signature.signatureXml =
        Locate(package, DirectoryOf(signature.listEntry), signature.entry.baseLoc, "BaseLoc", signature);
    if (!signature.signatureXml) {
      // The error is built only for its text and not thrown, so the other signatures are still
      // mapped; errorKind keeps its default, kMissingFile.
      signature.error = package
                            .Error(ErrorKind::kMissingFile, AbsoluteName(signature.listEntry),
                                   "signature " + signature.entry.id + ": BaseLoc \"" + signature.entry.baseLoc +
                                       "\" is not in the package")
                            .what();
      continue;
    }
    // One Signature.xml listed twice is one signature, not two: a list that
    // says otherwise is at fault.
    const auto [first, added] = bySignatureXml.emplace(signature.signatureXml->name, i);
    // emplace leaves an existing element alone, so `first` points to the earlier entry. Resolved
    // names are compared, so two BaseLocs that spell one file differently are caught too.
    if (!added) {
      throw package.Error(ErrorKind::kDuplicateSignature, AbsoluteName(signature.listEntry),
                          "the entries " + Describe(map.signatures[first->second]) + " and " + Describe(signature) +
                              " both name " + AbsoluteName(signature.signatureXml->name));
    }
    ReadSignature(package, signature);
  }

  for (std::size_t i = 0; i < map.signatures.size(); ++i) {
    const MappedSignature& signature = map.signatures[i];
    // emplace keeps the first index stored and the assignment below overwrites, so going upwards
    // gives the lowest referrer and the highest owner. A file referenced by signatures 0 and 2
    // gets firstReference 0; a seal file used by both gets lastOwner 2.
    for (const std::string& name : signature.referenced) map.firstReference.emplace(name, i);
    for (const auto* file : {&signature.signatureXml, &signature.signedValue, &signature.sealFile}) {
      if (*file) map.lastOwner[(*file)->name] = i;
    }
  }
  return map;
}

CoverageReport UncoveredBy(const Package& package, const SignatureMap& map, std::size_t index, std::size_t& budget) {
  CoverageReport coverage;
  // at() throws std::out_of_range for an index the map does not have.
  const MappedSignature& signature = map.signatures.at(index);
  for (const PackageEntry& entry : package.Entries()) {
    const std::string& name = entry.name;
    if (signature.referenced.count(name) || map.lists.count(name)) continue;
    // Its own files and the later signatures' can never be covered by it.
    const auto owner = map.lastOwner.find(name);
    // Files of earlier signatures are not skipped: for index 1, the Signature.xml of signature 0
    // has owner 0 and counts as uncovered unless signature 1 references it.
    if (owner != map.lastOwner.end() && owner->second >= index) continue;
    const auto first = map.firstReference.find(name);
    // For index 1, a file first referenced by signature 2 is skipped, while one first referenced
    // by signature 0, or by none, is counted.
    if (first != map.firstReference.end() && first->second > index) continue;
    ++coverage.uncoveredCount;
    // The budget is shared between calls through the reference; once it is used up, files are
    // still counted but no longer named.
    if (budget > 0) {
      coverage.uncovered.push_back(AbsoluteName(name));
      --budget;
    }
  }
  return coverage;
}

Check CoverageCheck(const CoverageReport& coverage) {
  if (coverage.uncoveredCount == 0) return Check{CheckState::kOk, "", true};
  // Uses the full count, since the list of names may have been cut short by the budget.
  return Check{CheckState::kNotChecked, "does not cover " + CountOfFiles(coverage.uncoveredCount), true};
}

std::string CountOfFiles(std::size_t count) { return CA_CountText(count, "file", "files"); }

}  // namespace oeshost
