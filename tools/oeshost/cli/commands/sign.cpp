// oeshost sign: the component signs a digest (a file is digested first);
// the signed value is written out and described.
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "ofd/digest.h"
#include "ofd/errors.h"
#include "ofd/file_io.h"
#include "zmcli/error_json.h"
#include "zmcli/output.h"

namespace oeshost {
namespace {

class SignCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("The component signs a digest (a file is digested first) with a seal, or digitally (--raw)");
    auto* seal = command.add_option("--seal", sealId, "The seal's ID");
    auto* raw = command.add_flag("--raw", rawSign, "A digital signature (RawSign): a SignedData with --cert");
    auto* cert = command.add_option("--cert", certId, "The certificate's ID for --raw");
    cert->needs(raw);
    seal->excludes(raw);
    AddDigestSource(command, digestHex, inputFile, "A file to digest and sign");
    command.add_option("--doc-property", docProperty, "The document property to sign with");
    zmcli::AddOutputOptions(command, &out, "The signed value to write; '-': standard output")->required();
  }

  int Run() override {
    const std::string clash = zmcli::CheckOutputWithJson(out, globals.json, false);
    if (!clash.empty()) throw UsageError(clash);
    if (rawSign ? certId.empty() : sealId.empty()) throw UsageError("--seal ID, or --raw --cert ID, is needed");
    std::string digest = inputFile.empty() ? DecodeHex(digestHex, "--digest") : std::string();
    const std::string data = inputFile.empty() ? std::string() : ReadLocalFile(inputFile, kMaxDataFile);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    if (!inputFile.empty()) digest = component->Digest(data);
    SignInputs inputs;
    inputs.sealId = rawSign ? certId : sealId;
    inputs.docProperty = docProperty;
    inputs.digest = digest;
    std::string value;
    if (rawSign) {
      value = component->RawSign(inputs);
    } else {
      inputs.signMethod = component->GetSignMethod();
      inputs.signTime = component->GetSignDateTime();
      value = component->Sign(inputs);
    }
    if (value.empty()) throw ComponentError("Sign", 0, "the component returned an empty signed value");
    std::string why;
    if (!zmcli::WriteOutput(out, value, m_out, &why)) throw InputError(ErrorKind::kFileAccess, why);
    ValueReport report = DescribeValue(out.path, value);
    if (globals.json) {
      Json json = ValueReportJson(report);
      for (const char* key : {"checks", "component", "verdict", "verdictReason"}) json.erase(key);
      json["digest"] = HexEncode(digest);
      json["exitStatus"] = kExitValid;
      zmcli::PrintJson(m_out, json);
    } else {
      // The value may be on standard output: the report goes beside it.
      std::ostream& text = zmcli::IsStandardOutput(out.path) ? m_err : m_out;
      text << "Wrote " << out.path << "\n";
      PrintValueReport(text, report, false);
    }
    return kExitValid;
  }

 private:
  std::string sealId;
  bool rawSign = false;
  std::string certId;
  std::string digestHex;
  std::string inputFile;
  std::string docProperty;
  zmcli::OutputChoice out;
};

}  // namespace

std::unique_ptr<Command> MakeSign(const CommandContext& context) { return std::make_unique<SignCommand>(context); }

}  // namespace oeshost
