// oeshost ofd sign: a document signed with a seal stamped on a page, the
// signatures already there verified and reported first; the input is never
// modified.
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/report.h"
#include "ofd/package.h"
#include "ofd/package_writer.h"
#include "ofd/signer.h"
#include "ofd/verifier.h"

namespace oeshost {
namespace {

class OfdSignCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description("Sign a document with a seal, stamped on a page, or digitally (--digital) with a certificate");
    command.add_option("document", documents, "The OFD document (never modified)")->required()->expected(1);
    auto* seal = command.add_option("--seal", sealId, "The seal's ID");
    auto* onPage = command.add_option("--page", page, "The page, from 1")->check(CLI::PositiveNumber);
    auto* position = command.add_option("--at", at, "The stamp's position X,Y in millimetres");
    auto* stampSize =
        command.add_option("--size", size, "The stamp's size W,H in millimetres (default the seal picture's)");
    auto* isDigital = command.add_flag("--digital", digital,
                                       "A digital signature (Type=\"Sign\"): a SignedData, no seal and no stamp");
    auto* withCert = command.add_option("--cert", certId, "The certificate's ID for --digital");
    // A digital signature takes a certificate and nothing of a stamp.
    withCert->needs(isDigital);
    for (CLI::Option* stampOption : {seal, onPage, position, stampSize}) stampOption->excludes(isDigital);
    command.callback([this, seal, onPage, position, withCert] {
      if (digital && withCert->count() == 0) throw CLI::ValidationError("--digital needs --cert ID");
      if (!digital && (seal->count() == 0 || onPage->count() == 0 || position->count() == 0)) {
        throw CLI::ValidationError("--seal, --page and --at are needed (or --digital --cert ID)");
      }
    });
    command.add_option("--out", outPath, "The signed document to write")->required();
    command.add_flag("--protect-all", protectAll,
                     "Also protect the signature list: a later signature then breaks this one");
    command.add_flag("--force", force, "Sign even when that breaks an existing signature");
  }

  int Run() override {
    SignRequest request;
    if (!digital) {
      const auto [x, y] = ParsePair(at, "--at");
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
    }
    const Package package = Package::ReadFile(documents.front());
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const DocumentReport existing = VerifyExisting(package, *component);
    const SignResult result = digital ? PrepareDigitalSignature(package, *component, {certId, protectAll, force})
                                      : PrepareSignature(package, *component, request);
    return Finish(package, existing, result);
  }

 private:
  // What is there already is verified and reported first.
  DocumentReport VerifyExisting(const Package& package, OesComponent& component) {
    VerifyOptions options;
    const DocumentReport existing = VerifyDocument(package, &component, options);
    if (!existing.signatures.empty() && !globals.json) {
      m_out << "Existing signatures:\n";
      PrintDocument(m_out, existing, false, globals.verbose);
    }
    return existing;
  }

  int Finish(const Package& package, const DocumentReport& existing, const SignResult& result) {
    WritePackage(package, documents.front(), result.entries, outPath);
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

  // One document, kept as the list CLI11 fills.
  std::vector<std::string> documents;
  std::string sealId;
  std::size_t page = 0;
  std::string at;
  std::string size;
  std::string outPath;
  bool protectAll = false;
  bool force = false;
  bool digital = false;
  std::string certId;
};

}  // namespace

std::unique_ptr<Command> MakeOfdSign(const CommandContext& context) {
  return std::make_unique<OfdSignCommand>(context);
}

}  // namespace oeshost
