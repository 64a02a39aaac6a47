// ZMLogger: the host's logger. One line per call:
//   "<local time> <LEVEL> <message>\n"
// written to every stream sink (stderr by default, plus an optional file),
// and, when the capture is on, kept in memory with its level for inspection
// (the last CaptureLimit() lines).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/zmapi_logger.h"

struct ZMLogLine {
  int level;
  std::string text;  // the formatted message, without time and level
};

class ZMLogger : public IZMApiLogger {
 public:
  ZMLogger();
  ~ZMLogger() override;
  ZMLogger(const ZMLogger&) = delete;
  ZMLogger& operator=(const ZMLogger&) = delete;

  __attribute__((format(printf, 2, 3))) void LogError(const char* format, ...) override;
  __attribute__((format(printf, 2, 3))) void LogWarning(const char* format, ...) override;
  __attribute__((format(printf, 2, 3))) void LogInfo(const char* format, ...) override;
  __attribute__((format(printf, 2, 3))) void LogDebug(const char* format, ...) override;
  // Levels outside 0..4 are written as info.
  __attribute__((format(printf, 3, 4))) void Log(int level, const char* format, ...) override;

  // Calls above this level return before anything is formatted. Default 2
  // (info).
  void SetThreshold(int level);
  int GetThreshold() const;
  // Whether a call at `level` would be written.
  bool IsEnabled(int level) const;

  // The stderr sink; on by default.
  void SetStderr(bool enabled);
  // Adds a file sink (UTF-8 path): the file is opened once, for appending,
  // and stays open until CloseFile or destruction, even when it is renamed.
  // Replaces an earlier file. False when the file cannot be opened (the
  // earlier file is closed either way).
  bool OpenFile(const std::string& path);
  void CloseFile();

  // The in-memory capture; off by default. Turning it off keeps what it
  // holds. It keeps the last CaptureLimit() lines (default
  // kDefaultCaptureLimit), dropping the oldest, so a long-running host does
  // not grow with its log; a lower limit drops the oldest lines at once.
  static constexpr std::size_t kDefaultCaptureLimit = 10000;
  void SetCapture(bool enabled);
  void SetCaptureLimit(std::size_t lines);
  std::size_t CaptureLimit() const;
  // The captured lines, oldest first.
  std::vector<ZMLogLine> Lines() const;
  void Clear();

  // "ERROR", "WARN", "INFO", "DEBUG" or "TRACE"; others as "INFO".
  static const char* LevelName(int level);

 protected:
  // Formats one message; any length. Virtual so a test can see whether, and
  // how often, formatting happens.
  virtual std::string FormatMessage(const char* format, va_list args);

 private:
  void Write(int level, const char* format, va_list args);
  static int NormalizeLevel(int level);

  std::atomic<int> m_threshold{ZMLOG_INFO};
  mutable std::mutex m_lock;  // guards every member below
  bool m_stderr = true;
  bool m_capture = false;
  std::size_t m_captureLimit = kDefaultCaptureLimit;
  std::FILE* m_file = nullptr;
  std::deque<ZMLogLine> m_lines;  // at most m_captureLimit
};
