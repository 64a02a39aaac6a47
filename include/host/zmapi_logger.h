// The host's logger. Levels, most severe first:
//   0 error, 1 warning, 2 info, 3 debug, 4 trace.
// Level 4 is the host's trace level: detailed decisions a host integrator
// follows when diagnosing a setup (which provider a name resolved to, say);
// it is written only when the host asks for everything.
// A logger writes one line per call and never fails.
#pragma once

enum ZMLogLevel { ZMLOG_ERROR = 0, ZMLOG_WARNING = 1, ZMLOG_INFO = 2, ZMLOG_DEBUG = 3, ZMLOG_TRACE = 4 };

class IZMApiLogger {
 public:
  virtual void LogError(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void LogWarning(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void LogInfo(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void LogDebug(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  virtual void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;

 protected:
  virtual ~IZMApiLogger() = default;
};
