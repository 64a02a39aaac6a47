// softoes-util: creates and administers a softoes store. Every command has
// --help; --json prints the result, or the error, as one JSON object. PINs
// never come from the command line (pin_input.h). The command line's
// frame (--version, usage errors, exit statuses, the error object, dates)
// is the one oeshost has (zmcli).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "admin.h"
#include "ca_atomic_file.h"
#include "ca_console.h"
#include "ca_text.h"
#include "ca_widetext.h"
#include "pin_input.h"
#include "zmcli/output.h"
#include "zmcli/program.h"
#include "zmcli/validators.h"

using namespace softoes;
using namespace softoes::admin;
namespace fs = std::filesystem;

namespace {

// The name that stands in front of the messages this program writes to standard error, and the one
// the command-line parser is given for its help text.
const zmcli::Program kProgram{"softoes-util"};

// The files the tool reads for a command (a picture, a certificate, a file
// to show) are small; anything larger is not one of them.
constexpr std::uintmax_t kMaxInputFile = 64u << 20;

// A PIN file may be a pipe or /dev/stdin; whether it opens is told when it
// is read.
void AddPinOptions(CLI::App* command, PinSource* source, const std::string& prefix, const std::string& what) {
  // Set when the option is registered, not when it is parsed. Several subcommands share one
  // PinSource (`pin` serves make-ca, set-pin and repair, among others), so the last registration's
  // prefix stays; a source must be given the same prefix wherever it is used.
  source->prefix = prefix;
  // With prefix "so-" the pair is --so-pin-env and --so-pin-file; with an empty prefix it is
  // --pin-env and --pin-file.
  command->add_option("--" + prefix + "pin-env", source->env, "name of an environment variable that holds " + what);
  command->add_option("--" + prefix + "pin-file", source->file,
                      "a file (or pipe, /dev/stdin) whose first line is " + what + "; others may not read it");
}

// The crash tests' hook: SOFTOES_UTIL_CRASH_AT=STEP or STEP:N ends the
// process as a kill would, at the N-th (default first) time a store change
// reaches that step.
void CrashAtStep(const char* step) {
  // Counts per step across calls, hence static; a local map would start at zero each time and
  // STEP:2 would never be reached.
  static std::map<std::string, int> reached;
  std::string wanted;
  if (!CA_GetEnv("SOFTOES_UTIL_CRASH_AT", &wanted)) return;
  const std::size_t colon = wanted.find(':');
  // STEP alone gives 1, STEP:3 gives 3. A text after the colon that is no number gives 0, which
  // the count below never equals, as it starts at 1.
  const int nth = colon == std::string::npos ? 1 : std::atoi(wanted.c_str() + colon + 1);
  // Without a colon, substr(0, npos) is the whole text. The name is compared first, so that only
  // the wanted step is counted: with STEP:2 its first arrival counts 1 and returns, the second
  // counts 2 and goes on to the kill.
  if (wanted.substr(0, colon) != step || ++reached[step] != nth) return;
#if defined(_WIN32)
  std::_Exit(128 + 9);  // no destructor, no handler runs: as abrupt as a kill
#else
  // SIGKILL cannot be caught, so the cleanup installed at the start of main does not run and the
  // store is left just as the step had it.
  std::raise(SIGKILL);
#endif
}

// A file named on the command line (UTF-8, see CA_CommandLineArguments),
// read whole; `what` names it in the message.
Status ReadInputFile(const std::string& path, const std::string& what, Bytes* out) {
  // u8path reads the bytes as UTF-8; a path built straight from the string would be read in the
  // platform's narrow encoding, which on Windows need not be UTF-8.
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  // Tested before `error`, since the error code may be set for a missing file as well, and the
  // system's text would then replace this plainer one.
  if (status.type() == fs::file_type::not_found) {
    return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot read " + what + " " + path + ": there is no such file");
  }
  if (error) return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot read " + what + " " + path + ": " + error.message());
  if (fs::is_directory(status)) {
    return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot read " + what + " " + path + ": it is a folder");
  }
  // Only a regular file is asked for its size; a pipe or a device has none to compare and is read
  // until it ends. A file of exactly 64 MiB (67108864 bytes) is still accepted.
  if (fs::is_regular_file(status) && fs::file_size(file, error) > kMaxInputFile) {
    return Failure(SOFTOES_ERR_FILE_ACCESS, what + " " + path + " is larger than 64 MiB; give a smaller file");
  }
  std::ifstream in(file, std::ios::binary);
  // Stream buffer iterators take the bytes unformatted and do not set the stream's end or fail
  // flags, so the test below still tells whether the file opened. An empty file gives empty `out`
  // and success; `out` keeps its old content when the file does not open.
  if (in) out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) return Failure(SOFTOES_ERR_FILE_ACCESS, "cannot read " + what + " " + path);
  return Status();
}

// A text of exactly ten characters is taken as a day and gets midnight: 2030-01-31 becomes
// 2030-01-31 00:00:00, so a validity that ends on that date ends as the day begins. Other lengths
// go to ParseTimeText unchanged; no value means the text is not a date.
std::optional<std::int64_t> ParseDate(std::string text) {
  if (text.size() == 10) text += " 00:00:00";
  return ParseTimeText(text);
}

// Runs while the command line is parsed, so a bad date is refused as a usage error before a
// command starts. It uses the same ParseDate that make-seal converts with later, so both agree on
// what a date is.
const CLI::Validator kDate = zmcli::Accepting([](const std::string& text) { return ParseDate(text).has_value(); },
                                              "a date", "give yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, in UTC", "DATE");

// The class of a failure in the exit-status table both programs share
// (README): the store out of step with its index 1, the command line 3, a
// file given 4 (and data that is not the seal, signed value, certificate or
// picture it must be), every refusal of the store, a key or a PIN 5.
int ExitStatusFor(unsigned long code) {
  if (code == SOFTOES_OK) return zmcli::kExitOk;
  if (code == SOFTOES_ERR_STORE_INCONSISTENT) return zmcli::kExitInvalid;
  if (code == SOFTOES_ERR_ARGUMENT) return zmcli::kExitUsage;
  if (code == SOFTOES_ERR_FILE_ACCESS || (code >= 0x2300 && code <= 0x23FF)) return zmcli::kExitInput;
  // Whatever matches no line above lands here: a new code counts as a refusal unless it lies in
  // the range above or gets a line of its own.
  return zmcli::kExitRefused;
}

// The error object's kind: "usage" for whatever is exit status 3, else the
// code's name without its prefix, "pin-incorrect" for
// SOFTOES_ERR_PIN_INCORRECT.
std::string KindOf(unsigned long code) {
  // Asks ExitStatusFor instead of comparing codes itself, so that kind and exit status cannot
  // disagree about what a usage error is.
  if (ExitStatusFor(code) == zmcli::kExitUsage) return "usage";
  std::string name;
  switch (code) {
// SOFTOES_CODES calls this macro once per code, which makes one case for each, with the symbol's
// own spelling as the name. A code added to that list gets its kind without a change here; two
// codes with the same value would not compile.
#define SOFTOES_CODE_NAME(symbol, value, message) \
  case value:                                     \
    name = #symbol;                               \
    break;
    SOFTOES_CODES(SOFTOES_CODE_NAME)
#undef SOFTOES_CODE_NAME
    default:
      return "unknown";
  }
  // The longer prefix has to come first. SOFTOES_ERR_STORE_INCONSISTENT begins with "SOFTOES_"
  // too, and taking that off first would leave "err-store-inconsistent" instead of
  // "store-inconsistent". The break keeps a second prefix from being removed.
  for (const char* prefix : {"SOFTOES_ERR_", "SOFTOES_"}) {
    if (name.rfind(prefix, 0) == 0) {
      name.erase(0, std::char_traits<char>::length(prefix));
      break;
    }
  }
  for (char& c : name) c = c == '_' ? '-' : CA_AsciiLower(c);
  return name;
}

// A failure as the error object has it. A usage or file error's detail says
// it all; other codes keep their message in front of the detail.
zmcli::ErrorInfo ErrorFor(const Status& status) {
  zmcli::ErrorInfo error;
  // An argument or file error without a detail falls back to Message(), so that the text is not
  // left empty.
  const bool detailAlone =
      (status.code == SOFTOES_ERR_ARGUMENT || status.code == SOFTOES_ERR_FILE_ACCESS) && !status.detail.empty();
  error.message = detailAlone ? status.detail : status.Message();
  error.code = zmcli::HexCode(status.code);
  error.kind = KindOf(status.code);
  error.exitStatus = ExitStatusFor(status.code);
  return error;
}

// Prints JSON as indented text, calling itself for nested values with two more spaces. {"id":
// "ca", "roots": []} gives "id: ca", then "roots:", then an indented "(none)". A value that is
// neither object nor array prints nothing at the top level, and an empty object prints nothing
// either.
void PrintPlain(const Json& value, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  if (value.is_object()) {
    for (const auto& item : value.items()) {
      if (item.value().is_structured()) {
        std::cout << pad << item.key() << ":\n";
        PrintPlain(item.value(), indent + 2);
      } else {
        // A string member is printed as it is, without quotes; numbers, booleans and null go
        // through dump.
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
        // Strings in an array are dumped, so they appear in quotes with escapes, unlike members of
        // an object. The replace handler matters here: by default dump throws on bytes that are
        // not valid UTF-8, while this puts a replacement character in their place.
        std::cout << pad << "- " << item.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
      }
    }
  }
}

// Prints the outcome; the exit status of the command. `result` goes out on
// failure too when `resultOnFailure` (check, repair, list name what is
// wrong); warnings go to standard error, or into the JSON. A failure is
// said on standard error, with its code, and with --json in the error
// object as well.
int Report(bool json, const Status& status, const Json& result, const std::string& done, bool resultOnFailure,
           const std::vector<std::string>& warnings) {
  // Made once, so that the JSON object, the line on standard error and the exit status returned
  // below tell of the same failure.
  const zmcli::ErrorInfo error = status.ok() ? zmcli::ErrorInfo() : ErrorFor(status);
  if (json) {
    Json out = Json::object();
    if (status.ok() || resultOnFailure) {
      // The result's members are copied first because ordered_json keeps the order of insertion:
      // the command's own data leads, then come the warnings, then the outcome.
      for (const auto& item : result.items()) out[item.key()] = item.value();
    }
    if (!warnings.empty()) out["warnings"] = warnings;
    if (status.ok()) {
      out["exitStatus"] = zmcli::kExitOk;
    } else {
      zmcli::AddError(out, error);
    }
    zmcli::PrintJson(std::cout, out);
  } else {
    // Commands set `done` without looking at their status, so this test is what keeps "created the
    // store" from being printed after a failure.
    if (status.ok() && !done.empty()) std::cout << done << "\n";
    if (status.ok() || resultOnFailure) PrintPlain(result, 0);
    for (const std::string& warning : warnings) std::cerr << kProgram.name << ": warning: " << warning << "\n";
  }
  if (status.ok()) return zmcli::kExitOk;
  std::cerr << kProgram.name << ": " << error.message << " (" << error.code << ")\n";
  return error.exitStatus;
}

// The SO PIN for a command that needs one: asked only when the store has
// one, else the code that says how to give it one.
Status GetSoPin(const fs::path& dir, const PinSource& source, Secret* soPin) {
  // Looks before it asks, so that nobody types a PIN for a store that has none. An error of
  // HasSoPin itself, such as an unreadable store, is passed on instead of the missing-PIN code.
  bool has = false;
  Status status = HasSoPin(dir, &has);
  if (status.ok() && !has) status = Failure(SOFTOES_ERR_SO_PIN_MISSING);
  // The flag given to ReadPin is false here, as for the other PINs that exist already; the calls
  // that read a PIN about to be set pass true.
  if (status.ok()) status = ReadPin(source, "SO PIN of the store " + dir.u8string(), false, soPin);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CA_InstallTempFileCleanup();  // an interrupted change leaves no temporary file in the store
  const std::vector<std::string> arguments = CA_CommandLineArguments(argc, argv);
  // Before any parsing, so that no error message repeats what followed it.
  const std::string pinOption = PinOptionOnCommandLine(
      std::vector<std::string>(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()));
  // These pointers lead into the strings of `arguments`, which is const and lives until main
  // returns, so they stay valid through parsing.
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  // Taken before the closing null pointer is added, so that the null is not counted, as with argc
  // and argv.
  const int count = static_cast<int>(pointers.size());
  pointers.push_back(nullptr);
  if (!pinOption.empty()) {
    // There is no --password-env option, so --password is answered with --pin-env and --pin-file.
    // Another name is kept: --so-pin leads to --so-pin-env and --so-pin-file.
    const std::string source = pinOption == "--password" ? "--pin" : pinOption;
    zmcli::ErrorInfo refused;
    refused.message = pinOption +
                      " is refused: a PIN is never taken from the command line, where others can see it; use " +
                      source + "-env NAME, " + source + "-file FILE or the prompt";
    // The parser has not run yet, so whether --json was given has to be found in the raw
    // arguments.
    return zmcli::ReportError(kProgram.name, zmcli::JsonRequested(count, pointers.data()), refused, std::cout,
                              std::cerr);
  }
  // Set before a command can open the store. Without SOFTOES_UTIL_CRASH_AT in the environment the
  // hook returns at once.
  Store::SetStepHook(CrashAtStep);

  CLI::App app{"Creates and administers a softoes store: seals, SM2 keys and certificates, trusted roots.",
               kProgram.name};
  zmcli::Prepare(app);
  // Exactly one subcommand must be given; the chain of branches after parsing relies on this, as
  // it runs just the first one that matches.
  app.require_subcommand(1);
  std::string storeOption;
  bool json = false;
  app.add_option("--store", storeOption,
                 "the store directory (default: $SOFTOES_DIR, else $XDG_DATA_HOME/softoes, else "
                 "~/.local/share/softoes)");
  app.add_flag("--json", json, "print the result as JSON");

  CLI::App* init = app.add_subcommand("init", "create a store (in a new or empty folder) with its SO PIN");
  // CLI11 keeps references to the variables bound here and below and writes to them while parsing,
  // so they must outlive the Parse call. An option that is not given leaves its variable alone,
  // which makes the initial values the defaults, such as 3650 days in CertRequest.
  StoreOptions storeOptions;
  std::string kdf = "pbkdf2";
  std::string cipher = "aes-256-cbc";
  PinSource soPin;
  PinSource newSoPin;
  init->add_option("--max-pin-tries", storeOptions.maxPinTries, "wrong PINs in a row before a key locks")
      ->check(zmcli::Between(1, 100, "a number of tries"));
  init->add_option("--min-pin-length", storeOptions.minPinLength, "the fewest bytes of a PIN set from now on")
      ->check(zmcli::Between(kMinPinLength, kMaxPinLength, "a PIN length in bytes"));
  init->add_option("--kdf", kdf, "key derivation of the key files")
      ->check(zmcli::OneOf({"pbkdf2", "scrypt"}, "a key derivation"));
  init->add_option("--cipher", cipher, "cipher of the key files")
      ->check(zmcli::OneOf({"aes-256-cbc", "sm4-cbc"}, "a cipher of the key files"));
  init->add_option("--vendor", storeOptions.vendorId, "the producer tag written into seals");
  AddPinOptions(init, &soPin, "so-", "the store's new SO (administrator) PIN");

  CertRequest certRequest;
  PinSource pin;
  // Binds the same certRequest and pin for make-ca, make-cert and make-tsa. That works because one
  // command runs per process; the ID and the common name are required for all three.
  auto addCertOptions = [&](CLI::App* command) {
    command->add_option("--id", certRequest.id, "the ID of the new key and certificate in the store")->required();
    command->add_option("--cn", certRequest.commonName, "the subject's common name")->required();
    command->add_option("--org", certRequest.organisation, "the subject's organisation");
    command->add_option("--days", certRequest.days, "validity in days")
        ->check(zmcli::Between(1, 36500, "a number of days"));
    AddPinOptions(command, &pin, "", "the new key's PIN");
  };
  CLI::App* makeCa = app.add_subcommand("make-ca", "make an SM2 root certificate and its key");
  addCertOptions(makeCa);
  CLI::App* makeCert = app.add_subcommand("make-cert", "make an SM2 signer certificate issued by a root of the store");
  addCertOptions(makeCert);
  // Shared by make-cert and make-tsa; make-ca has no issuer and leaves it empty.
  std::string issuer;
  PinSource issuerPin;
  makeCert->add_option("--issuer", issuer, "the ID of the issuing root")->required();
  AddPinOptions(makeCert, &issuerPin, "issuer-", "the issuer's PIN");

  CLI::App* makeTsa = app.add_subcommand("make-tsa", "make a time-stamping authority issued by a root of the store");
  addCertOptions(makeTsa);
  makeTsa->add_option("--issuer", issuer, "the ID of the issuing root")->required();
  AddPinOptions(makeTsa, &issuerPin, "issuer-", "the issuer's PIN");

  CLI::App* timeStamp = app.add_subcommand("timestamp", "choose where the component's time-stamps come from");
  TimeStampSettings stampSettings;
  bool stampOff = false;
  auto* stampIdentity =
      timeStamp->add_option("--identity", stampSettings.identity, "a time-stamping authority of the store (make-tsa)");
  auto* stampUrl = timeStamp->add_option("--url", stampSettings.url, "an RFC 3161 TSA over HTTP or HTTPS");
  auto* stampNone = timeStamp->add_flag("--off", stampOff, "no time-stamps");
  // In CLI11 an exclusion holds in both directions, so these three pairs make --identity, --url
  // and --off exclude one another. None of them is required here; the timestamp branch checks that
  // one was given.
  stampIdentity->excludes(stampUrl)->excludes(stampNone);
  stampUrl->excludes(stampNone);
  auto* stampPinEnv = timeStamp->add_option("--pin-env", stampSettings.pinEnv,
                                            "with --identity: the environment variable of the component's process "
                                            "that holds the TSA's PIN (its name; the store keeps no PIN)");
  // Only --off is ruled out by the parser. A --pin-env given with --url, or an --identity without
  // it, gets as far as SetTimeStamp.
  stampPinEnv->excludes(stampNone);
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
  makeSeal->add_option("--type", sealRequest.type, "1 organisation, 2 personal")
      ->check(zmcli::Between(1, 255, "a seal type"));
  makeSeal->add_flag("--v1", v1, "write the old (two-element) layout instead of the new one");
  makeSeal
      ->add_option("--valid-from", validFrom, "start of validity (yyyy-MM-dd or yyyy-MM-dd HH:mm:ss, UTC; default now)")
      ->check(kDate);
  makeSeal->add_option("--valid-to", validTo, "end of validity (default: --days after the start)")->check(kDate);
  makeSeal->add_option("--days", sealDays, "validity in days when --valid-to is not given")
      ->check(zmcli::Between(1, 36500, "a number of days"));
  makeSeal->add_option("--picture", picturePath, "the seal's picture: PNG, JPEG or BMP")->required();
  makeSeal->add_option("--width", sealRequest.widthMm, "the picture's width in mm")
      ->check(zmcli::Between(1, 1000, "a width in mm"));
  makeSeal->add_option("--height", sealRequest.heightMm, "the picture's height in mm")
      ->check(zmcli::Between(1, 1000, "a height in mm"));
  makeSeal->add_option("--maker", sealRequest.makerId, "the ID of the maker's key")->required();
  AddPinOptions(makeSeal, &makerPin, "maker-", "the maker's PIN");
  makeSeal->add_option("--signer", sealRequest.signerIds, "the ID of a signer allowed to use the seal (repeatable)")
      ->required();

  CLI::App* list = app.add_subcommand("list", "list the seals, keys and trusted roots of the store, and its problems");

  CLI::App* show =
      app.add_subcommand("show", "decode a seal, signed value or certificate file (or a seal of the store)");
  std::string showFile;
  std::string showSeal;
  // The branch that runs show tells the two apart by whether showSeal is empty.
  zmcli::RequireOneOf(*show, show->add_option("file", showFile, "the file to decode"),
                      show->add_option("--seal", showSeal, "the ID or name of a seal in the store"),
                      "show needs a FILE to decode or --seal ID");

  CLI::App* setPin = app.add_subcommand(
      "set-pin", "change the PIN of a key (its current PIN needed), or give a key kept unencrypted its first PIN");
  // The key's ID for set-pin, reset-pin and unlock alike.
  std::string pinId;
  PinSource newPin;
  setPin->add_option("--id", pinId, "the key's ID")->required();
  AddPinOptions(setPin, &pin, "", "the current PIN");
  AddPinOptions(setPin, &newPin, "new-", "the new PIN");

  CLI::App* resetPin =
      app.add_subcommand("reset-pin", "give a key a new PIN with the SO PIN (a forgotten PIN); unlocks it too");
  resetPin->add_option("--id", pinId, "the key's ID")->required();
  AddPinOptions(resetPin, &soPin, "so-", "the SO PIN");
  AddPinOptions(resetPin, &newPin, "new-", "the new PIN");

  CLI::App* unlock =
      app.add_subcommand("unlock", "clear a key's count of wrong PINs (unlocks a locked key); needs the SO PIN");
  unlock->add_option("--id", pinId, "the key's ID")->required();
  AddPinOptions(unlock, &soPin, "so-", "the SO PIN");

  CLI::App* setSoPin =
      app.add_subcommand("set-so-pin", "change the store's SO PIN, or give one to a store made without");
  AddPinOptions(setSoPin, &soPin, "so-", "the current SO PIN");
  AddPinOptions(setSoPin, &newSoPin, "new-so-", "the new SO PIN");

  CLI::App* check =
      app.add_subcommand("check", "report every file that does not match the store's index (exit 1 when any)");
  CLI::App* repair = app.add_subcommand(
      "repair", "bring the store back to what its index names: finish a cut-short change, remove stray files");
  // Stays empty when no key is to be adopted; repair then asks for no PIN.
  std::string adoptKey;
  repair->add_option("--adopt-key", adoptKey,
                     "take this identity's changed key file as it is, once its PIN (--pin-env, --pin-file) opens it");
  AddPinOptions(repair, &pin, "", "the PIN of the key to adopt");

  CLI::App* trust = app.add_subcommand("trust", "manage the trusted roots that verification checks chains against");
  // trust does nothing by itself, so one of its own subcommands is needed. The branches below test
  // add, remove and list directly, not trust.
  trust->require_subcommand(1);
  CLI::App* trustAdd =
      trust->add_subcommand("add", "trust a root certificate (DER or PEM file, or a key of the store)");
  std::string trustFile;
  std::string trustIdentity;
  bool allowLeaf = false;
  zmcli::RequireOneOf(*trustAdd, trustAdd->add_option("file", trustFile, "the certificate file"),
                      trustAdd->add_option("--identity", trustIdentity, "the ID of a certificate in the store"),
                      "trust add needs a certificate FILE or --identity ID");
  trustAdd->add_flag("--allow-leaf", allowLeaf, "trust a certificate that is not a CA's (no basicConstraints CA)");
  CLI::App* trustRemove = trust->add_subcommand("remove", "stop trusting a root");
  std::string fingerprint;
  trustRemove->add_option("fingerprint", fingerprint, "the root's SHA-256 fingerprint as trust list shows it")
      ->required();
  CLI::App* trustList = trust->add_subcommand("list", "list the trusted roots");

  CLI::App* exportCert = app.add_subcommand(
      "export-cert", "write the certificate of a key of the store out (DER, or PEM), e.g. for oeshost --trust");
  std::string exportId;
  bool exportPem = false;
  zmcli::OutputChoice exportOut;
  exportCert->add_option("id", exportId, "the ID of the key and certificate")->required();
  exportCert->add_flag("--pem", exportPem, "write PEM instead of DER");
  zmcli::AddOutputOptions(*exportCert, &exportOut, "the file to write; '-' or none: standard output");

  // A value here is the exit status to end with; no value means that the command is to run. The
  // store has not been opened or changed up to this point.
  if (const std::optional<int> parsed = zmcli::Parse(app, kProgram, count, pointers.data(), std::cout, std::cerr)) {
    return *parsed;
  }
  // Checked before the command runs, so that a refused pair of options ends as a usage error with
  // nothing written. An empty text means that the pair is accepted.
  if (*exportCert) {
    const std::string clash = zmcli::CheckOutputWithJson(exportOut, json, true);
    if (!clash.empty()) return zmcli::ReportUsageError(app, kProgram, json, clash, std::cout, std::cerr);
  }

  const fs::path dir = storeOption.empty() ? LocateStore() : fs::u8path(storeOption);
  // Begins as an object so that Report can go through its members even for a command that adds
  // none.
  Json result = Json::object();
  // Starts as success. In the branches below each step runs only while this is ok, so the first
  // failure skips the steps after it, PIN prompts included, and reaches Report unchanged.
  Status status;
  std::string done;
  bool resultOnFailure = false;
  // Turned off just for showing a file, where warnings about the access rights of some store would
  // have nothing to do with the request.
  bool touchesStore = true;
  // The PINs of most commands are read into these two and wiped after the branches; the PINs
  // inside certRequest and sealRequest are wiped in their own branches.
  Secret secret;
  Secret secret2;

  if (*init) {
    // The option checks have let through only the listed names, so whatever is not "scrypt" is
    // "pbkdf2", and likewise for the cipher.
    storeOptions.kdf = kdf == "scrypt" ? KeyKdf::kScrypt : KeyKdf::kPbkdf2;
    storeOptions.cipher = cipher == "sm4-cbc" ? KeyCipher::kSm4Cbc : KeyCipher::kAes256Cbc;
    status = ReadPin(soPin, "SO PIN of the new store " + dir.u8string(), true, &secret);
    if (status.ok()) status = Init(dir, storeOptions, secret);
    // Filled in even when Init failed; Report leaves the result out then, as resultOnFailure is
    // false.
    result["store"] = dir.u8string();
    done = "created the store";
  } else if (*makeCa || *makeCert || *makeTsa) {
    // The new key's PIN is read first for all three commands; the issuer's is asked for only when
    // there is an issuer and the first PIN was read.
    status = ReadPin(pin, "PIN of the new key " + certRequest.id, true, &certRequest.pin);
    if (status.ok() && *makeCa) {
      status = MakeCa(dir, certRequest);
    } else if (status.ok()) {
      status = ReadPin(issuerPin, "PIN of " + issuer, false, &secret);
      if (status.ok()) {
        status = *makeTsa ? MakeTsa(dir, certRequest, issuer, secret) : MakeCert(dir, certRequest, issuer, secret);
      }
    }
    // Reached on failure too, since the steps above record their status instead of returning.
    certRequest.pin.Wipe();
    result["id"] = certRequest.id;
    done = "made " + certRequest.id;
  } else if (*timeStamp) {
    // The parser lets `timestamp --on-sign` through, as it only knows which options exclude one
    // another. The argument code makes this a usage error like those of the parser.
    if (!stampOff && stampSettings.identity.empty() && stampSettings.url.empty()) {
      status = Failure(SOFTOES_ERR_ARGUMENT, "name an --identity, a --url, or --off");
    } else {
      // --off stores default settings, so an --on-sign, --hash or --timeout given beside it is
      // dropped.
      status = SetTimeStamp(dir, stampOff ? TimeStampSettings() : stampSettings);
    }
    // Identity and URL exclude each other, so one of the two is empty and the text names the
    // other.
    done = stampOff ? "time-stamps off" : "time-stamps from " + stampSettings.identity + stampSettings.url;
  } else if (*makeSeal) {
    sealRequest.layout = v1 ? SesLayout::kV1 : SesLayout::kV4;
    std::optional<std::int64_t> from =
        validFrom.empty() ? std::optional<std::int64_t>(std::time(nullptr)) : ParseDate(validFrom);
    // The LL makes the product 64 bits wide: the longest allowed 36500 days are 3153600000
    // seconds, more than a 32-bit int holds. The default of 3650 days adds 315360000 seconds to
    // the start.
    std::optional<std::int64_t> to =
        validTo.empty() && from ? std::optional<std::int64_t>(*from + sealDays * 86400LL) : ParseDate(validTo);
    // The picture is read before the maker's PIN is asked for, so a wrong path fails without a
    // prompt.
    status = from && to ? ReadInputFile(picturePath, "the picture", &sealRequest.picture)
                        : Failure(SOFTOES_ERR_ARGUMENT, "a validity date is not yyyy-MM-dd or yyyy-MM-dd HH:mm:ss");
    if (status.ok()) {
      sealRequest.validStart = *from;
      sealRequest.validEnd = *to;
      status = ReadPin(makerPin, "PIN of " + sealRequest.makerId, false, &sealRequest.makerPin);
      std::string esId;
      if (status.ok()) status = MakeSeal(dir, sealRequest, &esId);
      // Wiped as soon as MakeSeal is done with it, and also when reading the PIN or making the
      // seal failed.
      sealRequest.makerPin.Wipe();
      result["esId"] = esId;
      done = "made the seal";
    }
  } else if (*list) {
    status = List(dir, &result);
    // List fills the listing even when files are missing or changed, so it is shown together with
    // the error.
    resultOnFailure = true;
  } else if (*show) {
    Bytes data;
    touchesStore = !showSeal.empty();
    if (!showSeal.empty()) {
      std::unique_ptr<Store> store;
      status = Store::Open(dir, Store::Access::kRead, &store);
      // The entry belongs to the store, so `store` has to stay open until the file has been read.
      // A null entry becomes a failure on the next line, which is why the read after it may use
      // the pointer once the status is ok.
      const SealEntry* seal = status.ok() ? store->FindSeal(showSeal) : nullptr;
      if (status.ok() && seal == nullptr) status = Failure(SOFTOES_ERR_SEAL_NOT_FOUND, showSeal);
      if (status.ok()) status = store->ReadFile(seal->file, &data);
    } else {
      status = ReadInputFile(showFile, "the file", &data);
    }
    std::string why;
    // Describe gives no status code, only false and a reason, which ends the sentence "NAME is
    // ...". The code chosen here decides the exit status.
    if (status.ok() && !Describe(data, &result, &why)) {
      status = Failure(SOFTOES_ERR_SIGNATURE_DAMAGED, (showSeal.empty() ? showFile : showSeal) + " is " + why);
    }
  } else if (*setPin) {
    // A key kept in the clear has no current PIN to ask for.
    bool unencrypted = false;
    status = HasUnencryptedKey(dir, pinId, &unencrypted);
    // For a key kept in the clear, `secret` stays empty and SetPin does not read it.
    if (status.ok() && !unencrypted) status = ReadPin(pin, "current PIN of " + pinId, false, &secret);
    if (status.ok()) status = ReadPin(newPin, "new PIN of " + pinId, true, &secret2);
    if (status.ok()) status = SetPin(dir, pinId, secret, secret2);
    done = unencrypted ? "gave " + pinId + " its first PIN" : "changed the PIN of " + pinId;
  } else if (*resetPin) {
    // A store without an SO PIN fails here, before the new PIN is asked for.
    status = GetSoPin(dir, soPin, &secret);
    if (status.ok()) status = ReadPin(newPin, "new PIN of " + pinId, true, &secret2);
    if (status.ok()) status = ResetPin(dir, pinId, secret, secret2);
    done = "set a new PIN for " + pinId;
  } else if (*unlock) {
    status = GetSoPin(dir, soPin, &secret);
    if (status.ok()) status = Unlock(dir, pinId, secret);
    done = "unlocked " + pinId;
  } else if (*setSoPin) {
    bool has = false;
    status = HasSoPin(dir, &has);
    // A store without an SO PIN is asked for the new one alone, and SetSoPin receives an empty
    // current PIN.
    if (status.ok() && has) status = ReadPin(soPin, "current SO PIN of the store " + dir.u8string(), false, &secret);
    if (status.ok()) status = ReadPin(newSoPin, "new SO PIN of the store " + dir.u8string(), true, &secret2);
    if (status.ok()) status = SetSoPin(dir, secret, secret2);
    done = has ? "changed the SO PIN" : "gave the store an SO PIN";
  } else if (*check) {
    status = Check(dir, &result);
    resultOnFailure = true;
    done = "the store matches its index";
  } else if (*repair) {
    // Without --adopt-key the status is still the initial success, so Repair runs with an empty ID
    // and an empty PIN and adopts nothing.
    if (!adoptKey.empty()) status = ReadPin(pin, "PIN of " + adoptKey, false, &secret);
    if (status.ok()) status = Repair(dir, adoptKey, secret, &result);
    // The report tells what was removed and what could not be mended, which is needed most when
    // the repair did not fully succeed.
    resultOnFailure = true;
    done = "the store matches its index";
  } else if (*trustAdd) {
    std::string added;
    Bytes data;
    if (!trustIdentity.empty()) {
      // A certificate of the store is named by its ID and no file is read; otherwise the file's
      // bytes are handed over, DER or PEM.
      status = TrustAddIdentity(dir, trustIdentity, &added, allowLeaf);
    } else {
      status = ReadInputFile(trustFile, "the certificate", &data);
      if (status.ok()) status = TrustAdd(dir, data, &added, allowLeaf);
    }
    result["fingerprint"] = added;
    done = "trusted";
  } else if (*trustRemove) {
    status = TrustRemove(dir, fingerprint);
    done = "removed " + fingerprint;
  } else if (*trustList) {
    Json listing;
    status = List(dir, &listing);
    // Takes only the roots out of the whole store's listing; where the listing has no "trust"
    // member an empty array stands in, printed as "(none)".
    result["trust"] = listing.value("trust", Json::array());
  } else if (*exportCert) {
    Bytes cert;
    // Hides the outer `fingerprint`, which holds the argument of trust remove.
    std::string fingerprint;
    status = ExportCert(dir, exportId, exportPem, &cert, &fingerprint);
    std::string why;
    // Written only once the export succeeded, so a failed export does not touch the output. A
    // failed write becomes a file access error with the reason WriteOutput gave.
    if (status.ok() &&
        !zmcli::WriteOutput(exportOut, std::string_view(reinterpret_cast<const char*>(cert.data()), cert.size()),
                            std::cout, &why)) {
      status = Failure(SOFTOES_ERR_FILE_ACCESS, why);
    }
    // No --out path and a path that means standard output are the same choice. Report would print
    // its lines after the certificate and spoil it for a program reading the stream, so success
    // returns early; a failure still goes through Report.
    const bool toStandardOutput = exportOut.path.empty() || zmcli::IsStandardOutput(exportOut.path);
    if (status.ok() && toStandardOutput) {
      // Standard output carries the certificate alone.
      for (const std::string& warning : AccessWarnings(dir)) {
        std::cerr << kProgram.name << ": warning: " << warning << "\n";
      }
      // Leaves before the wipes below; this command has read no PIN.
      return zmcli::kExitOk;
    }
    result["id"] = exportId;
    result["out"] = exportOut.path;
    result["format"] = exportPem ? "PEM" : "DER";
    result["fingerprint"] = fingerprint;
    done = "wrote the certificate of " + exportId + " to " + exportOut.path + (exportPem ? " (PEM)" : " (DER)");
  }
  // Done before reporting, since nothing after this point needs a PIN.
  secret.Wipe();
  secret2.Wipe();
  // The access warnings are gathered after the command has run, so they also cover the files it
  // has just made. What Report returns becomes the exit status of the process.
  return Report(json, status, result, done, resultOnFailure,
                touchesStore ? AccessWarnings(dir) : std::vector<std::string>());
}
