// An OFD package: a ZIP archive read whole into named entries with their raw
// bytes. The central directory is what counts, as for other readers: local
// headers may leave out or misstate the sizes (data descriptors). Reading is
// bounded (entry count, per-entry and total uncompressed size, each checked
// against what the archive declares before anything is inflated, and against
// the bytes inflated), every entry must inflate to its CRC-32, every entry
// name must stay inside the package and differ from the others ignoring case
// and Unicode normal form, and no XML entry may carry a DOCTYPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ofd/errors.h"

struct zip;
struct zip_file;

namespace oeshost {

constexpr std::size_t kMaxEntries = 20000;
constexpr std::uint64_t kMaxEntrySize = 256ull * 1024 * 1024;
constexpr std::uint64_t kMaxTotalSize = 1024ull * 1024 * 1024;

struct ReadLimits {
  std::size_t maxEntries = kMaxEntries;
  std::uint64_t maxEntrySize = kMaxEntrySize;
  std::uint64_t maxTotalSize = kMaxTotalSize;
};

struct PackageEntry {
  std::string name;   // normalised: no leading '/', no "." or empty segments
  std::string bytes;  // the uncompressed content, exactly as stored
  std::int64_t mtime = 0;
};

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
  // `displayName` names the package in messages.
  static Package ReadMemory(const std::string& displayName, const void* data, std::size_t size,
                            const ReadLimits& limits = ReadLimits());

  // A package from entries already in memory, under the same name rules and
  // limits as an archive's (for tests and the fuzz target).
  static Package FromEntries(const std::string& displayName, std::vector<PackageEntry> entries,
                             const ReadLimits& limits = ReadLimits());

  const std::string& DisplayName() const { return m_displayName; }
  // Every file entry (directory entries left out), in archive order.
  const std::vector<PackageEntry>& Entries() const { return m_entries; }
  std::uint64_t TotalSize() const { return m_totalSize; }

  // The entry of that normalised name, or null.
  const PackageEntry* Find(std::string_view name) const;
  // The entry whose name equals `name` ignoring case and Unicode normal
  // form (there is at most one: entries that collide so are refused), or
  // null.
  const PackageEntry* FindIgnoringCase(std::string_view name) const;
  // The entry's bytes; InputError (kMissingFile) naming `place` when absent.
  const std::string& Bytes(std::string_view name, const std::string& place) const;

  // An InputError "<package>: <place>: <what>".
  InputError Error(ErrorKind kind, const std::string& place, const std::string& what) const;

 private:
  static Package Read(const std::string& displayName, ::zip* archive, const ReadLimits& limits);
  // Checks an entry's name and declared size against the rules and the
  // limits, and reserves its name; the normalised name, or "" for a
  // directory entry.
  std::string Plan(const std::string& place, std::string_view rawName, std::uint64_t size, const ReadLimits& limits);
  // Adds a planned entry, refusing an XML entry with a DOCTYPE.
  void Add(PackageEntry entry);
  // The entry's read failed: a CRC-32 that does not match, or the reason.
  InputError InflateError(const std::string& name, zip_file* file) const;

  std::string m_displayName;
  std::vector<PackageEntry> m_entries;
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
