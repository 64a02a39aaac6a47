#include "cli/app.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "ca_widetext.h"
#include "cli/device_component.h"
#include "cli/host.h"
#include "cli/pin.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "ofd/digest.h"
#include "ofd/file_io.h"
#include "ofd/package_writer.h"
#include "ofd/seal_image.h"
#include "ofd/ses_details.h"
#include "ofd/signed_value.h"
#include "ofd/signer.h"
#include "ofd/trust.h"
#include "ofd/verifier.h"

namespace oeshost {
namespace {

std::string DefaultPluginPath() {
#ifdef OESHOST_PLUGIN_PATH
  return OESHOST_PLUGIN_PATH;
#elif defined(_WIN32)
  return "oesplugin.dll";
#else
  return "liboesplugin.so";
#endif
}

// OES_HOME when set; else the software component built with the project.
std::string OesPathFor(const GlobalOptions& globals) {
  if (!globals.oesPath.empty()) return globals.oesPath;
  if (std::string home; CA_GetEnv("OES_HOME", &home) && !home.empty()) return home;
#ifdef OESHOST_DEFAULT_OES_PATH
  return OESHOST_DEFAULT_OES_PATH;
#else
  return "";
#endif
}

HostOptions HostOptionsFor(const GlobalOptions& globals) {
  HostOptions options;
  options.pluginPath = globals.plugin.empty() ? DefaultPluginPath() : globals.plugin;
  options.oesPath = OesPathFor(globals);
  options.traceFile = globals.trace;
  options.verbosity = globals.verbose;
  return options;
}

// "X,Y" as two numbers.
std::pair<double, double> ParsePair(const std::string& text, const char* option) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError(std::string(option) + " takes two numbers as A,B");
  try {
    std::size_t used = 0;
    const double a = std::stod(text.substr(0, comma), &used);
    if (used != comma) throw std::invalid_argument(text);
    const std::string rest = text.substr(comma + 1);
    const double b = std::stod(rest, &used);
    if (used != rest.size()) throw std::invalid_argument(text);
    if (!std::isfinite(a) || !std::isfinite(b)) throw std::invalid_argument(text);
    return {a, b};
  } catch (const std::logic_error&) {
    throw UsageError(std::string(option) + " \"" + text + "\" is not two numbers as A,B");
  }
}

// A name made of letters, digits, '.', '-' and '_' only, for files we
// create in --dump DIR.
std::string SafeFileName(const std::string& text) {
  std::string safe;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    safe += keep ? c : '_';
  }
  if (safe.empty() || safe[0] == '.') safe = "_" + safe;
  return safe;
}

// Signed values and seals are small; data to digest may be larger.
constexpr std::uint64_t kMaxValueFile = 16u << 20;
constexpr std::uint64_t kMaxDataFile = 256u << 20;

// Text to show as it is; other bytes are shown in hex.
bool ValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      if (c < 0x20 && c != '\t') return false;
    } else if ((c >> 5) == 0x6) {
      extra = 1;
    } else if ((c >> 4) == 0xE) {
      extra = 2;
    } else if ((c >> 3) == 0x1E) {
      extra = 3;
    } else {
      return false;
    }
    if (extra > text.size() - i - 1) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

struct Outcome {
  bool usage = false;
  bool unreadable = false;
  bool component = false;
  bool invalid = false;
  bool indeterminate = false;

  int Status() const {
    if (usage) return kExitUsage;
    if (unreadable) return kExitInput;
    if (component) return kExitComponent;
    if (invalid) return kExitInvalid;
    if (indeterminate) return kExitIndeterminate;
    return kExitValid;
  }
  void Add(const DocumentReport& document) {
    unreadable |= document.unreadable;
    component |= document.componentFailed;
    invalid |= document.verdict == Verdict::kInvalid;
    indeterminate |= document.verdict == Verdict::kIndeterminate;
  }
};

class Commands {
 public:
  Commands(std::ostream& out, std::ostream& err, const ComponentFactory& factory)
      : m_out(out), m_err(err), m_factory(factory) {}

  GlobalOptions globals;

  // ofd verify / list
  std::vector<std::string> documents;
  std::size_t index = 0;
  std::string trustFile;
  std::string dumpDir;
  // ofd sign
  std::string sealId;
  std::size_t page = 0;
  std::string at;
  std::string size;
  std::string outPath;
  bool protectAll = false;
  // seal, digest, sign, verify
  std::string sealFile;
  std::string flag = "display";
  int dpi = kDefaultDpi;
  std::string digestHex;
  std::string inputFile;
  std::string method;
  std::string docProperty;
  std::string signedValueFile;
  bool info = false;

  int Providers() {
    OesHost host(HostOptionsFor(globals), [this] { return ReadPin(Pins()); });
    host.Load();
    const std::vector<ComponentLine> lines = host.ComponentLines();
    const std::vector<std::string> names = host.ProviderNames();
    if (globals.json) {
      Json components = Json::array();
      for (const ComponentLine& line : lines) {
        Json item;
        item["path"] = line.path;
        item["status"] = line.loaded ? "loaded" : "skipped";
        item["name"] = line.name;
        item["interface"] = line.interface;
        item["protocolVersion"] = line.protocol;
        item["reason"] = line.reason;
        item["lacks"] = line.lacking;
        if (line.loaded) AddProviderInfo(host, line.name, item);
        components.push_back(item);
      }
      Json json;
      json["oesPath"] = OesPathFor(globals);
      json["providers"] = names;
      json["components"] = components;
      m_out << json.dump(2) << "\n";
    } else {
      m_out << "OES path: " << Or(OesPathFor(globals), "(none)") << "\n";
      if (lines.empty()) m_out << "No OES component files found.\n";
      for (const ComponentLine& line : lines) {
        if (line.loaded) {
          Json item;
          AddProviderInfo(host, line.name, item);
          m_out << "loaded   " << line.name << "  (" << line.interface << " interface, protocol " << line.protocol
                << ")  company: " << item.value("company", "") << "  version: " << item.value("version", "")
                << "\n         " << line.path << "\n";
          if (globals.verbose > 0) m_out << "         lacks: " << ListOr(line.lacking, "nothing") << "\n";
        } else {
          m_out << "skipped  " << line.path << "\n         " << line.reason << "\n";
        }
      }
      m_out << names.size() << " provider" << (names.size() == 1 ? "" : "s") << " available\n";
    }
    return names.empty() ? kExitComponent : kExitValid;
  }

  int OfdList() {
    Outcome outcome;
    Json documentsJson = Json::array();
    for (const std::string& path : documents) {
      try {
        const Package package = Package::ReadFile(path);
        const DocumentReport report = ListSignatures(package);
        outcome.unreadable |= report.unreadable;
        if (globals.json) {
          documentsJson.push_back(DocumentJson(report, true));
        } else {
          PrintDocument(m_out, report, true, globals.verbose);
        }
      } catch (const InputError& error) {
        outcome.unreadable = true;
        Report(documentsJson, path, error.what());
      }
    }
    if (globals.json) m_out << Json{{"documents", documentsJson}, {"exitStatus", outcome.Status()}}.dump(2) << "\n";
    return outcome.Status();
  }

  int OfdVerify() {
    std::unique_ptr<TrustStore> trust;
    if (!trustFile.empty()) trust = TrustStore::Load(trustFile);
    if (!dumpDir.empty()) {
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::u8path(dumpDir), error);
      if (error) throw InputError(ErrorKind::kFileAccess, dumpDir + ": cannot create the dump directory: " + error.message());
    }
    std::unique_ptr<OesComponent> component;
    std::string componentNote;
    try {
      component = m_factory(globals);
    } catch (const HostError& error) {
      componentNote = error.what();
    }
    if (!componentNote.empty() && !globals.json) {
      m_err << "oeshost: " << componentNote << "; the component's checks are left not-checked\n";
    }

    Outcome outcome;
    Json documentsJson = Json::array();
    ProgressBar progress(documents.size(), !globals.json);
    for (std::size_t d = 0; d < documents.size(); ++d) {
      const std::string& path = documents[d];
      progress.Step(path);
      try {
        const Package package = Package::ReadFile(path);
        VerifyOptions options;
        if (index) options.index = index;
        options.trust = trust.get();
        const std::string stem = (documents.size() > 1 ? std::to_string(d + 1) + "-" : std::string()) +
                                 SafeFileName(std::filesystem::u8path(path).stem().u8string());
        if (!dumpDir.empty()) {
          options.dump = [&, stem](std::size_t i, const std::string& role, const std::string& bytes) {
            const std::string name = stem + ".sig" + std::to_string(i) + "." + role;
            WriteLocalFileAtomic((std::filesystem::u8path(dumpDir) / std::filesystem::u8path(name)).u8string(), bytes);
          };
        }
        const DocumentReport report = VerifyDocument(package, component.get(), options);
        outcome.Add(report);
        progress.Finish();
        if (globals.json) {
          documentsJson.push_back(DocumentJson(report, false));
        } else {
          PrintDocument(m_out, report, false, globals.verbose);
        }
      } catch (const InputError& error) {
        progress.Finish();
        outcome.unreadable = true;
        Report(documentsJson, path, error.what());
      }
    }
    progress.Finish();
    if (globals.json) {
      Json json;
      json["documents"] = documentsJson;
      json["component"] = componentNote.empty() ? Json("connected") : Json(componentNote);
      json["exitStatus"] = outcome.Status();
      m_out << json.dump(2) << "\n";
    }
    return outcome.Status();
  }

  int OfdSign() {
    const auto [x, y] = ParsePair(at, "--at");
    SignRequest request;
    request.sealId = sealId;
    request.page = page;
    request.x = x;
    request.y = y;
    if (!size.empty()) {
      const auto [w, h] = ParsePair(size, "--size");
      if (!(w > 0) || !(h > 0)) throw UsageError("--size takes a positive width and height");
      request.width = w;
      request.height = h;
    }
    request.protectAll = protectAll;
    const std::string& input = documents.front();
    const Package package = Package::ReadFile(input);
    std::unique_ptr<OesComponent> component = m_factory(globals);

    // What is there already is verified and reported first.
    VerifyOptions options;
    const DocumentReport existing = VerifyDocument(package, component.get(), options);
    if (!existing.signatures.empty() && !globals.json) {
      m_out << "Existing signatures:\n";
      PrintDocument(m_out, existing, false, globals.verbose);
      for (const SignatureReport& signature : existing.signatures) {
        if (signature.protectsSignatureList) {
          m_out << "Warning: signature " << signature.id
                << " protects the signature list; adding a signature breaks its References\n";
        }
      }
    }
    const SignResult result = PrepareSignature(package, *component, request);
    WritePackage(package, input, result.entries, outPath);
    if (globals.json) {
      Json json;
      json["existing"] = DocumentJson(existing, false);
      json["signed"] = SignResultJson(result, outPath);
      json["exitStatus"] = kExitValid;
      m_out << json.dump(2) << "\n";
    } else {
      PrintSignResult(m_out, result, outPath);
    }
    return kExitValid;
  }

  int Seals() {
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const std::vector<SealListEntry> seals = component->ListSeals();
    Json list = Json::array();
    if (!globals.json) m_out << seals.size() << " seal" << (seals.size() == 1 ? "" : "s") << "\n";
    for (const SealListEntry& seal : seals) {
      Json item{{"id", seal.id}, {"name", seal.name}};
      std::string line = seal.id + "  " + seal.name;
      if (info) {
        // Entries 0..12 of the host's seal information: esID, version,
        // vendor, type, name, certificates, created, valid from, valid to, ...
        const std::vector<std::string> fields = component->GetSealInfo(seal.id);
        auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
        item["type"] = field(3);
        item["vendor"] = field(2);
        item["version"] = field(1);
        item["validStart"] = field(7);
        item["validEnd"] = field(8);
        line += "\n    type " + field(3) + ", vendor " + field(2) + ", version " + field(1) + ", valid " + field(7) +
                " - " + field(8);
      }
      list.push_back(item);
      if (!globals.json) m_out << "  " << line << "\n";
    }
    if (globals.json) m_out << Json{{"seals", list}, {"exitStatus", kExitValid}}.dump(2) << "\n";
    return kExitValid;
  }

  int SealShow() {
    if (!sealFile.empty()) {
      const SealDescription seal = DescribeSeal(ReadLocalFile(sealFile, kMaxValueFile), sealFile);
      PrintSeal(seal, sealFile);
      return kExitValid;
    }
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const SealMaterial material = component->GetSeal(sealId);
    const std::string source = sealId + " (provider)";
    if (!material.sealData.empty()) {
      PrintSeal(DescribeSeal(material.sealData, source), source);
      return kExitValid;
    }
    // A component that hands out no seal bytes describes the seal itself:
    // entries 0..12 of the host's seal information.
    const std::vector<std::string> fields = component->GetSealInfo(sealId);
    static const char* const kNames[] = {"esId", "version", "vendor", "type", "name", "certificates", "createDate",
                                         "validStart", "validEnd", "maker", "makerSignMethod", "makerSignature",
                                         "extra"};
    Json json{{"source", source}};
    for (std::size_t i = 0; i < fields.size() && i < std::size(kNames); ++i) {
      const std::string& field = fields[i];
      if (i == 5 || i == 9) {
        // The signer's and the maker's certificate, shown decoded when they
        // are one DER certificate; their length otherwise.
        const SignerDetails certificate = DescribeCertificate(field);
        json[kNames[i]] = certificate.subject.empty() ? Json(field.size()) : CertificateJson(certificate);
      } else if (i == 11) {
        json[kNames[i]] = field.size();
      } else {
        json[kNames[i]] = ValidUtf8(field) ? field : HexEncode(field);
      }
    }
    json["widthMm"] = material.widthMm;
    json["heightMm"] = material.heightMm;
    if (globals.json) {
      json["exitStatus"] = kExitValid;
      m_out << json.dump(2) << "\n";
    } else {
      m_out << "Seal: " << source << "\n";
      for (const auto& item : json.items()) {
        if (item.key() == "source" || (item.value().is_string() && item.value().get<std::string>().empty())) continue;
        std::string label = "  " + item.key() + ":";
        label.resize(std::max<std::size_t>(label.size() + 1, 19), ' ');
        std::string text;
        if (item.value().is_object()) {
          text = item.value().value("subject", "") + ", issuer " + item.value().value("issuer", "") + ", valid " +
                 item.value().value("notBefore", "") + " - " + item.value().value("notAfter", "");
        } else if (item.value().is_string()) {
          text = item.value().get<std::string>();
        } else {
          text = item.value().dump() + (item.key() == "widthMm" || item.key() == "heightMm" ? "" : " bytes");
        }
        m_out << label << text << "\n";
      }
    }
    return kExitValid;
  }

  int SealImage() {
    if (!(dpi >= 1 && dpi <= kMaxDpi)) throw UsageError("--dpi takes 1.." + std::to_string(kMaxDpi));
    SealPicture picture;
    std::string source;
    if (!sealFile.empty()) {
      const SealDescription seal = DescribeSeal(ReadLocalFile(sealFile, kMaxValueFile), sealFile);
      picture = SealPicture{seal.picture, static_cast<double>(seal.widthMm), static_cast<double>(seal.heightMm)};
      source = sealFile;
    } else {
      std::unique_ptr<OesComponent> component = m_factory(globals);
      const RenderFlag flags[] = {RenderFlag::kDisplay, RenderFlag::kPrint, RenderFlag::kPreview};
      const std::size_t which = flag == "print" ? 1 : flag == "preview" ? 2 : 0;
      picture = component->GetSealPicture(sealId, flags[which]);
      source = sealId + " (provider)";
    }
    const RenderedImage image = RenderSealPicture(picture.image, picture.widthMm, picture.heightMm, dpi);
    WriteLocalFileAtomic(outPath, image.png);
    if (globals.json) {
      m_out << Json{{"source", source},
                    {"out", outPath},
                    {"width", image.width},
                    {"height", image.height},
                    {"dpi", dpi},
                    {"widthMm", picture.widthMm},
                    {"heightMm", picture.heightMm},
                    {"sourceFormat", image.sourceFormat},
                    {"sourceWidth", image.sourceWidth},
                    {"sourceHeight", image.sourceHeight},
                    {"exitStatus", kExitValid}}
                   .dump(2)
            << "\n";
    } else {
      m_out << "Wrote " << outPath << ": " << image.width << " x " << image.height << " px at " << dpi << " dpi ("
            << picture.widthMm << " x " << picture.heightMm << " mm), from a " << image.sourceFormat << " of "
            << image.sourceWidth << " x " << image.sourceHeight << " px\n";
    }
    return kExitValid;
  }

  int Digest() {
    const std::string data = inputFile.empty() ? DecodeHex(digestHex, "--hex") : ReadLocalFile(inputFile, kMaxDataFile);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const std::string usedMethod = method.empty() ? component->GetDigestMethod() : method;
    const std::string digest = component->DigestWith(data, method);
    if (globals.json) {
      m_out << Json{{"method", usedMethod}, {"length", data.size()}, {"digest", HexEncode(digest)}, {"exitStatus", kExitValid}}
                   .dump(2)
            << "\n";
    } else {
      m_out << HexEncode(digest) << "\n";
    }
    return kExitValid;
  }

  int Sign() {
    std::string digest = inputFile.empty() ? DecodeHex(digestHex, "--digest") : std::string();
    const std::string data = inputFile.empty() ? std::string() : ReadLocalFile(inputFile, kMaxDataFile);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    if (!inputFile.empty()) digest = component->Digest(data);
    SignInputs inputs;
    inputs.sealId = sealId;
    inputs.docProperty = docProperty;
    inputs.digest = digest;
    inputs.signMethod = component->GetSignMethod();
    inputs.signTime = component->GetSignDateTime();
    const std::string value = component->Sign(inputs);
    if (value.empty()) throw ComponentError("Sign", 0, "the component returned an empty signed value");
    WriteLocalFileAtomic(outPath, value);
    ValueReport report = DescribeValue(outPath, value);
    if (globals.json) {
      Json json = ValueReportJson(report);
      for (const char* key : {"checks", "component", "verdict", "verdictReason"}) json.erase(key);
      json["digest"] = HexEncode(digest);
      json["exitStatus"] = kExitValid;
      m_out << json.dump(2) << "\n";
    } else {
      m_out << "Wrote " << outPath << "\n";
      PrintValueReport(m_out, report, false);
    }
    return kExitValid;
  }

  int Verify() {
    std::unique_ptr<TrustStore> trust;
    if (!trustFile.empty()) trust = TrustStore::Load(trustFile);
    const std::string value = ReadLocalFile(signedValueFile, kMaxValueFile);
    std::string digest = inputFile.empty() ? DecodeHex(digestHex, "--digest") : std::string();
    const std::string data = inputFile.empty() ? std::string() : ReadLocalFile(inputFile, kMaxDataFile);
    const std::string seal = sealFile.empty() ? std::string() : ReadLocalFile(sealFile, kMaxValueFile);
    ValueReport report = DescribeValue(signedValueFile, value);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    if (!inputFile.empty()) digest = component->Digest(data);

    VerifyRequest request;
    request.signedValue = value;
    request.sealData = seal.empty() ? report.details.embeddedSeal : seal;
    request.docProperty = report.details.propertyInfo;
    request.digest = digest;
    request.signMethod = report.details.algorithm;
    request.signTime = report.details.signTime;
    const ComponentVerdict verdict = component->Verify(request);
    report.component = ComponentAnswer{true, verdict.code, verdict.message};
    ApplyComponentVerdict(verdict, report.checks);
    ApplyTrust(trust.get(), report.details, report.checks[CheckId::kCertificate]);
    report.verdict = VerdictOf(report.checks, &report.verdictReason);
    const int status = report.verdict == Verdict::kValid     ? kExitValid
                       : report.verdict == Verdict::kInvalid ? kExitInvalid
                                                             : kExitIndeterminate;
    if (globals.json) {
      Json json = ValueReportJson(report);
      json["exitStatus"] = status;
      m_out << json.dump(2) << "\n";
    } else {
      PrintValueReport(m_out, report, true);
    }
    return status;
  }

 private:
  static std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

  static std::string DecodeHex(const std::string& text, const char* option) {
    const std::optional<std::string> bytes = HexDecode(text);
    if (!bytes || bytes->empty()) throw UsageError(std::string(option) + " takes an even number of hex digits");
    return *bytes;
  }

  // What a signed value holds, decoded here; the checks not run yet, and the
  // document's checks (references, seal file) not part of it.
  static ValueReport DescribeValue(const std::string& file, const std::string& value) {
    ValueReport report;
    report.file = file;
    report.length = value.size();
    report.kind = ClassifySignedValue(value).kind;
    report.details = DescribeSignedValue(value);
    for (CheckId id : {CheckId::kReferences, CheckId::kSealFile}) {
      report.checks[id] = Check{CheckState::kNotChecked, "not part of a signed value alone", false};
    }
    return report;
  }

  void PrintSeal(const SealDescription& seal, const std::string& source) {
    if (globals.json) {
      Json json = SealDescriptionJson(seal, source);
      json["exitStatus"] = kExitValid;
      m_out << json.dump(2) << "\n";
    } else {
      PrintSealDescription(m_out, seal, source);
    }
  }

  PinSource Pins() const { return PinSource{globals.pinEnv, globals.pinFile}; }

  void AddProviderInfo(OesHost& host, const std::string& name, Json& item) {
    ZMCallContext context;
    OESPLUGIN_HANDLE handle = host.Device().GetOESPlugin(&context, CCA_String(name), nullptr);
    if (!handle) return;
    item["company"] = host.Device().GetCompany(&context, handle).Bytes();
    item["version"] = host.Device().GetVersion(&context, handle).Bytes();
    item["type"] = host.Device().GetOESType(&context, handle);
  }

  void Report(Json& documentsJson, const std::string& path, const std::string& error) {
    if (globals.json) {
      documentsJson.push_back(UnreadableDocumentJson(path, error));
    } else {
      m_err << "oeshost: " << error << "\n";
    }
  }

  std::ostream& m_out;
  std::ostream& m_err;
  const ComponentFactory& m_factory;
};

// The PIN never comes from the command line: a --pin option is refused
// before parsing, without repeating what followed it.
bool PinOnCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--pin" || arg.rfind("--pin=", 0) == 0 || arg == "--password" || arg.rfind("--password=", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

ComponentFactory DefaultComponentFactory() {
  return [](const GlobalOptions& globals) -> std::unique_ptr<OesComponent> {
    const PinSource pins{globals.pinEnv, globals.pinFile};
    return ConnectComponent(HostOptionsFor(globals), globals.provider, globals.online,
                            [pins] { return ReadPin(pins); });
  };
}

int RunOeshost(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               const ComponentFactory& factory) {
  if (PinOnCommandLine(argc, argv)) {
    err << "oeshost: the PIN is never taken from the command line; use --pin-env VAR, --pin-file FILE or the "
           "prompt\n";
    return kExitUsage;
  }
  Commands commands(out, err, factory);
  GlobalOptions& g = commands.globals;

  CLI::App app{"oeshost: signs and verifies OFD documents through OES components, loaded by the plug-in as a "
               "document application loads them.",
               "oeshost"};
  app.fallthrough();
  // Options are "--name" on every system: CLI11 would otherwise take an
  // argument such as "/work/doc.ofd" for a "/work" option on Windows.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  // As the loader splits OES_HOME: on Windows a ':' belongs to a drive letter.
#if defined(_WIN32)
  const char* const oesPathHelp =
      "Component directories, separated by ';'; default OES_HOME, else the software component built with the project";
#else
  const char* const oesPathHelp =
      "Component directories, separated by ';' (or ':'); default OES_HOME, else the software component built with "
      "the project";
#endif
  app.add_option("--oes-path", g.oesPath, oesPathHelp);
  app.add_option("--provider", g.provider, "The component to use; default the only one loaded");
  app.add_flag("--json", g.json, "One JSON object on standard output");
  app.add_flag("-v,--verbose", g.verbose, "More detail; twice for the host's debug log");
  app.add_option("--trace", g.trace, "Write every component call to FILE (secrets masked)");
  auto* pinEnv = app.add_option("--pin-env", g.pinEnv, "Read the PIN from this environment variable");
  auto* pinFile = app.add_option("--pin-file", g.pinFile, "Read the PIN from the first line of FILE");
  pinEnv->excludes(pinFile);
  app.add_option("--plugin", g.plugin, "The plug-in library to load; default the one built with oeshost");
  app.add_flag("--online", g.online, "Let the component verify online");

  std::function<int()> run;
  auto* providers = app.add_subcommand("providers", "List every component on the path: what loaded and why the rest did not");
  providers->callback([&] { run = [&] { return commands.Providers(); }; });

  auto* seals = app.add_subcommand("seals", "List the provider's seals");
  seals->add_flag("--info", commands.info, "Type, vendor, validity and layout of each seal");
  seals->callback([&] { run = [&] { return commands.Seals(); }; });

  auto* seal = app.add_subcommand("seal", "Show one seal, or render its picture");
  seal->require_subcommand(1);
  for (const char* name : {"show", "image"}) {
    const bool image = std::string(name) == "image";
    auto* sub = seal->add_subcommand(name, image ? "Render the seal picture as PNG at its size in millimetres"
                                                 : "Decode a seal: header, esID, name, dates, certificates, picture");
    auto* id = sub->add_option("id", commands.sealId, "The seal's ID in the provider");
    auto* file = sub->add_option("--file", commands.sealFile, "A seal file (Seal.esl) instead of an ID");
    id->excludes(file);
    if (image) {
      sub->add_option("--out", commands.outPath, "The PNG to write")->required();
      sub->add_option("--dpi", commands.dpi, "Pixels per inch (default 300)");
      sub->add_option("--flag", commands.flag, "display, print or preview")
          ->check(CLI::IsMember({"display", "print", "preview"}));
    }
    sub->callback([&, sub, image] {
      if (sub->count("id") + sub->count("--file") == 0) throw CLI::ValidationError("give a seal ID or --file S.esl");
      run = [&, image] { return image ? commands.SealImage() : commands.SealShow(); };
    });
  }

  auto* digest = app.add_subcommand("digest", "The component's digest of a file or of hex bytes");
  auto* digestFile = digest->add_option("--file", commands.inputFile, "The data to digest");
  auto* digestHex = digest->add_option("--hex", commands.digestHex, "The data as hex");
  digestFile->excludes(digestHex);
  digest->add_option("--method", commands.method, "The digest method (default the component's)");
  digest->callback([&] {
    if (digest->count("--file") + digest->count("--hex") == 0) throw CLI::ValidationError("give --file F or --hex H");
    run = [&] { return commands.Digest(); };
  });

  auto* sign = app.add_subcommand("sign", "The component signs a digest (a file is digested first)");
  sign->add_option("--seal", commands.sealId, "The seal's ID")->required();
  auto* signDigest = sign->add_option("--digest", commands.digestHex, "The digest as hex");
  auto* signFile = sign->add_option("--file", commands.inputFile, "A file to digest and sign");
  signDigest->excludes(signFile);
  sign->add_option("--doc-property", commands.docProperty, "The document property to sign with");
  sign->add_option("--out", commands.outPath, "The signed value to write")->required();
  sign->callback([&] {
    if (sign->count("--digest") + sign->count("--file") == 0) throw CLI::ValidationError("give --digest HEX or --file F");
    run = [&] { return commands.Sign(); };
  });

  auto* verify = app.add_subcommand("verify", "The component verifies a signed value");
  verify->add_option("--signed-value", commands.signedValueFile, "The signed value (SignedValue.dat)")->required();
  auto* verifyDigest = verify->add_option("--digest", commands.digestHex, "The digest as hex");
  auto* verifyFile = verify->add_option("--file", commands.inputFile, "The signed file, digested first");
  verifyDigest->excludes(verifyFile);
  verify->add_option("--seal", commands.sealFile, "The seal (Seal.esl), when the value does not embed it");
  verify->add_option("--trust", commands.trustFile, "Trust anchors (PEM) for the signer's certificate chain");
  verify->callback([&] {
    if (verify->count("--digest") + verify->count("--file") == 0) {
      throw CLI::ValidationError("give --digest HEX or --file F");
    }
    run = [&] { return commands.Verify(); };
  });

  auto* ofd = app.add_subcommand("ofd", "OFD documents: list, verify and sign their signatures");
  ofd->require_subcommand(1);
  auto* list = ofd->add_subcommand("list", "Signatures and stamps of documents, unchecked");
  list->add_option("documents", commands.documents, "OFD documents")->required();
  list->callback([&] { run = [&] { return commands.OfdList(); }; });

  auto* ofdVerify = ofd->add_subcommand("verify", "Verify every signature of each document, each check on its own");
  ofdVerify->add_option("documents", commands.documents, "OFD documents")->required();
  ofdVerify->add_option("--index", commands.index, "Only the N-th signature (from 1)")->check(CLI::PositiveNumber);
  ofdVerify->add_option("--trust", commands.trustFile, "Trust anchors (PEM) for the signer's certificate chain");
  ofdVerify->add_option("--dump", commands.dumpDir, "Write each signature's files into DIR");
  ofdVerify->callback([&] { run = [&] { return commands.OfdVerify(); }; });

  auto* ofdSign = ofd->add_subcommand("sign", "Sign a document with a seal, stamped on a page");
  ofdSign->add_option("document", commands.documents, "The OFD document (never modified)")->required()->expected(1);
  ofdSign->add_option("--seal", commands.sealId, "The seal's ID")->required();
  ofdSign->add_option("--page", commands.page, "The page, from 1")->required()->check(CLI::PositiveNumber);
  ofdSign->add_option("--at", commands.at, "The stamp's position X,Y in millimetres")->required();
  ofdSign->add_option("--size", commands.size, "The stamp's size W,H in millimetres (default the seal picture's)");
  ofdSign->add_option("--out", commands.outPath, "The signed document to write")->required();
  ofdSign->add_flag("--protect-all", commands.protectAll,
                    "Also protect the signature list: a later signature then breaks this one");
  ofdSign->callback([&] { run = [&] { return commands.OfdSign(); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    return code == 0 ? kExitValid : kExitUsage;
  }
  // A run that fails says why on standard error; with --json it also
  // prints its one object, with the message and the status.
  auto fail = [&](int status, const std::string& message) {
    err << "oeshost: " << message << "\n";
    if (g.json) out << Json{{"error", message}, {"exitStatus", status}}.dump(2) << "\n";
    return status;
  };
  try {
    return run ? run() : kExitUsage;
  } catch (const UsageError& error) {
    return fail(kExitUsage, error.what());
  } catch (const InputError& error) {
    return fail(kExitInput, error.what());
  } catch (const ComponentError& error) {
    return fail(kExitComponent, std::string("the component: ") + error.what());
  } catch (const HostError& error) {
    return fail(kExitComponent, std::string(error.what()) + (error.Code() != 0 ? " (" + CodeName(error.Code()) + ")" : ""));
  } catch (const std::bad_alloc&) {
    return fail(kExitInput, "out of memory");
  } catch (const std::exception& error) {
    return fail(kExitInput, error.what());
  }
}

}  // namespace oeshost
