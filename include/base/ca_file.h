// Files by UTF-8 path on every system. On Windows the narrow C run-time
// functions read a path in the ANSI code page, so a path outside it (a user
// folder with Chinese letters on a Western system, say) could not be opened;
// these go through the UTF-16 file API instead.
//
// A path with a zero byte inside is refused: the system would silently take
// only the part before it, which is another file.
#pragma once

#include <cstdio>
#include <string>

#include "base/ca_export.h"

// Opens a file for appending in binary mode, creating it when it is missing;
// null with errno set when it cannot be opened. Every write goes to the end of the file. The
// open file may be renamed or removed by others, as on POSIX: on Windows it
// is opened shared for deletion.
ZMBASE_API std::FILE* CA_OpenAppend(const std::string& path);

// Reads a whole file into `content`. False when it cannot be opened or read.
ZMBASE_API bool CA_ReadFile(const std::string& path, std::string* content);

// Whether a text can name a file at all: not empty, and no zero byte inside.
inline bool CA_IsPathText(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }
