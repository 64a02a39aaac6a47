// oeshost verify: the component verifies a signed value against a digest
// (a file is digested first); the report shows each check and the verdict.
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "ofd/checks.h"
#include "ofd/file_io.h"
#include "ofd/time_stamp_check.h"
#include "ofd/trust.h"
#include "ofd/verifier.h"
#include "zmcli/error_json.h"

namespace oeshost {
namespace {

class VerifyCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("The component verifies a signed value");
    command.add_option("--signed-value", signedValueFile, "The signed value (SignedValue.dat)")->required();
    AddDigestSource(command, digestHex, inputFile, "The signed file, digested first");
    command.add_option("--seal", sealFile, "The seal (Seal.esl), when the value does not embed it");
    trustOptions.Define(command);
    command.add_option("--signer-cert", signerCertFile,
                       "The signer's certificate (PEM or DER) for a bare SM2 signature, which carries none");
  }

  int Run() override {
    const std::unique_ptr<TrustStore> anchors = trustOptions.Load();
    const TrustPolicy trust{anchors.get(), trustOptions.required};
    const std::string value = ReadLocalFile(signedValueFile, kMaxValueFile);
    std::string digest = inputFile.empty() ? DecodeHex(digestHex, "--digest") : std::string();
    const std::string data = inputFile.empty() ? std::string() : ReadLocalFile(inputFile, kMaxDataFile);
    const std::string seal = sealFile.empty() ? std::string() : ReadLocalFile(sealFile, kMaxValueFile);
    std::optional<std::string> signerCert;
    if (!signerCertFile.empty()) signerCert = ReadCertificateFile(signerCertFile);
    ValueReport report = DescribeValue(signedValueFile, value);
    if (report.kind == ValueKind::kRawSm2) {
      // A bare signature covers the data itself, with no component.
      if (inputFile.empty()) throw UsageError("a bare SM2 signature is over the data itself: give --file F");
      CheckBareSm2(data, value, signerCert, trust, "", report.checks, report.details, report.validity);
      LeaveOutSealChecks(report.checks);
      report.trust = SummarizeTrust(anchors.get(), false);
      return Print(report);
    }
    std::unique_ptr<OesComponent> component = m_factory(globals);
    if (!inputFile.empty()) digest = component->Digest(data);

    VerifyRequest request;
    request.signedValue = value;
    request.sealData = seal.empty() ? report.details.embeddedSeal : seal;
    request.docProperty = report.details.propertyInfo;
    request.digest = digest;
    request.signMethod = report.details.algorithm;
    request.signTime = report.details.signTime;
    std::optional<std::int64_t> stamped;
    report.checks[CheckId::kTimeStamp] = CheckTimeStamp(report.details, trust, &stamped);
    report.validity = ChooseValidityTime(stamped, report.details, report.kind == ValueKind::kSignedData);
    bool componentRoots = false;
    if (value.empty()) {
      FailEmptySignedValue(report.checks);
    } else {
      const ComponentVerdict verdict = component->Verify(request);
      report.component = ComponentAnswer{true, verdict.code, verdict.message};
      componentRoots =
          ApplyComponentAnswer(verdict, trust, report.details.signer.certificate, report.validity, report.checks);
    }
    report.trust = SummarizeTrust(anchors.get(), componentRoots);
    if (report.kind == ValueKind::kSignedData) LeaveOutSealChecks(report.checks);
    return Print(report);
  }

 private:
  int Print(ValueReport& report) {
    report.verdict = VerdictOf(report.checks, &report.verdictReason);
    const int status = report.verdict == Verdict::kValid     ? kExitValid
                       : report.verdict == Verdict::kInvalid ? kExitInvalid
                                                             : kExitIndeterminate;
    if (globals.json) {
      Json json = ValueReportJson(report);
      json["exitStatus"] = status;
      zmcli::PrintJson(m_out, json);
    } else {
      PrintValueReport(m_out, report, true);
    }
    return status;
  }

  std::string signedValueFile;
  std::string digestHex;
  std::string inputFile;
  std::string sealFile;
  TrustOptions trustOptions;
  std::string signerCertFile;
};

}  // namespace

std::unique_ptr<Command> MakeVerify(const CommandContext& context) { return std::make_unique<VerifyCommand>(context); }

}  // namespace oeshost
