// The package layer: reading with its limits and path rules, the location
// resolver, and writing a changed copy.
#include <gtest/gtest.h>

#include <cstring>

#include "ofd/package.h"
#include "ofd/package_writer.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::ErrorKind;
using oeshost::InputError;
using oeshost::Package;
using oeshost::ReadLimits;

ErrorKind KindOfReading(const std::string& zip, const ReadLimits& limits = ReadLimits()) {
  try {
    Package::ReadMemory("bad.ofd", zip.data(), zip.size(), limits);
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.ofd"), std::string::npos) << error.what();
    return error.Kind();
  }
  ADD_FAILURE() << "read without an error";
  return ErrorKind::kFileAccess;
}

// Sets the uncompressed size of every entry, in the local and the central
// headers both, so that the archive stays consistent.
std::string WithDeclaredSize(std::string zip, std::uint32_t size) {
  const auto patch = [&](const char* signature, std::size_t offset) {
    for (std::size_t at = zip.find(signature, 0, 4); at != std::string::npos; at = zip.find(signature, at + 4, 4)) {
      for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  };
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  return zip;
}

TEST(PackageRead, KeepsEveryEntryWithItsBytesInArchiveOrder) {
  const Package package = PackageOf({{"OFD.xml", "<a/>"}, {"Doc_0/", ""}, {"Doc_0/x.bin", std::string("\0\1\2", 3)}});
  ASSERT_EQ(package.Entries().size(), 2u);  // the directory entry holds nothing
  EXPECT_EQ(package.Entries()[0].name, "OFD.xml");
  EXPECT_EQ(package.Entries()[1].bytes, std::string("\0\1\2", 3));
  EXPECT_NE(package.Find("Doc_0/x.bin"), nullptr);
  EXPECT_EQ(package.FindIgnoringCase("doc_0/X.BIN").size(), 1u);
  EXPECT_EQ(package.Find("doc_0/x.bin"), nullptr);
}

TEST(PackageRead, RefusesBadArchivesAndEntryNames) {
  struct Case {
    const char* what;
    std::string zip;
    ErrorKind kind;
  };
  const std::string good = BuildZip({{"OFD.xml", "<a/>"}});
  const Case cases[] = {
      {"empty file", "", ErrorKind::kNotZip},
      {"text", "not a zip archive at all", ErrorKind::kNotZip},
      {"cut in half", good.substr(0, good.size() / 2), ErrorKind::kNotZip},
      {"parent segment", BuildZip({{"../evil.xml", "x"}}), ErrorKind::kUnsafePath},
      {"parent inside", BuildZip({{"Doc_0/../../evil.xml", "x"}}), ErrorKind::kUnsafePath},
      {"absolute", BuildZip({{"/etc/evil", "x"}}), ErrorKind::kUnsafePath},
      {"backslash", BuildZip({{"Doc_0\\evil.xml", "x"}}), ErrorKind::kUnsafePath},
      {"drive letter", BuildZip({{"C:/evil.xml", "x"}}), ErrorKind::kUnsafePath},
      {"control character", BuildZip({{"a\x01.xml", "x"}}), ErrorKind::kUnsafePath},
      {"duplicate after normalising", BuildZip({{"Doc_0/a.xml", "1"}, {"Doc_0//./a.xml", "2"}}),
       ErrorKind::kDuplicateName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOfReading(c.zip), c.kind);
  }
}

TEST(PackageRead, NormalisesNamesAndRefusesNul) {
  std::string why;
  EXPECT_EQ(oeshost::NormaliseEntryName("./Doc_0//a.xml", &why).value_or(""), "Doc_0/a.xml");
  EXPECT_EQ(oeshost::NormaliseEntryName("Doc_0/", &why).value_or(""), "Doc_0/");
  EXPECT_FALSE(oeshost::NormaliseEntryName(std::string("a\0b", 3), &why));
  EXPECT_EQ(why, "NUL in name");
  EXPECT_FALSE(oeshost::NormaliseEntryName("./", &why));
}

TEST(PackageRead, EntriesInMemoryFollowTheSameRules) {
  using oeshost::PackageEntry;
  const Package package = Package::FromEntries("mem.ofd", {PackageEntry{"./a//b.xml", "x", 0}, PackageEntry{"d/", "", 0}});
  ASSERT_EQ(package.Entries().size(), 1u);
  EXPECT_EQ(package.Entries()[0].name, "a/b.xml");
  EXPECT_THROW(Package::FromEntries("mem.ofd", {PackageEntry{"../x", "", 0}}), InputError);
  EXPECT_THROW(Package::FromEntries("mem.ofd", {PackageEntry{"a", "", 0}, PackageEntry{"./a", "", 0}}), InputError);
  ReadLimits small;
  small.maxEntrySize = 2;
  EXPECT_THROW(Package::FromEntries("mem.ofd", {PackageEntry{"a", "abc", 0}}, small), InputError);
}

TEST(PackageRead, EnforcesTheLimitsBeforeInflating) {
  ReadLimits limits;
  limits.maxEntries = 3;
  limits.maxEntrySize = 1024 * 1024;
  limits.maxTotalSize = 3 * 512 * 1024;
  const std::string half(512 * 1024, 'a');
  EXPECT_EQ(KindOfReading(BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}), limits),
            ErrorKind::kTooManyEntries);
  EXPECT_EQ(KindOfReading(BuildZip({{"a", half}, {"b", half}, {"c", half}, {"d", ""}}), ReadLimits{4, limits.maxEntrySize, limits.maxTotalSize - 1}),
            ErrorKind::kTotalTooLarge);

  // A real bomb in miniature: 16 MiB of zeros deflate to a few kilobytes.
  const std::string bomb = BuildZip({{"zeros.bin", std::string(16 * 1024 * 1024, '\0')}});
  EXPECT_LT(bomb.size(), 100u * 1024);
  EXPECT_EQ(KindOfReading(bomb, limits), ErrorKind::kEntryTooLarge);

  // A small archive that declares 3 GiB is refused by what it declares.
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", "tiny"}}), 3u << 30)), ErrorKind::kEntryTooLarge);
}

TEST(PackageRead, RefusesEntriesThatInflateToOtherThanTheyDeclare) {
  const std::string content(4000, 'x');
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", content}}), 100)), ErrorKind::kDamagedEntry);
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", content}}), 8000)), ErrorKind::kDamagedEntry);
}

TEST(Locations, JoinAppliesDotSegmentsAndRefusesEscapes) {
  struct Case {
    const char* base;
    const char* location;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {"Doc_0/Signs/", "Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml"},
      {"Doc_0/Signs/", "/Doc_0/x.xml", "Doc_0/x.xml"},
      {"Doc_0/Signs/", "../Pages/./p.xml", "Doc_0/Pages/p.xml"},
      {"Doc_0/", "../../x.xml", nullptr},
      {"", "a\\b.xml", nullptr},
      {"", "", nullptr},
      {"", "/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.location);
    const std::optional<std::string> joined = oeshost::JoinLocation(c.base, c.location);
    if (c.expected) {
      EXPECT_EQ(joined.value_or("<refused>"), c.expected);
    } else {
      EXPECT_FALSE(joined);
    }
  }
}

TEST(Locations, ResolveTriesAbsoluteRelativeRootThenIgnoringCase) {
  const Package package = PackageOf({{"Doc_0/Signs/Sign_0/Signature.xml", "a"},
                                     {"Sign_0/Signature.xml", "b"},
                                     {"Doc_0/Signs/Other/Signature.XML", "c"},
                                     {"Twice/a.xml", "d"},
                                     {"twice/A.xml", "e"}});
  using oeshost::LocationRule;
  struct Case {
    const char* location;
    const char* name;  // null: not found
    LocationRule rule;
  };
  const Case cases[] = {
      {"/Doc_0/Signs/Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kAbsolute},
      {"Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kRelative},
      {"Doc_0/Signs/Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kRootRelative},
      {"other/signature.xml", "Doc_0/Signs/Other/Signature.XML", LocationRule::kIgnoringCase},
      {"/sign_0/SIGNATURE.xml", "Sign_0/Signature.xml", LocationRule::kIgnoringCase},
      {"/Twice/A.XML", nullptr, LocationRule::kAbsolute},  // two entries match ignoring case
      {"/nowhere.xml", nullptr, LocationRule::kAbsolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const auto found = oeshost::ResolveLocation(package, "Doc_0/Signs/", c.location);
    if (!c.name) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, c.name);
    EXPECT_EQ(found->rule, c.rule);
  }
}

TEST(PackageWrite, CopiesEveryEntryAndAppliesChanges) {
  TempDir dir;
  const std::string input = dir.Write("in.ofd", BuildZip({{"a.xml", "A"}, {"b.bin", std::string(3, '\0')}, {"c.xml", "C"}}));
  const Package package = Package::ReadFile(input);
  const std::string out = dir.File("out.ofd");
  oeshost::WritePackage(package, input, {{"b.bin", "B2"}, {"new/d.xml", "D"}}, out);
  const Package written = Package::ReadFile(out);
  ASSERT_EQ(written.Entries().size(), 4u);
  EXPECT_EQ(written.Entries()[0].name, "a.xml");
  EXPECT_EQ(written.Entries()[0].bytes, "A");
  EXPECT_EQ(written.Entries()[1].bytes, "B2");  // replaced in place
  EXPECT_EQ(written.Entries()[2].bytes, "C");
  EXPECT_EQ(written.Entries()[3].name, "new/d.xml");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ofd", "out.ofd"}));  // no temporary file left
}

TEST(PackageWrite, FailsWithoutLeavingAnythingBehind) {
  TempDir dir;
  const std::string inputBytes = BuildZip({{"a.xml", "A"}});
  const std::string input = dir.Write("in.ofd", inputBytes);
  const Package package = Package::ReadFile(input);
  struct Case {
    const char* what;
    std::string out;
    std::vector<oeshost::NewEntry> changes;
  };
  const Case cases[] = {
      {"the input itself", input, {}},
      {"an unsafe new name", dir.File("out.ofd"), {{"../escape.xml", "x"}}},
      {"the same new name twice", dir.File("out.ofd"), {{"x.xml", "1"}, {"x.xml", "2"}}},
      {"a missing directory", dir.File("missing/out.ofd"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(oeshost::WritePackage(package, input, c.changes, c.out), InputError);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ofd"});
    EXPECT_EQ(ReadFile(input), inputBytes);
  }
}

}  // namespace
}  // namespace oeshosttest
