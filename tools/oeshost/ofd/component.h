// What oeshost asks of an OES component, as one abstract interface: the
// signer and the verifier are written against it, the host's device-backed
// implementation serves it in the program, and tests use a small stub.
// Every operation a component refuses throws ComponentError with the
// component's code and text.
#pragma once

#include <string>

#include "ofd/ofd_xml.h"

namespace oeshost {

struct SealMaterial {
  std::string sealData;  // the seal as the component gives it (Seal.esl)
  double widthMm = 0;    // the seal picture's size
  double heightMm = 0;
};

struct SignInputs {
  std::string sealId;
  std::string docProperty;  // the path of Signature.xml in the package
  std::string digest;       // the component's digest of the original
  std::string signMethod;
  std::string signTime;
};

struct VerifyRequest {
  std::string sealData;     // Seal.esl, else the seal the value embeds
  std::string docProperty;  // the path of Signature.xml in the package
  std::string digest;       // the component's digest of the Signature.xml bytes
  std::string signMethod;   // SignatureMethod as written
  std::string signTime;     // SignatureDateTime as written
  std::string signedValue;
};

// The component's answer to Verify: 0, or the code of the check that failed.
struct ComponentVerdict {
  int code = 0;
  std::string message;
};

// Decoded for display (the SES reader's work); empty where unknown.
struct SealDetails {
  std::string name;
  std::string esId;
  std::string vendor;
  std::string layout;
  std::string version;
};
struct SignerDetails {
  std::string subject;
  std::string issuer;
  std::string serial;
  std::string notBefore;
  std::string notAfter;
  std::string certificate;  // DER, for the chain check
};
struct SignatureDetails {
  SealDetails seal;
  SignerDetails signer;
  std::string signTime;  // from TBS_Sign
};

class OesComponent {
 public:
  virtual ~OesComponent() = default;

  virtual ProviderInfo GetProviderInfo() = 0;
  virtual std::string GetSignMethod() = 0;
  virtual std::string GetSignDateTime() = 0;
  virtual SealMaterial GetSeal(const std::string& sealId) = 0;
  virtual std::string Digest(const std::string& data) = 0;
  virtual std::string Sign(const SignInputs& inputs) = 0;
  virtual ComponentVerdict Verify(const VerifyRequest& request) = 0;
  virtual SignatureDetails Describe(const std::string& signedValue) {
    (void)signedValue;
    return SignatureDetails();
  }
};

}  // namespace oeshost
