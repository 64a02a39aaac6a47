// Spawn: runs a built program as its users do, as a process of its own, and
// collects what it printed. The child has no terminal (POSIX: a session of
// its own; Windows: no console), so a program that would ask for a PIN
// finds nowhere to ask; its standard input is the null device.
#pragma once

#include <map>
#include <memory>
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

// A program left running beside the test, such as a server it talks to:
// its standard input is a pipe the test holds, its standard output is read
// up to its first line (its readiness), its standard error is the test's.
// The destructor closes the pipe, which tells a cooperating program to end,
// waits for it up to ten seconds, and kills it after that.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& args, int readySeconds = 60);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The first line it wrote, without its line end; empty when it wrote none
  // in time or did not start.
  const std::string& FirstLine() const { return m_line; }

 private:
  struct Process;
  std::unique_ptr<Process> m_process;
  std::string m_line;
};

#if !defined(_WIN32)
// The same with standard output and standard error on one pseudo-terminal
// instead of pipes, read back as the terminal shows them.
std::string SpawnOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {});

// The program on a pseudo-terminal that is its controlling terminal (and
// its standard streams), as a person at a terminal runs it: each time the
// screen shows the next question (`answers`: the text asked, the line
// typed), that line and a line end are typed. A question that does not
// come within 30 seconds ends the run (the child is killed: status 128 + 9).
using Answers = std::vector<std::pair<std::string, std::string>>;
struct TerminalRun {
  int status = -1;
  std::string screen;  // what the terminal showed, "\r\n" line ends as it shows them
};
TerminalRun SpawnAnswering(const std::string& program, const std::vector<std::string>& args, const Answers& answers,
                           const std::map<std::string, std::string>& env = {});
#endif

}  // namespace oestest
