// Signing an OFD document: Signature.xml built by us over the package as it
// will be written, digested and signed by the component, and the new or
// changed entries (Signature.xml, SignedValue.dat, Seal.esl, Signatures.xml
// and, for a first signature, OFD.xml) handed back for WritePackage.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ofd/component.h"
#include "ofd/ofd_xml.h"
#include "ofd/package.h"
#include "ofd/package_writer.h"
#include "ofd/stamp_layout.h"

namespace oeshost {

class EntryDigests;
class WorkPool;

struct SignRequest {
  std::string sealId;
  std::size_t page = 1;  // 1-based, in document order
  double x = 0;          // the stamp's position on the page, mm
  double y = 0;
  std::optional<double> width;  // default: the seal picture's size
  std::optional<double> height;
  // Also protect Signatures.xml; a later signature then breaks this one.
  bool protectAll = false;
  // Sign even when that breaks an existing signature (one that covers a file
  // this signature changes, such as the signature list).
  bool force = false;
  // Several stamps, a riding seal or stamps at a text, all of this one
  // signature; when empty, the one stamp at page, x and y above.
  StampRequest stamps;
  // Digests of this package's entries made already, as the verifier makes
  // them when asked for SM3 of every entry first; null: made here. Either
  // way on `pool` when given.
  EntryDigests* digests = nullptr;
  WorkPool* pool = nullptr;
};

struct SignResult {
  std::string type = "Seal";  // or "Sign", a digital signature (no stamp, no seal)
  std::string signatureId;
  std::string signatureEntry;  // Doc_0/Signs/Sign_N/Signature.xml
  std::string pageId;          // the first stamp's
  Box boundary;
  std::vector<PlacedStamp> stamps;  // every stamp, as the StampAnnots hold them
  std::size_t referenceCount = 0;
  bool signatureListProtected = false;
  std::vector<NewEntry> entries;  // for WritePackage, in this order
  // Existing signatures this one breaks (forced) or could not read.
  std::vector<std::string> warnings;
};

// Prepares the signature. InputError for a page that does not exist, a stamp
// outside the page area, a text to stamp at that does not occur, a seal
// without a size when none is given, a document that cannot be read, or
// (kWouldBreakSignature, naming it) an existing signature that covers a file
// this one changes, unless `request.force`; ComponentError when the
// component refuses. A signature list that OFD.xml names but the package
// lacks is created where named.
SignResult PrepareSignature(const Package& package, OesComponent& component, const SignRequest& request);

// A digital signature (Type="Sign"): a SignedData of the component's RawSign
// with the certificate `certId`, no seal and no stamp; otherwise as
// PrepareSignature (the same References, list and refusals).
struct DigitalSignRequest {
  std::string certId;
  bool protectAll = false;
  bool force = false;
  // As SignRequest's.
  EntryDigests* digests = nullptr;
  WorkPool* pool = nullptr;
};
SignResult PrepareDigitalSignature(const Package& package, OesComponent& component, const DigitalSignRequest& request);

// Where a new signature of `type` goes and what it changes (the signature
// list, OFD.xml for a first one), the existing signatures it would break
// checked (InputError unless `force`, else a warning each).
struct SignaturePlan {
  std::string signatureId;
  std::string signDir;    // Doc_0/Signs/Sign_N/
  std::string listEntry;  // the signature list
  std::vector<NewEntry> changed;
  std::vector<std::string> warnings;
};
SignaturePlan PlanSignature(const Package& package, const DocBodyInfo& body, const std::string& type, bool force);
// SM3 References over every file of the package as it will be written, the
// signature list only with `protectAll`. The original entries' digests come
// from `digests` (SM3 asked of every entry and computed on `pool` if not
// yet); null: made here.
std::vector<Reference> ReferencesOver(const Package& package, const std::vector<NewEntry>& changed,
                                      const std::string& listEntry, bool protectAll, EntryDigests* digests,
                                      WorkPool* pool);

// The bytes of Signature.xml (without a stamp when its PageRef is empty).
// Exposed for tests of the exact form.
struct SignatureXmlInput {
  ProviderInfo provider;
  std::string signatureMethod;
  std::string signatureDateTime;
  std::vector<Reference> references;  // FileRef absolute; CheckValue base64
  std::vector<StampAnnot> stamps;     // a Clip only where one is set
  std::string sealLoc;                // "" for none
  std::string signedValueLoc;
};
std::string WriteSignatureXml(const SignatureXmlInput& input);

// The next signature ID after `maxSignId` and the IDs in use: the same form
// ("s003" -> "s004", "7" -> "8"); "s001" when there is none.
std::string NextSignatureId(const std::string& maxSignId, const std::vector<SignatureEntry>& existing);

}  // namespace oeshost
