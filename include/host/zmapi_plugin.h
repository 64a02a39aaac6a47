// Plug-in registration and device-interface bases.
#pragma once

#include <cstring>

#include "host/zmapi_types.h"

class IZMApiLogger;
class IZMApiConfig;
class IZMApiPlugin;
class IZMApi_DevInterface;

// The host device object handed to ZMInitPlugin.
class IZMApi_Dev {
 public:
  virtual IZMApiLogger* GetLogger() = 0;
  virtual IZMApiConfig* GetConfig() = 0;
  // Registration on behalf of a plug-in object; on success the host owns the
  // device object.
  virtual ZMErrorCode RegisterDevInterface(IZMApiPlugin* plugin, IZMApi_DevInterface* device) = 0;
  // Unregisters, and destroys, every device object the plug-in registered.
  virtual void UnregisterDevInterfaces(IZMApiPlugin* plugin) = 0;

 protected:
  virtual ~IZMApi_Dev() = default;
};

// Base of every device interface: its type and the capability flags the host
// reads.
class IZMApi_DevInterface {
 public:
  static constexpr int kCapabilityCount = 128;

  IZMApi_DevInterface(unsigned char deviceType, ZMDocType docType)
      : m_deviceType(deviceType), m_docType(docType) {
    std::memset(m_capabilities, 0, sizeof m_capabilities);
  }
  virtual ~IZMApi_DevInterface() = default;

  unsigned char GetDeviceType() const { return m_deviceType; }
  ZMDocType GetDocType() const { return m_docType; }
  unsigned char GetCapability(int index) const {
    return index >= 0 && index < kCapabilityCount ? m_capabilities[index] : 0;
  }

 protected:
  unsigned char m_capabilities[kCapabilityCount];

 private:
  unsigned char m_deviceType;
  ZMDocType m_docType;
};

// A loaded plug-in as the host sees it.
class IZMApiPlugin {
 public:
  virtual ~IZMApiPlugin() = default;
  virtual ZMErrorCode RegisterInterface(IZMApi_DevInterface* device) = 0;
  virtual void UnregisterAllInterface() = 0;
};

// The common plug-in base: registers through the host device object.
class IZMApiPluginCommon : public IZMApiPlugin {
 public:
  IZMApiPluginCommon(IZMApi_Dev* hostDevice, const char* name) : m_hostDevice(hostDevice), m_name(name) {}

  ZMErrorCode RegisterInterface(IZMApi_DevInterface* device) override {
    return m_hostDevice->RegisterDevInterface(this, device);
  }
  void UnregisterAllInterface() override { m_hostDevice->UnregisterDevInterfaces(this); }

  const char* GetPluginName() const { return m_name; }
  IZMApi_Dev* GetHostDevice() const { return m_hostDevice; }

 private:
  IZMApi_Dev* m_hostDevice;
  const char* m_name;
};

// Entry points every plug-in library exports.
extern "C" {
typedef int (*ZMInitPluginFunc)(IZMApi_Dev* hostDevice, IZMApiPlugin** plugin);
typedef void (*ZMUninitPluginFunc)(IZMApiPlugin* plugin);
}
