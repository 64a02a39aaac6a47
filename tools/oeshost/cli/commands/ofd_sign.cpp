// oeshost ofd sign: a document signed with a seal stamped on a page, the
// signatures already there verified and reported first; the input is never
// modified.
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/entry_digests.h"
#include "ofd/package.h"
#include "ofd/package_writer.h"
#include "ofd/signer.h"
#include "ofd/verifier.h"
#include "ofd/work_pool.h"

namespace oeshost {
namespace {

class OfdSignCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Sign a document with a seal, stamped on a page");
    command.add_option("document", documents, "The OFD document (never modified)")->required()->expected(1);
    command.add_option("--seal", sealId, "The seal's ID")->required();
    command.add_option("--page", page, "The page, from 1")->required()->check(CLI::PositiveNumber);
    command.add_option("--at", at, "The stamp's position X,Y in millimetres")->required();
    command.add_option("--size", size, "The stamp's size W,H in millimetres (default the seal picture's)");
    command.add_option("--out", outPath, "The signed document to write")->required();
    command.add_flag("--protect-all", protectAll,
                     "Also protect the signature list: a later signature then breaks this one");
    command.add_flag("--force", force, "Sign even when that breaks an existing signature");
    command.add_option("-j,--jobs", jobs, "Threads that read and hash entries (default: the processors available)")
        ->check(CLI::Range(1, 1024));
  }

  int Run() override {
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
    request.force = force;
    const std::string& input = documents.front();
    const Package package = Package::ReadFile(input);
    // The entries are read and hashed on the pool's threads while this one
    // connects the component: one pass over the archive makes the SM3
    // digests the new signature references and those the existing ones
    // are checked with (when they use SM3 too).
    WorkPool pool(jobs ? jobs : DefaultJobs());
    EntryDigests digests(package);
    digests.WantAll(DigestAlgorithm::kSm3);
    digests.Start(pool);
    std::unique_ptr<OesComponent> component = m_factory(globals);

    // What is there already is verified and reported first.
    VerifyOptions options;
    options.pool = &pool;
    options.digests = &digests;
    const DocumentReport existing = VerifyDocument(package, component.get(), options);
    request.digests = &digests;
    request.pool = &pool;
    if (!existing.signatures.empty() && !globals.json) {
      m_out << "Existing signatures:\n";
      PrintDocument(m_out, existing, false, globals.verbose);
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

 private:
  // One document, kept as the list CLI11 fills.
  std::vector<std::string> documents;
  std::string sealId;
  std::size_t page = 0;
  std::string at;
  std::string size;
  std::string outPath;
  bool protectAll = false;
  bool force = false;
  std::size_t jobs = 0;
};

}  // namespace

std::unique_ptr<Command> MakeOfdSign(const CommandContext& context) {
  return std::make_unique<OfdSignCommand>(context);
}

}  // namespace oeshost
