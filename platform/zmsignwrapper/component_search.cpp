/*
 * Turns search-path text, directories and file names into SearchEntry values, without opening any
 * library. ScanDirectory and EntryForFile both build entries through ModuleEntry and LibraryEntry,
 * which store the first failed check in the entry's problem instead of dropping the file, so the
 * loader can report it. AbsolutePath gives the text to open, while LibraryKey gives the text for
 * deciding whether two names mean one library. Nothing is kept between calls.
 */
#include "component_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/ca_dynlib.h"
#include "component_access.h"

namespace fs = std::filesystem;

namespace oescomp {

namespace {

constexpr char kModuleSuffix[] = ".module";

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact. Elsewhere
// than on Windows it changes nothing and comparisons are exact.
char FoldCase(char ch) {
#if defined(_WIN32)
  if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
#endif
  return ch;
}

// Windows file names ignore case: "VENDOR.DLL" is a library there too.
bool EndsWith(const std::string& text, const std::string& suffix) {
  // A text that is just the suffix does not match, and the subtraction below cannot wrap. For
  // "a.module" the comparison starts at 1.
  if (text.size() <= suffix.size()) return false;
  const size_t start = text.size() - suffix.size();
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (FoldCase(text[start + i]) != FoldCase(suffix[i])) return false;
  }
  return true;
}

// The status of what the path names, symbolic links followed.
bool StatusOf(const fs::path& path, fs::file_status& status, std::string& problem) {
  std::error_code error;
  status = fs::status(path, error);
  // Tested before the error code, so that a missing file gets the same wording whatever the code
  // holds. A link whose target is gone ends here too.
  if (status.type() == fs::file_type::not_found) {
    problem = std::strerror(ENOENT);
    return false;
  }
  if (error) {
    problem = error.message();
    return false;
  }
  return true;
}

// Only regular files are opened: a FIFO or a device named like a library
// would block the loader or feed it endless bytes.
bool CheckRegularFile(const fs::path& path, std::string& problem) {
  fs::file_status status;
  if (!StatusOf(path, status, problem)) return false;
  if (!fs::is_regular_file(status)) {
    problem = "not a regular file";
    return false;
  }
  return true;
}

bool ReadModuleFile(const fs::path& path, std::string& text, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  // Asks for one byte more than the limit, so a file that is too large comes back longer than
  // kMaxModuleFileSize without being read to its end. A shorter file sets the stream's end and
  // fail flags, which is why only bad() counts as an error and gcount() gives the true length.
  text.assign(kMaxModuleFileSize + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

// A module file is judged before it is read, and the library it names
// before the loader opens it (a library that is not there is left to the
// loader to report).
SearchEntry ModuleEntry(const fs::path& path, bool checkAccess) {
  SearchEntry entry;
  entry.path = path.u8string();
  entry.module = true;
  std::string text;
  if (!CheckRegularFile(path, entry.problem)) return entry;
  if (checkAccess && !CheckAccess(entry.path, entry.problem)) return entry;
  if (!ReadModuleFile(path, text, entry.problem)) return entry;
  std::string error;
  if (!ParseModuleFile(text, entry.settings, error)) {
    entry.problem = "malformed module file: " + error;
    return entry;
  }
  // A relative library belongs to the module file's directory, not the working directory:
  // "/opt/oes/a.module" naming "lib/x.so" means "/opt/oes/lib/x.so". The library of a disabled
  // module file is not checked, so the loader reports the entry as disabled.
  const fs::path library = fs::u8path(entry.settings.library);
  entry.library = AbsolutePath((library.is_absolute() ? library : path.parent_path() / library).u8string());
  if (checkAccess && entry.settings.enable && !CheckAccess(entry.library, error)) {
    entry.problem = "its library " + entry.library + ": " + error;
  }
  return entry;
}

SearchEntry LibraryEntry(const fs::path& path, bool checkAccess) {
  SearchEntry entry;
  entry.path = path.u8string();
  // Set before the checks and kept when they fail, because ScanDirectory needs it to drop a
  // library that a module file names.
  entry.library = AbsolutePath(entry.path);
  if (CheckRegularFile(path, entry.problem) && checkAccess) CheckAccess(entry.path, entry.problem);
  return entry;
}

}  // namespace

std::vector<std::string> SplitSearchPath(const std::string& value) {
#if defined(_WIN32)
  const char* separators = ";";
#else
  const char* separators = ";:";
#endif
  std::vector<std::string> entries;
  size_t start = 0;
  // Each round moves start past a separator, or past the end to stop. On POSIX "/a::/b" gives
  // "/a", an empty piece that is dropped, and "/b"; an empty value takes one round and gives no
  // entry.
  while (start <= value.size()) {
    size_t end = value.find_first_of(separators, start);
    if (end == std::string::npos) end = value.size();
    if (end > start) entries.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool IsDirectory(const std::string& path, bool& directory, std::string& problem) {
  fs::file_status status;
  if (!StatusOf(fs::u8path(path), status, problem)) return false;
  directory = fs::is_directory(status);
  return true;
}

bool ScanDirectory(const std::string& directory, bool checkAccess, std::vector<SearchEntry>& entries,
                   std::string& problem) {
  std::vector<std::string> moduleNames;
  std::vector<std::string> libraryNames;
  std::error_code error;
  const fs::path base = fs::u8path(directory);
  fs::directory_iterator it(base, error);
  // A failed increment also ends the loop, so the error must be looked at afterwards to tell a
  // broken read from the end. Until then `entries` is untouched.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name;
    try {
      name = it->path().filename().u8string();
    } catch (const std::exception&) {
      continue;  // a Windows name that is not valid UTF-16 has no UTF-8 form to name it by
    }
    const bool module = EndsWith(name, kModuleSuffix);
    if (!module && !EndsWith(name, CCA_DynamicLibrary::Suffix())) continue;
    // This error is ignored on purpose: a dangling link stays in the list and gets its problem
    // from CheckRegularFile, so it is reported.
    std::error_code statusError;
    if (it->is_directory(statusError)) continue;  // sub-directories are not searched
    (module ? moduleNames : libraryNames).push_back(name);
  }
  if (error) {
    problem = error.message();
    return false;
  }
  // The file system lists names in no set order; sorting makes the load order repeatable. It goes
  // by bytes, so "10-x.module" comes before "2-x.module".
  std::sort(moduleNames.begin(), moduleNames.end());
  std::sort(libraryNames.begin(), libraryNames.end());

  std::set<std::string> named;  // libraries a module file of this directory names
  for (const std::string& name : moduleNames) {
    entries.push_back(ModuleEntry(base / fs::u8path(name), checkAccess));
    // A module file that could not be read or parsed has no library here, so the library beside it
    // keeps an entry of its own. A disabled one still names its library and keeps it from being
    // loaded bare.
    if (!entries.back().library.empty()) named.insert(LibraryKey(entries.back().library));
  }
  for (const std::string& name : libraryNames) {
    SearchEntry entry = LibraryEntry(base / fs::u8path(name), checkAccess);
    // Keys have links resolved: if a module file names "libx.so.1", the link "libx.so" to it is
    // dropped as well. Two bare names of one library both stay, and the loader skips the second
    // once the first has loaded.
    if (named.count(LibraryKey(entry.library)) == 0) entries.push_back(std::move(entry));
  }
  return true;
}

SearchEntry EntryForFile(const std::string& path, bool checkAccess) {
  return EndsWith(path, kModuleSuffix) ? ModuleEntry(fs::u8path(path), checkAccess)
                                       : LibraryEntry(fs::u8path(path), checkAccess);
}

// Works on the text alone: "/opt/oes/lib/../x.so" becomes "/opt/oes/x.so", and links stay as they
// are. On failure the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::u8path(path), error);
  return error ? path : absolute.lexically_normal().u8string();
}

// The part that exists is resolved and the rest only normalised, so a library that is not there
// still gets a key.
std::string CanonicalPath(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::weakly_canonical(fs::u8path(path), error);
  return error ? AbsolutePath(path) : canonical.u8string();
}

// For comparing only; on Windows the folded text is no longer the name as found.
std::string LibraryKey(const std::string& path) {
  std::string key = CanonicalPath(path);
  for (char& ch : key) ch = FoldCase(ch);
  return key;
}

}  // namespace oescomp
