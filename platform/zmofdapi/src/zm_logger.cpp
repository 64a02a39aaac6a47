/*
 * Turns printf-style messages into single timestamped lines for stderr and a file, and can also
 * capture the messages in memory. The level methods test the threshold, then pass their arguments
 * to Write, which builds the text first and takes the mutex just for the output. That mutex also
 * guards the sink settings, so they can change while other threads log. The threshold is read
 * without it.
 */
#include "zmofdapi/zm_logger.h"

#include <sys/time.h>

#include <ctime>

#include "base/ca_file.h"
#include "base/ca_string.h"

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm", local time.
std::string LocalTimeText() {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  // Copied because the conversion needs a pointer to time_t, which the type of tv_sec need not
  // match.
  std::time_t seconds = now.tv_sec;
  struct tm parts {};
#if defined(_WIN32)
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  char text[96];  // room for any int the fields could hold
  // tm_year counts from 1900 and tm_mon from 0. The division truncates, so 999999 microseconds
  // print as 999 and never as a four-digit 1000.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return text;
}

// The stream form of a message: one line, whatever the message holds.
// Trailing line breaks go, inner ones become spaces.
std::string OneLine(const std::string& message) {
  // For example, "a\r\nb\n" becomes "a", two spaces, "b": the last break is dropped, and the inner
  // CR and LF give one space each.
  std::string line = message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return line;
}

}  // namespace

ZMLogger::ZMLogger() = default;

ZMLogger::~ZMLogger() { CloseFile(); }

// A macro, because va_start must run inside the variadic function itself. It expects a parameter
// named format, and its return leaves the calling method before any formatting is done for a
// disabled level.
#define ZMLOGGER_FORWARD(level)     \
  do {                              \
    if (!IsEnabled(level)) return;  \
    va_list args;                   \
    va_start(args, format);         \
    Write(level, format, args);     \
    va_end(args);                   \
  } while (0)

void ZMLogger::LogError(const char* format, ...) { ZMLOGGER_FORWARD(ZMLOG_ERROR); }
void ZMLogger::LogWarning(const char* format, ...) { ZMLOGGER_FORWARD(ZMLOG_WARNING); }
void ZMLogger::LogInfo(const char* format, ...) { ZMLOGGER_FORWARD(ZMLOG_INFO); }
void ZMLogger::LogDebug(const char* format, ...) { ZMLOGGER_FORWARD(ZMLOG_DEBUG); }

void ZMLogger::Log(int level, const char* format, ...) {
  const int normalized = NormalizeLevel(level);
  ZMLOGGER_FORWARD(normalized);
}

#undef ZMLOGGER_FORWARD

// A level outside ZMLOG_ERROR to ZMLOG_TRACE counts as ZMLOG_INFO.
int ZMLogger::NormalizeLevel(int level) { return level >= ZMLOG_ERROR && level <= ZMLOG_TRACE ? level : ZMLOG_INFO; }

const char* ZMLogger::LevelName(int level) {
  switch (level) {
    case ZMLOG_ERROR:
      return "ERROR";
    case ZMLOG_WARNING:
      return "WARN";
    case ZMLOG_DEBUG:
      return "DEBUG";
    case ZMLOG_TRACE:
      return "TRACE";
    default:
      return "INFO";
  }
}

// Stored as given, without normalizing: a value below ZMLOG_ERROR silences every level.
void ZMLogger::SetThreshold(int level) { m_threshold.store(level); }

int ZMLogger::GetThreshold() const { return m_threshold.load(); }

bool ZMLogger::IsEnabled(int level) const { return NormalizeLevel(level) <= GetThreshold(); }

void ZMLogger::SetStderr(bool enabled) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_stderr = enabled;
}

bool ZMLogger::OpenFile(const std::string& path) {
  // Binary, so that a line ends in "\n" on every system.
  std::FILE* file = CA_OpenAppend(path);
  std::lock_guard<std::mutex> guard(m_lock);
  // The old file is closed even when the new one could not be opened, so after a false result
  // nothing goes to a file.
  if (m_file != nullptr) std::fclose(m_file);
  m_file = file;
  return file != nullptr;
}

void ZMLogger::CloseFile() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_file != nullptr) std::fclose(m_file);
  // Reset so that Write skips the file and a second call, such as the destructor's, does not close
  // it again.
  m_file = nullptr;
}

void ZMLogger::SetCapture(bool enabled) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_capture = enabled;
}

void ZMLogger::SetCaptureLimit(std::size_t lines) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A lower limit drops the oldest lines at once. Zero empties the capture and keeps it empty,
  // since Write then adds nothing.
  m_captureLimit = lines;
  while (m_lines.size() > m_captureLimit) m_lines.pop_front();
}

std::size_t ZMLogger::CaptureLimit() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_captureLimit;
}

std::vector<ZMLogLine> ZMLogger::Lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::vector<ZMLogLine>(m_lines.begin(), m_lines.end());
}

void ZMLogger::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}

std::string ZMLogger::FormatMessage(const char* format, va_list args) {
  return CA_FormatV(format, args);
}

void ZMLogger::Write(int level, const char* format, va_list args) {
  // Formatting and the line text are built outside the lock; only the
  // writing itself is serialised.
  std::string message;
  try {
    message = FormatMessage(format, args);
    const std::string line = LocalTimeText() + " " + LevelName(level) + " " + OneLine(message) + "\n";
    // Held over all the sinks, so lines from different threads do not mix and come in the same
    // order in each.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stderr) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    if (m_file != nullptr) {
      std::fwrite(line.data(), 1, line.size(), m_file);
      // Flushed after each line, so that a crash of the process does not lose lines still in the
      // stdio buffer.
      std::fflush(m_file);
    }
    if (m_capture && m_captureLimit > 0) {
      // With a limit of 3 and three lines held, the oldest goes first and the count stays at 3.
      if (m_lines.size() >= m_captureLimit) m_lines.pop_front();
      // The capture keeps the message with its line breaks and without the time. It is moved from
      // here, so this must stay after the line has been built.
      m_lines.push_back(ZMLogLine{level, std::move(message)});
    }
  } catch (...) {
    // A logger never fails its caller; a line that cannot be built is lost.
  }
}
