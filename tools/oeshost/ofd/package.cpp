/*
 * Opens an OFD package, a ZIP archive in a file or in memory, and gives access to its entries by
 * name. Read takes the ZIP directory, passes each entry through Plan for its name and declared
 * size, records files with Add, and then has CheckProlog look at the start of the XML entries.
 * m_entries and m_stored grow in step, and m_byName and m_byKey hold indexes into them for the two
 * Find methods. Content is inflated later, by Bytes or a Reader, which report a ZipFormatError as
 * an InputError naming the entry. JoinLocation and ResolveLocation turn locations written in XML
 * into entry names.
 */
#include "ofd/package.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ca_text.h"

namespace oeshost {
namespace {

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
// negative there and count as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool IsXmlName(std::string_view name) { return name.size() >= 4 && CA_AsciiLowered(name.substr(name.size() - 4)) == ".xml"; }

// Whether an XML entry's prolog declares a DOCTYPE, read as it comes:
// after a byte order mark, the XML declaration, processing instructions,
// comments and white space, the first markup decides. The characters are
// taken whatever the encoding: UTF-8 (with or without its mark) byte by
// byte, UTF-16 (with its mark) unit by unit, anything outside ASCII as 0x80.
class DoctypeScanner {
 public:
  // kMore means undecided so far; the other two are final, and Feed ignores bytes after them.
  enum class Answer { kMore, kNo, kYes };

  // May be called with pieces of any size, since the state carries over between calls. An empty
  // piece changes nothing and just returns the current answer.
  Answer Feed(std::string_view bytes) {
    for (char byte : bytes) {
      if (m_answer != Answer::kMore) break;
      Byte(static_cast<unsigned char>(byte));
    }
    return m_answer;
  }
  // The content ended: undecided means no DOCTYPE.
  bool Declares() const { return m_answer == Answer::kYes; }

 private:
  // kOpen is the state after "<", kBang after "<!" and kBangDash after "<!-"; kDoctype lasts while
  // the letters of the word are being matched.
  enum class State { kBetween, kOpen, kBang, kBangDash, kComment, kInstruction, kDoctype };

  void Byte(unsigned char byte) {
    // The first three bytes are held back until it is clear whether they are a byte order mark or
    // content. Content shorter than that is never examined and stays undecided.
    if (m_seen < 3) {
      m_start[m_seen++] = byte;
      // The encoding is known from the first two or three bytes.
      if (m_seen == 2 && ((m_start[0] == 0xFF && m_start[1] == 0xFE) || (m_start[0] == 0xFE && m_start[1] == 0xFF))) {
        // A UTF-16 mark is only two bytes long. Setting m_seen to 3 ends the holding back, so that
        // the next byte starts the first unit.
        m_width = 2;
        m_littleEndian = m_start[0] == 0xFF;
        m_seen = 3;
        return;
      }
      if (m_seen < 3) return;
      // A UTF-8 mark is dropped here; with no mark, the three held bytes are replayed as
      // characters below.
      if (m_start[0] == 0xEF && m_start[1] == 0xBB && m_start[2] == 0xBF) return;
      for (int i = 0; i < 3 && m_answer == Answer::kMore; ++i) Character(m_start[i]);
      return;
    }
    if (m_width == 1) {
      Character(byte);
      return;
    }
    if (!m_havePending) {
      m_pending = byte;
      m_havePending = true;
      return;
    }
    m_havePending = false;
    // In little-endian text '<' comes as 3C 00, in big-endian as 00 3C. The high byte must be 0
    // for the low one to count, or U+013C would pass for '<'.
    const unsigned char low = m_littleEndian ? m_pending : byte;
    const unsigned char high = m_littleEndian ? byte : m_pending;
    Character(high == 0 && low < 0x80 ? low : 0x80);
  }

  void Character(int c) {
    switch (m_state) {
      case State::kBetween:
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return;
        if (c == '<') {
          m_state = State::kOpen;
          return;
        }
        break;
      case State::kOpen:
        if (c == '?') {
          m_state = State::kInstruction;
          m_marks = 0;
          return;
        }
        if (c == '!') {
          m_state = State::kBang;
          return;
        }
        break;
      case State::kBang:
        if (c == '-') {
          m_state = State::kBangDash;
          return;
        }
        // This character may already be the first letter of the word, so it is handed on again in
        // the new state. The recursion is one level deep, as kDoctype does not call back.
        m_state = State::kDoctype;
        m_matched = 0;
        Character(c);
        return;
      case State::kBangDash:
        if (c == '-') {
          m_state = State::kComment;
          m_marks = 0;
          return;
        }
        break;
      case State::kComment:  // until "-->"
        // m_marks counts the dashes in a row, so "--->" closes a comment too. It starts at 0 after
        // the opening, so the dashes of "<!-->" do not serve as the closing ones.
        if (c == '>' && m_marks >= 2) {
          m_state = State::kBetween;
        } else {
          m_marks = c == '-' ? m_marks + 1 : 0;
        }
        return;
      case State::kInstruction:  // until "?>"
        // The '?' must come directly before the '>', since another character resets the mark. The
        // '?' that opened the instruction does not count, so "<?>" stays open.
        if (c == '>' && m_marks > 0) {
          m_state = State::kBetween;
        } else {
          m_marks = c == '?' ? 1 : 0;
        }
        return;
      case State::kDoctype: {
        static constexpr char kWord[] = "DOCTYPE";
        // Small letters are raised first, so "<!doctype" is recognised as well.
        const int upper = c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
        // The index stays within the word: the seventh match settles the answer, and no further
        // characters are passed in after that.
        if (upper == kWord[m_matched]) {
          if (++m_matched == sizeof kWord - 1) m_answer = Answer::kYes;
          return;
        }
        break;
      }
    }
    m_answer = Answer::kNo;  // other markup or text: the prolog is over
  }

  Answer m_answer = Answer::kMore;
  State m_state = State::kBetween;
  // Used only until m_seen reaches 3; after that, bytes go on directly.
  unsigned char m_start[3] = {};
  int m_seen = 0;
  int m_width = 1;
  bool m_littleEndian = true;
  bool m_havePending = false;
  // The first byte of a UTF-16 unit, waiting for its second, which may arrive in a later call of
  // Feed.
  unsigned char m_pending = 0;
  // Dashes in a row inside a comment; inside an instruction, 1 directly after a '?' and otherwise
  // 0.
  int m_marks = 0;
  std::size_t m_matched = 0;
};

// Splits on '/', dropping empty and "." segments; applies ".." when
// `allowParent`, else refuses it. False when a segment climbs above the root
// or is refused.
bool AppendSegments(std::string_view path, bool allowParent, std::vector<std::string_view>& segments) {
  // The segments are views into `path`, which must outlive them. "a//./b" gives "a" and "b", and
  // an empty path adds nothing. On false, `segments` may already have been changed, so callers
  // give up on it.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!allowParent || segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  return true;
}

std::string JoinSegments(const std::vector<std::string_view>& segments) {
  std::string joined;
  for (std::string_view segment : segments) {
    if (!joined.empty()) joined += '/';
    joined.append(segment);
  }
  return joined;
}

}  // namespace

// Cleans a name as stored in the archive: "Doc_0/./Pages//" becomes "Doc_0/Pages/". `why` may be
// null and is written only on refusal.
std::optional<std::string> NormaliseEntryName(std::string_view raw, std::string* why) {
  auto refuse = [&](const char* reason) -> std::optional<std::string> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (raw.empty()) return refuse("empty name");
  for (char c : raw) {
    if (c == '\0') return refuse("NUL in name");
    if (IsControl(c)) return refuse("control character in name");
    if (c == '\\') return refuse("backslash in name");
  }
  if (raw.front() == '/') return refuse("absolute name");
  if (raw.size() >= 2 && raw[1] == ':' &&
      ((raw[0] >= 'A' && raw[0] <= 'Z') || (raw[0] >= 'a' && raw[0] <= 'z'))) {
    return refuse("drive letter in name");
  }
  std::vector<std::string_view> segments;
  if (!AppendSegments(raw, false, segments)) return refuse("\"..\" in name");
  // A name such as "./" is not empty itself but has no segments left.
  if (segments.empty()) return refuse("empty name");
  std::string name = JoinSegments(segments);
  // Splitting loses the trailing slash, which marks a directory entry; it is put back because Plan
  // tests for it.
  if (raw.back() == '/') name += '/';
  return name;
}

// Works on the text alone, without asking whether the entry exists. Unlike in entry names, ".." is
// allowed as long as it stays below the root: "../Pages/P.xml" from "Doc_0/Signs/" gives
// "Doc_0/Pages/P.xml".
std::optional<std::string> JoinLocation(std::string_view baseDir, std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (char c : location) {
    if (c == '\0' || c == '\\' || IsControl(c)) return std::nullopt;
  }
  std::vector<std::string_view> segments;
  // A location with a leading slash starts from the package root, so baseDir is left out.
  if (location.front() != '/' && !AppendSegments(baseDir, true, segments)) return std::nullopt;
  if (!AppendSegments(location, true, segments) || segments.empty()) return std::nullopt;
  return JoinSegments(segments);
}

// Keeps the slash: "Doc_0/Document.xml" gives "Doc_0/", and a name at the root gives "".
std::string DirectoryOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

std::string AbsoluteName(std::string_view name) { return "/" + std::string(name); }

// Composes the characters and folds case, so that spellings of one name share a key: "OFD.xml" and
// "ofd.xml" both give "ofd.xml".
std::string NameKey(std::string_view name) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // A negative length is an error, for instance when the bytes are not valid UTF-8. Such names
  // still get a key, folded for ASCII letters only.
  if (length < 0) return CA_AsciiLowered(name);
  std::string key(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
  // utf8proc_map allocates its result with malloc and leaves freeing it to the caller.
  std::free(mapped);
  return key;
}

bool DeclaresDoctype(std::string_view bytes) {
  DoctypeScanner scanner;
  scanner.Feed(bytes);
  return scanner.Declares();
}

Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

Package Package::ReadFile(const std::string& path, const ReadLimits& limits) {
  return Read(path, OpenFileSource(path), limits);
}

Package Package::ReadMemory(const std::string& displayName, const void* data, std::size_t size,
                            const ReadLimits& limits) {
  // The data is copied, so the caller's buffer need not outlive the call.
  auto bytes = std::make_shared<const std::string>(static_cast<const char*>(data), size);
  return Read(displayName, MemorySource(std::move(bytes)), limits);
}

Package Package::Read(const std::string& displayName, std::unique_ptr<ByteSource> source, const ReadLimits& limits) {
  Package package;
  package.m_displayName = displayName;
  package.m_maxPartSize = limits.maxPartSize;
  std::vector<ZipEntry> stored;
  try {
    const ZipDirectoryEnd end = FindZipDirectory(*source);
    package.m_directoryOffset = end.offset;
    if (end.entries == 0) throw package.Error(ErrorKind::kNotZip, "archive", "holds no entries");
    // The count is checked before the directory is read, so an archive with too many entries is
    // refused without listing them.
    if (end.entries > limits.maxEntries) {
      throw package.Error(ErrorKind::kTooManyEntries, "archive",
                          std::to_string(end.entries) + " entries (limit " + std::to_string(limits.maxEntries) + ")");
    }
    stored = ReadZipDirectory(*source, end);
  } catch (const ZipFormatError& error) {
    throw InputError(ErrorKind::kNotZip, displayName + ": not a readable OFD package (ZIP): " + error.what());
  }
  package.m_source = std::move(source);

  // Every name and declared size first, so that a package over a limit is
  // refused before anything is inflated.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    std::string name = package.Plan("entry " + std::to_string(i), stored[i].rawName, stored[i].size, limits);
    if (!name.empty()) package.Add(std::move(name), std::move(stored[i]));  // a directory entry holds nothing
  }
  // Has to follow the loop and the move of the source into the package, since CheckProlog reads
  // content through m_source and looks entries up in m_stored.
  for (const PackageEntry& entry : package.m_entries) package.CheckProlog(entry);
  return package;
}

Package Package::FromEntries(const std::string& displayName,
                             const std::vector<std::pair<std::string, std::string>>& entries,
                             const ReadLimits& limits) {
  if (entries.size() > limits.maxEntries) {
    throw InputError(ErrorKind::kTooManyEntries, displayName + ": archive: " + std::to_string(entries.size()) +
                                                     " entries (limit " + std::to_string(limits.maxEntries) + ")");
  }
  std::string archive;
  try {
    ZipWriter writer([&](const char* data, std::size_t size) { archive.append(data, size); });
    for (const auto& [name, bytes] : entries) writer.AddBytes(name, bytes, false, 0, (1 << 5) | 1);
    writer.Finish();
  } catch (const ZipFormatError& error) {
    throw InputError(ErrorKind::kUnsafePath, displayName + ": " + error.what());
  }
  // Reading the new archive back puts these entries through the same checks as a package from a
  // file.
  return ReadMemory(displayName, archive.data(), archive.size(), limits);
}

std::string Package::Plan(const std::string& place, std::string_view rawName, std::uint64_t size,
                          const ReadLimits& limits) {
  std::string why;
  const std::optional<std::string> name = NormaliseEntryName(rawName, &why);
  if (!name) throw Error(ErrorKind::kUnsafePath, place + " \"" + std::string(rawName) + "\"", why);
  // Directory entries leave here, so they count neither towards the total size nor as duplicates.
  if (name->back() == '/') return std::string();
  if (size > limits.maxEntrySize) {
    throw Error(ErrorKind::kEntryTooLarge, *name,
                "declares " + std::to_string(size) + " bytes (limit " + std::to_string(limits.maxEntrySize) + ")");
  }
  // The sum is tested after each entry, so the error names the one that crossed the limit.
  m_totalSize += size;
  if (m_totalSize > limits.maxTotalSize) {
    throw Error(ErrorKind::kTotalTooLarge, *name,
                "the entries declare more than " + std::to_string(limits.maxTotalSize) + " bytes in all");
  }
  // One file system or reader takes OFD.xml and ofd.xml, or a name in NFC and
  // in NFD, for one file: the package would mean different things to them.
  const auto [planned, added] = m_plannedKeys.emplace(NameKey(*name), std::string(rawName));
  if (!added && planned->second == rawName) {
    throw Error(ErrorKind::kDuplicateName, "archive",
                "it has two entries named \"" + std::string(rawName) +
                    "\"; a package holds each file once (rebuild it from the files themselves)");
  }
  if (!added) {
    throw Error(ErrorKind::kDuplicateName, *name,
                "the entries \"" + planned->second + "\" and \"" + std::string(rawName) +
                    "\" name the same file (names are compared normalised, ignoring case and Unicode form)");
  }
  return *name;
}

void Package::Add(std::string name, ZipEntry stored) {
  // The index is the size before the push, so it points at the new element in both vectors. Plan
  // must have accepted the name first: a repeated one would simply redirect the maps here.
  m_byName[name] = m_entries.size();
  m_byKey[NameKey(name)] = m_entries.size();
  // stored.size is read before `stored` is moved in the next step, and the name is moved only
  // after both maps have used it.
  m_entries.push_back(PackageEntry{std::move(name), stored.size});
  m_stored.push_back(std::move(stored));
}

void Package::CheckProlog(const PackageEntry& entry) const {
  // OFD XML never needs a DOCTYPE, and one can declare entities that other
  // readers may expand: refused in every XML entry, read by us or not. Only
  // the prolog is read.
  if (!IsXmlName(entry.name)) return;
  DoctypeScanner scanner;
  try {
    ZipEntryReader reader(*m_source, Stored(entry), m_directoryOffset);
    char chunk[4096];
    std::size_t got = 0;
    // On the first pass got is 0, so the scanner sees an empty piece and asks for more. Reading
    // stops as soon as the answer is settled or the content ends, so a long entry is usually
    // inflated only at its start.
    while (scanner.Feed(std::string_view(chunk, got)) == DoctypeScanner::Answer::kMore &&
           (got = reader.Read(chunk, sizeof chunk)) > 0) {
    }
  } catch (const ZipFormatError& error) {
    throw EntryError(entry, error);
  }
  if (scanner.Declares()) {
    throw Error(ErrorKind::kBadXml, entry.name,
                "holds a DOCTYPE declaration, which OFD XML never needs (it can declare entities)");
  }
}

InputError Package::EntryError(const PackageEntry& entry, const ZipFormatError& error) const {
  return Error(ErrorKind::kDamagedEntry, entry.name, error.what());
}

// Keeps a pointer to the package, which must outlive the Reader and not be moved meanwhile.
Package::Reader::Reader(const Package& package) : m_package(&package), m_source(package.m_source->Duplicate()) {}

// The sink gets pieces of at most 64 KiB as they are inflated. Damage further on throws after
// earlier pieces were delivered, so the sink's result counts only once this returns.
void Package::Reader::Stream(const PackageEntry& entry, const ByteSink& sink) {
  m_buffer.resize(64 * 1024);
  try {
    ZipEntryReader reader(*m_source, m_package->Stored(entry), m_package->m_directoryOffset);
    while (const std::size_t got = reader.Read(m_buffer.data(), m_buffer.size())) sink(m_buffer.data(), got);
  } catch (const ZipFormatError& error) {
    throw m_package->EntryError(entry, error);
  }
}

// Passes on the entry's bytes as they lie in the archive, without inflating them. With 2.5 MiB
// stored, the sink gets pieces of 1, 1 and 0.5 MiB; with none it is not called.
void Package::Reader::CopyStored(const PackageEntry& entry, const ByteSink& sink) {
  const ZipEntry& stored = m_package->Stored(entry);
  m_buffer.resize(1024 * 1024);
  try {
    std::uint64_t at = ZipDataOffset(*m_source, stored, m_package->m_directoryOffset);
    for (std::uint64_t left = stored.compressedSize; left > 0;) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
      if (!m_source->ReadAt(at, m_buffer.data(), size)) throw ZipFormatError("the archive ends inside its data");
      sink(m_buffer.data(), size);
      at += size;
      left -= size;
    }
  } catch (const ZipFormatError& error) {
    throw m_package->EntryError(entry, error);
  }
}

// Matches the normalised name exactly, case included. The pointer leads into m_entries and is null
// when there is no such entry.
const PackageEntry* Package::Find(std::string_view name) const {
  const auto found = m_byName.find(std::string(name));
  return found == m_byName.end() ? nullptr : &m_entries[found->second];
}

const PackageEntry* Package::FindIgnoringCase(std::string_view name) const {
  const auto found = m_byKey.find(NameKey(name));
  return found == m_byKey.end() ? nullptr : &m_entries[found->second];
}

std::string Package::Bytes(std::string_view name, const std::string& place) const {
  const PackageEntry* entry = Find(name);
  if (!entry) throw Error(ErrorKind::kMissingFile, place, AbsoluteName(name) + " is not in the package");
  // Checked on the declared size before memory is reserved or anything is inflated.
  if (entry->size > m_maxPartSize) {
    throw Error(ErrorKind::kEntryTooLarge, entry->name,
                "declares " + std::to_string(entry->size) + " bytes; a part read whole may hold " +
                    std::to_string(m_maxPartSize));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(entry->size));
  try {
    ZipEntryReader reader(*m_source, Stored(*entry), m_directoryOffset);
    char chunk[65536];
    while (const std::size_t got = reader.Read(chunk, sizeof chunk)) bytes.append(chunk, got);
  } catch (const ZipFormatError& error) {
    throw EntryError(*entry, error);
  }
  return bytes;
}

InputError Package::Error(ErrorKind kind, const std::string& place, const std::string& what) const {
  return InputError(kind, m_displayName + ": " + place + ": " + what);
}

std::optional<ResolvedLocation> ResolveLocation(const Package& package, std::string_view baseDir,
                                                std::string_view location) {
  // The order is the order of preference. For baseDir "Doc_0/" and location "Doc_0/P.xml" the
  // candidates are "Doc_0/Doc_0/P.xml" and then "Doc_0/P.xml". An empty or unusable location
  // leaves the list empty, and the result is nullopt.
  std::vector<std::pair<std::string, LocationRule>> candidates;
  if (!location.empty() && location.front() == '/') {
    if (auto name = JoinLocation("", location)) candidates.emplace_back(*name, LocationRule::kAbsolute);
  } else {
    if (auto name = JoinLocation(baseDir, location)) candidates.emplace_back(*name, LocationRule::kRelative);
    if (auto name = JoinLocation("", location)) candidates.emplace_back(*name, LocationRule::kRootRelative);
  }
  // An exact match for either candidate wins over one that ignores case, so all the exact lookups
  // come first.
  for (const auto& [name, rule] : candidates) {
    if (package.Find(name)) return ResolvedLocation{name, rule};
  }
  // Ignoring case, only a single entry over all the candidates counts.
  const PackageEntry* match = nullptr;
  for (const auto& candidate : candidates) {
    const PackageEntry* entry = package.FindIgnoringCase(candidate.first);
    if (!entry) continue;
    // Both candidates may lead to the same entry; two different ones are ambiguous and nothing is
    // chosen.
    if (match && match != entry) return std::nullopt;
    match = entry;
  }
  // Returns the name as the package has it, not as the location spelled it, so that a later Find
  // succeeds.
  if (match) return ResolvedLocation{match->name, LocationRule::kIgnoringCase};
  return std::nullopt;
}

}  // namespace oeshost
