// Where components are found: the entries of a search path (OES_HOME), the
// files of one directory in load order, and one file named directly.
//
// Within a directory: the module files (*.module) by name, in byte order,
// then the libraries (*.so; *.dll on Windows) that no module file of that
// directory names, by name. Other files are passed over without a word;
// sub-directories are not searched. Files that others could change are
// skipped (component_access.h). On Windows the suffixes are matched
// whatever their case.
#pragma once

#include <string>
#include <vector>

#include "module_file.h"

namespace oescomp {

struct SearchEntry {
  std::string path;     // the module file or library as found, for the log line
  bool module = false;  // a module file
  ModuleFile settings;  // module files: what the file says
  std::string library;  // the library to open, absolute
  std::string problem;  // why the entry cannot be loaded; "" when it can
};

// The entries of a search path value: separated by ';', and on POSIX also by
// ':' (on Windows a ':' belongs to a drive letter). Empty entries are dropped.
std::vector<std::string> SplitSearchPath(const std::string& value);

// Whether the path is a directory (following symbolic links). False with
// `problem` set when it cannot be looked at at all.
bool IsDirectory(const std::string& path, bool& directory, std::string& problem);

// The entries of a directory, in load order. False with `problem` set when
// the directory cannot be read. With `checkAccess`, an entry that others
// could change has its problem set (component_access.h).
bool ScanDirectory(const std::string& directory, bool checkAccess, std::vector<SearchEntry>& entries,
                   std::string& problem);

// One file named directly: a module file when its name ends in ".module",
// else a library whatever its name.
SearchEntry EntryForFile(const std::string& path, bool checkAccess);

// Paths are UTF-8 text on every system.
// The path made absolute, for opening and for telling entries apart.
std::string AbsolutePath(const std::string& path);
// The path with every symbolic link resolved, as far as it exists.
std::string CanonicalPath(const std::string& path);
// The same text for every name of one library file: its canonical path, on
// Windows, whose file names ignore case, with ASCII letters folded.
std::string LibraryKey(const std::string& path);

}  // namespace oescomp
