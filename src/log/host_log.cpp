#include "log/host_log.h"

#include <atomic>

namespace oesplugin {
namespace {

class NullLogger final : public IZMApiLogger {
 public:
  void LogError(const char*, ...) override {}
  void LogWarning(const char*, ...) override {}
  void LogInfo(const char*, ...) override {}
  void LogDebug(const char*, ...) override {}
  void Log(int, const char*, ...) override {}
};

NullLogger g_nullLogger;
// Written at start-up, read from every thread afterwards.
std::atomic<IZMApiLogger*> g_logger{nullptr};

}  // namespace

IZMApiLogger& Log() {
  IZMApiLogger* logger = g_logger.load(std::memory_order_acquire);
  return logger ? *logger : g_nullLogger;
}

bool HasLogger() { return g_logger.load(std::memory_order_acquire) != nullptr; }

void SetLogger(IZMApiLogger* logger) { g_logger.store(logger, std::memory_order_release); }

void WrapperLogCallback(unsigned int level, const std::string& message) {
  if (!HasLogger()) return;
  IZMApiLogger& logger = Log();
  switch (level) {
    case 0:
      logger.LogError("%s", message.c_str());
      break;
    case 1:
      logger.LogWarning("%s", message.c_str());
      break;
    case 3:
      logger.LogDebug("%s", message.c_str());
      break;
    default:
      logger.LogInfo("%s", message.c_str());
      break;
  }
}

}  // namespace oesplugin
