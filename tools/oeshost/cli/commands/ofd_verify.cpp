// oeshost ofd verify: every signature of each document, each check on its
// own; without a component the checks that need none still run.
#include <filesystem>

#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/host.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "ofd/errors.h"
#include "ofd/file_io.h"
#include "ofd/package.h"
#include "ofd/stamp_layout.h"
#include "ofd/trust.h"
#include "ofd/verifier.h"

namespace oeshost {
namespace {

class OfdVerifyCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Verify every signature of each document, each check on its own");
    command.add_option("documents", documents, "OFD documents")->required();
    command.add_option("--index", index, "Only the N-th signature (from 1)")->check(CLI::PositiveNumber);
    command.add_option("--trust", trustFile, "Trust anchors (PEM) for the signer's certificate chain");
    command.add_option("--dump", dumpDir, "Write each signature's files into DIR");
    command.add_option("--signer-cert", signerCertFile,
                       "The signer's certificate (PEM or DER) for bare SM2 signatures, which carry none");
  }

  int Run() override {
    std::unique_ptr<TrustStore> trust;
    if (!trustFile.empty()) trust = TrustStore::Load(trustFile);
    std::optional<std::string> signerCert;
    if (!signerCertFile.empty()) signerCert = ReadCertificateFile(signerCertFile);
    if (!dumpDir.empty()) {
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::u8path(dumpDir), error);
      if (error)
        throw InputError(ErrorKind::kFileAccess, dumpDir + ": cannot create the dump directory: " + error.message());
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
        options.signerCert = signerCert;
        const std::string stem = (documents.size() > 1 ? std::to_string(d + 1) + "-" : std::string()) +
                                 SafeFileName(std::filesystem::u8path(path).stem().u8string());
        if (!dumpDir.empty()) {
          options.dump = [&, stem](std::size_t i, const std::string& role, const std::string& bytes) {
            const std::string name = stem + ".sig" + std::to_string(i) + "." + role;
            WriteLocalFileAtomic((std::filesystem::u8path(dumpDir) / std::filesystem::u8path(name)).u8string(), bytes);
          };
        }
        DocumentReport report = VerifyDocument(package, component.get(), options);
        NumberStampPages(package, report);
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
        ReportUnreadable(globals, m_err, documentsJson, path, error.what());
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

 private:
  std::vector<std::string> documents;
  std::size_t index = 0;
  std::string trustFile;
  std::string dumpDir;
  std::string signerCertFile;
};

}  // namespace

std::unique_ptr<Command> MakeOfdVerify(const CommandContext& context) {
  return std::make_unique<OfdVerifyCommand>(context);
}

}  // namespace oeshost
