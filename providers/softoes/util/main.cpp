// softoes-util: creates and administers a softoes store. Every command has
// --help; --json prints the result as one JSON object. PINs never come from
// the command line: from an environment variable named by an option, from a
// file, or from a prompt without echo.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>

#include "admin.h"
#include "ca_atomic_file.h"
#include "ca_console.h"
#include "ca_widetext.h"

using namespace softoes;
using namespace softoes::admin;
namespace fs = std::filesystem;

namespace {

// Names on the command line are UTF-8 (see CA_CommandLineArguments); CLI11's
// own ExistingFile would read them in the system's narrow code page.
const CLI::Validator kExistingFile(
    [](std::string& name) {
      std::error_code error;
      return fs::is_regular_file(fs::u8path(name), error) ? std::string() : "File does not exist: " + name;
    },
    "FILE");

struct PinSource {
  std::string env;
  std::string file;
};

void AddPinOptions(CLI::App* command, PinSource* source, const std::string& prefix, const std::string& what) {
  command->add_option("--" + prefix + "pin-env", source->env,
                      "name of an environment variable that holds " + what);
  command->add_option("--" + prefix + "pin-file", source->file, "a file whose first line is " + what)
      ->check(kExistingFile);
}

Status GetPin(const PinSource& source, const std::string& prompt, bool confirm, std::string* pin) {
  if (!source.env.empty()) {
    if (!CA_GetEnv(source.env.c_str(), pin)) {
      return Failure(SOFTOES_ERR_ARGUMENT, "the environment variable " + source.env + " is not set");
    }
    return CheckPin(*pin);
  }
  if (!source.file.empty()) {
    std::ifstream in(fs::u8path(source.file), std::ios::binary);
    if (!in || !std::getline(in, *pin)) return Failure(SOFTOES_ERR_ARGUMENT, "cannot read " + source.file);
    if (!pin->empty() && pin->back() == '\r') pin->pop_back();
    return CheckPin(*pin);
  }
  if (!CA_ReadSecretFromTerminal(prompt + ": ", pin)) {
    return Failure(SOFTOES_ERR_ARGUMENT, "no terminal to ask for the PIN; use a --...pin-env or --...pin-file option");
  }
  if (confirm) {
    std::string again;
    const bool read = CA_ReadSecretFromTerminal(prompt + " (again): ", &again);
    const bool same = read && again == *pin;
    Cleanse(again);
    if (!same) {
      Cleanse(*pin);
      return Failure(SOFTOES_ERR_ARGUMENT, "the two PINs differ");
    }
  }
  return CheckPin(*pin);
}

bool ReadFileBytes(const std::string& path, Bytes* out) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::optional<std::int64_t> ParseDate(std::string text) {
  if (text.size() == 10) text += " 00:00:00";
  return ParseTimeText(text);
}

void PrintPlain(const Json& value, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (item.value().is_structured()) {
        std::cout << pad << item.key() << ":\n";
        PrintPlain(item.value(), indent + 2);
      } else {
        std::cout << pad << item.key() << ": "
                  << (item.value().is_string() ? item.value().get<std::string>()
                                               : item.value().dump(-1, ' ', false, Json::error_handler_t::replace))
                  << "\n";
      }
    }
  } else if (value.is_array()) {
    if (value.empty()) std::cout << pad << "(none)\n";
    for (const auto& item : value) {
      if (item.is_structured()) {
        std::cout << pad << "-\n";
        PrintPlain(item, indent + 2);
      } else {
        std::cout << pad << "- " << item.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
      }
    }
  }
}

// Prints the outcome; the exit status of the command.
int Report(bool json, const Status& status, const Json& result, const std::string& done) {
  if (json) {
    Json out;
    out["ok"] = status.ok();
    if (status.ok()) {
      for (const auto& item : result.items()) out[item.key()] = item.value();
    } else {
      char code[24];
      std::snprintf(code, sizeof code, "0x%lX", status.code);
      out["code"] = code;
      out["message"] = status.Message();
    }
    std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  } else if (status.ok()) {
    if (!done.empty()) std::cout << done << "\n";
    PrintPlain(result, 0);
  } else {
    std::cerr << "softoes-util: " << status.Message() << "\n";
  }
  return status.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CA_InstallTempFileCleanup();  // an interrupted change leaves no temporary file in the store
  CLI::App app{"Creates and administers a softoes store: seals, SM2 keys and certificates, trusted roots."};
  app.require_subcommand(1);
  std::string storeOption;
  bool json = false;
  app.add_option("--store", storeOption,
                 "the store directory (default: $SOFTOES_DIR, else $XDG_DATA_HOME/softoes, else "
                 "~/.local/share/softoes)");
  app.add_flag("--json", json, "print the result as JSON");

  CLI::App* init = app.add_subcommand("init", "create a store");
  StoreOptions storeOptions;
  std::string kdf = "pbkdf2";
  std::string cipher = "aes-256-cbc";
  init->add_option("--max-pin-tries", storeOptions.maxPinTries, "wrong PINs in a row before a key locks")
      ->check(CLI::Range(1, 100));
  init->add_option("--kdf", kdf, "key derivation of the key files")->check(CLI::IsMember({"pbkdf2", "scrypt"}));
  init->add_option("--cipher", cipher, "cipher of the key files")->check(CLI::IsMember({"aes-256-cbc", "sm4-cbc"}));
  init->add_option("--vendor", storeOptions.vendorId, "the producer tag written into seals");

  CertRequest certRequest;
  PinSource pin;
  auto addCertOptions = [&](CLI::App* command) {
    command->add_option("--id", certRequest.id, "the ID of the new key and certificate in the store")->required();
    command->add_option("--cn", certRequest.commonName, "the subject's common name")->required();
    command->add_option("--org", certRequest.organisation, "the subject's organisation");
    command->add_option("--days", certRequest.days, "validity in days")->check(CLI::Range(1, 36500));
    AddPinOptions(command, &pin, "", "the new key's PIN");
  };
  CLI::App* makeCa = app.add_subcommand("make-ca", "make an SM2 root certificate and its key");
  addCertOptions(makeCa);
  CLI::App* makeCert = app.add_subcommand("make-cert", "make an SM2 signer certificate issued by a root of the store");
  addCertOptions(makeCert);
  std::string issuer;
  PinSource issuerPin;
  makeCert->add_option("--issuer", issuer, "the ID of the issuing root")->required();
  AddPinOptions(makeCert, &issuerPin, "issuer-", "the issuer's PIN");

  // A TSA's key needs no PIN: only the issuer's is asked for.
  CLI::App* makeTsa = app.add_subcommand("make-tsa", "make a time-stamping authority issued by a root of the store");
  makeTsa->add_option("--id", certRequest.id, "the ID of the new key and certificate in the store")->required();
  makeTsa->add_option("--cn", certRequest.commonName, "the subject's common name")->required();
  makeTsa->add_option("--org", certRequest.organisation, "the subject's organisation");
  makeTsa->add_option("--days", certRequest.days, "validity in days")->check(CLI::Range(1, 36500));
  makeTsa->add_option("--issuer", issuer, "the ID of the issuing root")->required();
  AddPinOptions(makeTsa, &issuerPin, "issuer-", "the issuer's PIN");

  CLI::App* timeStamp = app.add_subcommand("timestamp", "choose where the component's time-stamps come from");
  TimeStampSettings stampSettings;
  bool stampOff = false;
  auto* stampIdentity =
      timeStamp->add_option("--identity", stampSettings.identity, "a time-stamping authority of the store (make-tsa)");
  auto* stampUrl = timeStamp->add_option("--url", stampSettings.url, "an RFC 3161 TSA over HTTP or HTTPS");
  auto* stampNone = timeStamp->add_flag("--off", stampOff, "no time-stamps");
  stampIdentity->excludes(stampUrl)->excludes(stampNone);
  stampUrl->excludes(stampNone);
  timeStamp->add_flag("--on-sign", stampSettings.onSign,
                      "add a time-stamp to every signed value Sign and RawSign make");
  timeStamp->add_option("--hash", stampSettings.hash, "the imprint's hash asked of a TSA over HTTP")
      ->check(CLI::IsMember({"sm3", "sha256"}));
  timeStamp->add_option("--timeout", stampSettings.timeoutSeconds, "seconds to wait for a TSA over HTTP")
      ->check(CLI::Range(1, 600));

  CLI::App* makeSeal = app.add_subcommand("make-seal", "make a seal signed by a maker key of the store");
  SealRequest sealRequest;
  bool v1 = false;
  std::string validFrom;
  std::string validTo;
  int sealDays = 3650;
  std::string picturePath;
  PinSource makerPin;
  makeSeal->add_option("--name", sealRequest.name, "the seal's name")->required();
  makeSeal->add_option("--type", sealRequest.type, "1 organisation, 2 personal")->check(CLI::Range(1, 255));
  makeSeal->add_flag("--v1", v1, "write the old (two-element) layout instead of the new one");
  makeSeal->add_option("--valid-from", validFrom, "start of validity (yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, UTC; default now)");
  makeSeal->add_option("--valid-to", validTo, "end of validity (default: --days after the start)");
  makeSeal->add_option("--days", sealDays, "validity in days when --valid-to is not given")->check(CLI::Range(1, 36500));
  makeSeal->add_option("--picture", picturePath, "the seal's picture: PNG, JPEG or BMP")
      ->required()
      ->check(kExistingFile);
  makeSeal->add_option("--width", sealRequest.widthMm, "the picture's width in mm")->check(CLI::Range(1, 1000));
  makeSeal->add_option("--height", sealRequest.heightMm, "the picture's height in mm")->check(CLI::Range(1, 1000));
  makeSeal->add_option("--maker", sealRequest.makerId, "the ID of the maker's key")->required();
  AddPinOptions(makeSeal, &makerPin, "maker-", "the maker's PIN");
  makeSeal->add_option("--signer", sealRequest.signerIds, "the ID of a signer allowed to use the seal (repeatable)")
      ->required();

  CLI::App* list = app.add_subcommand("list", "list the seals, keys and trusted roots of the store");

  CLI::App* show = app.add_subcommand("show", "decode a seal, signed value or certificate file (or a seal of the store)");
  std::string showFile;
  std::string showSeal;
  show->add_option("file", showFile, "the file to decode")->check(kExistingFile);
  show->add_option("--seal", showSeal, "the ID or name of a seal in the store");

  CLI::App* setPin = app.add_subcommand("set-pin", "change the PIN of a key");
  std::string pinId;
  PinSource newPin;
  setPin->add_option("--id", pinId, "the key's ID")->required();
  AddPinOptions(setPin, &pin, "", "the current PIN");
  AddPinOptions(setPin, &newPin, "new-", "the new PIN");

  CLI::App* unlock = app.add_subcommand("unlock", "clear a key's count of wrong PINs (unlocks a locked key)");
  unlock->add_option("--id", pinId, "the key's ID")->required();

  CLI::App* trust = app.add_subcommand("trust", "manage the trusted roots that verification checks chains against");
  trust->require_subcommand(1);
  CLI::App* trustAdd = trust->add_subcommand("add", "trust a root certificate (DER or PEM file, or a key of the store)");
  std::string trustFile;
  std::string trustIdentity;
  trustAdd->add_option("file", trustFile, "the certificate file")->check(kExistingFile);
  trustAdd->add_option("--identity", trustIdentity, "the ID of a certificate in the store");
  CLI::App* trustRemove = trust->add_subcommand("remove", "stop trusting a root");
  std::string fingerprint;
  trustRemove->add_option("fingerprint", fingerprint, "the root's SHA-256 fingerprint as trust list shows it")->required();
  CLI::App* trustList = trust->add_subcommand("list", "list the trusted roots");

  const std::vector<std::string> arguments = CA_CommandLineArguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  CLI11_PARSE(app, static_cast<int>(pointers.size()), pointers.data());

  const fs::path dir = storeOption.empty() ? LocateStore() : fs::u8path(storeOption);
  Json result = Json::object();
  Status status;
  std::string done;
  std::string secret;
  std::string secret2;

  if (*init) {
    storeOptions.kdf = kdf == "scrypt" ? KeyKdf::kScrypt : KeyKdf::kPbkdf2;
    storeOptions.cipher = cipher == "sm4-cbc" ? KeyCipher::kSm4Cbc : KeyCipher::kAes256Cbc;
    status = Store::Create(dir, storeOptions);
    result["store"] = dir.u8string();
    done = "created the store";
  } else if (*makeCa || *makeCert) {
    status = GetPin(pin, "PIN for the new key " + certRequest.id, true, &certRequest.pin);
    if (status.ok() && *makeCa) {
      status = MakeCa(dir, certRequest);
    } else if (status.ok()) {
      status = GetPin(issuerPin, "PIN of " + issuer, false, &secret);
      if (status.ok()) status = MakeCert(dir, certRequest, issuer, secret);
    }
    Cleanse(certRequest.pin);
    result["id"] = certRequest.id;
    done = "made " + certRequest.id;
  } else if (*makeTsa) {
    status = GetPin(issuerPin, "PIN of " + issuer, false, &secret);
    if (status.ok()) status = MakeTsa(dir, certRequest, issuer, secret);
    result["id"] = certRequest.id;
    done = "made " + certRequest.id;
  } else if (*timeStamp) {
    if (!stampOff && stampSettings.identity.empty() && stampSettings.url.empty()) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "name an --identity, a --url, or --off");
    } else {
      status = SetTimeStamp(dir, stampOff ? TimeStampSettings() : stampSettings);
    }
    done = stampOff ? "time-stamps off" : "time-stamps from " + stampSettings.identity + stampSettings.url;
  } else if (*makeSeal) {
    sealRequest.layout = v1 ? SesLayout::kV1 : SesLayout::kV4;
    std::optional<std::int64_t> from = validFrom.empty() ? std::optional<std::int64_t>(std::time(nullptr)) : ParseDate(validFrom);
    std::optional<std::int64_t> to = validTo.empty() && from ? std::optional<std::int64_t>(*from + sealDays * 86400LL)
                                                             : ParseDate(validTo);
    if (!from || !to) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "a validity date is not yyyy-MM-dd or yyyy-MM-dd HH:mm:ss");
    } else if (!ReadFileBytes(picturePath, &sealRequest.picture)) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "cannot read " + picturePath);
    } else {
      sealRequest.validStart = *from;
      sealRequest.validEnd = *to;
      status = GetPin(makerPin, "PIN of " + sealRequest.makerId, false, &sealRequest.makerPin);
      std::string esId;
      if (status.ok()) status = MakeSeal(dir, sealRequest, &esId);
      Cleanse(sealRequest.makerPin);
      result["esId"] = esId;
      done = "made the seal";
    }
  } else if (*list) {
    status = List(dir, &result);
  } else if (*show) {
    Bytes data;
    if (!showSeal.empty()) {
      std::unique_ptr<Store> store;
      status = Store::Open(dir, Store::Access::kRead, &store);
      const SealEntry* seal = status.ok() ? store->FindSeal(showSeal) : nullptr;
      if (status.ok() && seal == nullptr) status = Failure(SOFTOES_ERR_SEAL_NOT_FOUND, showSeal);
      if (status.ok()) status = store->ReadFile(seal->file, &data);
    } else if (showFile.empty()) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "name a file or a --seal");
    } else if (!ReadFileBytes(showFile, &data)) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "cannot read " + showFile);
    }
    std::string why;
    if (status.ok() && !Describe(data, &result, &why)) status = Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, why);
  } else if (*setPin) {
    status = GetPin(pin, "current PIN of " + pinId, false, &secret);
    if (status.ok()) status = GetPin(newPin, "new PIN of " + pinId, true, &secret2);
    if (status.ok()) status = SetPin(dir, pinId, secret, secret2);
    done = "changed the PIN of " + pinId;
  } else if (*unlock) {
    status = Unlock(dir, pinId);
    done = "unlocked " + pinId;
  } else if (*trustAdd) {
    std::string added;
    Bytes data;
    if (!trustIdentity.empty()) {
      status = TrustAddIdentity(dir, trustIdentity, &added);
    } else if (trustFile.empty() || !ReadFileBytes(trustFile, &data)) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "name a readable certificate file or an --identity");
    } else {
      status = TrustAdd(dir, data, &added);
    }
    result["fingerprint"] = added;
    done = "trusted";
  } else if (*trustRemove) {
    status = TrustRemove(dir, fingerprint);
    done = "removed " + fingerprint;
  } else if (*trustList) {
    Json listing;
    status = List(dir, &listing);
    if (status.ok()) result["trust"] = listing["trust"];
  }
  Cleanse(secret);
  Cleanse(secret2);
  return Report(json, status, result, done);
}
