// What the fuzz targets share: a quiet reference host, a check that aborts so
// libFuzzer keeps the input, and a device object with providers built afresh
// for each run, so that no run depends on what an earlier one left behind.
#pragma once

#include <memory>
#include <vector>

#include "device/oes_device.h"
#include "plugin/plugin.h"
#include "signwrapper/rf_oesplugin.h"
#include "zmofdapi/zm_host_device.h"

// A broken expectation: names it on stderr and aborts.
#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) ::oesfuzz::Fail(__FILE__, __LINE__, #condition);    \
  } while (0)

namespace oesfuzz {

[[noreturn]] void Fail(const char* file, int line, const char* what);

// The host of every target, set up on first use: the plug-in logs through its
// logger, which formats every line down to trace (log arguments taken from
// the input are exercised) but writes and keeps none. The base library's
// process context exists from then on.
ZMHostDevice& Host();

// A plug-in object (the process-wide state and its provider collection), the
// device object, and the providers given, in that order in the collection.
class Rig {
 public:
  explicit Rig(const std::vector<std::shared_ptr<CRF_OESPlugin>>& providers);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  OESPlugin_OES& device() { return *m_device; }

 private:
  std::unique_ptr<OESPlugin> m_plugin;
  std::unique_ptr<OESPlugin_OES> m_device;
};

}  // namespace oesfuzz
