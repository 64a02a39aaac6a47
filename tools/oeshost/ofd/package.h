// An OFD package: a ZIP archive whose entries are read on demand, never
// held whole: each entry is inflated piece by piece when it is hashed or
// parsed, through a handle of its own on each thread, and unchanged entries
// are copied as they are stored. The central directory is what counts, as
// for other readers: local headers may leave out or misstate the sizes
// (data descriptors). Opening is bounded (entry count, per-entry and total
// uncompressed size, checked against what the archive declares before
// anything is inflated); every read checks the bytes inflated against the
// declared size and the CRC-32; every entry name must stay inside the
// package and differ from the others ignoring case and Unicode normal form;
// no XML entry may carry a DOCTYPE (each one's prolog is read at opening).
// Entries read whole (the XML that is parsed, signed values, seals) are
// bounded on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ofd/byte_source.h"
#include "ofd/errors.h"
#include "ofd/zip_archive.h"

namespace oeshost {

constexpr std::size_t kMaxEntries = 20000;
constexpr std::uint64_t kMaxEntrySize = 1ull << 30;
// What the entries of one package may inflate to together: read piece by
// piece, a package costs time in proportion to it, never memory.
constexpr std::uint64_t kMaxTotalSize = 16ull << 30;
// Entries read whole into memory (the XML parts that are parsed, signed
// values, seal files).
constexpr std::uint64_t kMaxPartSize = 64ull << 20;

struct ReadLimits {
  std::size_t maxEntries = kMaxEntries;
  std::uint64_t maxEntrySize = kMaxEntrySize;
  std::uint64_t maxTotalSize = kMaxTotalSize;
  std::uint64_t maxPartSize = kMaxPartSize;
};

struct PackageEntry {
  std::string name;        // normalised: no leading '/', no "." or empty segments
  std::uint64_t size = 0;  // the uncompressed size the archive declares (every read checks it)
};

// Receives an entry's content piece by piece.
using ByteSink = std::function<void(const char* data, std::size_t size)>;

// Normalises an entry name as the archive stores it. Refuses (nullopt, with
// `why` set) an empty name, a NUL or other control character, a backslash,
// an absolute name, a drive letter and a ".." segment. A name ending in '/'
// (a directory entry) comes back with its trailing '/'.
std::optional<std::string> NormaliseEntryName(std::string_view raw, std::string* why);

// The form in which two entry names are compared: Unicode case folding and
// canonical composition (NFC) over the UTF-8 name; a name that is not UTF-8
// has its ASCII letters folded only.
std::string NameKey(std::string_view name);

// Whether XML bytes declare a DOCTYPE in their prolog (after a byte order
// mark, the XML declaration, comments, processing instructions and white
// space; UTF-8 or UTF-16).
bool DeclaresDoctype(std::string_view bytes);

// Resolves a location written in the package's XML against `baseDir` (a
// normalised directory name ending in '/', or "" for the root). "." and ".."
// segments are applied; nullopt when the location is empty, holds a
// backslash, NUL or control character, or climbs above the root.
std::optional<std::string> JoinLocation(std::string_view baseDir, std::string_view location);

// "Doc_0/Signs/Signatures.xml" -> "Doc_0/Signs/"; "OFD.xml" -> "".
std::string DirectoryOf(std::string_view name);

// The absolute package path of a normalised name: "/" + name.
std::string AbsoluteName(std::string_view name);

class Package {
 public:
  static Package ReadFile(const std::string& path, const ReadLimits& limits = ReadLimits());
  // `displayName` names the package in messages; the bytes are copied.
  static Package ReadMemory(const std::string& displayName, const void* data, std::size_t size,
                            const ReadLimits& limits = ReadLimits());

  // A package of these entries (name as an archive would store it, bytes),
  // under the same name rules and limits as an archive's (for tests and the
  // fuzz target).
  static Package FromEntries(const std::string& displayName,
                             const std::vector<std::pair<std::string, std::string>>& entries,
                             const ReadLimits& limits = ReadLimits());

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  const std::string& DisplayName() const { return m_displayName; }
  // Every file entry (directory entries left out), in archive order.
  const std::vector<PackageEntry>& Entries() const { return m_entries; }
  std::uint64_t TotalSize() const { return m_totalSize; }
  // The position of an entry of Entries().
  std::size_t IndexOf(const PackageEntry& entry) const { return static_cast<std::size_t>(&entry - m_entries.data()); }

  // The entry of that normalised name, or null.
  const PackageEntry* Find(std::string_view name) const;
  // The entry whose name equals `name` ignoring case and Unicode normal
  // form (there is at most one: entries that collide so are refused), or
  // null.
  const PackageEntry* FindIgnoringCase(std::string_view name) const;
  // The entry's whole content, inflated and checked. InputError:
  // kMissingFile naming `place` when absent, kEntryTooLarge past the part
  // limit, kDamagedEntry naming the entry when it does not inflate to what
  // it declares.
  std::string Bytes(std::string_view name, const std::string& place) const;

  // Reads entries through a handle of its own: one for each thread.
  class Reader {
   public:
    // The entry's content to `sink`, piece by piece (at most 64 KiB each),
    // checked as Bytes checks it.
    void Stream(const PackageEntry& entry, const ByteSink& sink);
    // The entry's bytes as stored (compressed), unchecked, to `sink`.
    void CopyStored(const PackageEntry& entry, const ByteSink& sink);

   private:
    friend class Package;
    explicit Reader(const Package& package);
    const Package* m_package;
    std::unique_ptr<ByteSource> m_source;
    std::string m_buffer;
  };
  Reader OpenReader() const { return Reader(*this); }

  // How the archive stores the entry (for copying it unchanged).
  const ZipEntry& Stored(const PackageEntry& entry) const { return m_stored[IndexOf(entry)]; }
  // InputError (kFileAccess) when the file changed since it was opened.
  void CheckUnchanged() const { m_source->CheckUnchanged(); }

  // An InputError "<package>: <place>: <what>".
  InputError Error(ErrorKind kind, const std::string& place, const std::string& what) const;

 private:
  Package() = default;
  static Package Read(const std::string& displayName, std::unique_ptr<ByteSource> source, const ReadLimits& limits);
  // Checks an entry's name and declared size against the rules and the
  // limits, and reserves its name; the normalised name, or "" for a
  // directory entry.
  std::string Plan(const std::string& place, std::string_view rawName, std::uint64_t size, const ReadLimits& limits);
  // Adds a planned entry.
  void Add(std::string name, ZipEntry stored);
  // Refuses an XML entry whose prolog holds a DOCTYPE.
  void CheckProlog(const PackageEntry& entry) const;
  // The entry's read failed: the error, naming the entry.
  InputError EntryError(const PackageEntry& entry, const ZipFormatError& error) const;

  std::string m_displayName;
  std::unique_ptr<ByteSource> m_source;
  std::uint64_t m_directoryOffset = 0;
  std::uint64_t m_maxPartSize = kMaxPartSize;
  std::vector<PackageEntry> m_entries;
  std::vector<ZipEntry> m_stored;  // beside m_entries
  std::unordered_map<std::string, std::size_t> m_byName;
  // By the name folded for comparison (NameKey): the index of the entry, and
  // while planning the name as the archive has it.
  std::unordered_map<std::string, std::size_t> m_byKey;
  std::unordered_map<std::string, std::string> m_plannedKeys;
  std::uint64_t m_totalSize = 0;
};

// How a location was found, in the order the rules are tried.
enum class LocationRule { kAbsolute, kRelative, kRootRelative, kIgnoringCase };

struct ResolvedLocation {
  std::string name;  // the entry found
  LocationRule rule = LocationRule::kAbsolute;
};

// Finds the entry a location names: an absolute location as it stands; a
// relative one relative to `baseDir`, then relative to the root; and, when
// none of these exists, the one entry that matches one of those names
// ignoring case. nullopt when nothing (or more than one entry, ignoring case)
// matches.
std::optional<ResolvedLocation> ResolveLocation(const Package& package, std::string_view baseDir,
                                                std::string_view location);

}  // namespace oeshost
