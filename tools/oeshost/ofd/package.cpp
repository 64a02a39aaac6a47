#include "ofd/package.h"

#include <utf8proc.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ca_text.h"

namespace oeshost {
namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool IsXmlName(std::string_view name) { return name.size() >= 4 && CA_AsciiLowered(name.substr(name.size() - 4)) == ".xml"; }

// The characters of an XML entry's prolog, whatever its encoding: UTF-8
// (with or without a byte order mark) byte by byte, UTF-16 (with its mark)
// unit by unit, anything outside ASCII as 0x80. -1 past the end.
class PrologText {
 public:
  explicit PrologText(std::string_view bytes) : m_bytes(bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      m_start = 3;
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
      m_start = 2;
      m_width = 2;
      m_littleEndian = bytes[0] == '\xFF';
    }
  }
  int At(std::size_t i) const {
    const std::size_t at = m_start + i * m_width;
    if (at + m_width > m_bytes.size()) return -1;
    if (m_width == 1) return static_cast<unsigned char>(m_bytes[at]);
    const unsigned char low = static_cast<unsigned char>(m_bytes[m_littleEndian ? at : at + 1]);
    const unsigned char high = static_cast<unsigned char>(m_bytes[m_littleEndian ? at + 1 : at]);
    return high == 0 && low < 0x80 ? low : 0x80;
  }
  // Whether `token` starts at `i`; letters compared ignoring case when asked.
  bool StartsWith(std::size_t i, std::string_view token, bool ignoreCase = false) const {
    for (std::size_t k = 0; k < token.size(); ++k) {
      int c = At(i + k);
      if (ignoreCase && c >= 'a' && c <= 'z') c -= 'a' - 'A';
      if (c != static_cast<unsigned char>(token[k])) return false;
    }
    return true;
  }
  // The position after the first `token` from `i`, or npos.
  std::size_t After(std::size_t i, std::string_view token) const {
    for (; At(i) >= 0; ++i) {
      if (StartsWith(i, token)) return i + token.size();
    }
    return std::string_view::npos;
  }

 private:
  std::string_view m_bytes;
  std::size_t m_start = 0;
  std::size_t m_width = 1;
  bool m_littleEndian = true;
};

// Splits on '/', dropping empty and "." segments; applies ".." when
// `allowParent`, else refuses it. False when a segment climbs above the root
// or is refused.
bool AppendSegments(std::string_view path, bool allowParent, std::vector<std::string_view>& segments) {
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

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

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
  if (segments.empty()) return refuse("empty name");
  std::string name = JoinSegments(segments);
  if (raw.back() == '/') name += '/';
  return name;
}

std::optional<std::string> JoinLocation(std::string_view baseDir, std::string_view location) {
  if (location.empty()) return std::nullopt;
  for (char c : location) {
    if (c == '\0' || c == '\\' || IsControl(c)) return std::nullopt;
  }
  std::vector<std::string_view> segments;
  if (location.front() != '/' && !AppendSegments(baseDir, true, segments)) return std::nullopt;
  if (!AppendSegments(location, true, segments) || segments.empty()) return std::nullopt;
  return JoinSegments(segments);
}

std::string DirectoryOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

std::string AbsoluteName(std::string_view name) { return "/" + std::string(name); }

std::string NameKey(std::string_view name) {
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                   &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (length < 0) return CA_AsciiLowered(name);
  std::string key(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
  std::free(mapped);
  return key;
}

bool DeclaresDoctype(std::string_view bytes) {
  const PrologText text(bytes);
  std::size_t i = 0;
  for (;;) {
    const int c = text.At(i);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (text.StartsWith(i, "<?")) {
      i = text.After(i + 2, "?>");
    } else if (text.StartsWith(i, "<!--")) {
      i = text.After(i + 4, "-->");
    } else {
      return text.StartsWith(i, "<!DOCTYPE", true);
    }
    if (i == std::string_view::npos) return false;
  }
}

Package Package::ReadFile(const std::string& path, const ReadLimits& limits) {
  int code = 0;
  // Not ZIP_CHECKCONS: streaming writers leave the local headers without the
  // sizes, which the central directory holds.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw InputError(code == ZIP_ER_OPEN || code == ZIP_ER_READ ? ErrorKind::kFileAccess : ErrorKind::kNotZip,
                     path + ": not a readable OFD package (ZIP): " + text);
  }
  return Read(path, archive, limits);
}

Package Package::ReadMemory(const std::string& displayName, const void* data, std::size_t size,
                            const ReadLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw InputError(ErrorKind::kNotZip, displayName + ": not a readable OFD package (ZIP)");
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    const std::string text = zip_error_strerror(&error);
    zip_source_free(source);
    zip_error_fini(&error);
    throw InputError(ErrorKind::kNotZip, displayName + ": not a readable OFD package (ZIP): " + text);
  }
  zip_error_fini(&error);
  return Read(displayName, archive, limits);
}

Package Package::Read(const std::string& displayName, zip_t* rawArchive, const ReadLimits& limits) {
  std::unique_ptr<zip_t, ZipCloser> archive(rawArchive);
  Package package;
  package.m_displayName = displayName;

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) throw package.Error(ErrorKind::kNotZip, "archive", "cannot list the entries");
  if (count == 0) throw package.Error(ErrorKind::kNotZip, "archive", "holds no entries");
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) {
    throw package.Error(ErrorKind::kTooManyEntries, "archive",
                        std::to_string(count) + " entries (limit " + std::to_string(limits.maxEntries) + ")");
  }

  // First every name and declared size, so that a package over a limit is
  // refused before anything is inflated.
  struct Planned {
    zip_uint64_t index;
    std::string name;
    std::uint64_t size;
    std::int64_t mtime;
  };
  std::vector<Planned> planned;
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE)) {
      throw package.Error(ErrorKind::kNotZip, "entry " + std::to_string(i), "cannot read its header");
    }
    const std::string name = package.Plan("entry " + std::to_string(i), stat.name, stat.size, limits);
    if (name.empty()) continue;  // a directory entry holds nothing
    planned.push_back({index, name, stat.size, (stat.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(stat.mtime) : 0});
  }

  package.m_entries.reserve(planned.size());
  for (const Planned& item : planned) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), item.index, 0));
    if (!file) {
      throw package.Error(ErrorKind::kDamagedEntry, item.name,
                          std::string("cannot open: ") + zip_strerror(archive.get()));
    }
    PackageEntry entry;
    entry.name = item.name;
    entry.mtime = item.mtime;
    entry.bytes.resize(static_cast<std::size_t>(item.size));
    std::size_t done = 0;
    while (done < entry.bytes.size()) {
      const zip_int64_t got = zip_fread(file.get(), &entry.bytes[done], entry.bytes.size() - done);
      if (got < 0) throw package.InflateError(item.name, file.get());
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (done != entry.bytes.size()) {
      throw package.Error(ErrorKind::kDamagedEntry, item.name,
                          "inflates to " + std::to_string(done) + " bytes, not the " + std::to_string(item.size) +
                              " it declares");
    }
    // Nothing may follow what the entry declares: the limits were checked
    // against the declared size.
    char extra = 0;
    const zip_int64_t more = zip_fread(file.get(), &extra, 1);
    if (more < 0) throw package.InflateError(item.name, file.get());
    if (more > 0) throw package.Error(ErrorKind::kDamagedEntry, item.name, "inflates past the size it declares");
    package.Add(std::move(entry));
  }
  return package;
}

Package Package::FromEntries(const std::string& displayName, std::vector<PackageEntry> entries,
                             const ReadLimits& limits) {
  Package package;
  package.m_displayName = displayName;
  if (entries.size() > limits.maxEntries) {
    throw package.Error(ErrorKind::kTooManyEntries, "archive",
                        std::to_string(entries.size()) + " entries (limit " + std::to_string(limits.maxEntries) + ")");
  }
  for (PackageEntry& entry : entries) {
    const std::string name = package.Plan("entry \"" + entry.name + "\"", entry.name, entry.bytes.size(), limits);
    if (name.empty()) continue;
    entry.name = name;
    package.Add(std::move(entry));
  }
  return package;
}

std::string Package::Plan(const std::string& place, std::string_view rawName, std::uint64_t size,
                          const ReadLimits& limits) {
  std::string why;
  const std::optional<std::string> name = NormaliseEntryName(rawName, &why);
  if (!name) throw Error(ErrorKind::kUnsafePath, place + " \"" + std::string(rawName) + "\"", why);
  if (name->back() == '/') return std::string();
  if (size > limits.maxEntrySize) {
    throw Error(ErrorKind::kEntryTooLarge, *name,
                "declares " + std::to_string(size) + " bytes (limit " + std::to_string(limits.maxEntrySize) + ")");
  }
  m_totalSize += size;
  if (m_totalSize > limits.maxTotalSize) {
    throw Error(ErrorKind::kTotalTooLarge, *name,
                "the entries declare more than " + std::to_string(limits.maxTotalSize) + " bytes in all");
  }
  // One file system or reader takes OFD.xml and ofd.xml, or a name in NFC and
  // in NFD, for one file: the package would mean different things to them.
  const auto [planned, added] = m_plannedKeys.emplace(NameKey(*name), std::string(rawName));
  if (!added) {
    throw Error(ErrorKind::kDuplicateName, *name,
                "the entries \"" + planned->second + "\" and \"" + std::string(rawName) +
                    "\" name the same file (names are compared normalised, ignoring case and Unicode form)");
  }
  return *name;
}

void Package::Add(PackageEntry entry) {
  // OFD XML never needs a DOCTYPE, and one can declare entities that other
  // readers may expand: refused in every XML entry, read by us or not.
  if (IsXmlName(entry.name) && DeclaresDoctype(entry.bytes)) {
    throw Error(ErrorKind::kBadXml, entry.name,
                "holds a DOCTYPE declaration, which OFD XML never needs (it can declare entities)");
  }
  m_byName[entry.name] = m_entries.size();
  m_byKey[NameKey(entry.name)] = m_entries.size();
  m_entries.push_back(std::move(entry));
}

InputError Package::InflateError(const std::string& name, zip_file* file) const {
  if (zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC) {
    return Error(ErrorKind::kDamagedEntry, name, "damaged: its data does not match its CRC-32");
  }
  return Error(ErrorKind::kDamagedEntry, name, std::string("cannot inflate: ") + zip_file_strerror(file));
}

const PackageEntry* Package::Find(std::string_view name) const {
  const auto found = m_byName.find(std::string(name));
  return found == m_byName.end() ? nullptr : &m_entries[found->second];
}

const PackageEntry* Package::FindIgnoringCase(std::string_view name) const {
  const auto found = m_byKey.find(NameKey(name));
  return found == m_byKey.end() ? nullptr : &m_entries[found->second];
}

const std::string& Package::Bytes(std::string_view name, const std::string& place) const {
  const PackageEntry* entry = Find(name);
  if (!entry) throw Error(ErrorKind::kMissingFile, place, AbsoluteName(name) + " is not in the package");
  return entry->bytes;
}

InputError Package::Error(ErrorKind kind, const std::string& place, const std::string& what) const {
  return InputError(kind, m_displayName + ": " + place + ": " + what);
}

std::optional<ResolvedLocation> ResolveLocation(const Package& package, std::string_view baseDir,
                                                std::string_view location) {
  std::vector<std::pair<std::string, LocationRule>> candidates;
  if (!location.empty() && location.front() == '/') {
    if (auto name = JoinLocation("", location)) candidates.emplace_back(*name, LocationRule::kAbsolute);
  } else {
    if (auto name = JoinLocation(baseDir, location)) candidates.emplace_back(*name, LocationRule::kRelative);
    if (auto name = JoinLocation("", location)) candidates.emplace_back(*name, LocationRule::kRootRelative);
  }
  for (const auto& [name, rule] : candidates) {
    if (package.Find(name)) return ResolvedLocation{name, rule};
  }
  // Ignoring case, only a single entry over all the candidates counts.
  const PackageEntry* match = nullptr;
  for (const auto& candidate : candidates) {
    const PackageEntry* entry = package.FindIgnoringCase(candidate.first);
    if (!entry) continue;
    if (match && match != entry) return std::nullopt;
    match = entry;
  }
  if (match) return ResolvedLocation{match->name, LocationRule::kIgnoringCase};
  return std::nullopt;
}

}  // namespace oeshost
