// Display data of seals and signed values, decoded here with the SES reader
// (zmses): names, identifiers, certificates, dates, the picture. This
// reads bytes only; it never reaches a component and decides nothing about
// validity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ofd/component.h"

namespace oeshost {

// A certificate as reports show it; empty members when it does not decode.
SignerDetails DescribeCertificate(const std::string& der);

// The details of a SES signed value (v1 or v4 layout); `decoded` false and
// everything empty when the bytes are neither.
SignatureDetails DescribeSignedValue(std::string_view bytes);
// The same for a SignedData: its signer's certificate, its signing-time
// attribute, its algorithm, its time-stamp over the signature. No seal.
SignatureDetails DescribeSignedData(std::string_view bytes);

struct SealDescription {
  std::string layout;  // "v1" / "v4"
  std::string headerId;
  long version = 0;
  std::string vendor;
  std::string esId;
  long type = 0;  // 1 organisation, 2 personal
  std::string name;
  std::optional<long> certListType;
  std::vector<SignerDetails> signers;
  std::size_t certDigests = 0;  // signers listed by digest only
  std::string createDate;
  std::string validStart;
  std::string validEnd;
  std::string pictureType;
  std::string picture;  // the picture's bytes
  long widthMm = 0;
  long heightMm = 0;
  std::vector<std::string> extensions;  // their OIDs
  SignerDetails maker;
  std::string makerAlgorithm;
};

// The seal in the bytes; InputError (naming `name`) when they are not a seal.
SealDescription DescribeSeal(std::string_view bytes, const std::string& name);

// "2026-12-31T09:00:00Z": the programs' one date form.
std::string FormatEpoch(std::int64_t epoch);
// A time written by someone else (a document's signing time, a component's
// seal dates) in that form when it reads as a time; as it is otherwise.
std::string DateText(const std::string& text);

}  // namespace oeshost
