// The command line both programs share (zmcli), in process: the one date
// form, the option checks' sentences, the parse frame around a small
// two-level command table, the error object and the --out rules.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/temp_dir.h"
#include "zmcli/error_json.h"
#include "zmcli/output.h"
#include "zmcli/program.h"
#include "zmcli/time_text.h"
#include "zmcli/validators.h"

namespace {

using zmcli::Json;

// Each row pairs a count of seconds with its text, at places where calendar arithmetic tends to
// slip. 951782400, for one, is 11016 days of 86400 seconds; 2000-01-01 is day 10957, so 59 days on
// is February 29.
TEST(ZmcliTime, EpochSecondsAsIsoUtc) {
  // The last rows pass both ends of the four-digit years: 253402300800 is the first second of year
  // 10000, and -62167219201 is one second before year 0.
  const struct {
    std::int64_t epoch;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},          // floor, not truncation
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a year divisible by 400
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 is no leap year
      {1798734532, "2026-12-31T16:28:52Z"},
      {2147483648, "2038-01-19T03:14:08Z"},  // past 32-bit seconds
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "+10000-01-01T00:00:00Z"},  // ISO's expanded years
      {-62135596800, "0001-01-01T00:00:00Z"},
      {-62167219201, "-0001-12-31T23:59:59Z"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.epoch);
    EXPECT_EQ(zmcli::IsoUtc(entry.epoch), entry.text);
  }
}

// The text becomes an ASN1_TIME, then days and seconds since 1970, and ends in the same formatter
// as an epoch count. Offsets are taken off on the way: 00:30 at +0800 on January 1 is 16:30 UTC on
// December 31.
TEST(ZmcliTime, Asn1TimesAsIsoUtc) {
  const struct {
    const char* text;
    const char* iso;  // null: does not read
  } cases[] = {
      {"20261231162852Z", "2026-12-31T16:28:52Z"},      // GeneralizedTime
      {"261231162852Z", "2026-12-31T16:28:52Z"},        // UTCTime: 2026
      {"500101000000Z", "1950-01-01T00:00:00Z"},        // UTCTime: 50 is 1950
      {"20261231162852.25Z", "2026-12-31T16:28:52Z"},   // the fraction dropped
      {"20270101003000+0800", "2026-12-31T16:30:00Z"},  // an offset applied, across a year
      {"20261231235959-0100", "2027-01-01T00:59:59Z"},
      {"99991231235959-0100", nullptr},  // an offset past year 9999: OpenSSL refuses it
      {"20260230000000Z", nullptr},      // no such day
      {"2026123116285Z", nullptr},       // a digit short
      {"20261231162852", nullptr},       // no zone
      {"not a time", nullptr},
      {"", nullptr},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.text);
    const std::optional<std::string> iso = zmcli::IsoUtcFromAsn1Text(entry.text);
    if (entry.iso == nullptr) {
      // gtest evaluates the streamed part only when the expectation fails, which is when iso holds
      // a value, so *iso is not read while empty.
      EXPECT_FALSE(iso.has_value()) << *iso;
    } else {
      EXPECT_EQ(iso.value_or("(none)"), entry.iso);
    }
  }
  // The 20 counts 15 characters of a good time, a NUL and "junk"; a const char* row in the table
  // could not carry the part after the NUL. Through c_str() the text would end at the Z and read
  // as a good time, so it has to be refused before OpenSSL sees it.
  EXPECT_FALSE(zmcli::IsoUtcFromAsn1Text(std::string("20261231162852Z\0junk", 20)).has_value());
  EXPECT_FALSE(zmcli::IsoUtc(static_cast<const ASN1_TIME*>(nullptr)).has_value());
  // A certificate's time, as X509_get0_notAfter hands it.
  std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_set(nullptr, 1798734532), ASN1_TIME_free);
  ASSERT_TRUE(time);
  // 1798734532 is also a row of the epoch table, so both overloads must give one text for the same
  // second.
  EXPECT_EQ(zmcli::IsoUtc(time.get()).value_or(""), "2026-12-31T16:28:52Z");
}

// The message CLI11 makes of a value the option refuses.
std::string Refusal(const CLI::Validator& validator, const std::string& value) {
  // Every call builds an app whose tested option is --page, which is why the expected messages
  // start with "--page: " whichever validator is used. No exception means the value was taken,
  // reported as "". An exception of another kind is not caught and fails the test.
  CLI::App app;
  std::string bound;
  app.add_option("--page", bound)->check(validator);
  try {
    app.parse(std::vector<std::string>{value, "--page"});  // CLI11 takes the vector from the end
  } catch (const CLI::ValidationError& error) {
    return error.what();
  }
  return "";
}

// The number rows fall out at different stages: 1.5 and 1e3 leave text over after the 1, the
// twenty-digit number overflows long long although it is above the minimum, and 0 and -3 parse but
// lie below it. All get the same sentence.
TEST(ZmcliValidators, MessagesReadAsSentences) {
  const CLI::Validator page = zmcli::AtLeast(1, "a page number");
  const CLI::Validator tries = zmcli::Between(1, 100, "a number of tries");
  const CLI::Validator kdf = zmcli::OneOf({"pbkdf2", "scrypt"}, "a key derivation");
  const struct {
    const CLI::Validator* validator;
    const char* value;
    const char* message;  // "" when accepted
  } cases[] = {
      {&page, "0", "--page: 0 is not a page number (give 1 or more)"},
      {&page, "-3", "--page: -3 is not a page number (give 1 or more)"},
      {&page, "1", ""},
      {&page, "+7", ""},
      {&page, "99999999999999999999", "--page: 99999999999999999999 is not a page number (give 1 or more)"},
      {&page, "1.5", "--page: 1.5 is not a page number (give 1 or more)"},
      {&page, "1e3", "--page: 1e3 is not a page number (give 1 or more)"},
      {&page, "x", "--page: x is not a page number (give 1 or more)"},
      {&page, "", "--page: \"\" is not a page number (give 1 or more)"},
      {&page, "2 3", "--page: \"2 3\" is not a page number (give 1 or more)"},
      {&page, "\x1b[2J", "--page: the value given is not a page number (give 1 or more)"},
      {&tries, "100", ""},
      {&tries, "101", "--page: 101 is not a number of tries (give 1 to 100)"},
      {&kdf, "scrypt", ""},
      {&kdf, "md5", "--page: md5 is not a key derivation (give pbkdf2 or scrypt)"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.value);
    EXPECT_EQ(Refusal(*entry.validator, entry.value), entry.message);
  }
  // The description is separate from the refusal: it is the short range or word list CLI11 shows
  // beside the option in its help.
  EXPECT_EQ(zmcli::OneOf({"a", "b", "c"}, "a letter").get_description(), "a|b|c");
  EXPECT_EQ(page.get_description(), "1..");
  EXPECT_EQ(tries.get_description(), "1..100");
}

// A small program: "tool [--json] [--store DIR] (make --count N | group (one | two FILE))".
struct Tool {
  // The options are bound by reference to these members, so a parse writes straight into them.
  // What one parse wrote would still be there for the next, hence a new Tool for each command line
  // in the tests.
  zmcli::Program program{"tool"};
  CLI::App app{"A tool", "tool"};
  bool json = false;
  std::string store;
  long count = 1;
  std::string file;
  std::string seal;
  std::ostringstream out;
  std::ostringstream err;

  Tool() {
    // CLI11 hands settings such as fallthrough down to a subcommand at the moment it is added, so
    // the app is prepared before any command exists.
    zmcli::Prepare(app);
    app.require_subcommand(1);
    app.add_flag("--json", json, "JSON");
    app.add_option("--store", store, "the store");
    CLI::App* make = app.add_subcommand("make", "make something");
    make->add_option("--count", count, "how many")->check(zmcli::AtLeast(1, "a count"));
    CLI::App* group = app.add_subcommand("group", "a group");
    group->require_subcommand(1);
    group->add_subcommand("one", "the first");
    CLI::App* two = group->add_subcommand("two", "the second");
    // FILE and --seal given together fail through the exclusion; with neither, the command's
    // callback throws this sentence.
    zmcli::RequireOneOf(*two, two->add_option("file", file, "a file"), two->add_option("--seal", seal, "a seal"),
                        "two needs a FILE or --seal ID");
  }
  // The exit status, or -1 when the command is to run.
  int Run(std::vector<std::string> arguments) {
    // The program's name goes first, as in argv. The vector is a copy, so the caller's table row
    // stays as written.
    arguments.insert(arguments.begin(), "tool");
    return zmcli::Parse(app, program, arguments, out, err).value_or(-1);
  }
};

// The hint names the deepest command reached: "group three" fails inside group and points to "tool
// group", while "frobnicate" never leaves the top and points to "tool".
TEST(ZmcliParse, UsageErrorsSayWhatIsWrongAndWhereToLook) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
    const char* hint;
  } cases[] = {
      {{}, "tool needs a command: make, group", "tool"},
      {{"--store", "x"}, "tool needs a command: make, group", "tool"},
      {{"frobnicate"}, "\"frobnicate\" is not a command of tool; the commands are make, group", "tool"},
      {{"group"}, "tool group needs a command: one, two", "tool group"},
      {{"group", "three"}, "\"three\" is not a command of tool group; the commands are one, two", "tool group"},
      {{"make", "--count", "0"}, "--count: 0 is not a count (give 1 or more)", "tool make"},
      {{"make", "--colour"}, "The following argument was not expected: --colour", "tool make"},
      {{"make", "--count", "2", "--count", "3"}, "--count is given 2 times; give it once", "tool make"},
      {{"group", "two"}, "two needs a FILE or --seal ID", "tool group two"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(::testing::PrintToString(entry.arguments));
    Tool tool;
    EXPECT_EQ(tool.Run(entry.arguments), zmcli::kExitUsage);
    EXPECT_EQ(tool.out.str(), "");
    // For make --count 0 this builds "tool: --count: 0 is not a count (give 1 or more)" and, on
    // the next line, Try "tool make --help".
    EXPECT_EQ(tool.err.str(), std::string("tool: ") + entry.message + "\nTry \"" + entry.hint + " --help\".\n");
  }
  // Two options that exclude each other, named in the order CLI11 meets them.
  Tool tool;
  EXPECT_EQ(tool.Run({"group", "two", "f", "--seal", "s"}), zmcli::kExitUsage);
  const std::string err = tool.err.str();
  // rfind from position 0 can match only at the start, so this is a prefix test; the "Try" line
  // after it is not compared.
  EXPECT_TRUE(err.rfind("tool: --seal and file cannot be given together; give one\n", 0) == 0 ||
              err.rfind("tool: file and --seal cannot be given together; give one\n", 0) == 0)
      << err;
}

// The flag is tried before and after the bad value: a parse that stops at --count 0 may not have
// stored a --json that comes later, yet the report must still be JSON.
TEST(ZmcliParse, JsonAnywhereOnTheLineMakesUsageErrorsJson) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--json", "make", "--count", "0"}, {"make", "--count", "0", "--json"}}) {
    Tool tool;
    EXPECT_EQ(tool.Run(arguments), zmcli::kExitUsage);
    const Json error = Json::parse(tool.out.str());
    // The raw strings need the J delimiter because the message holds )" after "or more", which
    // would end a plain one. Member order counts too: message before kind is not alphabetical, so
    // Json has to keep members as inserted.
    EXPECT_EQ(error.dump(), R"J({"error":{"message":"--count: 0 is not a count (give 1 or more)","kind":"usage"},)J"
                            R"J("exitStatus":3})J");
    EXPECT_NE(tool.err.str().find("--count: 0"), std::string::npos);
  }
  // After "--" it is an argument, not the option.
  const char* const argv[] = {"tool", "group", "two", "--", "--json"};
  EXPECT_FALSE(zmcli::JsonRequested(5, argv));
  const char* const flagged[] = {"tool", "group", "--json"};
  EXPECT_TRUE(zmcli::JsonRequested(3, flagged));
}

TEST(ZmcliParse, VersionAndHelp) {
  Tool text;
  EXPECT_EQ(text.Run({"--version"}), zmcli::kExitOk);
  EXPECT_EQ(text.out.str(), zmcli::VersionText(text.program));
  EXPECT_EQ(text.out.str().rfind("tool " + std::string(zmcli::ProjectVersion()) + " (commit ", 0), 0u);
  EXPECT_NE(text.out.str().find("\nOpenSSL "), std::string::npos);
  EXPECT_NE(text.out.str().find("\nOES interface sets: V2, V4\n"), std::string::npos);

  Tool json;
  EXPECT_EQ(json.Run({"make", "--version", "--json"}), zmcli::kExitOk);  // from a command too
  const Json version = Json::parse(json.out.str());
  EXPECT_EQ(version["program"], "tool");
  EXPECT_EQ(version["version"], zmcli::ProjectVersion());
  EXPECT_EQ(version["commit"], zmcli::BuildCommit());
  EXPECT_EQ(version["openssl"], zmcli::OpenSslVersion());
  EXPECT_EQ(version["interfaces"], Json::array({"V2", "V4"}));
  EXPECT_EQ(version["exitStatus"], 0);

  Tool help;
  // Help succeeds although neither FILE nor --seal is given, so it has to be answered before the
  // callback that demands one of them.
  EXPECT_EQ(help.Run({"group", "two", "--help"}), zmcli::kExitOk);
  EXPECT_NE(help.out.str().find("the second"), std::string::npos) << help.out.str();
  EXPECT_NE(help.out.str().find("--seal"), std::string::npos);

  Tool run;
  // -1 is Run's sign that Parse returned no status, which leaves the command to the caller with
  // its bound values filled in.
  EXPECT_EQ(run.Run({"make", "--count", "3", "--store", "s"}), -1);  // a top-level option after the command
  EXPECT_EQ(run.count, 3);
  EXPECT_EQ(run.store, "s");
}

TEST(ZmcliError, OneObjectForBothPrograms) {
  zmcli::ErrorInfo error;
  error.message = "the PIN is incorrect: alice: 1 try left";
  error.code = zmcli::HexCode(0x2201);
  error.kind = "pin-incorrect";
  error.exitStatus = zmcli::kExitRefused;
  EXPECT_EQ(zmcli::ErrorJson(error).dump(),
            R"({"error":{"message":"the PIN is incorrect: alice: 1 try left","code":"0x2201","kind":"pin-incorrect"},)"
            R"("exitStatus":5})");
  std::ostringstream out;
  std::ostringstream err;
  // The false asks for plain text, so only err is written to. The result is the error's own
  // exitStatus.
  EXPECT_EQ(zmcli::ReportError("softoes-util", false, error, out, err), 5);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "softoes-util: the PIN is incorrect: alice: 1 try left\n");
  // Beside results; no code when there is none.
  Json report = {{"problems", Json::array()}};
  // The braces fill message, kind, code and exit status in that order. An empty code means none
  // and leaves the member out; zero is a different case, since HexCode gives it the text "0x0".
  zmcli::AddError(report, zmcli::ErrorInfo{"bad", "usage", "", 3});
  EXPECT_EQ(report.dump(), R"({"problems":[],"error":{"message":"bad","kind":"usage"},"exitStatus":3})");
  EXPECT_EQ(zmcli::HexCode(0), "0x0");
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps Windows from turning "\r\n" into "\n", which would hide a change in the
  // bytes written. A file that cannot be opened reads as "".
  std::ifstream in(oestest::FsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ZmcliOutput, TheOutRules) {
  oestest::TempDir dir("zmcli-out");
  std::string why;
  std::ostringstream sink;  // standard output
  const std::string file = dir.File("cert.der");
  // The explicit length 4 is needed because the second byte is NUL; from the bare literal the
  // string would end after one byte.
  ASSERT_TRUE(zmcli::WriteOutput({file, false}, std::string("\x30\x00\r\n", 4), sink, &why)) << why;
  EXPECT_EQ(ReadAll(file), std::string("\x30\x00\r\n", 4));
  // "-" and no name: standard output, as the bytes are.
  ASSERT_TRUE(zmcli::WriteOutput({"-", false}, std::string("\x30\x00\r\n", 4), sink, &why)) << why;
  ASSERT_TRUE(zmcli::WriteOutput({"", false}, "more", sink, &why)) << why;
  EXPECT_EQ(sink.str(), std::string("\x30\x00\r\nmore", 8));
  EXPECT_FALSE(std::filesystem::exists("-"));
  std::ostringstream broken;
  // With badbit set every write to the stream fails, as it would on a closed pipe.
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(zmcli::WriteOutput({"-", false}, "x", broken, &why));
  EXPECT_EQ(why.rfind("cannot write to standard output", 0), 0u) << why;
  EXPECT_EQ(sink.str().size(), 8u);  // nothing else went there

  // Standard output beside the JSON report is refused; elsewhere it is fine.
  EXPECT_NE(zmcli::CheckOutputWithJson({"-", false}, true, false), "");
  EXPECT_NE(zmcli::CheckOutputWithJson({"", false}, true, true), "");
  EXPECT_EQ(zmcli::CheckOutputWithJson({"", false}, true, false), "");
  EXPECT_EQ(zmcli::CheckOutputWithJson({"-", false}, false, true), "");
  EXPECT_EQ(zmcli::CheckOutputWithJson({file, false}, true, true), "");
  EXPECT_TRUE(zmcli::AtomicOptions({file, true}).allowSpecialTarget);
  EXPECT_FALSE(zmcli::AtomicOptions({file, false}).allowSpecialTarget);
  EXPECT_TRUE(zmcli::AtomicOptions({file, false}, true).privateFile);

#if !defined(_WIN32)
  // A link is refused, saying how to write it all the same; asked, its file is written.
  const std::string link = dir.File("link.der");
  // The target comes first: link.der leads to cert.der, which still holds the four bytes written
  // above.
  std::filesystem::create_symlink(oestest::FsPath(file), oestest::FsPath(link));
  EXPECT_FALSE(zmcli::WriteOutput({link, false}, "new", sink, &why));
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  EXPECT_NE(why.find("--out-special"), std::string::npos) << why;
  EXPECT_TRUE(std::filesystem::is_symlink(oestest::FsPath(link)));
  ASSERT_TRUE(zmcli::WriteOutput({link, true}, "new", sink, &why)) << why;
  // Writing a new file and renaming it over the link would leave a plain file here. The link must
  // survive and the new bytes must be found under the target's own name.
  EXPECT_TRUE(std::filesystem::is_symlink(oestest::FsPath(link)));
  EXPECT_EQ(ReadAll(file), "new");
  // A folder is refused however asked, without the hint.
  EXPECT_FALSE(zmcli::WriteOutput({dir.Path(), true}, "x", sink, &why));
  // This call comes second so that why holds the message given without the special flag, the one
  // case where the hint could be expected.
  EXPECT_FALSE(zmcli::WriteOutput({dir.Path(), false}, "x", sink, &why));
  EXPECT_EQ(why.find("--out-special"), std::string::npos) << why;
#endif
}

}  // namespace
