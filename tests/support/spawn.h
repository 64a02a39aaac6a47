// Spawn: runs a built program as its users do, as a process of its own, and
// collects what it printed. The child has no terminal (POSIX: a session of
// its own; Windows: no console), so a program that would ask for a PIN
// finds nowhere to ask; its standard input is the null device.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace oestest {

struct SpawnResult {
  int status = -1;  // the exit status; 128 + the signal's number when a signal ended it
  std::string out;  // standard output (on Windows with its "\r\n" line ends made "\n")
  std::string err;  // standard error, likewise; "spawn failed: ..." when it could not start
  // POSIX: the child's peak resident set in KiB, as the system accounted
  // it when the child was reaped; -1 on Windows.
  long peakKiB = -1;
};

// Runs `program` (UTF-8 path) with `args`. `env` adds or replaces variables
// of this process's environment for the child; an empty value removes one.
// Both output streams are read together, so a child that fills one never
// blocks. Safe to call from several threads at once.
SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {});

#if !defined(_WIN32)
// The same with standard output and standard error on one pseudo-terminal
// instead of pipes, read back as the terminal shows them.
std::string SpawnOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {});
#endif

}  // namespace oestest
