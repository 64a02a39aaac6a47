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
  Secret pin;  // for the new key
};

// A new store with its SO PIN, which the store's PIN rules must pass.
Status Init(const std::filesystem::path& dir, const StoreOptions& options, std::string_view soPin);

// An SM2 root certificate and its key.
Status MakeCa(const std::filesystem::path& dir, const CertRequest& request);
// A signer certificate issued by the CA `issuerId`, opened with `issuerPin`.
Status MakeCert(const std::filesystem::path& dir, const CertRequest& request, const std::string& issuerId,
                std::string_view issuerPin);
// A time-stamping authority issued by the CA `issuerId`: its certificate's
// extended key usage is time-stamping; its key is kept under request.pin,
// with a copy for the SO, as every key.
Status MakeTsa(const std::filesystem::path& dir, const CertRequest& request, const std::string& issuerId,
               std::string_view issuerPin);
// Where the component's time-stamps come from, and whether signing adds one;
// a TSA of the store needs `pinEnv`, the name of the variable the component
// reads its PIN from. A TSA whose key is kept in the clear is refused.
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
  Secret makerPin;
  std::vector<std::string> signerIds;
};
// Makes and stores a seal; `esId` receives its ID.
Status MakeSeal(const std::filesystem::path& dir, const SealRequest& request, std::string* esId);

// A key's PIN changed with its current PIN; a key that has no copy for the
// SO yet gets one when the store has an SO PIN. A key kept in the clear (a
// TSA's made before TSAs had PINs) gets its first PIN, `oldPin` unread.
Status SetPin(const std::filesystem::path& dir, const std::string& id, std::string_view oldPin,
              std::string_view newPin);
// With the SO PIN: a key's PIN set anew from its copy for the SO (the key is
// unlocked too), or only its count of wrong PINs cleared.
Status ResetPin(const std::filesystem::path& dir, const std::string& id, std::string_view soPin,
                std::string_view newPin);
Status Unlock(const std::filesystem::path& dir, const std::string& id, std::string_view soPin);
// Whether the identity's key is kept in the clear (set-pin asks no current
// PIN then).
Status HasUnencryptedKey(const std::filesystem::path& dir, const std::string& id, bool* unencrypted);
// Whether the store has an SO PIN (set-so-pin asks for the current one then).
Status HasSoPin(const std::filesystem::path& dir, bool* has);
// Gives the store an SO PIN, or changes it (`currentSoPin` is then needed).
Status SetSoPin(const std::filesystem::path& dir, std::string_view currentSoPin, std::string_view newSoPin);

// A root from DER or PEM bytes, or the certificate of a store identity; only
// CA certificates (basicConstraints CA) unless `allowLeaf`.
Status TrustAdd(const std::filesystem::path& dir, const Bytes& certificate, std::string* fingerprint,
                bool allowLeaf = false);
Status TrustAddIdentity(const std::filesystem::path& dir, const std::string& id, std::string* fingerprint,
                        bool allowLeaf = false);
Status TrustRemove(const std::filesystem::path& dir, const std::string& fingerprint);

// An identity's certificate as DER, or as PEM when `pem`; `fingerprint`
// receives its SHA-256 fingerprint as trust list shows it.
Status ExportCert(const std::filesystem::path& dir, const std::string& id, bool pem, Bytes* out,
                  std::string* fingerprint);

// The store's contents: seals, identities (with their lock state and the
// end of their certificate's validity), roots (the same),
// whether it has an SO PIN, and the problems Check would report (the status
// is SOFTOES_ERR_STORE_INCONSISTENT when files the index names are missing
// or changed; the listing is made all the same).
Status List(const std::filesystem::path& dir, Json* listing);

// Every inconsistency of the store's files with its index ("problems") and
// the files others may read or write ("warnings"); the status is
// SOFTOES_ERR_STORE_INCONSISTENT when there is any problem.
Status Check(const std::filesystem::path& dir, Json* report);
// Brings the store back to what its index names: ends a change that was cut
// short, removes temporary and unnamed files, makes missing folders.
// `adoptKeyId` (with `pin`) takes that identity's changed key file as it is
// once the PIN opens it and it belongs to the certificate. The report names
// what was removed ("removed") and what could not be mended ("problems",
// with SOFTOES_ERR_STORE_INCONSISTENT).
Status Repair(const std::filesystem::path& dir, const std::string& adoptKeyId, std::string_view pin, Json* report);

// The files and folders of the store others may read or write, and the lack
// of an SO PIN, as warnings for people; empty where there is no store.
std::vector<std::string> AccessWarnings(const std::filesystem::path& dir);

// Any seal, signed value or certificate (DER or PEM), with the maker's and
// signer's checks; foreign files too. False for bytes that are none of them.
bool Describe(const Bytes& data, Json* description, std::string* why);

// The picture's type ("PNG", "JPG", "BMP") when the bytes decode as one.
Status CheckPicture(const Bytes& picture, std::string* type);

}  // namespace admin
}  // namespace softoes
