// An OFD package: a ZIP archive read whole into named entries with their raw
// bytes. Reading is bounded (entry count, per-entry and total uncompressed
// size, each checked against what the archive declares before anything is
// inflated, and again while inflating) and every entry name must stay inside
// the package.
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
  // Every entry whose name equals `name` ignoring ASCII case.
  std::vector<const PackageEntry*> FindIgnoringCase(std::string_view name) const;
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
  void Add(PackageEntry entry);

  std::string m_displayName;
  std::vector<PackageEntry> m_entries;
  std::unordered_map<std::string, std::size_t> m_byName;
  std::unordered_map<std::string, std::vector<std::size_t>> m_byFoldedName;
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
