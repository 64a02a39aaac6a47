// Digital signatures (Type="Sign"): the Signature.xml of a seal signature
// without its stamp and seal, signed by the component's RawSign into a
// SignedData.
#include "ofd/digest.h"
#include "ofd/signer.h"

namespace oeshost {

namespace {

// What a RawSign SignedData is signed with.
constexpr char kSm2WithSm3[] = "1.2.156.10197.1.501";

}  // namespace

SignResult PrepareDigitalSignature(const Package& package, OesComponent& component, const DigitalSignRequest& request) {
  SignResult result;
  result.type = "Sign";
  const std::vector<DocBodyInfo> bodies = ReadOfdRoot(package);
  SignaturePlan plan = PlanSignature(package, bodies.front(), result.type, request.force);
  result.signatureId = plan.signatureId;
  result.signatureEntry = plan.signDir + "Signature.xml";
  result.warnings = plan.warnings;
  const std::string valueEntry = plan.signDir + "SignedValue.dat";

  SignatureXmlInput input;
  input.provider = component.GetProviderInfo();
  input.signatureMethod = kSm2WithSm3;
  input.signatureDateTime = component.GetSignDateTime();
  input.references =
      ReferencesOver(package, plan.changed, plan.listEntry, request.protectAll, request.digests, request.pool);
  input.signedValueLoc = AbsoluteName(valueEntry);
  result.referenceCount = input.references.size();
  result.signatureListProtected = request.protectAll;

  // Written once: these bytes are stored and signed as they are.
  std::string signatureXml = WriteSignatureXml(input);
  SignInputs inputs;
  inputs.sealId = request.certId;
  inputs.docProperty = AbsoluteName(result.signatureEntry);
  inputs.digest = component.Digest(signatureXml);
  std::string signedValue = component.RawSign(inputs);
  if (signedValue.empty()) throw ComponentError("RawSign", 0, "the component returned an empty signed value");

  result.entries = std::move(plan.changed);
  result.entries.push_back({result.signatureEntry, std::move(signatureXml)});
  result.entries.push_back({valueEntry, std::move(signedValue)});
  return result;
}

}  // namespace oeshost
