// ZMHostDevice: the host device object handed to a plug-in's ZMInitPlugin.
// Owns the logger, the configuration and the registry of device objects the
// plug-ins registered.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "host/zmapi_oes_dev.h"
#include "host/zmapi_plugin.h"
#include "zmofdapi/zm_config.h"
#include "zmofdapi/zm_logger.h"

class ZMHostDevice : public IZMApi_Dev {
 public:
  ZMHostDevice() = default;
  // Destroys every device still registered.
  ~ZMHostDevice() override;
  ZMHostDevice(const ZMHostDevice&) = delete;
  ZMHostDevice& operator=(const ZMHostDevice&) = delete;

  IZMApiLogger* GetLogger() override { return &m_logger; }
  IZMApiConfig* GetConfig() override { return &m_config; }
  ZMLogger& Logger() { return m_logger; }
  ZMConfig& Config() { return m_config; }
  const ZMLogger& Logger() const { return m_logger; }
  const ZMConfig& Config() const { return m_config; }

  // Answers the configured registration result. With the error bit set the
  // device is not kept (the plug-in destroys it); otherwise the host keeps it
  // under the plug-in. A null device, or one already registered, is not
  // added again.
  ZMErrorCode RegisterDevInterface(IZMApiPlugin* plugin, IZMApi_DevInterface* device) override;
  // Destroys every device the plug-in registered and forgets them.
  void UnregisterDevInterfaces(IZMApiPlugin* plugin) override;

  // What RegisterDevInterface answers from now on; default 0.
  void SetRegistrationResult(ZMErrorCode result);

  // The first registered device that is an OES device, or null.
  IZMApiOES_Dev* GetOESDevice() const;
  int RegisteredCount() const;

 private:
  ZMLogger m_logger;
  ZMConfig m_config;

  mutable std::mutex m_lock;  // guards the members below
  ZMErrorCode m_registrationResult = 0;
  std::vector<std::pair<IZMApiPlugin*, IZMApi_DevInterface*>> m_devices;  // registration order
};
