/*
 * Starts a program as a child process, once for Windows and once for POSIX, and hands back what it
 * printed and how it ended. A run prepares the environment and arguments in the system's form,
 * makes pipes or a pseudo-terminal, starts the child, closes the parent's copies of the child's
 * ends, reads until end of file and then reaps the child. That order matters: a copy left open
 * would hide the end of file, and a child waited for before it is read could block on a full pipe.
 * A background program is read only up to its first line, and its destructor ends it. On Windows
 * the starts share one lock over handle inheritance, while on POSIX close-on-exec descriptors take
 * its place.
 */
#include "support/spawn.h"

#if defined(_WIN32)
#include <windows.h>

#include <cwctype>
#include <mutex>
#include <thread>

#include "ca_widetext.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;
#endif

namespace oestest {

#if defined(_WIN32)

namespace {

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  CA_Utf8ToWide(text, &wide);
  return wide;
}

// One argument as CommandLineToArgvW and the C run-time split it back:
// quoted when it is empty or holds a blank or a quote, backslashes doubled
// only where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  // Backslashes alone need no quoting, so `C:\a\b` passes unchanged. An empty argument has to
  // become `""`, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  // Backslashes seen but not yet written: how many to write depends on the character that follows
  // them.
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last of which escapes the quote: `a\"b`
    // gets three backslashes and the quote. Before another character the run is written as it was.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows here, so trailing backslashes are doubled: `C:\my dir\` becomes
  // `"C:\my dir\\"`. Undoubled, the last one would escape the closing quote.
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// This process's environment with `env` applied, as a CreateProcessW block.
// Variable names are case-insensitive on Windows.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& env) {
  // Upper-cases the name for the map key only, so `Path` and `PATH` meet in one slot while the
  // stored entry keeps its own spelling.
  auto key = [](std::wstring name) {
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    return name;
  };
  // The map also leaves the entries sorted by upper-case name, the order Windows expects in an
  // environment block.
  std::map<std::wstring, std::wstring> merged;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The system's block is a row of zero-terminated strings ended by an empty one, hence the step
    // of length plus one.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      const std::wstring entry = e;
      const std::size_t eq = entry.find(L'=', 1);  // "=C:=C:\\..." names start with '='
      if (eq != std::wstring::npos) merged[key(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      // Erasing goes through the same key, so an `env` entry named `path` removes an inherited
      // `Path`.
      merged.erase(key(Wide(name)));
    } else {
      merged[key(Wide(name))] = Wide(name + "=" + value);
    }
  }
  std::wstring block;
  for (const auto& [name, entry] : merged) block += entry + L'\0';
  // Each entry brought its own terminator; this further zero ends the list.
  block += L'\0';
  return block;
}

// Everything the handle gives until the writer closes it.
void Drain(HANDLE pipe, std::string* sink) {
  // ReadFile fails once the last write handle is closed and the pipe is empty, which ends the
  // loop. The caller must therefore have closed its own copy of the write end first. The read
  // handle belongs to this function, which closes it.
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
  CloseHandle(pipe);
}

// A child inherits every inheritable handle of the process: the pipe and
// null-device handles of one run are inheritable only while that run's
// CreateProcessW is called, one run at a time, so that runs on several
// threads do not hand each other's pipes on (which would keep a pipe open
// after its own child ended).
std::mutex g_startLock;

}  // namespace

// Does the text work before taking the lock, so that only the part that deals with inheritable
// handles is serialized. A run that could not start returns with `status` still -1 and the reason
// in `err`.
SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
  SpawnResult run;
  std::wstring block = EnvironmentBlock(env);
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(Wide(program).c_str(), MAX_PATH, full, nullptr);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, so MAX_PATH or more means `full` holds no usable path.
  if (length == 0 || length >= MAX_PATH) {
    run.err = "spawn failed: no full path";
    return run;
  }
  // A string of its own, because CreateProcessW may write into the command line it is given. The
  // full path also becomes the child's first argument.
  std::wstring commandLine = Quoted(full);
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));

  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  PROCESS_INFORMATION process{};
  {
    std::lock_guard<std::mutex> guard(g_startLock);
    // CreatePipe gives both ends the same attributes, so both start inheritable and the parent's
    // ends are taken back afterwards.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
      run.err = "spawn failed: no pipe";
      return run;
    }
    if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
      for (HANDLE handle : {outRead, outWrite}) CloseHandle(handle);
      run.err = "spawn failed: no pipe";
      return run;
    }
    // The parent's ends stay out of the child.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // Reading NUL reports end of file at once, so a child that reads its input does not wait.
    const HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The three handles below count only with this flag, and only if they are inheritable and
    // CreateProcessW is told to inherit.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    // DETACHED_PROCESS: no console, so no prompt.
    const BOOL spawned =
        CreateProcessW(full, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT,
                       &block[0], nullptr, &startup, &process);
    // Fetched before the CloseHandle calls, which could overwrite the thread's last error.
    const DWORD spawnError = GetLastError();
    // Closed whether or not the child started, and still under the lock. While this process holds
    // a write end Drain sees no end of file, and after the lock no inheritable handle of this run
    // may remain.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!spawned) {
      CloseHandle(outRead);
      CloseHandle(errRead);
      run.err = "spawn failed: " + CA_SystemErrorText(spawnError, "CreateProcessW");
      return run;
    }
  }
  // ReadFile blocks, so each stream needs a reader of its own: if one thread read them in turn, a
  // child filling the other pipe would stall. Only this thread touches `run.err` until the join.
  std::thread errReader(Drain, errRead, &run.err);
  Drain(outRead, &run.out);
  errReader.join();
  // A child may close its streams before it ends, so end of file is not enough: the exit code is
  // final only once the process handle is signaled.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Codes above the int range turn negative: an access violation, 0xC0000005, arrives as
  // -1073741819.
  run.status = static_cast<int>(code);
  // The program's standard streams are in text mode, which ends lines with
  // "\r\n" on Windows; a lone '\r' (a progress bar's) stays visible.
  for (std::string* text : {&run.out, &run.err}) {
    std::string lines;
    for (std::size_t i = 0; i < text->size(); ++i) {
      // Drops '\r' only directly before '\n': "a\r\nb\rc\r" becomes "a\nb\rc\r". The last '\r'
      // stays since nothing follows it.
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lines += (*text)[i];
    }
    *text = std::move(lines);
  }
  return run;
}

// Both handles stay null until the program has started, which tells the destructor whether there
// is anything to close or wait for.
struct Background::Process {
  HANDLE process = nullptr;
  HANDLE input = nullptr;  // the write end of its standard input
};

// Does not report failure directly: an early return leaves the handles null and the line empty,
// which FirstLine() shows. After the first line or the deadline the read end is closed, so later
// output has no reader.
Background::Background(const std::string& program, const std::vector<std::string>& args, int readySeconds)
    : m_process(new Process) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(Wide(program).c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return;
  std::wstring commandLine = Quoted(full);
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
  PROCESS_INFORMATION process{};
  {
    // The same lock as in Spawn: a child started meanwhile would otherwise inherit these pipes,
    // and its copy of the input's write end would keep this program from seeing its input end.
    std::lock_guard<std::mutex> guard(g_startLock);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
      CloseHandle(inRead);
      CloseHandle(inWrite);
      return;
    }
    // If the child inherited the write end of its own input, closing ours in the destructor would
    // never give it end of file.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The null environment hands on this process's own unchanged, so no Unicode environment flag
    // is needed.
    const BOOL spawned = CreateProcessW(full, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (!spawned) {
      CloseHandle(inWrite);
      CloseHandle(outRead);
      return;
    }
  }
  CloseHandle(process.hThread);
  m_process->process = process.hProcess;
  m_process->input = inWrite;
  // The first line, polled so that a program that never writes one cannot
  // hold the test.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(readySeconds) * 1000;
  std::string text;
  while (text.find('\n') == std::string::npos && GetTickCount64() < deadline) {
    DWORD available = 0;
    // Peeking does not block, unlike ReadFile on an empty pipe. It fails once the program has
    // closed its output, so one that exits early does not use up the whole wait.
    if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      Sleep(20);
      continue;
    }
    char buffer[256];
    DWORD got = 0;
    if (!::ReadFile(outRead, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) break;
    text.append(buffer, got);
  }
  CloseHandle(outRead);
  const std::size_t end = text.find('\n');
  // "ready\r\n" has its '\n' at 6 and '\r' at 5, so five characters are kept. The test for `end >
  // 0` guards the index when the first line is empty. Text without a line end is dropped.
  if (end != std::string::npos) m_line = text.substr(0, end > 0 && text[end - 1] == '\r' ? end - 1 : end);
}

Background::~Background() {
  // Must come before the wait: the program learns from the end of its input that it is to finish.
  if (m_process->input) CloseHandle(m_process->input);
  if (m_process->process) {
    if (WaitForSingleObject(m_process->process, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(m_process->process, 1);
      // TerminateProcess only starts the ending, so a second wait sees it through.
      WaitForSingleObject(m_process->process, INFINITE);
    }
    CloseHandle(m_process->process);
  }
}

#else

namespace {

// This process's environment with `env` applied, and the argument vector;
// `Pointers` gives the null-terminated arrays posix_spawn takes.
std::vector<std::string> Environment(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    // Splits at the first '=', so `A=b=c` is the name `A` with the value `b=c`; an entry without
    // '=' is left out.
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<std::string> Arguments(const std::string& program, const std::vector<std::string>& args) {
  // The program's path as given becomes argv[0].
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// The pointers lead into `texts`, so the caller must keep that vector alive and unchanged until
// posix_spawn has returned.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// wait4 gives the usage of this one child, where getrusage would give the largest of all children
// reaped so far. Linux counts ru_maxrss in KiB. The child is reaped here, so a process ID may be
// passed only once.
void Wait(pid_t pid, int* status, long* peakKiB = nullptr) {
  struct rusage usage {};
  while (wait4(pid, status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (peakKiB) *peakKiB = usage.ru_maxrss;
}

}  // namespace

SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStrings = Environment(env);
  std::vector<std::string> argStrings = Arguments(program, args);
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<char*> argv = Pointers(argStrings);

  SpawnResult run;
  // Close-on-exec, so that a child spawned meanwhile on another thread does
  // not keep these pipes open; the child's own ends are the dup2 copies.
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    run.err = "spawn failed: no pipe";
    return run;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    for (int fd : outPipe) close(fd);
    run.err = "spawn failed: no pipe";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy dup2 makes has no close-on-exec flag, so descriptors 1 and 2 survive the exec while
  // the originals close.
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no controlling terminal: no prompt
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Needed on success and failure alike: while this process holds a write end, the reads below
  // never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    run.err = "spawn failed";
    return run;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  // Paired with `fds` by index.
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP has to count too: a closed pipe with nothing left to read reports it without
      // POLLIN, and skipping it would spin forever.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[8192];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors, so this takes the finished stream out of later rounds
        // and marks it closed for the cleanup loop.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  Wait(pid, &status, &run.peakKiB);
  // An exit code passes through as it is; a segmentation fault, signal 11, gives 139.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct Background::Process {
  pid_t pid = -1;
  int input = -1;  // the write end of its standard input
};

Background::Background(const std::string& program, const std::vector<std::string>& args, int readySeconds)
    : m_process(new Process) {
  std::vector<std::string> envStrings = Environment({});
  std::vector<std::string> argStrings = Arguments(program, args);
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<char*> argv = Pointers(argStrings);
  int inPipe[2];
  int outPipe[2];
  // Close-on-exec keeps the program from holding the write end of its own input, which would hide
  // the end of file the destructor sends.
  if (pipe2(inPipe, O_CLOEXEC) != 0) return;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    for (int fd : inPipe) close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  pid_t pid = 0;
  // With no attributes and no action for standard error, the program stays in the test's session
  // and writes errors where the test does.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(inPipe[0]);
  close(outPipe[1]);
  if (spawned != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    return;
  }
  m_process->pid = pid;
  m_process->input = inPipe[1];
  std::string text;
  // A round waits at most 20 ms, so 50 rounds make a second and the default of 60 seconds gives
  // 3000. Rounds that read something count as well.
  for (int waited = 0; text.find('\n') == std::string::npos && waited < readySeconds * 50; ++waited) {
    pollfd fd{outPipe[0], POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(outPipe[0], buffer, sizeof buffer);
    // Zero means the program closed its output without finishing a line.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(outPipe[0]);
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) m_line = text.substr(0, end);
}

Background::~Background() {
  if (m_process->input >= 0) close(m_process->input);
  if (m_process->pid <= 0) return;
  int status = 0;
  // 500 rounds of 20 ms make ten seconds. The check comes before the sleep, so a program that has
  // already ended costs no delay; a match has also reaped it, hence the plain return.
  for (int waited = 0; waited < 500; ++waited) {
    if (waitpid(m_process->pid, &status, WNOHANG) == m_process->pid) return;
    usleep(20000);
  }
  kill(m_process->pid, SIGKILL);
  Wait(m_process->pid, &status);
}

namespace {

// `program` started with its standard output and error on a new
// pseudo-terminal, in a session of its own; `*master` is the terminal's
// other side (-1 when it failed). With `controlling` the terminal is the
// session's controlling terminal (opened by name, which makes it so) and
// standard input too; else standard input is the null device and the child
// has no controlling terminal. The child's process ID, or -1.
pid_t SpawnOnPseudoTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, bool controlling, int* master) {
  int slave = -1;
  *master = -1;
  if (openpty(master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  // openpty takes no close-on-exec option, so the flag is set afterwards on both sides; the child
  // gets only what the file actions give it.
  fcntl(*master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  char slaveName[256];
  if (controlling && ttyname_r(slave, slaveName, sizeof slaveName) != 0) {
    close(slave);
    // `*master` stays open here, as it does when the spawn itself fails, so callers close it
    // whatever this returns.
    return -1;
  }
  std::vector<std::string> envStrings = Environment(env);
  std::vector<std::string> argStrings = Arguments(program, args);
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<char*> argv = Pointers(argStrings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (controlling) {
    // The new session is made before the file actions run, so this open comes from a session
    // leader without a terminal, which is how Linux assigns a controlling one. Copying the
    // inherited descriptor would not do that.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(slave);  // the master reads until the child's side is closed (EIO)
  return spawned == 0 ? pid : -1;
}

}  // namespace

std::string SpawnOnTerminal(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
  int master = -1;
  const pid_t pid = SpawnOnPseudoTerminal(program, args, env, false, &master);
  std::string screen;
  if (pid > 0) {
    char buffer[8192];
    ssize_t n = 0;
    // Reading an emptied master fails with EIO once the child's side is closed, and that ends the
    // loop; only EINTR is retried. The exit status is not reported, and a failed start gives empty
    // text.
    while ((n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) screen.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    Wait(pid, &status);
  }
  if (master >= 0) close(master);
  return screen;
}

TerminalRun SpawnAnswering(const std::string& program, const std::vector<std::string>& args, const Answers& answers,
                           const std::map<std::string, std::string>& env) {
  TerminalRun run;
  int master = -1;
  const pid_t pid = SpawnOnPseudoTerminal(program, args, env, true, &master);
  if (pid > 0) {
    std::size_t next = 0;
    // Where the search for the next question starts, just past the last one answered, so two
    // answers to the same "PIN:" need two appearances of it.
    std::size_t searchFrom = 0;
    bool killed = false;
    for (;;) {
      pollfd fd = {master, POLLIN, 0};
      // The 30 seconds start again with every output, whether or not it is a question, and still
      // apply after the last answer.
      const int ready = poll(&fd, 1, 30000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        kill(pid, SIGKILL);
        killed = true;
      }
      if (ready <= 0) break;
      char buffer[8192];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO: the child's side is closed
      run.screen.append(buffer, static_cast<std::size_t>(n));
      if (next < answers.size()) {
        // Searches the collected screen rather than the latest buffer, since a question may arrive
        // split over two reads.
        const std::size_t asked = run.screen.find(answers[next].first, searchFrom);
        if (asked != std::string::npos) {
          const std::string line = answers[next].second + "\n";
          if (write(master, line.data(), line.size()) < 0) break;
          searchFrom = asked + answers[next].first.size();
          ++next;
        }
      }
    }
    int status = 0;
    Wait(pid, &status);
    // A timeout reports 137 even if the child managed to exit by itself just before the signal.
    run.status = killed ? 128 + SIGKILL : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (master >= 0) close(master);
  return run;
}

#endif

}  // namespace oestest
