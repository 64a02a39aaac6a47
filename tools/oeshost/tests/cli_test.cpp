// The command line run in-process: options, exit statuses, reports, the
// loader's records as `providers` shows them, and the host pieces that need
// no component (PIN sources, the callback).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ca_widetext.h"
#include "cli/app.h"
#include "cli/host.h"
#include "cli/pin.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

// The status starts at -1, which no test expects, so a run that set none could not pass for a
// success.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// GoogleTest builds a new fixture for each test, so the folder and the stub start fresh. Within
// one test the runs share them, which is why the stub's count of signatures adds up over several
// calls of Oeshost.
class Cli : public ::testing::Test {
 protected:
  // Runs the program in this process and catches its two streams. With the stub, a factory
  // supplies the component; without it, the call without a factory is used, and the program looks
  // for components itself, mostly in a folder the test names with --oes-path.
  Outcome Oeshost(std::vector<std::string> args, bool withStub = true) {
    // The program name takes the place of argv[0]. It must go in before the pointers below are
    // collected, since an insert can move the strings.
    args.insert(args.begin(), "oeshost");
    std::vector<const char*> argv;
    // The pointers refer into args, which must stay unchanged until RunOeshost has returned.
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    if (withStub) {
      run.status = oeshost::RunOeshost(static_cast<int>(argv.size()), argv.data(), out, err,
                                       [this](const oeshost::GlobalOptions&) {
                                         // The program owns and destroys what the factory returns,
                                         // so it gets a forwarding object and not the stub, which
                                         // the test still reads afterwards.
                                         return std::unique_ptr<oeshost::OesComponent>(new Shared(stub));
                                       });
    } else {
      run.status = oeshost::RunOeshost(static_cast<int>(argv.size()), argv.data(), out, err);
    }
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // Hands every call to the test's one stub, which keeps what it signed.
  class Shared : public oeshost::OesComponent {
   public:
    // Keeps a reference only: the stub belongs to the fixture and has to outlive each object made
    // here.
    explicit Shared(StubComponent& stub) : m_stub(stub) {}
    oeshost::ProviderInfo GetProviderInfo() override { return m_stub.GetProviderInfo(); }
    std::string GetSignMethod() override { return m_stub.GetSignMethod(); }
    std::string GetSignDateTime() override { return m_stub.GetSignDateTime(); }
    oeshost::SealMaterial GetSeal(const std::string& id) override { return m_stub.GetSeal(id); }
    std::string Digest(const std::string& data) override { return m_stub.Digest(data); }
    std::string Sign(const oeshost::SignInputs& inputs) override { return m_stub.Sign(inputs); }
    oeshost::ComponentVerdict Verify(const oeshost::VerifyRequest& request) override { return m_stub.Verify(request); }

   private:
    StubComponent& m_stub;
  };

  // The tests rely on this document's layout: two pages, with ids 1 and 5, and a page area of 210
  // by 297 mm.
  std::string Example() const { return std::string(OESHOST_EXAMPLE_DIR) + "/unsigned.ofd"; }

  TempDir dir;
  StubComponent stub;
};

// The x.ofd in these lines need not exist. A missing document exits with 4, so a status of 3 shows
// that the options are judged before the file is opened.
TEST_F(Cli, UsageErrorsExitWithThree) {
  // Some rows fail for a value and not for a combination: a PIN typed on the line is refused in
  // both spellings, a stamp on page 0 or with one coordinate is malformed, the range 3-1 runs
  // backwards, a keyword of blanks has nothing to find, and the byte FF can never occur in UTF-8.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"--pin", "1234", "providers"},
      {"--pin=1234", "ofd", "verify", "x.ofd"},
      {"--pin-env", "A", "--pin-file", "B", "providers"},
      {"ofd"},
      {"ofd", "verify"},
      {"ofd", "verify", "x.ofd", "--index", "0"},
      {"ofd", "verify", "x.ofd", "-j", "0"},
      {"--json", "ofd", "verify", "x.ofd", "--json-lines"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--at", "1,1", "--out", "o.ofd"},
      {"seal", "image", "--out", "x.png"},
      {"verify", "--signed-value", "v.dat"},
      // Where the stamps go: one way at a time, each with its own options.
      {"ofd", "sign", "x.ofd", "--seal", "s", "--page", "1", "--at", "1,1", "--page", "2", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--stamp", "0:1,1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--stamp", "1:1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--riding", "diagonal", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--riding", "right", "--page", "1", "--at", "1,1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--riding", "right", "--at", "1,2", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--riding", "right", "--pages", "3-1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--riding", "right", "--riding-group", "0", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--pages", "1", "--page", "1", "--at", "1,1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--keyword", "a", "--at", "1,1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--keyword", " \t", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--keyword", "a", "--nth", "2", "--all", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--keyword", "a", "--offset", "1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--page", "1", "--at", "1,1", "--nth", "2", "--out", "o.ofd"},
      // Where the signed documents go.
      {"ofd", "sign", "x.ofd", "--seal", "s", "--page", "1", "--at", "1,1"},
      {"ofd", "sign", "x.ofd", "y.ofd", "--seal", "s", "--page", "1", "--at", "1,1", "--out", "o.ofd"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--page", "1", "--at", "1,1", "--out", "o.ofd", "--out-dir", "d"},
      {"ofd", "sign", "x.ofd", "--seal", "s", "--page", "1", "--at", "1,1", "--out", "o.ofd", "--overwrite"},
      {"ofd", "sign", "--seal", "s", "--page", "1", "--at", "1,1", "--out-dir", "d"},
      {"ofd", "find", "x.ofd"},
      {"ofd", "find", " ", "x.ofd"},
      {"ofd", "find", "\xFF", "x.ofd"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.find("1234"), std::string::npos);  // a PIN given is not repeated
  }
  // Names a document that exists and gives all the other options properly, so the semicolon in
  // "1;2" is the one thing wrong and the message has to point at --at.
  const Outcome badAt = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "1;2", "--out",
                             dir.File("o.ofd")});
  EXPECT_EQ(badAt.status, 3);
  EXPECT_NE(badAt.err.find("--at"), std::string::npos);
}

// A usage error says what is wrong in a sentence, with where the options
// are described; with --json anywhere on the line the error object comes
// on standard output as well.
TEST_F(Cli, UsageErrorsAreSentencesAndJsonObjects) {
  // Complete but for the place of the stamp, and ending in a space so that a case can append its
  // options.
  const std::string sign = "ofd sign x.ofd --seal s --out o.ofd ";
  struct Case {
    std::string line;
    std::string message;
    std::string help;  // the command the "Try" line names
  };
  const Case cases[] = {
      {"", "oeshost needs a command: providers, seals, seal, digest, sign, verify, ofd", "oeshost"},
      {"foo", "\"foo\" is not a command of oeshost; the commands are providers, seals, seal, digest, sign, verify, ofd",
       "oeshost"},
      {"ofd", "oeshost ofd needs a command: list, find, verify, sign", "oeshost ofd"},
      {sign + "--page 0 --at 1,1", "--page: 0 is not a page number (give 1 or more)", "oeshost ofd sign"},
      {sign + "--keyword a --nth 0", "--nth: 0 is not an occurrence number (give 1 or more)", "oeshost ofd sign"},
      {sign + "--page 1 --at 1,1 -j 0", "--jobs: 0 is not a number of threads (give 1 to 1024)", "oeshost ofd sign"},
      {sign + "--riding diagonal", "--riding: diagonal is not an edge (give right, left, top or bottom)",
       "oeshost ofd sign"},
      {"ofd verify x.ofd --index 0", "--index: 0 is not a signature number (give 1 or more)", "oeshost ofd verify"},
      {"seal image s --out x.png --dpi 0", "--dpi: 0 is not a resolution in dots per inch (give 1 to 2400)",
       "oeshost seal image"},
      {"seal image s --out x.png --flag loud", "--flag: loud is not a rendering (give display, print or preview)",
       "oeshost seal image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args;
    // Splits at white space, so a case cannot hold an argument with a blank in it. The empty line
    // yields no words and runs the program with its name alone.
    std::istringstream words(c.line);
    for (std::string word; words >> word;) args.push_back(word);
    const Outcome text = Oeshost(args);
    EXPECT_EQ(text.status, 3);
    // Compares the whole of standard error, so a second message or a changed hint would show up
    // here.
    EXPECT_EQ(text.err, "oeshost: " + c.message + "\nTry \"" + c.help + " --help\".\n");
    EXPECT_EQ(text.out, "");

    // The flag goes last, after the faulty option, to show that an error met earlier on the line
    // does not hide it.
    args.push_back("--json");
    const Outcome json = Oeshost(args);
    EXPECT_EQ(json.status, 3);
    // nlohmann::json reads a braced list of pairs that start with a string as an object, so this
    // is the full expected report, and an additional member would make it differ.
    EXPECT_EQ(nlohmann::json::parse(json.out),
              nlohmann::json({{"error", {{"message", c.message}, {"kind", "usage"}}}, {"exitStatus", 3}}));
  }
}

TEST_F(Cli, VersionNamesTheBuild) {
  const Outcome text = Oeshost({"--version"});
  EXPECT_EQ(text.status, 0);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for a prefix.
  EXPECT_EQ(text.out.rfind("oeshost ", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("\nOpenSSL "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nOES interface sets: V2, V4\n"), std::string::npos) << text.out;
  const Outcome json = Oeshost({"--version", "--json"});
  EXPECT_EQ(json.status, 0);
  const nlohmann::json version = nlohmann::json::parse(json.out);
  EXPECT_EQ(version["program"], "oeshost");
  // Two plain strings in braces become a JSON array and not an object, because the elements are
  // not pairs themselves.
  EXPECT_EQ(version["interfaces"], nlohmann::json({"V2", "V4"}));
  EXPECT_EQ(version["exitStatus"], 0);
}

// "--out -" puts the one output on standard output and the report on
// standard error; beside --json's report it is a usage error.
TEST_F(Cli, OutputToStandardOutput) {
  // 64 hexadecimal digits are 32 bytes, the length of an SM3 digest.
  const Outcome value = Oeshost({"sign", "--seal", "seal-1", "--digest", std::string(64, 'a'), "--out", "-"});
  ASSERT_EQ(value.status, 0) << value.err;
  EXPECT_FALSE(value.out.empty());
  EXPECT_NE(value.err.find("Wrote -\n"), std::string::npos) << value.err;

  const Outcome document =
      Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "20,20", "--out", "-"});
  ASSERT_EQ(document.status, 0) << document.err;
  EXPECT_NE(document.err.find("Signed: -"), std::string::npos) << document.err;
  // Reads the document back from what was caught on standard output. The size is passed along
  // because a ZIP package holds zero bytes.
  const oeshost::Package written = oeshost::Package::ReadMemory("stdout", document.out.data(), document.out.size());
  EXPECT_NE(written.Find("Doc_0/Signs/Signatures.xml"), nullptr);
  EXPECT_EQ(dir.List(), std::vector<std::string>{});

  // The first list spells out its type because the loop deduces its element type from it; bare
  // braces alone would give nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "sign", "--seal", "seal-1", "--digest", "00", "--out", "-"},
        {"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "20,20", "--out", "-", "--json"},
        {"seal", "image", "seal-1", "--out", "-", "--json"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome refused = Oeshost(args);
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["error"]["message"],
              "--json prints its report on standard output, so the output cannot go there too; give --out FILE");
  }
}

// "ofd sign --help" and "seal image --help" lack arguments those commands otherwise insist on, and
// still exit with 0: help is answered before the required options are checked.
TEST_F(Cli, HelpForEveryCommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"ofd", "sign", "--help"}, {"ofd", "verify", "--help"}, {"seal", "image", "--help"}}) {
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
  }
}

// Each command of the table answers --help with its own line, and the
// program's help lists every command and group in the table's order.
TEST_F(Cli, EveryCommandInTheTableHasItsHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"providers"}, "List every component on the path"},
      {{"seals"}, "List the provider's seals"},
      {{"seal"}, "Show one seal, or render its picture"},
      {{"seal", "show"}, "Decode a seal: header, esID"},
      {{"seal", "image"}, "Render the seal picture as PNG"},
      {{"digest"}, "The component's digest of a file"},
      {{"sign"}, "The component signs a digest"},
      {{"verify"}, "The component verifies a signed value"},
      {{"ofd"}, "OFD documents: list, verify and sign"},
      {{"ofd", "list"}, "Signatures and stamps of documents, unchecked"},
      {{"ofd", "find"}, "Find a text on the pages of documents"},
      {{"ofd", "verify"}, "Verify every signature of each document"},
      {{"ofd", "sign"}, "Sign a document with a seal, stamped on a page"},
  };
  for (const auto& [command, help] : cases) {
    SCOPED_TRACE(testing::PrintToString(command));
    std::vector<std::string> args = command;
    args.push_back("--help");
    const Outcome run = Oeshost(args);
    EXPECT_EQ(run.status, 0);
    // Looks for the help line at the very start of the output, so text printed ahead of it would
    // fail the case.
    EXPECT_EQ(run.out.rfind(help, 0), 0u) << run.out;
  }
  const std::string top = Oeshost({"--help"}).out;
  // Carries the place of the last name found, and each search starts there, so a name listed too
  // early is not found. Once one is missing, the searches after it fail as well, and the first
  // message is the one to read.
  std::size_t at = 0;
  for (const char* name : {"providers", "seals", "seal", "digest", "sign", "verify", "ofd"}) {
    // The blank after the name keeps "seal" from matching the line of "seals".
    at = top.find(std::string("\n  ") + name + " ", at);
    EXPECT_NE(at, std::string::npos) << name << " missing or out of order in\n" << top;
  }
}

TEST_F(Cli, SignsThenVerifiesThroughTheCommandLine) {
  const std::string out = dir.File("signed.ofd");
  // --page counts pages from 1, while the report below gives the page's id: the second page of the
  // example has id 5. The box joins the position 120 200 with the seal's size of 40 by 30 mm.
  const Outcome sign = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "2", "--at", "120,200", "--out", out});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_NE(sign.out.find("Signed: " + out), std::string::npos) << sign.out;
  EXPECT_NE(sign.out.find("page id 5, box 120 200 40 30 mm"), std::string::npos) << sign.out;

  const Outcome plain = Oeshost({"ofd", "verify", out});
  EXPECT_EQ(plain.status, 2) << plain.err;  // indeterminate: trust not checked
  // The stub's name holds an ampersand and angle brackets, which must appear in the report as
  // plain characters and not as XML entities.
  EXPECT_NE(plain.out.find("Signature 1  [Seal, ID s001]  provider: stub & <test> 1.0"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("References:  ok (6 files, SM3)"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Verdict:     INDETERMINATE (trust not checked)"), std::string::npos) << plain.out;

  const Outcome json = Oeshost({"--json", "ofd", "verify", out});
  EXPECT_EQ(json.status, 2);
  const nlohmann::json report = nlohmann::json::parse(json.out);
  const auto& signature = report["documents"][0]["signatures"][0];
  EXPECT_EQ(signature["checks"]["references"]["result"], "ok");
  EXPECT_EQ(signature["checks"]["dataHash"]["result"], "ok");
  EXPECT_EQ(signature["checks"]["certificate"]["result"], "not-checked");
  EXPECT_EQ(signature["verdict"], "indeterminate");
  EXPECT_EQ(signature["stamps"][0]["pageRef"], "5");
  EXPECT_EQ(report["exitStatus"], 2);
  // Members in their documented order.
  std::vector<std::string> keys;
  // nlohmann::json sorts members by name, so the order can be checked only through ordered_json,
  // which keeps them as they stood in the text.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(json.out);
  for (const auto& item : ordered["documents"][0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"file", "files", "signatures", "notes", "error", "verdict", "verdictReason"}));

  const Outcome list = Oeshost({"ofd", "list", out});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Stamp: page id 5"), std::string::npos) << list.out;

  const std::string dumpDir = dir.File("dump");
  // Dumping the parts does not alter the exit status, which stays at 2 for a document whose trust
  // is not checked.
  EXPECT_EQ(Oeshost({"ofd", "verify", out, "--dump", dumpDir}).status, 2);
  std::vector<std::string> dumped;
  for (const auto& entry : std::filesystem::directory_iterator(dumpDir)) dumped.push_back(entry.path().filename().string());
  // A directory iterator returns entries in no set order, so they are sorted before the
  // comparison. The names join the document's name without its extension, the signature's number
  // and the part.
  std::sort(dumped.begin(), dumped.end());
  EXPECT_EQ(dumped, (std::vector<std::string>{"signed.sig1.Seal.esl", "signed.sig1.Signature.xml",
                                              "signed.sig1.SignedValue.dat"}));
}

TEST_F(Cli, SeveralStampsAndRidingSealsAreListedWithTheirPages) {
  const std::string several = dir.File("several.ofd");
  // A --page with its --at and a --stamp may be mixed on one line. They are given for pages 1, 2
  // and 1, and the report groups them by page as 1, 1 and 2.
  const Outcome sign = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "10,10", "--stamp",
                                "2:5,5", "--page", "1", "--at", "100,200", "--out", several});
  ASSERT_EQ(sign.status, 0) << sign.err;
  EXPECT_NE(sign.out.find("  Stamps:      3 on pages 1-2\n"
                          "               page 1 (id 1), box 10 10 40 30 mm\n"
                          "               page 1 (id 1), box 100 200 40 30 mm\n"
                          "               page 2 (id 5), box 5 5 40 30 mm\n"),
            std::string::npos)
      << sign.out;
  // Without -v the list gives only the count and the range of pages; the boxes would take a line
  // each.
  const Outcome list = Oeshost({"ofd", "list", several});
  EXPECT_NE(list.out.find("  Stamps:      3 on pages 1-2 (-v lists them)\n"), std::string::npos) << list.out;

  const std::string riding = dir.File("riding.ofd");
  const Outcome ride =
      Oeshost({"--json", "ofd", "sign", Example(), "--seal", "seal-1", "--riding", "left", "--out", riding});
  ASSERT_EQ(ride.status, 0) << ride.err;
  // Kept as a value: the parsed report is a temporary, and a reference into it would dangle after
  // this line.
  const nlohmann::json signedJson = nlohmann::json::parse(ride.out)["signed"];
  EXPECT_EQ(signedJson["stamps"].size(), 2u);
  EXPECT_EQ(signedJson["stamps"][1]["clip"], "0 0 20 30");
  const Outcome verbose = Oeshost({"-v", "ofd", "verify", riding});
  // The 40 mm seal is shared by two pages, 20 mm each. On page 1 the box starts at -20 and the
  // clip at 20, so its right half shows from 0 to 20 mm; on page 2 the left half fills the same
  // strip. The height 133.5 centres it: (297 - 30) / 2.
  EXPECT_NE(verbose.out.find("  Stamps:      2 on pages 1-2 (a riding seal)\n"
                             "               page 1 (id 1), box -20 133.5 40 30 mm, clip 20 0 20 30\n"
                             "               page 2 (id 5), box 0 133.5 40 30 mm, clip 0 0 20 30\n"),
            std::string::npos)
      << verbose.out;
  const nlohmann::json listed = nlohmann::json::parse(Oeshost({"--json", "ofd", "list", riding}).out);
  // A reference is fine here because listed is a named object that lives until the end of the
  // test.
  const nlohmann::json& stamp = listed["documents"][0]["signatures"][0]["stamps"][0];
  EXPECT_EQ(stamp,
            nlohmann::json::parse(
                R"({"id": "1", "pageRef": "1", "page": 1, "boundary": "-20 133.5 40 30", "clip": "20 0 20 30"})"));
}

// Many documents through one component: a line each, the rest signed after
// one fails, the worst status at the end; names already taken are refused.
TEST_F(Cli, SignsManyDocumentsIntoAFolder) {
  const std::string bytes = ReadFile(Example());
  const std::string a = dir.Write("a.ofd", bytes);
  const std::string b = dir.Write("b.ofd", bytes);
  const std::string c = dir.Write("c.ofd", bytes);
  // Half of a ZIP file has lost the directory stored at its end, so this document cannot be opened
  // as a package.
  const std::string bad = dir.Write("bad.ofd", bytes.substr(0, bytes.size() / 2));
  const std::string out = dir.File("signed");
  // The list on standard input has an empty line, which must not count as a document, and a line
  // ending in CR LF, whose CR must not become part of the name. With the document named on the
  // line that makes four: a, b, bad and c.
  std::istringstream list(b + "\n\n" + bad + "\r\n" + c + "\n");
  // The program runs in this process and reads the real std::cin, so its buffer is swapped for the
  // list. It has to be put back right after the run, or std::cin would keep pointing at a buffer
  // that dies with this test.
  std::streambuf* input = std::cin.rdbuf(list.rdbuf());
  const Outcome run = Oeshost(
      {"ofd", "sign", a, "--from-file", "-", "--seal", "seal-1", "--page", "1", "--at", "10,10", "--out-dir", out});
  std::cin.rdbuf(input);
  std::cin.clear();
  EXPECT_EQ(run.status, 4) << run.out << run.err;
  const std::string outA = (std::filesystem::u8path(out) / "a.ofd").u8string();
  EXPECT_NE(run.out.find("signed: " + a + " -> " + outA + "  (ID s001, 1 stamp on page 1)\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("failed: " + bad + ": not a readable OFD package"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Signed 3 of 4 documents into " + out + "; 1 failed\n"), std::string::npos) << run.out;
  EXPECT_EQ(TempDir::ListDirectory(out), (std::vector<std::string>{"a.ofd", "b.ofd", "c.ofd"}));
  // Three calls for four documents: the unreadable one fails before the component is asked to
  // sign.
  EXPECT_EQ(stub.signCalls.size(), 3u);
  // c.ofd comes after the broken document in the list, so this shows that what was signed after a
  // failure can be verified. Status 2 means only that trust is not checked.
  EXPECT_EQ(Oeshost({"ofd", "verify", (std::filesystem::u8path(out) / "c.ofd").u8string()}).status, 2);

  // Again: every name is taken, and nothing is signed without --overwrite.
  const Outcome again =
      Oeshost({"--json", "ofd", "sign", a, b, "--seal", "seal-1", "--page", "1", "--at", "10,10", "--out-dir", out});
  EXPECT_EQ(again.status, 4);
  // For several documents --json prints one object on each line and no enclosing array, so the
  // output is parsed line by line.
  std::istringstream lines(again.out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u) << again.out;
  EXPECT_EQ(objects[1]["file"], b);
  EXPECT_TRUE(objects[1]["signed"].is_null());
  EXPECT_NE(objects[1]["error"].get<std::string>().find("exists already (--overwrite replaces it)"), std::string::npos);
  EXPECT_EQ(objects[1]["exitStatus"], 4);
  // Still the three calls of the first run: the taken names are found before the component signs
  // anything.
  EXPECT_EQ(stub.signCalls.size(), 3u);

  // With --overwrite; the same name twice in one run is still refused.
  const std::string sub = dir.File("sub");
  // The folder is made first so that a second a.ofd can be written in it. Both documents would be
  // written to the same name in the output folder.
  std::filesystem::create_directories(std::filesystem::u8path(sub));
  const std::string otherA = dir.Write("sub/a.ofd", bytes);
  // --overwrite allows replacing files of an earlier run, but not one that this run has just
  // written. The first a.ofd therefore succeeds, the second is refused, and the run ends with 4.
  const Outcome replaced = Oeshost({"--json", "ofd", "sign", a, otherA, "--seal", "seal-1", "--page", "2", "--at",
                                    "10,10", "--out-dir", out, "--overwrite"});
  EXPECT_EQ(replaced.status, 4);
  // Only the first line is parsed, since the whole output holds more than one object and is not a
  // single JSON text.
  const nlohmann::json first = nlohmann::json::parse(replaced.out.substr(0, replaced.out.find('\n')));
  EXPECT_EQ(first["exitStatus"], 0);
  EXPECT_EQ(first["signed"]["pageRef"], "5");
  EXPECT_NE(replaced.out.find("an earlier document of this run has the same name"), std::string::npos);

  // A component that refuses is not asked again for the documents after.
  const Outcome refused =
      Oeshost({"ofd", "sign", a, b, "--seal", "nope", "--page", "1", "--at", "10,10", "--out-dir", dir.File("none")});
  // A refusal by the component exits with 5, unlike the 4 for a document that cannot be read or
  // written. The second document is still reported, with the first failure as the cause.
  EXPECT_EQ(refused.status, 5);
  EXPECT_NE(refused.out.find("failed: " + a + ": the component: GetSeal failed: code 20736 (0x5100): no seal nope"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("failed: " + b + ": not tried: the component: GetSeal failed"), std::string::npos)
      << refused.out;
}

TEST_F(Cli, FindsTextOnThePages) {
  const std::string other = std::string(OESHOST_EXAMPLE_DIR) + "/other-producer.ofd";
  const Outcome plain = Oeshost({"ofd", "find", "盖章处", other});
  EXPECT_EQ(plain.status, 0) << plain.err;
  // The pages of this document have ids 7 and 9, so page number and id cannot be mistaken for each
  // other. The box spans the whole text: 15 mm for three characters on page 1 and 30 mm on page 2.
  EXPECT_EQ(plain.out, "Document: " + other +
                           "  (2 occurrences)\n"
                           "  page 1 (id 7)  box 40 51 15 5 mm  \"盖章处\"\n"
                           "  page 2 (id 9)  box 100 152 30 10 mm  \"盖章处\"\n");
  // The query has a blank after the colon and the page's text has none, yet it matches: white
  // space does not count. A document without the text gets an error of its own and raises the
  // status to 4, while the occurrences in the other are still reported.
  const Outcome json = Oeshost({"--json", "ofd", "find", "Total: 1,000", other, Example()});
  EXPECT_EQ(json.status, 4);  // not in the second document
  const nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["documents"][0]["occurrences"],
            nlohmann::json::parse(R"([{"page": 1, "pageRef": "7", "box": "30 80.8 40 4", "text": "Total:1,000"}])"));
  EXPECT_EQ(report["documents"][1]["error"], Example() + ": no occurrence of \"Total: 1,000\"");
  EXPECT_EQ(report["exitStatus"], 4);
}

TEST_F(Cli, BadInputExitsWithFourNamingTheFile) {
  const std::string notZip = dir.Write("text.ofd", "just text");
  // A readable ZIP whose entry name climbs out of the folder. It is refused with the same status
  // as a file that is no ZIP at all.
  const std::string bomb = dir.Write("bomb.ofd", BuildZip({{"../evil", "x"}}));
  const Outcome one = Oeshost({"ofd", "verify", notZip});
  EXPECT_EQ(one.status, 4);
  EXPECT_NE(one.err.find(notZip + ": not a readable OFD package"), std::string::npos) << one.err;
  EXPECT_EQ(Oeshost({"ofd", "verify", dir.File("missing.ofd")}).status, 4);
  EXPECT_EQ(Oeshost({"ofd", "list", bomb}).status, 4);

  // The good document is reported without an error beside the bad one, and the exit status is that
  // of the worse.
  const Outcome many = Oeshost({"--json", "ofd", "verify", Example(), notZip});
  EXPECT_EQ(many.status, 4);
  const nlohmann::json report = nlohmann::json::parse(many.out);
  ASSERT_EQ(report["documents"].size(), 2u);
  EXPECT_TRUE(report["documents"][0]["error"].is_null());
  EXPECT_NE(report["documents"][1]["error"].get<std::string>().find("not a readable OFD package"), std::string::npos);

  const std::string out = dir.File("out.ofd");
  const Outcome page = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "9", "--at", "1,1", "--out", out});
  EXPECT_EQ(page.status, 4);
  EXPECT_NE(page.err.find("no page 9 (the document has 2)"), std::string::npos) << page.err;
  // The left edge at 200 mm is still on the page, but the seal is 40 mm wide and would end at 240,
  // past the width of 210.
  const Outcome outside = Oeshost({"ofd", "sign", Example(), "--seal", "seal-1", "--page", "1", "--at", "200,1", "--out", out});
  EXPECT_EQ(outside.status, 4);
  EXPECT_NE(outside.err.find("outside the page area 0 0 210 297"), std::string::npos) << outside.err;
  // The document and the place are fine here and the component refuses the seal, hence 5 and not
  // 4.
  const Outcome seal = Oeshost({"ofd", "sign", Example(), "--seal", "nope", "--page", "1", "--at", "1,1", "--out", out});
  EXPECT_EQ(seal.status, 5);
  EXPECT_NE(seal.err.find("code 20736 (0x5100): no seal nope"), std::string::npos) << seal.err;
  // The output names the input itself. The command must fail without having touched the file, so
  // its bytes are compared afterwards.
  const Outcome same = Oeshost({"ofd", "sign", notZip, "--seal", "seal-1", "--page", "1", "--at", "1,1", "--out", notZip});
  EXPECT_EQ(same.status, 4);
  EXPECT_EQ(ReadFile(notZip), "just text");
  // The failed signings above all aimed at this path, and none of them may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Cli, CommandsThatNeedAComponentSaySoWithoutOne) {
  const std::string empty = dir.File("components");
  std::filesystem::create_directories(empty);
  // The last argument turns the stub off, so the program really looks for components and finds the
  // folder empty.
  const Outcome sign = Oeshost({"--oes-path", empty, "ofd", "sign", Example(), "--seal", "s", "--page", "1", "--at",
                                "1,1", "--out", dir.File("o.ofd")}, false);
  EXPECT_EQ(sign.status, 5);
  EXPECT_NE(sign.err.find("no OES component is loaded"), std::string::npos) << sign.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.ofd")));
  EXPECT_EQ(Oeshost({"--oes-path", empty, "seals"}, false).status, 5);
  // Verifying still checks what needs no component.
  const Outcome verify = Oeshost({"--oes-path", empty, "ofd", "verify", Example()}, false);
  EXPECT_EQ(verify.status, 2);
}

// The stub is offered to this run as well, yet the list of providers is empty: the command reports
// what it loads from the path and does not ask the factory.
TEST_F(Cli, ProvidersLoadsThePlugin) {
  const std::string empty = dir.File("components");
  std::filesystem::create_directories(empty);
  const Outcome run = Oeshost({"--oes-path", empty, "--json", "providers"});
  EXPECT_EQ(run.status, 5) << run.err;  // nothing to load there
  const nlohmann::json report = nlohmann::json::parse(run.out);
  EXPECT_EQ(report["oesPath"], empty);
  EXPECT_TRUE(report["providers"].empty());
  // A plug-in that cannot be loaded gets a message of its own, although the status is the same as
  // for an empty path.
  const Outcome missingPlugin = Oeshost({"--plugin", dir.File("no-such-plugin"), "providers"});
  EXPECT_EQ(missingPlugin.status, 5);
  EXPECT_NE(missingPlugin.err.find("cannot load the plug-in"), std::string::npos) << missingPlugin.err;
}

// `providers` reads the loader's records: a path holding ": " comes back
// whole, a skipped file with its reason, and what a component lacks in JSON
// and with -v.
TEST_F(Cli, ProvidersShowsTheLoadRecords) {
#if defined(_WIN32)
  const std::string leanName = "lean component.dll";  // Windows file names have no ':'
  const std::string belowName = "m_below.dll";
#else
  const std::string leanName = "lib: lean.so";
  const std::string belowName = "m_below.so";
#endif
  const std::string components = dir.File("components");
  std::filesystem::create_directories(components);
  // In name order this file comes before the other, and the checks below expect it as record 0 and
  // the skipped one as record 1.
  const std::string lean = dir.File("components/" + leanName);
  std::filesystem::copy_file(TEST_COMPONENT_V4_LEAN, lean);
  const std::string below = dir.File("components/" + belowName);
  std::filesystem::copy_file(TEST_COMPONENT_BELOW, below);

  // Needs the real loader, so the stub is off. One usable component is enough for status 0; the
  // skipped file is reported but does not fail the command.
  const Outcome json = Oeshost({"--oes-path", components, "--json", "providers"}, false);
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["components"].size(), 2u) << json.out;
  const nlohmann::json& loaded = report["components"][0];
  EXPECT_EQ(loaded["path"], lean);
  EXPECT_EQ(loaded["status"], "loaded");
  EXPECT_EQ(loaded["name"], "V4TestOES");
  EXPECT_EQ(loaded["interface"], "V4");
  EXPECT_EQ(loaded["protocolVersion"], "4");
  // Turns the JSON array into strings and would throw if it held anything else. The first name and
  // the count of 11 pin the list down without repeating it in full.
  const std::vector<std::string> lacks = loaded["lacks"];
  EXPECT_EQ(lacks.front(), "OESV4_GetParamNameList");
  EXPECT_EQ(lacks.size(), 11u);
  const nlohmann::json& skipped = report["components"][1];
  EXPECT_EQ(skipped["path"], below);
  EXPECT_EQ(skipped["status"], "skipped");
  // The reason goes through both interface sets and names what each would have needed, so a reader
  // can tell why neither was accepted.
  EXPECT_EQ(skipped["reason"],
            "exports no usable OES interface set (V4: no OESV4_CloseSession and none of OESV4_GetSealList, "
            "OESV4_Sign or OESV4_Verify; V2: none of OES_GetSealList, OES_Sign or OES_Verify)");
  // What a skipped file is missing stands in its reason; this list is for components that were
  // loaded.
  EXPECT_TRUE(skipped["lacks"].empty());

  const Outcome plain = Oeshost({"--oes-path", components, "providers"}, false);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("\n         " + lean + "\n"), std::string::npos) << plain.out;
  // The missing functions are held back without -v, so the plain listing stays short.
  EXPECT_EQ(plain.out.find("lacks:"), std::string::npos) << plain.out;
  const Outcome verbose = Oeshost({"--oes-path", components, "-v", "providers"}, false);
  EXPECT_NE(verbose.out.find("         lacks: OESV4_GetParamNameList, OESV4_SetExtendParam, OESV4_Digest_Init, "),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("skipped  " + below + "\n         exports no usable OES interface set"), std::string::npos)
      << verbose.out;
}

TEST(Pin, SourcesAndSecrecy) {
  // The PIN is the first line only, and its line ending is dropped even when it is CR LF. The next
  // case has no line ending at all and is taken whole.
  EXPECT_EQ(oeshost::PinFromFileBytes("1234\r\nsecond line").Reveal(), "1234");
  EXPECT_EQ(oeshost::PinFromFileBytes("abcd").Reveal(), "abcd");
  ASSERT_TRUE(CA_SetEnv("OESHOST_TEST_PIN", "s3cret"));
  // The first member names an environment variable and the second a file; the other one is left
  // empty.
  oeshost::Secret pin = oeshost::ReadPin({"OESHOST_TEST_PIN", ""});
  EXPECT_EQ(pin.Reveal(), "s3cret");
  // The printable form gives the length and none of the characters: "s3cret" has 6 bytes.
  EXPECT_EQ(pin.Printable(), "<secret, 6 bytes>");
  oeshost::Secret moved = std::move(pin);
  // Moving has to leave the source empty, so that the PIN is not held in two places. Reading the
  // moved-from object is the point of this line.
  EXPECT_EQ(pin.Size(), 0u);
  // A variable that is not set is an error and not an empty PIN, which might otherwise be tried on
  // a component and cost an attempt.
  EXPECT_THROW(oeshost::ReadPin({"OESHOST_TEST_PIN_UNSET", ""}), oeshost::InputError);
  TempDir dir;
  EXPECT_EQ(oeshost::ReadPin({"", dir.Write("pin", "9876\n")}).Reveal(), "9876");
  EXPECT_THROW(oeshost::ReadPin({"", dir.File("none")}), oeshost::InputError);
}

TEST(HostPieces, ExtendedParameters) {
  oeshost::HostCallback callback([](const std::string&) { return oeshost::Secret("x"); });
  callback.SetParameter("user", "alice");
  callback.SetParameter("mode", "1");
  CCA_String value;
  // The answer has one place for each name asked for, joined with the separator of the request.
  // The unknown "other" leaves its place empty, giving "alice;;1", so the caller can still match
  // values by position.
  EXPECT_EQ(callback.GetExtendParam("Login", "user;other;mode", value), 0);
  EXPECT_EQ(value, "alice;;1");
  // Asks in another order and with a comma: the answer follows the request and not the order in
  // which the parameters were set, and it replaces the earlier text in value.
  EXPECT_EQ(callback.GetExtendParam("Login", "mode,user", value), 0);
  EXPECT_EQ(value, "1,alice");
  EXPECT_NE(callback.CallbackLogin(nullptr, nullptr, nullptr), 0);  // no device yet
}

}  // namespace
}  // namespace oeshosttest
