// What the system-specific halves of ca_atomic_file share: the temporary
// files' names, the list of live ones the signal handler removes, and a
// look at whether a process still runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ca_atomic {

#if defined(_WIN32)
using NativeChar = wchar_t;  // paths at the Windows API
#else
using NativeChar = char;
#endif

// The name of a temporary file for the target named `targetName` (a file
// name, no folder), written by process `process`.
std::string TempName(std::string_view targetName, std::uint64_t process, std::uint64_t random);

// Whether `fileName` is a temporary file's name: its target's name (as
// shortened for the temporary name) and its process.
bool ParseTempName(std::string_view fileName, std::string* targetStem, std::uint64_t* process);

// The target's name as a temporary name holds it.
std::string TargetStem(std::string_view targetName);

// A random number for a temporary name.
std::uint64_t RandomNumber();

// Whether the process still runs (this one always does). A process that
// cannot be looked at is taken as running.
bool ProcessRuns(std::uint64_t process);
std::uint64_t ThisProcess();

// The list of live temporary files, safe to read from a signal handler: a
// fixed number of places, each claimed and released atomically. Register
// gives the place (-1 when the list is full or the path too long: the file
// is then left to the stale-file removal); Unregister gives it back.
int RegisterLive(const NativeChar* path, std::size_t length);
void UnregisterLive(int slot);
// Calls `remove` on each live file; a file it is called on stays out of the
// list for good. Async-signal-safe when `remove` is.
void RemoveAllLive(void (*remove)(const NativeChar* path));

}  // namespace ca_atomic
