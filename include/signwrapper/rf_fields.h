// Where the component adapters put each value in the provider records, and
// where a host finds it again after the plug-in has moved it by position.
//
// The plug-in passes record fields by number only; these numbers are the
// agreement between the adapters over the OES C interface and the hosts
// that drive them (oeshost among them). A value a component does not give
// stays empty.
#pragma once

namespace rf {

// ProviderSealInfoRecord::String(n), filled by GetSealInfoBySealData,
// GetSealInfoByID and GetSealInfoByValue, and the first part of
// ProviderSignInfoRecord. The host's GetSealInfo receives strings 1..10 and
// 13..15 as its entries 0..12.
enum SealInfoField {
  kSealId = 1,           // esID
  kSealVersion = 2,      // the SES header version
  kSealVendor = 3,       // the producer tag (vid)
  kSealType = 4,         // 1 organisation, 2 personal, ...
  kSealName = 5,
  kSealCertInfo = 6,     // the signer certificates of the seal, as the component gives them
  kSealCreateDate = 7,
  kSealValidStart = 8,
  kSealValidEnd = 9,
  kSealMaker = 10,       // V4: the maker certificate; V2: the maker's name
  kSealMakerSignMethod = 13,
  kSealMakerSignature = 14,  // V4 only
};

// ProviderSignInfoRecord::String(n) beyond the seal part, filled by
// GetSignInfo; and ProviderRawSignInfoRecord::String(n), filled by
// GetRawSignInfo. Both land on the same host SignatureInfo strings.
enum SignInfoField {
  kSignTimeInfo = 20,     // host string 14
  kSignDataHash = 21,     // host string 15
  kSignPropertyInfo = 22, // host string 16
  kSignSignerCert = 23,   // host string 18
  kSignMethod = 24,       // host string 17
  kSignSignature = 26,    // host string 20
  kSignVersion = 27,      // host string 21
};
enum RawSignInfoField {
  kRawTimeInfo = 1,      // host string 14
  kRawDataHash = 2,      // host string 15
  kRawPropertyInfo = 3,  // host string 16
  kRawCert = 4,          // host string 18
  kRawSignMethod = 5,    // host string 17
  kRawSignature = 6,     // host string 20
  kRawVersion = 7,       // host string 21
};

// The host's SignatureInfo::String(n) after GetSignInfo / GetRawSignInfo.
// Strings 1..10 are the seal part (SealInfoField 1..10), 11 and 12 the
// maker's sign method and signature.
enum HostSignatureInfoField {
  kHostSealId = 1,
  kHostSealVersion = 2,
  kHostSealVendor = 3,
  kHostSealType = 4,
  kHostSealName = 5,
  kHostSealCertInfo = 6,
  kHostSealCreateDate = 7,
  kHostSealValidStart = 8,
  kHostSealValidEnd = 9,
  kHostSealMaker = 10,
  kHostSealMakerSignMethod = 11,
  kHostSealMakerSignature = 12,
  kHostSignTimeInfo = 14,
  kHostSignDataHash = 15,
  kHostSignPropertyInfo = 16,
  kHostSignMethod = 17,
  kHostSignSignerCert = 18,
  kHostSignSignature = 20,
  kHostSignVersion = 21,
};

// ProviderSignRecord::Field(n) for Sign, RawSign and SignBM. The host's
// sign inputs 1..5 land on fields 1..5.
enum SignRecordField {
  kSignSealId = 1,       // RawSign: the certificate ID
  kSignDocProperty = 2,  // OFD: the path of Signature.xml in the package
  kSignDigest = 3,       // the component's digest of the original
  kSignSignMethod = 4,   // V2 only
  kSignSignTime = 5,     // V2 only
};

// ProviderVerifyRecord::Field(n) for Verify; firstFlag is the online flag.
// The host's Verify values map as: value 3 -> field 1, 4 -> 2, 5 -> 3,
// 7 -> 4, 6 -> 5, 2 -> 6.
enum VerifyRecordField {
  kVerifySealData = 1,     // V2 only; host value 3
  kVerifyDocProperty = 2,  // V2 only; host value 4
  kVerifyDigest = 3,       // host value 5
  kVerifySignMethod = 4,   // V2 only; host value 7
  kVerifySignTime = 5,     // V2 only; host value 6
  kVerifySignedValue = 6,  // host value 2
};

// ProviderInfoRecord::Field(n) after GetTimeStampInfo.
enum TimeStampInfoField {
  kTimeStampContent = 1,
  kTimeStampTime = 2,
  kTimeStampCert = 3,
};

}  // namespace rf
