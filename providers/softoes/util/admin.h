// The commands of softoes-util as functions: main.cpp parses the command
// line and prints; the tests make their stores with these same functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "softoes/formats.h"
#include "softoes/store.h"

namespace softoes {
namespace admin {

using Json = nlohmann::ordered_json;

struct CertRequest {
  std::string id;          // the identity's ID in the store
  std::string commonName;  // the subject's CN
  std::string organisation;
  int days = 3650;
  std::string pin;  // for the new key
};

// An SM2 root certificate and its key.
Status MakeCa(const std::filesystem::path& dir, const CertRequest& request);
// A signer certificate issued by the CA `issuerId`, opened with `issuerPin`.
Status MakeCert(const std::filesystem::path& dir, const CertRequest& request, const std::string& issuerId,
                const std::string& issuerPin);
// A time-stamping authority issued by the CA `issuerId`: its certificate's
// extended key usage is time-stamping; its key needs no PIN (request.pin is
// not read).
Status MakeTsa(const std::filesystem::path& dir, const CertRequest& request, const std::string& issuerId,
               const std::string& issuerPin);
// Where the component's time-stamps come from, and whether signing adds one.
Status SetTimeStamp(const std::filesystem::path& dir, const TimeStampSettings& settings);

struct SealRequest {
  SesLayout layout = SesLayout::kV4;
  std::string name;
  long type = 1;
  std::int64_t validStart = 0;  // seconds since 1970
  std::int64_t validEnd = 0;
  Bytes picture;  // PNG, JPEG or BMP
  long widthMm = 40;
  long heightMm = 40;
  std::string makerId;
  std::string makerPin;
  std::vector<std::string> signerIds;
};
// Makes and stores a seal; `esId` receives its ID.
Status MakeSeal(const std::filesystem::path& dir, const SealRequest& request, std::string* esId);

Status SetPin(const std::filesystem::path& dir, const std::string& id, const std::string& oldPin,
              const std::string& newPin);
Status Unlock(const std::filesystem::path& dir, const std::string& id);

// A root from DER or PEM bytes, or the certificate of a store identity.
Status TrustAdd(const std::filesystem::path& dir, const Bytes& certificate, std::string* fingerprint);
Status TrustAddIdentity(const std::filesystem::path& dir, const std::string& id, std::string* fingerprint);
Status TrustRemove(const std::filesystem::path& dir, const std::string& fingerprint);

// The store's contents: seals, identities (with their lock state), roots.
Status List(const std::filesystem::path& dir, Json* listing);

// Any seal, signed value or certificate (DER or PEM), with the maker's and
// signer's checks; foreign files too. False for bytes that are none of them.
bool Describe(const Bytes& data, Json* description, std::string* why);

// The picture's type ("PNG", "JPG", "BMP") when the bytes decode as one.
Status CheckPicture(const Bytes& picture, std::string* type);

}  // namespace admin
}  // namespace softoes
