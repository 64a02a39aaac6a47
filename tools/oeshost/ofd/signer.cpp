/*
 * Builds the package entries that add one stamped signature, while the package itself is only
 * read. PrepareSignature drives the work: the stamps are laid out, PlanSignature settles the ID,
 * the directory and the changed files, ReferencesOver digests the files in their future form, and
 * WriteSignatureXml produces the bytes the component digests and signs. The order matters: the
 * References must see the final signature list, OFD.xml and any known seal bytes, and what they
 * cover must not change afterwards.
 */
#include "ofd/signer.h"

#include <cstdio>

#include "ofd/digest.h"
#include "ofd/entry_digests.h"
#include "ofd/signature_map.h"
#include "ofd/signed_value.h"
#include "ofd/xml_writer.h"

namespace oeshost {
namespace {

// The width is kept because the number alone loses the leading zeros, which NextSignatureId has to
// restore.
struct NumberedId {
  std::string prefix;
  unsigned long long number = 0;
  std::size_t width = 0;
};

// "s003" -> {"s", 3, 3}; nullopt for an ID without trailing digits.
std::optional<NumberedId> SplitId(const std::string& id) {
  std::size_t digits = id.size();
  while (digits > 0 && id[digits - 1] >= '0' && id[digits - 1] <= '9') --digits;
  const std::size_t width = id.size() - digits;
  // Eighteen digits fit an unsigned long long with room for the + 1 in NextSignatureId; a much
  // longer run would make std::stoull throw, so such an ID counts as having no number.
  if (width == 0 || width > 18) return std::nullopt;
  return NumberedId{id.substr(0, digits), std::stoull(id.substr(digits)), width};
}

std::string SignaturesListPath(const std::string& docRoot) { return DirectoryOf(docRoot) + "Signs/Signatures.xml"; }

// Compared as entry names are, so that no new name collides with an old one.
bool DirectoryInUse(const Package& package, const std::string& dir) {
  const std::string key = NameKey(dir);
  for (const PackageEntry& entry : package.Entries()) {
    // A prefix match: one entry anywhere below the directory marks it as taken.
    if (NameKey(entry.name).compare(0, key.size(), key) == 0) return true;
  }
  return false;
}

// The existing signatures this one would break, those covering a file it
// changes: refused unless forced, and said either way. Signatures whose files
// cannot be read may cover anything; signing beside them is said too.
void CheckExistingSignatures(const Package& package, const std::vector<std::string>& changed, bool force,
                             std::vector<std::string>& warnings) {
  const SignatureMap map = MapSignatures(package);
  std::vector<std::string> broken;
  for (const MappedSignature& signature : map.signatures) {
    const std::string what = "signature " + signature.entry.id;
    std::string unreadable = signature.error;
    if (unreadable.empty() && !signature.signedValue) {
      unreadable = "its SignedValue \"" + signature.xml->signedValueLoc + "\" is not in the package";
    }
    if (!unreadable.empty()) {
      warnings.push_back(what + " cannot be read (" + unreadable + "); the new signature is added beside it");
    }
    if (!signature.xml) continue;  // what it covers is not known
    // A signature with an error but a parsed Signature.xml still gets here, so it can be warned
    // about as unreadable and also be listed as broken.
    for (const std::string& name : changed) {
      if (signature.referenced.count(name)) {
        broken.push_back(what + " (" + AbsoluteName(signature.signatureXml->name) + ") covers " + AbsoluteName(name) +
                         ", which a new signature changes");
        break;
      }
    }
  }
  for (const std::string& text : broken) {
    // Without force the first broken signature ends the signing, so the message names just that
    // one; with force the loop goes on and each broken signature gets its own warning.
    if (!force) {
      throw package.Error(ErrorKind::kWouldBreakSignature, "signing", text + ": it would break (--force signs anyway)");
    }
    warnings.push_back(text + ": it breaks (signed with --force)");
  }
}

}  // namespace

// The highest number wins and brings its prefix and width along: with "s009" as `maxSignId` and
// "s010" in use, the result is "s011". Looking at the entries too covers a list whose MaxSignId
// lags behind them. On equal numbers the first one considered, `maxSignId`, sets the form.
std::string NextSignatureId(const std::string& maxSignId, const std::vector<SignatureEntry>& existing) {
  NumberedId next{"s", 0, 3};
  bool seen = false;
  auto consider = [&](const std::string& id) {
    const std::optional<NumberedId> parsed = SplitId(id);
    if (!parsed) return;
    // `seen` lets the first parsed ID replace the default even when its number is 0: "0" leads to
    // "1", where the default form would give "s001".
    if (!seen || parsed->number > next.number) {
      next = *parsed;
      seen = true;
    }
  };
  consider(maxSignId);
  for (const SignatureEntry& entry : existing) consider(entry.id);
  const std::string digits = std::to_string(next.number + 1);
  // Zeros fill up to the old width and no further: "s099" becomes "s100", "s999" grows to "s1000".
  // The size test keeps the unsigned subtraction from wrapping.
  return next.prefix + std::string(digits.size() < next.width ? next.width - digits.size() : 0, '0') + digits;
}

namespace {

void WriteStampAnnot(XmlWriter& writer, const StampAnnot& stamp) {
  if (stamp.clip.empty()) {
    writer.Empty("StampAnnot", {{"ID", stamp.id}, {"PageRef", stamp.pageRef}, {"Boundary", stamp.boundary}});
  } else {
    writer.Empty("StampAnnot",
                 {{"ID", stamp.id}, {"PageRef", stamp.pageRef}, {"Boundary", stamp.boundary}, {"Clip", stamp.clip}});
  }
}

std::vector<StampAnnot> StampAnnots(const std::vector<PlacedStamp>& stamps) {
  std::vector<StampAnnot> annots;
  for (const PlacedStamp& stamp : stamps) {
    // The size is read before the push, so the IDs run 1, 2, 3 in stamp order, unique within this
    // one signature.
    annots.push_back({std::to_string(annots.size() + 1), stamp.pageId, FormatBox(stamp.boundary),
                      stamp.clip ? FormatBox(*stamp.clip) : std::string()});
  }
  return annots;
}

// The stamps the request asks for, laid out before the component is asked
// for anything.
StampPlan PlanRequestedStamps(const Package& package, const DocumentInfo& document, const SignRequest& request) {
  StampRequest stamps = request.stamps;
  if (stamps.Empty()) stamps.positions.push_back({request.page, request.x, request.y});
  return PlanStamps(package, document, stamps);
}

}  // namespace

std::string WriteSignatureXml(const SignatureXmlInput& input) {
  XmlWriter writer;
  writer.Declaration();
  writer.Open("Signature", {}, true);
  writer.Open("SignedInfo");
  writer.Empty("Provider", {{"ProviderName", input.provider.name},
                            {"Version", input.provider.version},
                            {"Company", input.provider.company}});
  writer.Leaf("SignatureMethod", input.signatureMethod);
  writer.Leaf("SignatureDateTime", input.signatureDateTime);
  writer.Open("References", {{"CheckMethod", DigestAlgorithmOid(DigestAlgorithm::kSm3)}});
  for (const Reference& reference : input.references) {
    writer.Open("Reference", {{"FileRef", reference.fileRef}});
    writer.Leaf("CheckValue", reference.checkValue);
    writer.Close();
  }
  writer.Close();
  for (const StampAnnot& stamp : input.stamps) WriteStampAnnot(writer, stamp);
  if (!input.sealLoc.empty()) {
    writer.Open("Seal");
    writer.Leaf("BaseLoc", input.sealLoc);
    writer.Close();
  }
  // Ends SignedInfo, so that SignedValue becomes its sibling directly under Signature.
  writer.Close();
  writer.Leaf("SignedValue", input.signedValueLoc);
  writer.Close();
  return writer.Finish();
}

// Works out the changes as new bytes in `plan.changed`. When OFD.xml names no list, that is the
// new list followed by OFD.xml; when it names one, present or missing, it is the list alone.
SignaturePlan PlanSignature(const Package& package, const DocBodyInfo& body, const std::string& type, bool force) {
  SignaturePlan plan;
  // Where the signature goes, and the signature list as it will be.
  SignatureList list;
  bool listExists = false;
  if (body.signaturesLoc) {
    if (const std::optional<ResolvedLocation> found = ResolveLocation(package, "", *body.signaturesLoc)) {
      plan.listEntry = found->name;
      list = ReadSignatureList(package, plan.listEntry);
      listExists = true;
    } else if (const std::optional<std::string> named = JoinLocation("", *body.signaturesLoc)) {
      plan.listEntry = *named;  // named but missing, as in blank templates: created there
    } else {
      throw package.Error(ErrorKind::kUnsafePath, "/OFD.xml",
                          "the signature list \"" + *body.signaturesLoc + "\" is not a package path");
    }
  } else {
    plan.listEntry = SignaturesListPath(body.docRoot);
    // A list that OFD.xml does not name is not adopted: creating the new one at the same path
    // would replace it and drop the signatures it holds.
    if (package.Find(plan.listEntry)) {
      throw package.Error(ErrorKind::kBadXml, "/OFD.xml",
                          "names no signature list, but " + AbsoluteName(plan.listEntry) + " exists");
    }
  }
  // `list` is still empty when there is no list file, and the ID then starts at "s001".
  plan.signatureId = NextSignatureId(list.maxSignId, list.signatures);
  const std::string signsDir = DirectoryOf(body.docRoot) + "Signs/";
  // Takes the lowest free number, found from the entries and not from `signatureId`, so the two
  // may differ: "s001" can live in Sign_0. The loop ends because the package holds finitely many
  // entries.
  for (std::size_t n = 0;; ++n) {
    plan.signDir = signsDir + "Sign_" + std::to_string(n) + "/";
    if (!DirectoryInUse(package, plan.signDir)) break;
  }

  const SignatureEntry added{plan.signatureId, type, AbsoluteName(plan.signDir + "Signature.xml"), ""};
  if (listExists) {
    plan.changed.push_back({plan.listEntry, AddSignatureToList(package, plan.listEntry, added, plan.signatureId)});
  } else {
    XmlWriter writer;
    writer.Declaration();
    writer.Open("Signatures", {}, true);
    writer.Leaf("MaxSignId", plan.signatureId);
    writer.Empty("Signature", {{"ID", added.id}, {"Type", added.type}, {"BaseLoc", added.baseLoc}});
    plan.changed.push_back({plan.listEntry, writer.Finish()});
    if (!body.signaturesLoc) {
      plan.changed.push_back({kOfdEntry, AddSignaturesToOfdXml(package, 0, AbsoluteName(plan.listEntry))});
    }
  }
  std::vector<std::string> changedNames;
  for (const NewEntry& change : plan.changed) changedNames.push_back(change.name);
  // Runs once `plan.changed` holds the list and OFD.xml, since a name missing here would go
  // unchecked. PrepareSignature may add Seal.esl later, but in a directory no entry uses yet.
  CheckExistingSignatures(package, changedNames, force, plan.warnings);
  return plan;
}

// Say the package holds OFD.xml and Doc_0/Document.xml, and a first signature changes OFD.xml and
// adds the list. Without `protectAll` two References result: OFD.xml by its new bytes,
// Document.xml by its original digest. The list is left out, so that adding a later signature to
// it does not break this one.
std::vector<Reference> ReferencesOver(const Package& package, const std::vector<NewEntry>& changed,
                                      const std::string& listEntry, bool protectAll, EntryDigests* made,
                                      WorkPool* pool) {
  // Every file as it will be stored: the originals, with the changed files
  // in their new form.
  EntryDigests own(package);
  EntryDigests& digests = made ? *made : own;
  digests.WantAll(DigestAlgorithm::kSm3);
  digests.Compute(pool);  // nothing left to do when the verifier made them
  std::vector<Reference> references;
  auto reference = [&](const std::string& name, const std::string& digest) {
    if (name == listEntry && !protectAll) return;
    references.push_back({AbsoluteName(name), Base64Encode(digest)});
  };
  auto changeOf = [&](const std::string& name) -> const NewEntry* {
    for (const NewEntry& change : changed) {
      if (change.name == name) return &change;
    }
    return nullptr;
  };
  for (const PackageEntry& entry : package.Entries()) {
    const NewEntry* change = changeOf(entry.name);
    // A changed file is digested from its new bytes; the digest of the original would no longer
    // match once the package is written.
    reference(entry.name, change ? DigestBytes(DigestAlgorithm::kSm3, change->bytes)
                                 : digests.Get(package.IndexOf(entry), DigestAlgorithm::kSm3));
  }
  for (const NewEntry& change : changed) {
    // Changed files that were in the package already got their Reference in the loop above; this
    // test keeps it to one for each file.
    if (!package.Find(change.name)) reference(change.name, DigestBytes(DigestAlgorithm::kSm3, change.bytes));
  }
  return references;
}

// The stamps are planned before the component is first called, and PlanSignature runs before Sign,
// so a bad page or a signature that would break is refused before anything is signed.
SignResult PrepareSignature(const Package& package, OesComponent& component, const SignRequest& request) {
  SignResult result;
  const std::vector<DocBodyInfo> bodies = ReadOfdRoot(package);
  const DocBodyInfo& body = bodies.front();
  const DocumentInfo document = ReadDocument(package, body.docRoot);

  // The stamps' pages first, their boxes once the seal's size is known.
  const StampPlan stampPlan = PlanRequestedStamps(package, document, request);
  const SealMaterial seal = component.GetSeal(request.sealId);
  // Each side falls back by itself: a request with a width alone keeps the seal's own height, so
  // the proportions are not carried over.
  const double width = request.width.value_or(seal.widthMm);
  const double height = request.height.value_or(seal.heightMm);
  // Negated tests, so that NaN is refused as well as zero and negative sizes.
  if (!(width > 0) || !(height > 0)) {
    throw package.Error(ErrorKind::kBadValue, "seal " + request.sealId,
                        "the seal picture has no size; give the stamp size with --size");
  }
  result.stamps = PlaceStamps(package, stampPlan, width, height);
  if (result.stamps.empty()) throw package.Error(ErrorKind::kBadValue, "the request", "it places no stamp");
  result.pageId = result.stamps.front().pageId;
  result.boundary = result.stamps.front().boundary;

  SignaturePlan plan = PlanSignature(package, body, "Seal", request.force);
  result.signatureId = plan.signatureId;
  result.signatureEntry = plan.signDir + "Signature.xml";
  result.warnings = plan.warnings;
  const std::string valueEntry = plan.signDir + "SignedValue.dat";
  const std::string sealEntry = plan.signDir + "Seal.esl";
  std::vector<NewEntry>& changed = plan.changed;
  // A component that hands out its seal's bytes has them covered by the
  // References; otherwise Seal.esl is the seal the signed value embeds, known
  // only after signing, and the verifier compares the two.
  const bool sealKnown = !seal.sealData.empty();
  // Has to come before ReferencesOver, which covers only what `changed` holds by then.
  // Signature.xml and SignedValue.dat cannot be covered: the first contains the References and the
  // second is made from its digest.
  if (sealKnown) changed.push_back({sealEntry, seal.sealData});

  SignatureXmlInput input;
  input.provider = component.GetProviderInfo();
  input.signatureMethod = component.GetSignMethod();
  input.signatureDateTime = component.GetSignDateTime();
  input.references =
      ReferencesOver(package, changed, plan.listEntry, request.protectAll, request.digests, request.pool);
  result.referenceCount = input.references.size();
  result.signatureListProtected = request.protectAll;
  input.stamps = StampAnnots(result.stamps);
  input.sealLoc = AbsoluteName(sealEntry);
  input.signedValueLoc = AbsoluteName(valueEntry);

  // Written once: these bytes are stored and signed as they are.
  std::string signatureXml = WriteSignatureXml(input);
  SignInputs inputs;
  inputs.sealId = request.sealId;
  inputs.docProperty = AbsoluteName(result.signatureEntry);
  // Taken over the very string stored below, which is moved into the entries only after this call.
  inputs.digest = component.Digest(signatureXml);
  inputs.signMethod = input.signatureMethod;
  inputs.signTime = input.signatureDateTime;
  std::string signedValue = component.Sign(inputs);
  if (signedValue.empty()) throw ComponentError("Sign", 0, "the component returned an empty signed value");
  std::string embeddedSeal;
  if (!sealKnown) {
    embeddedSeal = ClassifySignedValue(signedValue).embeddedSeal;
    if (embeddedSeal.empty()) {
      throw ComponentError("Sign", 0,
                           "the component hands out no seal data and its signed value embeds no seal; "
                           "Seal.esl cannot be written");
    }
  }

  // `changed` is `plan.changed` under another name, so the plan's list is given up here; nothing
  // reads it afterwards.
  result.entries = std::move(changed);
  result.entries.push_back({result.signatureEntry, std::move(signatureXml)});
  result.entries.push_back({valueEntry, std::move(signedValue)});
  if (!sealKnown) result.entries.push_back({sealEntry, std::move(embeddedSeal)});
  return result;
}

}  // namespace oeshost
