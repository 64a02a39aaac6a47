// Windows only: the pieces of a write that appears whole or not at all, for
// the softoes store and oeshost alike (zmbase_text). A new file is written
// beside its target, flushed to disk and moved over the target; on POSIX
// each program has its own mkstemp/fsync/rename.
#pragma once

#if defined(_WIN32)
#include <cstddef>
#include <string>

// Creates a new, empty file beside `target` (same folder, so the move stays
// on one volume), named "." + the target's name + ".tmp<process>-<random>",
// exclusively and open for writing; `*handle` is its HANDLE. False, with the
// system's error left in GetLastError, when it cannot be created.
bool CA_CreateFileBeside(const std::wstring& target, std::wstring* temp, void** handle);

// Writes every byte to the open file and flushes it to disk.
bool CA_WriteAllFlushed(void* handle, const void* data, std::size_t size);

// Moves `from` over `to` (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
// which returns only once the move is on disk and stands in for syncing the
// folder on POSIX). Another program (a virus scanner, an indexer) holding
// the old file open for a moment is waited for, up to two seconds.
bool CA_ReplaceFile(const std::wstring& from, const std::wstring& to);
#endif
