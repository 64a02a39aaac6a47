// oeshost ofd verify: every signature of each document, each check on its
// own; without a component the checks that need none still run. Documents
// are read, inflated and hashed on all the pool's threads, several at once;
// the component is asked on this thread alone, and the reports come out in
// the order of the command line (with --json-lines, one line per document as
// each is done).
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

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
#include "ofd/work_pool.h"
#include "zmcli/error_json.h"
#include "zmcli/validators.h"

namespace oeshost {
namespace {

// One document on its way: what its task found, published by `done`.
struct DocumentSlot {
  std::optional<PreparedDocument> prepared;
  std::string error;           // the InputError that made it unreadable
  std::exception_ptr failure;  // anything else, thrown again on this thread
  std::atomic<bool> done{false};
};

class OfdVerifyCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Verify every signature of each document, each check on its own");
    command.add_option("documents", documents, "OFD documents")->required();
    command.add_option("--index", index, "Only the N-th signature (from 1)")
        ->check(zmcli::AtLeast(1, "a signature number"));
    trustOptions.Define(command);
    command.add_option("--dump", dumpDir, "Write each signature's files into DIR");
    command.add_option("--signer-cert", signerCertFile,
                       "The signer's certificate (PEM or DER) for bare SM2 signatures, which carry none");
    command.add_option("-j,--jobs", jobs, "Threads that read and hash documents (default: the processors available)")
        ->check(zmcli::Between(1, kMaxJobs, "a number of threads"));
    command.add_flag("--json-lines", jsonLines,
                     "One JSON object per document on a line of its own, printed as each is done");
  }

  int Run() override {
    if (jsonLines && globals.json) throw UsageError("--json-lines and --json exclude each other");
    const std::unique_ptr<TrustStore> anchors = trustOptions.Load();
    const TrustPolicy trust{anchors.get(), trustOptions.required};
    std::optional<std::string> signerCert;
    if (!signerCertFile.empty()) signerCert = ReadCertificateFile(signerCertFile);
    if (!dumpDir.empty()) {
      std::error_code error;
      std::filesystem::create_directories(std::filesystem::u8path(dumpDir), error);
      if (error)
        throw InputError(ErrorKind::kFileAccess, dumpDir + ": cannot create the dump directory: " + error.message());
    }
    VerifyOptions common;
    if (index) common.index = index;
    common.trust = trust;
    common.signerCert = signerCert;
    Outcome outcome;
    Json documentsJson = Json::array();
    ProgressBar progress(documents.size(), !globals.json && !jsonLines);
    // The slots outlive the pool, whose threads write into them.
    std::map<std::size_t, std::unique_ptr<DocumentSlot>> inFlight;
    WorkPool pool(jobs ? jobs : DefaultJobs());
    common.pool = &pool;
    // Documents prepared ahead of the one reported hold only their small
    // files: a few for each thread.
    const std::size_t ahead = 2 * pool.Jobs() + 2;
    std::size_t submitted = 0;
    auto submitMore = [&] {
      for (; submitted < documents.size() && inFlight.size() < ahead; ++submitted) {
        DocumentSlot* slot = inFlight.emplace(submitted, std::make_unique<DocumentSlot>()).first->second.get();
        const std::string* path = &documents[submitted];
        pool.Submit([slot, path, &common] {
          try {
            const Package package = Package::ReadFile(*path);
            slot->prepared = PrepareVerification(package, common);
            NumberStampPages(package, *slot->prepared);
          } catch (const InputError& error) {
            slot->error = error.what();
          } catch (...) {
            slot->failure = std::current_exception();
          }
          slot->done.store(true, std::memory_order_release);
        });
      }
    };

    // The documents are read and hashed on the pool's threads while this
    // one connects the component, which only it calls.
    submitMore();
    std::unique_ptr<OesComponent> component;
    std::string componentNote;
    std::optional<int> componentCode;
    try {
      component = m_factory(globals);
    } catch (const HostError& error) {
      componentNote = error.what();
      if (error.Code() != 0) componentCode = error.Code();
    }
    if (!componentNote.empty() && !globals.json) {
      m_err << "oeshost: " << componentNote << "; the component's checks are left not-checked\n";
    }
    while (!inFlight.empty()) {
      auto next = inFlight.begin();
      pool.WaitUntil([&] {
        if (!jsonLines) return next->second->done.load(std::memory_order_acquire);
        for (next = inFlight.begin(); next != inFlight.end(); ++next) {
          if (next->second->done.load(std::memory_order_acquire)) return true;
        }
        return false;
      });
      const std::size_t d = next->first;
      const std::unique_ptr<DocumentSlot> slot = std::move(next->second);
      inFlight.erase(next);
      submitMore();
      Report(d, *slot, component.get(), common, progress, outcome, documentsJson);
    }
    progress.Finish();
    if (globals.json) {
      Json json;
      json["trust"] = TrustJson(SummarizeTrust(anchors.get(), componentRoots));
      json["documents"] = documentsJson;
      json["component"] = componentNote.empty() ? ComponentJson(true, std::nullopt, "connected")
                                                : ComponentJson(false, componentCode, componentNote);
      json["exitStatus"] = outcome.Status();
      zmcli::PrintJson(m_out, json);
    }
    return outcome.Status();
  }

 private:
  // The component's checks of document `d` and its report, on this thread.
  void Report(std::size_t d, DocumentSlot& slot, OesComponent* component, const VerifyOptions& common,
              ProgressBar& progress, Outcome& outcome, Json& documentsJson) {
    const std::string& path = documents[d];
    progress.Step(path);
    if (slot.failure) std::rethrow_exception(slot.failure);
    std::string error = slot.error;
    if (error.empty()) {
      try {
        VerifyOptions options = common;
        const std::string stem = (documents.size() > 1 ? std::to_string(d + 1) + "-" : std::string()) +
                                 SafeFileName(std::filesystem::u8path(path).stem().u8string());
        if (!dumpDir.empty()) {
          options.dump = [&, stem](std::size_t i, const std::string& role, const std::string& bytes) {
            const std::string name = stem + ".sig" + std::to_string(i) + "." + role;
            WriteLocalFileAtomic((std::filesystem::u8path(dumpDir) / std::filesystem::u8path(name)).u8string(), bytes);
          };
        }
        const DocumentReport report = FinishVerification(std::move(*slot.prepared), component, options);
        outcome.Add(report);
        componentRoots = componentRoots || report.componentRoots;
        const TrustSummary trust = SummarizeTrust(common.trust.anchors, report.componentRoots);
        progress.Finish();
        if (jsonLines) {
          Outcome alone;
          alone.Add(report);
          PrintLine(DocumentJson(report, false), alone.Status(), trust);
        } else if (globals.json) {
          documentsJson.push_back(DocumentJson(report, false));
        } else {
          PrintDocument(m_out, report, false, globals.verbose, &trust);
        }
        return;
      } catch (const InputError& failed) {
        error = failed.what();
      }
    }
    progress.Finish();
    outcome.unreadable = true;
    if (jsonLines) {
      PrintLine(UnreadableDocumentJson(path, error), kExitInput, SummarizeTrust(common.trust.anchors, false));
    } else {
      ReportUnreadable(globals, m_err, documentsJson, path, error);
    }
  }

  // One document's object, with its own exit status, on one line, flushed
  // so that whoever reads the stream has it at once. Each line is a report
  // of its own: the trust it used comes first.
  void PrintLine(const Json& document, int status, const TrustSummary& trust) {
    Json line;
    line["trust"] = TrustJson(trust);
    line.update(document);
    line["exitStatus"] = status;
    m_out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  }

  std::vector<std::string> documents;
  std::size_t index = 0;
  TrustOptions trustOptions;
  std::string dumpDir;
  std::string signerCertFile;
  std::size_t jobs = 0;
  bool jsonLines = false;
  // Some document's chain was the component's to check.
  bool componentRoots = false;
};

}  // namespace

std::unique_ptr<Command> MakeOfdVerify(const CommandContext& context) {
  return std::make_unique<OfdVerifyCommand>(context);
}

}  // namespace oeshost
