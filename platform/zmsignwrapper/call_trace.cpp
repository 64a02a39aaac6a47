/*
 * Appends one text line per traced call to a file shared by the threads of the process.
 * CallTrace::Open gets a stream from the platform's OpenTraceFile, which judges the file after
 * opening it, and writes the line that starts the run. Write then builds each line from argument
 * texts made beforehand, for which TraceArgText and BlockText give the format, and passes it to
 * WriteLine, where a mutex keeps lines whole. Trouble while opening is reported to the caller;
 * trouble while writing is dropped.
 */
#include "call_trace.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "base/ca_file.h"
#include "ca_widetext.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace oescomp {

namespace {

constexpr char kLinkRefused[] = "a symbolic link, which the trace does not follow";
constexpr char kNotRegular[] = "not a regular file";

#if defined(_WIN32)

// A reparse point (a symbolic link or a junction) is opened as itself, so
// that it can be told apart and refused.
std::FILE* OpenTraceFile(const std::string& path, std::string& error) {
  std::wstring wide;
  if (!CA_WidePath(path, &wide)) {
    error = std::strerror(EINVAL);
    return nullptr;
  }
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  HANDLE handle = CreateFileW(wide.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? std::strerror(ENOENT)
                                                                         : CA_SystemErrorText(code, "cannot be opened");
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // Consoles and pipes are not disk files and end here as unknown. Their attributes then stay 0,
  // which selects the "not a regular file" text below.
  const bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information);
  const DWORD attributes = known ? information.dwFileAttributes : 0;
  if (!known || (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    error = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kLinkRefused : kNotRegular;
    CloseHandle(handle);
    return nullptr;
  }
  // From here on the descriptor owns the handle, so CloseHandle is right only if this call fails;
  // later failures must use _close.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    error = std::strerror(EMFILE);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "ab");
  if (file == nullptr) {
    error = std::strerror(errno);
    _close(descriptor);  // closes the handle with it
  }
  return file;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::tm Utc(std::time_t seconds) {
  std::tm parts{};
  gmtime_s(&parts, &seconds);
  return parts;
}

#else

// O_NOFOLLOW refuses a symbolic link as the last part of the path;
// O_NONBLOCK keeps a FIFO from blocking the open until it is told apart.
std::FILE* OpenTraceFile(const std::string& path, std::string& error) {
  if (!CA_IsPathText(path)) {
    error = std::strerror(EINVAL);
    return nullptr;
  }
  // The mode gives a newly created file to its owner alone; an existing file keeps the mode it
  // has.
  const int descriptor =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (descriptor < 0) {
    // With O_NOFOLLOW a link at the end of the path makes open fail with ELOOP.
    error = errno == ELOOP ? kLinkRefused : std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  // Asks the open descriptor, not the path, so the file judged is the file written to even if the
  // path is changed meanwhile.
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    error = kNotRegular;
    close(descriptor);
    return nullptr;
  }
  // O_NONBLOCK was needed just for the open; the other flags, O_APPEND among them, are read back
  // and kept.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(descriptor, "a");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(descriptor);
  }
  return file;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

// gmtime_r fills the caller's struct, so threads do not share a static result as they would with
// gmtime.
std::tm Utc(std::time_t seconds) {
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return parts;
}

#endif

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

// The order, XOR first and multiply second, is what makes this FNV-1a and not FNV-1. The product
// wraps modulo 2^32 by unsigned arithmetic. With size 0 the data is not touched and the start
// value comes back.
std::uint32_t Fnv1a(const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

// The one byte "a" gives "1:e40c292c". Leading zeros are kept, so the digest has 8 digits; an
// empty block has none and its pointer may be null.
std::string BlockText(const void* data, size_t size) {
  if (size == 0) return "0";
  char digest[16];
  std::snprintf(digest, sizeof digest, "%08" PRIx32, Fnv1a(data, size));
  return std::to_string(size) + ":" + digest;
}

std::string TraceArgText(const TraceArg& arg) {
  std::string text = std::string(arg.name) + "=";
  switch (arg.kind) {
    case TraceArg::kBytes:
      return text + BlockText(arg.data, arg.size);
    case TraceArg::kSecret:
      // Does not look at arg.data or arg.size, so neither the value nor its length reaches the
      // trace.
      return text + "***";
    case TraceArg::kNumber:
      return text + std::to_string(arg.number);
    case TraceArg::kHandle: {
      char hex[32];
      // Room for "0x", the 16 digits of a 64-bit address and the terminator.
      std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(arg.data));
      return text + hex;
    }
  }
  return text;
}

// Keeps a line break inside a text, such as a program path, from starting a false trace line.
// Bytes from 0x80 up stay, so UTF-8 survives.
std::string OneLine(std::string text) {
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  return text;
}

std::string TraceTime() {
  using namespace std::chrono;
  // Seconds and fraction come from this one reading, so they cannot disagree: 1.5 s after the
  // epoch gives second 1 and ".500000".
  const auto now = time_point_cast<microseconds>(system_clock::now());
  const auto seconds = time_point_cast<std::chrono::seconds>(now);
  const std::tm parts = Utc(system_clock::to_time_t(seconds));
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>((now - seconds).count()));
  return text;
}

std::shared_ptr<CallTrace> CallTrace::Open(const std::string& path, std::string* error) {
  std::string problem;
  std::FILE* file = OpenTraceFile(path, problem);  // binary, so lines end in \n everywhere
  if (file == nullptr) {
    if (error != nullptr) *error = problem;
    return nullptr;
  }
  // The constructor is private, which rules out make_shared. The trace owns the file from here and
  // closes it in its destructor.
  std::shared_ptr<CallTrace> trace(new CallTrace(file));
  const std::string program = CA_ProgramPath();
  trace->WriteLine(TraceTime() + " OES call trace of " + OneLine(program.empty() ? "(unknown program)" : program) +
                   ", process " + std::to_string(ProcessId()) + "\n");
  return trace;
}

CallTrace::~CallTrace() { std::fclose(m_file); }

// Call it right after the traced function returns, as the time is taken here. That happens before
// the lock, so lines of different threads may stand slightly out of time order.
void CallTrace::Write(const std::string& component, const char* function, const std::vector<std::string>& arguments,
                      int result, const std::vector<std::string>& outputs, long long microseconds) {
  WriteLine(TraceTime() + " " + component + " " + function + "(" + Join(arguments) + ") = " + std::to_string(result) +
            " [" + Join(outputs) + "] " + std::to_string(microseconds) + "us\n");
}

void CallTrace::WriteLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Flushing after each line leaves earlier lines in the file if the component crashes the process
  // in a later call.
  if (std::fwrite(line.data(), 1, line.size(), m_file) == line.size()) std::fflush(m_file);
  // Clears the stream's error flag, so one failed write does not mark the stream as failed for the
  // lines after it.
  std::clearerr(m_file);
}

}  // namespace oescomp
