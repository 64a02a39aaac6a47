// What oeshost asks of an OES component, as one abstract interface: the
// signer and the verifier are written against it, the host's device-backed
// implementation serves it in the program, and tests use a small stub.
// Every operation a component refuses throws ComponentError with the
// component's code and text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofd/errors.h"
#include "ofd/ofd_xml.h"
#include "signwrapper/rf_oesplugin.h"

namespace oeshost {

struct SealMaterial {
  // The seal as the component gives it (Seal.esl); empty for a component
  // that hands out no seal data, whose signed value then embeds the seal.
  std::string sealData;
  double widthMm = 0;  // the seal picture's size
  double heightMm = 0;
};

// A seal picture as the component renders it.
struct SealPicture {
  std::string image;  // PNG, JPEG, BMP or GIF bytes
  double widthMm = 0;
  double heightMm = 0;
};

// One seal of the component's list.
struct SealListEntry {
  std::string id;
  std::string name;
};

// The picture's render flag.
enum class RenderFlag { kDisplay = 0, kPrint = 1, kPreview = 2 };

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

// The component's answer to Verify: 0 or its code, its message, and the
// verify detail it gives after the call (GetErrMessage with OES_VERIFYINFO;
// empty when it gives none).
struct ComponentVerdict {
  int code = 0;
  std::string message;
  std::string detail;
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
  bool decoded = false;  // false: not a SES value the reader knows; the rest is empty
  SealDetails seal;
  SignerDetails signer;
  std::string signTime;                  // from TBS_Sign, as "2026-12-31 09:00:00 UTC" when it reads
  std::optional<std::int64_t> signEpoch;  // the same in seconds, when it reads
  std::string propertyInfo;              // TBS_Sign's document property
  std::string algorithm;                 // the signer's algorithm identifier
  std::string embeddedSeal;              // the seal's bytes inside the value
  // A time-stamp token the value carries over its signature (a SES v4
  // value's timeStamp, a SignedData's time-stamp attribute), and the bytes
  // it stamps; both empty when there is none.
  std::string timeStampToken;
  std::string timeStamped;
};

// The code a component adapter answers for an operation the component does
// not have: the sign-wrapper's own.
constexpr int kComponentUnsupportedCode = RF_OES_UNSUPPORTED;

class OesComponent {
 public:
  virtual ~OesComponent() = default;

  virtual ProviderInfo GetProviderInfo() = 0;
  virtual std::string GetSignMethod() = 0;
  virtual std::string GetSignDateTime() = 0;
  virtual SealMaterial GetSeal(const std::string& sealId) = 0;
  virtual std::string Digest(const std::string& data) = 0;
  virtual std::string Sign(const SignInputs& inputs) = 0;
  // A digital signature (a SignedData) of the digest with the certificate
  // `inputs.sealId` names (RawSign); sign method and time are not passed.
  virtual std::string RawSign(const SignInputs& inputs) {
    (void)inputs;
    throw Unsupported("RawSign");
  }
  virtual ComponentVerdict Verify(const VerifyRequest& request) = 0;

  // What the single commands (seals, seal, digest) need beyond signing and
  // verifying. A component that does not offer one throws ComponentError
  // with kComponentUnsupportedCode.
  virtual std::vector<SealListEntry> ListSeals() { throw Unsupported("GetSealList"); }
  virtual SealPicture GetSealPicture(const std::string& sealId, RenderFlag flag) {
    (void)sealId;
    (void)flag;
    throw Unsupported("GetSealImage");
  }
  // The component's seal information by ID (entries 0..12 of the host's
  // GetSealInfo), for a seal whose bytes the component does not hand out.
  virtual std::vector<std::string> GetSealInfo(const std::string& sealId) {
    (void)sealId;
    throw Unsupported("GetSealInfo");
  }
  virtual std::string GetDigestMethod() { return ""; }
  // A digest with a method named by the caller; "" is the component's own.
  virtual std::string DigestWith(const std::string& data, const std::string& method) {
    if (method.empty()) return Digest(data);
    throw Unsupported("Digest");
  }

 protected:
  static ComponentError Unsupported(const std::string& operation) {
    return ComponentError(operation, kComponentUnsupportedCode, "the component does not offer this operation");
  }
};

}  // namespace oeshost
