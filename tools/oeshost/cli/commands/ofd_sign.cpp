// oeshost ofd sign: documents signed with a seal, its stamps placed at
// given positions, across an edge of the pages (a riding seal) or on a text
// of the pages; the signatures already there verified and reported first;
// the input never modified. One document goes to --out; any number go to
// --out-dir through one component session, so the PIN is asked for once.
#include <filesystem>
#include <iostream>
#include <set>
#include <tuple>

#include "ca_text.h"
#include "cli/commands/command.h"
#include "cli/commands/common.h"
#include "cli/host.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "ofd/entry_digests.h"
#include "ofd/file_io.h"
#include "ofd/package.h"
#include "ofd/package_writer.h"
#include "ofd/signer.h"
#include "ofd/stamp_geometry.h"
#include "ofd/verifier.h"
#include "ofd/work_pool.h"
#include "zmcli/error_json.h"
#include "zmcli/output.h"
#include "zmcli/validators.h"

namespace oeshost {
namespace {

namespace fs = std::filesystem;

// The longest list --from-file reads.
constexpr std::uint64_t kMaxListFile = 16u << 20;

// "PAGE:X,Y".
StampPosition ParseStamp(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::string page = text.substr(0, colon);
  if (colon == std::string::npos || page.empty() || page.size() > 9 ||
      page.find_first_not_of("0123456789") != std::string::npos || std::stoul(page) == 0) {
    throw UsageError("--stamp \"" + text + "\" is not PAGE:X,Y (a page from 1, a position in millimetres)");
  }
  const auto [x, y] = ParsePair(text.substr(colon + 1), "--stamp");
  return StampPosition{std::stoul(page), x, y};
}

// The paths of a list file or of standard input ("-"), one a line.
std::vector<std::string> ReadList(const std::string& list) {
  std::string bytes;
  if (list == "-") {
    char buffer[4096];
    while (std::cin.read(buffer, sizeof buffer) || std::cin.gcount() > 0) {
      bytes.append(buffer, static_cast<std::size_t>(std::cin.gcount()));
      if (bytes.size() > kMaxListFile) {
        throw InputError(ErrorKind::kEntryTooLarge,
                         "standard input: the list is longer than " + std::to_string(kMaxListFile) + " bytes");
      }
    }
  } else {
    bytes = ReadLocalFile(list, kMaxListFile);
  }
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
    start = end + 1;
  }
  return paths;
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(fs::u8path(a), fs::u8path(b), error);
}

class OfdSignCommand : public Command {
 public:
  using Command::Command;

  void Define(CLI::App& command) override {
    command.description(
        "Sign a document with a seal, stamped on a page, across the edge of its pages or at a text of them, or "
        "digitally (--digital) with a certificate; or many documents at once with one login");
    command.add_option("documents", documents, "The OFD documents (never modified)");
    command.add_option("--from-file", fromFile,
                       "Also sign the documents listed in FILE, one path a line ('-': standard input)");
    command.add_option("--seal", sealId, "The seal's ID");
    command.add_option("--page", pages, "A stamp's page, from 1, with its --at X,Y; repeat the pair for more stamps")
        ->allow_extra_args(false)
        ->check(zmcli::AtLeast(1, "a page number"));
    command
        .add_option("--at", at,
                    "A stamp's position X,Y in millimetres (after its --page); with --riding the offset along the "
                    "edge, in millimetres from the page's top or left (default the middle)")
        ->allow_extra_args(false);
    command.add_option("--stamp", stamps, "A stamp as PAGE:X,Y; repeat for more")->allow_extra_args(false);
    command.add_option("--riding", riding, "A riding seal across this edge of the pages: right, left, top or bottom")
        ->check(zmcli::OneOf({"right", "left", "top", "bottom"}, "an edge"));
    command.add_option("--pages", ridingPages,
                       "The riding seal's pages: all (the default), N, N-M or a list such as 1-3,7");
    command
        .add_option("--riding-group", ridingGroup,
                    "At most N pages per seal; more pages get more seals (default: no slice narrower than 4 mm)")
        ->check(zmcli::AtLeast(1, "a number of pages"));
    command.add_option("--keyword", keyword, "Stamp centred on this text of the pages (as ofd find finds it)");
    auto* nthOption = command.add_option("--nth", nth, "With --keyword: the occurrence to stamp, from 1 (default 1)")
                          ->check(zmcli::AtLeast(1, "an occurrence number"));
    auto* allOption = command.add_flag("--all", all, "With --keyword: stamp every occurrence");
    nthOption->excludes(allOption);
    command.add_option("--offset", offset,
                       "With --keyword: move the stamp by DX,DY millimetres from the text's centre");
    command.add_option("--size", size, "The stamp's size W,H in millimetres (default the seal picture's)");
    auto* out =
        zmcli::AddOutputOptions(command, &output, "The signed document to write (one document); '-': standard output");
    auto* dir = command.add_option("--out-dir", outDir, "Write each signed document into DIR under its own file name");
    out->excludes(dir);
    command.add_flag("--overwrite", overwrite, "With --out-dir: replace documents already there");
    auto* isDigital = command.add_flag("--digital", digital,
                                       "A digital signature (Type=\"Sign\"): a SignedData, no seal and no stamp");
    command.add_option("--cert", certId, "The certificate's ID for --digital")->needs(isDigital);
    command.add_flag("--protect-all", protectAll,
                     "Also protect the signature list: a later signature then breaks this one");
    command.add_flag("--force", force, "Sign even when that breaks an existing signature");
    command.add_option("-j,--jobs", jobs, "Threads that read and hash entries (default: the processors available)")
        ->check(zmcli::Between(1, kMaxJobs, "a number of threads"));
  }

  int Run() override {
    const std::string clash = zmcli::CheckOutputWithJson(output, globals.json, false);
    if (!clash.empty()) throw UsageError(clash);
    if (output.special && output.path.empty()) throw UsageError("--out-special goes with --out FILE");
    const SignRequest request = Request();
    std::vector<std::string> inputs = documents;
    if (!fromFile.empty()) {
      std::vector<std::string> listed = ReadList(fromFile);
      inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    if (inputs.empty()) throw UsageError("give the documents to sign, or --from-file LIST");
    if (output.path.empty() && outDir.empty()) throw UsageError("give --out FILE, or --out-dir DIR");
    if (!output.path.empty() && inputs.size() != 1) {
      throw UsageError("--out takes one document; give --out-dir DIR for " + std::to_string(inputs.size()));
    }
    if (overwrite && outDir.empty()) throw UsageError("--overwrite goes with --out-dir");
    return outDir.empty() ? SignOne(request, inputs.front()) : SignMany(request, inputs);
  }

 private:
  std::size_t Jobs() const { return jobs ? jobs : DefaultJobs(); }
  // Where the text report goes: beside the document when that is on
  // standard output.
  std::ostream& Text() const { return zmcli::IsStandardOutput(output.path) ? m_err : m_out; }

  // The stamps and the seal as the options give them; a UsageError for
  // options that do not go together.
  SignRequest Request() const {
    SignRequest request;
    request.sealId = sealId;
    if (!size.empty()) {
      const auto [w, h] = ParsePair(size, "--size");
      if (!(w > 0) || !(h > 0)) throw UsageError("--size takes a positive width and height");
      request.width = w;
      request.height = h;
    }
    request.protectAll = protectAll;
    request.force = force;
    if (digital) {
      // A digital signature takes a certificate and nothing of a seal or a stamp.
      if (certId.empty()) throw UsageError("--digital needs --cert ID");
      if (!sealId.empty() || !size.empty() || !pages.empty() || !at.empty() || !stamps.empty() || !riding.empty() ||
          !keyword.empty()) {
        throw UsageError("--digital signs with a certificate: it takes no --seal, --size or stamp position");
      }
      return request;
    }
    if (sealId.empty()) throw UsageError("--seal ID is needed (or --digital --cert ID)");

    const bool positions = !pages.empty() || !stamps.empty();
    const int modes = (positions ? 1 : 0) + (riding.empty() ? 0 : 1) + (keyword.empty() ? 0 : 1);
    if (modes == 0) {
      throw UsageError(at.empty() ? "say where the stamp goes: --page N --at X,Y (or --stamp PAGE:X,Y), --riding EDGE "
                                    "or --keyword TEXT"
                                  : "--at X,Y needs its --page N");
    }
    if (modes > 1) throw UsageError("--page/--stamp, --riding and --keyword each place the stamps; give one of them");
    if (riding.empty() && (!ridingPages.empty() || ridingGroup != 0)) {
      throw UsageError("--pages and --riding-group go with --riding");
    }
    if (keyword.empty() && (nth != 0 || all || !offset.empty())) {
      throw UsageError("--nth, --all and --offset go with --keyword");
    }

    StampRequest& placing = request.stamps;
    if (positions) {
      if (pages.size() != at.size()) {
        throw UsageError("--page and --at go in pairs (" + std::to_string(pages.size()) + " --page, " +
                         std::to_string(at.size()) + " --at)");
      }
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto [x, y] = ParsePair(at[i], "--at");
        placing.positions.push_back({pages[i], x, y});
      }
      for (const std::string& stamp : stamps) placing.positions.push_back(ParseStamp(stamp));
    } else if (!riding.empty()) {
      RidingStamp seal;
      seal.edge = *ParseEdge(riding);
      if (at.size() > 1) throw UsageError("--riding takes one --at OFFSET, the seal's place along the edge");
      if (!at.empty()) {
        const std::optional<std::vector<double>> number = ParseNumbers(at.front(), 1);
        if (!number) throw UsageError("--at \"" + at.front() + "\" with --riding is one number, in millimetres");
        seal.offset = number->front();
      }
      if (!ridingPages.empty()) {
        std::string why;
        const std::optional<PageRange> range = ParsePageRange(ridingPages, &why);
        if (!range) throw UsageError("--pages: " + why);
        seal.pages = *range;
      }
      seal.group = ridingGroup;
      placing.riding = seal;
    } else {
      if (!at.empty()) throw UsageError("--at does not go with --keyword; move the stamp with --offset DX,DY");
      CheckKeyword(keyword, "--keyword");
      KeywordStamp text;
      text.text = keyword;
      text.nth = nth == 0 ? 1 : nth;
      text.all = all;
      if (!offset.empty()) std::tie(text.dx, text.dy) = ParsePair(offset, "--offset");
      placing.keyword = text;
    }
    return request;
  }

  // The signature over `digests` (SM3 of every entry, made on `pool`).
  SignResult Prepare(const Package& package, OesComponent& component, SignRequest request, EntryDigests& digests,
                     WorkPool& pool) const {
    if (digital) return PrepareDigitalSignature(package, component, {certId, protectAll, force, &digests, &pool});
    request.digests = &digests;
    request.pool = &pool;
    return PrepareSignature(package, component, request);
  }

  int SignOne(const SignRequest& request, const std::string& input) {
    const Package package = Package::ReadFile(input);
    // The entries are read and hashed on the pool's threads while this one
    // connects the component: one pass over the archive makes the SM3
    // digests the new signature references and those the existing ones
    // are checked with (when they use SM3 too).
    WorkPool pool(Jobs());
    EntryDigests digests(package);
    digests.WantAll(DigestAlgorithm::kSm3);
    digests.Start(pool);
    std::unique_ptr<OesComponent> component = m_factory(globals);
    const DocumentReport existing = VerifyExisting(package, *component, digests, pool);
    return Finish(package, input, existing, Prepare(package, *component, request, digests, pool));
  }

  // What is there already is verified and reported first.
  DocumentReport VerifyExisting(const Package& package, OesComponent& component, EntryDigests& digests,
                                WorkPool& pool) {
    VerifyOptions options;
    options.pool = &pool;
    options.digests = &digests;
    const DocumentReport existing = VerifyDocument(package, &component, options);
    if (!existing.signatures.empty() && !globals.json) {
      Text() << "Existing signatures:\n";
      PrintDocument(Text(), existing, false, globals.verbose);
    }
    return existing;
  }

  int Finish(const Package& package, const std::string& input, const DocumentReport& existing,
             const SignResult& result) {
    WritePackage(package, input, result.entries, OutputTarget(output.path, output.special, m_out));
    if (globals.json) {
      Json json;
      json["existing"] = DocumentJson(existing, false);
      json["signed"] = SignResultJson(result, output.path);
      json["exitStatus"] = kExitValid;
      zmcli::PrintJson(m_out, json);
    } else {
      PrintSignResult(Text(), result, output.path);
    }
    return kExitValid;
  }

  // Every document in turn through one component: a line for each (a JSON
  // object a line with --json), going on after a document fails. Once the
  // component itself fails (a wrong PIN, a seal it does not have) the rest
  // are not tried, so that a wrong PIN is not offered again and again.
  int SignMany(const SignRequest& request, const std::vector<std::string>& inputs) {
    std::error_code created;
    fs::create_directories(fs::u8path(outDir), created);
    if (created) {
      throw InputError(ErrorKind::kFileAccess, outDir + ": cannot create the directory: " + created.message());
    }
    // One pool for the whole run: the documents take turns at its threads.
    WorkPool pool(Jobs());
    std::unique_ptr<OesComponent> component = m_factory(globals);

    Outcome outcome;
    std::size_t signedCount = 0;
    std::string componentFailure;
    std::set<std::string> outputs;
    ProgressBar progress(inputs.size(), !globals.json);
    for (const std::string& input : inputs) {
      progress.Step(input);
      const std::string outFile = (fs::u8path(outDir) / fs::u8path(input).filename()).u8string();
      int status = kExitValid;
      std::string error;
      DocumentReport existing;
      std::optional<SignResult> result;
      if (!componentFailure.empty()) {
        status = kExitComponent;
        error = "not tried: " + componentFailure;
      } else {
        try {
          SignInto(request, *component, pool, input, outFile, outputs, existing, result);
          ++signedCount;
        } catch (const InputError& failure) {
          status = kExitInput;
          error = failure.what();
        } catch (const ComponentError& failure) {
          status = kExitComponent;
          error = componentFailure = std::string("the component: ") + failure.what();
        } catch (const HostError& failure) {
          status = kExitComponent;
          error = componentFailure = failure.what();
        } catch (const std::bad_alloc&) {
          status = kExitInput;
          error = "out of memory";
        }
      }
      outcome.unreadable |= status == kExitInput;
      outcome.component |= status == kExitComponent;
      progress.Finish();
      PrintLine(input, outFile, status, error, existing, result);
    }
    progress.Finish();
    if (!globals.json) {
      m_out << "Signed " << signedCount << " of " << CA_CountText(inputs.size(), "document", "documents") << " into "
            << outDir;
      if (signedCount < inputs.size()) m_out << "; " << inputs.size() - signedCount << " failed";
      m_out << "\n";
    }
    return outcome.Status();
  }

  // One document of SignMany: checked against the run's other outputs and
  // what is in the directory, verified, signed and written.
  void SignInto(const SignRequest& request, OesComponent& component, WorkPool& pool, const std::string& input,
                const std::string& outFile, std::set<std::string>& outputs, DocumentReport& existing,
                std::optional<SignResult>& result) {
    if (!outputs.insert(outFile).second) {
      throw InputError(ErrorKind::kFileAccess, outFile + ": an earlier document of this run has the same name");
    }
    std::error_code missing;
    if (!overwrite && !SamePath(input, outFile) && fs::exists(fs::u8path(outFile), missing)) {
      throw InputError(ErrorKind::kFileAccess, outFile + ": exists already (--overwrite replaces it)");
    }
    const Package package = Package::ReadFile(input);
    EntryDigests digests(package);
    digests.WantAll(DigestAlgorithm::kSm3);
    VerifyOptions options;
    options.pool = &pool;
    options.digests = &digests;
    existing = VerifyDocument(package, &component, options);
    SignResult prepared = Prepare(package, component, request, digests, pool);
    WritePackage(package, input, prepared.entries, outFile);
    result = std::move(prepared);
  }

  void PrintLine(const std::string& input, const std::string& outFile, int status, const std::string& error,
                 const DocumentReport& existing, const std::optional<SignResult>& result) {
    if (globals.json) {
      Json line;
      line["file"] = input;
      line["out"] = result ? Json(outFile) : Json(nullptr);
      line["existing"] =
          result ? Json{{"signatures", existing.signatures.size()}, {"verdict", VerdictName(existing.verdict)}}
                 : Json(nullptr);
      line["signed"] = result ? SignResultJson(*result, outFile) : Json(nullptr);
      line["error"] = error.empty() ? Json(nullptr) : Json(error);
      line["exitStatus"] = status;
      m_out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
      return;
    }
    if (!result) {
      // Most messages name the document already.
      m_out << "failed: " << (error.rfind(input, 0) == 0 ? error : input + ": " + error) << "\n";
      return;
    }
    if (result->type == "Sign") {
      m_out << "signed: " << input << " -> " << outFile << "  (ID " << result->signatureId
            << ", a digital signature)\n";
      for (const std::string& warning : result->warnings) m_out << "  warning: " << warning << "\n";
      return;
    }
    std::vector<std::size_t> stampPages;
    for (const PlacedStamp& stamp : result->stamps) stampPages.push_back(stamp.page);
    const std::size_t count = result->stamps.size();
    m_out << "signed: " << input << " -> " << outFile << "  (ID " << result->signatureId << ", "
          << CA_CountText(count, "stamp", "stamps") << " on page" << (stampPages.size() == 1 ? " " : "s ")
          << FormatPageList(stampPages) << ")\n";
    for (const std::string& warning : result->warnings) m_out << "  warning: " << warning << "\n";
  }

  std::vector<std::string> documents;
  std::string fromFile;
  std::string sealId;
  std::vector<std::size_t> pages;
  std::vector<std::string> at;
  std::vector<std::string> stamps;
  std::string riding;
  std::string ridingPages;
  std::size_t ridingGroup = 0;
  std::string keyword;
  std::size_t nth = 0;
  bool all = false;
  std::string offset;
  std::string size;
  zmcli::OutputChoice output;
  std::string outDir;
  bool overwrite = false;
  bool protectAll = false;
  bool force = false;
  bool digital = false;
  std::string certId;
  std::size_t jobs = 0;
};

}  // namespace

std::unique_ptr<Command> MakeOfdSign(const CommandContext& context) {
  return std::make_unique<OfdSignCommand>(context);
}

}  // namespace oeshost
