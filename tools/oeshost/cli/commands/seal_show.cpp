// oeshost seal show: one seal decoded, from a seal file or from the
// provider (its seal bytes, or the fields it describes the seal with).
#include "ca_text.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/digest.h"
#include "ofd/file_io.h"
#include "ofd/ses_details.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

class SealShowCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Decode a seal: header, esID, name, dates, certificates, picture");
    AddSealSource(command, sealId, sealFile);
  }

  int Run() override {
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
    static const char* const kNames[] = {
        "esId",     "version", "vendor",          "type",           "name", "certificates", "createDate", "validStart",
        "validEnd", "maker",   "makerSignMethod", "makerSignature", "extra"};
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
      } else if (i == 3) {
        SealTypeJson(json, field);
      } else if (i >= 6 && i <= 8) {
        json[kNames[i]] = DateText(field);
      } else {
        json[kNames[i]] = CA_IsDisplayableUtf8(field) ? field : HexEncode(field);
      }
    }
    json["widthMm"] = material.widthMm;
    json["heightMm"] = material.heightMm;
    if (globals.json) {
      json["exitStatus"] = kExitValid;
      zmcli::PrintJson(m_out, json);
    } else {
      m_out << "Seal: " << source << "\n";
      for (const auto& item : json.items()) {
        if (item.key() == "source" || item.key() == "typeNumber" ||
            (item.value().is_string() && item.value().get<std::string>().empty()))
          continue;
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

 private:
  void PrintSeal(const SealDescription& seal, const std::string& source) {
    if (globals.json) {
      Json json = SealDescriptionJson(seal, source);
      json["exitStatus"] = kExitValid;
      zmcli::PrintJson(m_out, json);
    } else {
      PrintSealDescription(m_out, seal, source);
    }
  }

  std::string sealId;
  std::string sealFile;
};

}  // namespace

std::unique_ptr<Command> MakeSealShow(const CommandContext& context) {
  return std::make_unique<SealShowCommand>(context);
}

}  // namespace oeshost
