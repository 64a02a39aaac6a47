// The package layer: reading with its limits and path rules, the location
// resolver, and writing a changed copy.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "ofd/package.h"
#include "independent_reader.h"
#include "ofd/package_writer.h"
#include "test_support.h"

namespace oeshosttest {
namespace {

using oeshost::ErrorKind;
using oeshost::InputError;
using oeshost::Package;
using oeshost::ReadLimits;

// Entries are read on demand: an archive is read whole by reading each one.
void ReadEveryEntry(const Package& package) {
  for (const oeshost::PackageEntry& entry : package.Entries()) package.Bytes(entry.name, "test");
}

// Opening and reading share one try block, so a case need not say at which of the two the archive
// is refused. The message must name the archive. When nothing is thrown, the recorded failure
// fails the test and the returned kind only fills the place.
ErrorKind KindOfReading(const std::string& zip, const ReadLimits& limits = ReadLimits()) {
  try {
    ReadEveryEntry(Package::ReadMemory("bad.ofd", zip.data(), zip.size(), limits));
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("bad.ofd"), std::string::npos) << error.what();
    return error.Kind();
  }
  ADD_FAILURE() << "read without an error";
  return ErrorKind::kFileAccess;
}

// ASCII text as UTF-16LE.
std::string Utf16(const std::string& ascii) {
  // Each character becomes its byte and a zero, which holds for ASCII alone. No byte order mark is
  // added; a caller that needs one puts it in front.
  std::string wide;
  for (char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

// Sets `width` bytes at `offset` of every header with that signature.
std::string Patched(std::string zip, const char* signature, std::size_t offset, int width, std::uint32_t value) {
  // Finds headers by signature alone, without walking the archive, so the same four bytes inside
  // entry data would be patched too: test contents must not hold them. The value goes in least
  // significant byte first, so 12 in two bytes is 0C 00.
  for (std::size_t at = zip.find(signature, 0, 4); at != std::string::npos; at = zip.find(signature, at + 4, 4)) {
    for (int i = 0; i < width; ++i) zip[at + offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return zip;
}

// Sets the uncompressed size of every entry, in the local and the central
// headers both, so that the archive stays consistent.
std::string WithDeclaredSize(std::string zip, std::uint32_t size) {
  const auto patch = [&](const char* signature, std::size_t offset) {
    for (std::size_t at = zip.find(signature, 0, 4); at != std::string::npos; at = zip.find(signature, at + 4, 4)) {
      for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
  };
  // The uncompressed size is at byte 22 of a local header and byte 24 of a central one. Compressed
  // size, CRC and data stay as they were, so only the declared size is untrue.
  patch("PK\x03\x04", 22);
  patch("PK\x01\x02", 24);
  return zip;
}

TEST(PackageRead, KeepsEveryEntryWithItsBytesInArchiveOrder) {
  // The explicit length keeps the leading NUL, at which a plain literal would end; the bytes must
  // come back with it.
  const Package package = PackageOf({{"OFD.xml", "<a/>"}, {"Doc_0/", ""}, {"Doc_0/x.bin", std::string("\0\1\2", 3)}});
  ASSERT_EQ(package.Entries().size(), 2u);  // the directory entry holds nothing
  EXPECT_EQ(package.Entries()[0].name, "OFD.xml");
  EXPECT_EQ(package.Entries()[1].size, 3u);
  EXPECT_EQ(package.Bytes("Doc_0/x.bin", "test"), std::string("\0\1\2", 3));
  EXPECT_NE(package.Find("Doc_0/x.bin"), nullptr);
  // Compares pointers: the lookup ignoring case must give the very entry that the exact lookup
  // gives, while the exact one must not match another case.
  EXPECT_EQ(package.FindIgnoringCase("doc_0/X.BIN"), package.Find("Doc_0/x.bin"));
  EXPECT_EQ(package.Find("doc_0/x.bin"), nullptr);
}

TEST(PackageRead, RefusesBadArchivesAndEntryNames) {
  struct Case {
    const char* what;
    std::string zip;
    ErrorKind kind;
  };
  // The end record of a ZIP archive is its last part, so the first half of this one has no
  // directory to be found by and counts as no ZIP at all.
  const std::string good = BuildZip({{"OFD.xml", "<a/>"}});
  // The first three fail as archives; the others are well-formed archives refused for their names.
  // In \"Doc_0/../../evil.xml\" the first \"..\" returns to the root and the second leaves it, so
  // a check of the first segment alone would miss it.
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

// Names that one file system or reader takes for the same file are one name:
// a package holding both is refused, naming both entries.
TEST(PackageRead, RefusesNamesThatCollideIgnoringCaseOrNormalisation) {
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"the same after normalising", "Doc_0/a.xml", "Doc_0//./a.xml"},
      {"ASCII case", "OFD.xml", "ofd.xml"},
      {"NFC and NFD", "Doc_0/caf\xC3\xA9.xml", "Doc_0/cafe\xCC\x81.xml"},
      {"case outside ASCII", "Doc_0/\xC3\x89T\xC3\x89.xml", "Doc_0/\xC3\xA9t\xC3\xA9.xml"},
      {"case and normalisation together", "Doc_0/\xC3\x89.xml", "DOC_0/e\xCC\x81.XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third entry stands between the two that collide, so comparing only neighbours in the
    // archive would not find them.
    const std::string zip = BuildZip({{c.first, "1"}, {"Doc_0/other.xml", "2"}, {c.second, "3"}});
    try {
      // Nothing is read from the package here: the collision must be refused on opening, before a
      // caller can pick either entry.
      Package::ReadMemory("bad.ofd", zip.data(), zip.size());
      ADD_FAILURE() << "read without an error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kDuplicateName);
      const std::string message = error.what();
      // The names are expected as the archive spells them, not in normalised form, so that
      // \"Doc_0//./a.xml\" can be found in the archive.
      EXPECT_NE(message.find("\"" + c.first + "\""), std::string::npos) << message;
      EXPECT_NE(message.find("\"" + c.second + "\""), std::string::npos) << message;
    }
  }
  // Names that only look alike are two names.
  EXPECT_EQ(PackageOf({{"Doc_0/a.xml", "1"}, {"Doc_0/a.xml.bak", "2"}, {"Doc_0/\xC3\xA0.xml", "3"}}).Entries().size(),
            3u);
  // Names that are not UTF-8 are compared as they are.
  EXPECT_EQ(PackageOf({{"Doc_0/\xB0\xA1.xml", "1"}, {"Doc_0/\xB0\xA2.xml", "2"}}).Entries().size(), 2u);
}

// OFD XML never needs a DOCTYPE, and one can declare entities: any XML entry
// that has one is refused, whether or not anything reads it.
TEST(PackageRead, RefusesAnyXmlEntryWithADoctype) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
    bool refused;
  };
  // The refused cases vary what may come before the DOCTYPE, the encoding, and the case of the
  // .xml ending. The accepted ones show that the text alone is not enough: inside a comment, in
  // character data or in an entry not named as XML it is no declaration.
  const Case cases[] = {
      {"entities declared", "OFD.xml", declaration + "<!DOCTYPE OFD [<!ENTITY a \"aaaa\">]>\n<OFD>&a;</OFD>", true},
      {"an external DTD", "Doc_0/Pages/Page_0/Content.xml",
       declaration + "<!DOCTYPE Page SYSTEM \"file:///etc/passwd\"><Page/>", true},
      {"after comments and a BOM", "Doc_0/Res/unread.XML",
       "\xEF\xBB\xBF" + declaration + "<!-- a -->\n<?pi x?><!DOCTYPE x><x/>", true},
      {"UTF-16", "Doc_0/u16.xml", std::string("\xFF\xFE<\0!\0D\0O\0C\0T\0Y\0P\0E\0 \0x\0>\0", 24), true},
      // Prologs are read as they inflate, in pieces: a long one is read to
      // its end, in UTF-16 too, whatever piece a character falls across.
      {"after a long comment", "Doc_0/long.xml",
       declaration + "<!--" + std::string(100000, 'x') + "-->\n<!DOCTYPE x><x/>", true},
      {"UTF-16 after a long comment", "Doc_0/long16.xml",
       "\xFF\xFE" + Utf16("<!--" + std::string(9001, 'y') + "--><!DOCTYPE x>"), true},
      {"a long prolog without one", "OFD.xml", declaration + "<!--" + std::string(100000, 'x') + "--><OFD/>", false},
      {"in a comment", "OFD.xml", declaration + "<!-- <!DOCTYPE x> --><OFD/>", false},
      {"in character data", "OFD.xml", declaration + "<OFD><![CDATA[<!DOCTYPE x>]]></OFD>", false},
      {"not an XML entry", "Doc_0/Res/notes.txt", "<!DOCTYPE x>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = BuildZip({{c.name, c.bytes}});
    if (!c.refused) {
      // Opening is enough to show acceptance, since the refusals below come from opening too.
      EXPECT_EQ(Package::ReadMemory("ok.ofd", zip.data(), zip.size()).Entries().size(), 1u);
      continue;
    }
    try {
      // No entry is asked for, so the refusal cannot depend on whether a caller reads the XML.
      Package::ReadMemory("bad.ofd", zip.data(), zip.size());
      ADD_FAILURE() << "read without an error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kBadXml);
      // The message gives the archive, then the entry, then the reason, so a user can tell which
      // of many XML files is meant.
      EXPECT_NE(std::string(error.what()).find("bad.ofd: " + c.name + ": "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("DOCTYPE"), std::string::npos) << error.what();
    }
  }
}

TEST(PackageRead, RefusesArchivesWhoseStructureDoesNotHold) {
  const std::string good = BuildZip({{"OFD.xml", std::string(3000, 'o')}, {"Doc_0/a.bin", std::string(2000, 'a')}});
  const char* central = "PK\x01\x02";
  const char* local = "PK\x03\x04";
  const char* end = "PK\x05\x06";
  // The first central header marks where the directory starts; one case below points the end
  // record a single byte past it.
  const std::size_t directory = good.find(central, 0, 4);
  struct Case {
    const char* what;
    std::string zip;
    ErrorKind kind;
    const char* message;
  };
  // Each case changes one property of a good archive. The method is patched in both kinds of
  // header so that they agree and only the method itself is wrong. Flag bit 0 marks encryption. A
  // local header offset of 1 points inside the first header, where no signature stands. The end
  // record claims 3 entries where the directory holds 2, in both of its counts.
  const Case cases[] = {
      {"an unknown compression method", Patched(Patched(good, central, 10, 2, 12), local, 8, 2, 12),
       ErrorKind::kDamagedEntry, "compression method 12 is not supported"},
      {"an encrypted entry", Patched(good, central, 8, 2, 1), ErrorKind::kDamagedEntry, "encrypted"},
      {"a local header out of place", Patched(good, central, 42, 4, 1), ErrorKind::kDamagedEntry, "no local header"},
      {"the directory out of place", Patched(good, end, 16, 4, static_cast<std::uint32_t>(directory + 1)),
       ErrorKind::kNotZip, "central directory"},
      {"more entries than the directory holds", Patched(Patched(good, end, 8, 2, 3), end, 10, 2, 3),
       ErrorKind::kNotZip, "central directory"},
      {"a split archive", Patched(good, end, 4, 2, 1), ErrorKind::kNotZip, "split archives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Reads the entries as well, because some of these faults belong to a single entry and need
      // not show on opening.
      ReadEveryEntry(Package::ReadMemory("bad.ofd", c.zip.data(), c.zip.size()));
      ADD_FAILURE() << "read without an error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.Kind(), c.kind);
      // The kind alone would not tell these cases apart, as several share one; the text shows that
      // the intended check refused the archive.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Entries are inflated piece by piece however large; only what is read
// whole is bounded by the part limit.
TEST(PackageRead, ReadsEntriesInPiecesAndWholeWithinThePartLimit) {
  // 716800 bytes of one letter: small once deflated, yet large enough that inflating it must take
  // several calls of the callback.
  const std::string big(700 * 1024, 'b');
  const Package package = PackageOf({{"Doc_0/big.bin", big}});
  std::string streamed;
  std::size_t pieces = 0;
  package.OpenReader().Stream(package.Entries()[0], [&](const char* data, std::size_t size) {
    streamed.append(data, size);
    ++pieces;
  });
  EXPECT_EQ(streamed, big);
  // Guards the streaming itself: a reader that gathered the whole entry and passed it on once
  // would still satisfy the comparison above.
  EXPECT_GT(pieces, 2u);

  ReadLimits limits;
  limits.maxPartSize = 1000;
  const std::string zip = BuildZip({{"Doc_0/big.bin", big}, {"OFD.xml", "<a/>"}});
  // Opening must succeed although one entry is far over maxPartSize, and the small entry beside it
  // stays readable; the limit applies when Bytes is asked for the large one.
  const Package bounded = Package::ReadMemory("big.ofd", zip.data(), zip.size(), limits);
  EXPECT_EQ(bounded.Bytes("OFD.xml", "test"), "<a/>");
  try {
    bounded.Bytes("Doc_0/big.bin", "test");
    ADD_FAILURE() << "read whole past the limit";
  } catch (const InputError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kEntryTooLarge);
    EXPECT_NE(std::string(error.what()).find("big.ofd: Doc_0/big.bin: "), std::string::npos) << error.what();
  }
}

TEST(PackageRead, NormalisesNamesAndRefusesNul) {
  std::string why;
  // The \".\" segment and the empty one between the slashes are both dropped.
  EXPECT_EQ(oeshost::NormaliseEntryName("./Doc_0//a.xml", &why).value_or(""), "Doc_0/a.xml");
  // The trailing slash survives, since it is what tells a directory entry from a file.
  EXPECT_EQ(oeshost::NormaliseEntryName("Doc_0/", &why).value_or(""), "Doc_0/");
  // Built with its length, as a literal alone would end at the NUL and test the harmless name
  // \"a\".
  EXPECT_FALSE(oeshost::NormaliseEntryName(std::string("a\0b", 3), &why));
  EXPECT_EQ(why, "NUL in name");
  // Once the dot segment is dropped nothing is left, and an empty name is refused rather than
  // returned.
  EXPECT_FALSE(oeshost::NormaliseEntryName("./", &why));
}

TEST(PackageRead, EntriesInMemoryFollowTheSameRules) {
  // No ZIP is involved here, so the rules must hold in FromEntries as well: names are normalised
  // and the directory entry is left out.
  const Package package = Package::FromEntries("mem.ofd", {{"./a//b.xml", "x"}, {"d/", ""}});
  ASSERT_EQ(package.Entries().size(), 1u);
  EXPECT_EQ(package.Entries()[0].name, "a/b.xml");
  EXPECT_EQ(package.Bytes("a/b.xml", "test"), "x");
  EXPECT_THROW(Package::FromEntries("mem.ofd", {{"../x", ""}}), InputError);
  // Both names normalise to \"a\", so the second is a duplicate.
  EXPECT_THROW(Package::FromEntries("mem.ofd", {{"a", ""}, {"./a", ""}}), InputError);
  EXPECT_THROW(Package::FromEntries("mem.ofd", {{"<!DOCTYPE>.xml", "<!DOCTYPE x>"}}), InputError);
  ReadLimits small;
  small.maxEntrySize = 2;
  // Three bytes against a limit of two: the size limit counts for entries that were never
  // compressed as well.
  EXPECT_THROW(Package::FromEntries("mem.ofd", {{"a", "abc"}}, small), InputError);
}

TEST(PackageRead, EnforcesTheLimitsBeforeInflating) {
  ReadLimits limits;
  // Chosen so that each check below can break only one limit: 3 entries, 1 MiB for one entry, and
  // 1.5 MiB in total, which is exactly three of the halves.
  limits.maxEntries = 3;
  limits.maxEntrySize = 1024 * 1024;
  limits.maxTotalSize = 3 * 512 * 1024;
  const std::string half(512 * 1024, 'a');
  // Four entries of one byte each: only their number is over the limit.
  EXPECT_EQ(KindOfReading(BuildZip({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}), limits),
            ErrorKind::kTooManyEntries);
  // Four entries are allowed here and each half is within the entry limit, so only the sum can
  // fail: 3 * 524288 = 1572864, one more than the 1572863 allowed. The limits are given by
  // position, so this line depends on the order of the fields in ReadLimits.
  EXPECT_EQ(KindOfReading(BuildZip({{"a", half}, {"b", half}, {"c", half}, {"d", ""}}), ReadLimits{4, limits.maxEntrySize, limits.maxTotalSize - 1}),
            ErrorKind::kTotalTooLarge);

  // A real bomb in miniature: 16 MiB of zeros deflate to a few kilobytes.
  const std::string bomb = BuildZip({{"zeros.bin", std::string(16 * 1024 * 1024, '\0')}});
  // Makes sure that the archive really is small, so that a check of the file's size could not be
  // what refuses it.
  EXPECT_LT(bomb.size(), 100u * 1024);
  EXPECT_EQ(KindOfReading(bomb, limits), ErrorKind::kEntryTooLarge);

  // A small archive that declares 3 GiB is refused by what it declares.
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", "tiny"}}), 3u << 30)), ErrorKind::kEntryTooLarge);
}

TEST(PackageRead, RefusesEntriesThatInflateToOtherThanTheyDeclare) {
  const std::string content(4000, 'x');
  // Data longer than declared: inflating must stop with an error and not deliver more than the 100
  // bytes the limits were checked against.
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", content}}), 100)), ErrorKind::kDamagedEntry);
  // The opposite case: the data ends at 4000 bytes of the 8000 declared, and a short result must
  // not pass as a whole entry.
  EXPECT_EQ(KindOfReading(WithDeclaredSize(BuildZip({{"a.xml", content}}), 8000)), ErrorKind::kDamagedEntry);
}

// Streaming writers put each entry's sizes and CRC in a descriptor after its
// data and leave the local header without them (or with others): the central
// directory is what counts, as for other readers, and the limits hold all the
// same, on what it declares and on what inflates.
TEST(PackageRead, TrustsTheCentralDirectoryOfAStreamedArchive) {
  const Entries entries = {{"OFD.xml", "<a/>"},
                           {"Doc_0/Document.xml", std::string(5000, 'd')},
                           {"Doc_0/Res/b.bin", std::string("\0\1\2", 3)},
                           {"Doc_0/empty.xml", ""}};
  const std::string zip = Streamed(BuildZip(entries));
  const Package package = Package::ReadMemory("streamed.ofd", zip.data(), zip.size());
  // The empty file counts as an entry, unlike a directory, because its name has no trailing slash.
  // ASSERT stops the test here, as the loop below indexes by this count.
  ASSERT_EQ(package.Entries().size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(package.Entries()[i].name, entries[i].first);
    EXPECT_EQ(package.Bytes(entries[i].first, "test"), entries[i].second);
  }

  ReadLimits limits;
  limits.maxEntrySize = 1024 * 1024;
  const std::string bomb = Streamed(BuildZip({{"zeros.bin", std::string(16 * 1024 * 1024, '\0')}}));
  EXPECT_EQ(KindOfReading(bomb, limits), ErrorKind::kEntryTooLarge);
  const std::string content(4000, 'x');
  // The size is patched before Streamed changes the layout, so the false size comes from the
  // central directory, the one that counts.
  EXPECT_EQ(KindOfReading(Streamed(WithDeclaredSize(BuildZip({{"a.xml", content}}), 100))), ErrorKind::kDamagedEntry);
}

TEST(PackageRead, ABadCrcIsAnErrorOfThatEntry) {
  const Entries entries = {{"OFD.xml", "<a/>"}, {"Doc_0/Document.xml", std::string(5000, 'd')}};
  // Run with and without descriptors, since the two layouts keep the CRC in different places and
  // must end in the same error.
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "plain");
    const std::string zip = Streamed(BuildZip(entries), "Doc_0/Document.xml", streamed);
    try {
      ReadEveryEntry(Package::ReadMemory("bad.ofd", zip.data(), zip.size()));
      ADD_FAILURE() << "read without an error";
    } catch (const InputError& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::kDamagedEntry);
      // OFD.xml is read first and is intact, so naming the second entry shows that the error
      // belongs to the damaged one and not to the archive.
      EXPECT_NE(std::string(error.what()).find("bad.ofd: Doc_0/Document.xml: "), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("CRC"), std::string::npos) << error.what();
    }
  }
}

TEST(Locations, JoinAppliesDotSegmentsAndRefusesEscapes) {
  struct Case {
    const char* base;
    const char* location;
    const char* expected;  // null: refused
  };
  // A leading slash discards the base. From \"Doc_0/Signs/\", \"../Pages/./p.xml\" drops Signs and
  // the dot and gives \"Doc_0/Pages/p.xml\". From \"Doc_0/\", the second \"..\" would go above the
  // root and is refused. A location that names no entry, empty or a lone slash, is refused too.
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
  // Sign_0/Signature.xml exists both under the base used below and at the root, so the order of
  // the rules decides which one is found.
  const Package package = PackageOf({{"Doc_0/Signs/Sign_0/Signature.xml", "a"},
                                     {"Sign_0/Signature.xml", "b"},
                                     {"Doc_0/Signs/Other/Signature.XML", "c"}});
  using oeshost::LocationRule;
  struct Case {
    const char* location;
    const char* name;  // null: not found
    LocationRule rule;
  };
  // The second location fits both places and the relative one wins. The third is looked for under
  // the base first, finds nothing there, and then matches from the root. Ignoring case comes last,
  // and only when it leads to a single entry: a location that fits two is not found, because
  // choosing either would be a guess.
  const Case cases[] = {
      {"/Doc_0/Signs/Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kAbsolute},
      {"Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kRelative},
      {"Doc_0/Signs/Sign_0/Signature.xml", "Doc_0/Signs/Sign_0/Signature.xml", LocationRule::kRootRelative},
      {"other/signature.xml", "Doc_0/Signs/Other/Signature.XML", LocationRule::kIgnoringCase},
      {"/sign_0/SIGNATURE.xml", "Sign_0/Signature.xml", LocationRule::kIgnoringCase},
      // Relative and root-relative, each matches another entry ignoring case.
      {"sign_0/signature.XML", nullptr, LocationRule::kAbsolute},
      {"/nowhere.xml", nullptr, LocationRule::kAbsolute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const auto found = oeshost::ResolveLocation(package, "Doc_0/Signs/", c.location);
    if (!c.name) {
      // The rule given for a location that is not found is never compared; it only fills the
      // field.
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
  // One change names an existing entry and the other a new one: the first replaces, the second is
  // appended, so three entries become four.
  oeshost::WritePackage(package, input, {{"b.bin", "B2"}, {"new/d.xml", "D"}}, out);
  const Package written = Package::ReadFile(out);
  ASSERT_EQ(written.Entries().size(), 4u);
  EXPECT_EQ(written.Entries()[0].name, "a.xml");
  EXPECT_EQ(written.Bytes("a.xml", "test"), "A");
  EXPECT_EQ(written.Entries()[1].name, "b.bin");
  EXPECT_EQ(written.Bytes("b.bin", "test"), "B2");  // replaced in place
  EXPECT_EQ(written.Bytes("c.xml", "test"), "C");
  EXPECT_EQ(written.Entries()[3].name, "new/d.xml");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.ofd", "out.ofd"}));  // no temporary file left
}

// Unchanged entries keep their stored bytes (never inflated and deflated
// again), with ZIP64 records where they are needed or, for the test, on
// every entry; other readers read the result.
TEST(PackageWrite, CopiesUnchangedEntriesAsTheyAreStored) {
  TempDir dir;
  const std::string text(100000, 't');
  // The input is in streamed form, so the copy cannot simply repeat its local headers: the sizes
  // have to be filled in from the central directory.
  const std::string input = dir.Write("in.ofd", Streamed(BuildZip({{"a.xml", text}, {"b.bin", "B"}, {"c.xml", "C"}})));
  const Package package = Package::ReadFile(input);
  for (const bool zip64 : {false, true}) {
    SCOPED_TRACE(zip64 ? "ZIP64" : "plain");
    const std::string out = dir.File(zip64 ? "out64.ofd" : "out.ofd");
    oeshost::WritePackage(package, input, {{"b.bin", "B2"}}, out, zip64);
    const Package written = Package::ReadFile(out);
    // b.bin is left out because it is the one replaced; only unchanged entries must keep their
    // stored form.
    for (const char* name : {"a.xml", "c.xml"}) {
      SCOPED_TRACE(name);
      const oeshost::ZipEntry& before = package.Stored(*package.Find(name));
      const oeshost::ZipEntry& after = written.Stored(*written.Find(name));
      EXPECT_EQ(after.method, before.method);
      EXPECT_EQ(after.crc, before.crc);
      EXPECT_EQ(after.dosTime, before.dosTime);
      EXPECT_EQ(after.dosDate, before.dosDate);
      EXPECT_EQ(after.flags & oeshost::kZipFlagDataDescriptor, 0);  // the sizes are in the local header now
      std::string stored[2];
      package.OpenReader().CopyStored(*package.Find(name), [&](const char* p, std::size_t n) { stored[0].append(p, n); });
      written.OpenReader().CopyStored(*written.Find(name), [&](const char* p, std::size_t n) { stored[1].append(p, n); });
      // Compares the compressed bytes, not the content: deflating again could give other bytes
      // that inflate to the same text.
      EXPECT_EQ(stored[0], stored[1]);
    }
    const std::map<std::string, std::string> files = UnzipIndependently(out);
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.xml", text}, {"b.bin", "B2"}, {"c.xml", "C"}}));
    // Checks both ways: the record is there when asked for, and absent from a small archive that
    // does not need it.
    EXPECT_EQ(ReadFile(out).find("PK\x06\x06", 0, 4) != std::string::npos, zip64);  // the ZIP64 end record
  }
}

// What was hashed must be what is copied: a package file changed meanwhile
// is refused, and nothing is written.
TEST(PackageWrite, RefusesAPackageChangedSinceItWasRead) {
  TempDir dir;
  const std::string input = dir.Write("in.ofd", BuildZip({{"a.xml", "A"}}));
  const Package package = Package::ReadFile(input);
  // The temporary stream is closed at the end of this statement, so the added bytes are in the
  // file before WritePackage looks at it.
  std::ofstream(std::filesystem::u8path(input), std::ios::binary | std::ios::app) << "more";
  try {
    oeshost::WritePackage(package, input, {}, dir.File("out.ofd"));
    ADD_FAILURE() << "written without an error";
  } catch (const InputError& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::kFileAccess);
    EXPECT_NE(std::string(error.what()).find("changed while it was read"), std::string::npos) << error.what();
  }
  // The input is the only file left, so neither the output nor a temporary file was made or kept.
  EXPECT_EQ(dir.List(), std::vector<std::string>{"in.ofd"});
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
  // Every case uses the same directory and the same input, so each must leave both as they were
  // for the next to mean anything. Writing over the input is refused even with no changes, as the
  // unchanged entries are copied from that very file.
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
    // Compares the input byte for byte: a listing would not show that it had been emptied or
    // rewritten under its own name.
    EXPECT_EQ(ReadFile(input), inputBytes);
  }
}

}  // namespace
}  // namespace oeshosttest
