/*
 * Holds the devices that plug-ins register, each paired with its plug-in, and owns them: they are
 * deleted when their plug-in is unregistered or the host is destroyed. A settable result decides
 * whether a registration is accepted. The list and that result share one mutex, and lookups go in
 * registration order.
 */
#include "zmofdapi/zm_host_device.h"

#include <algorithm>

ZMHostDevice::~ZMHostDevice() {
  std::vector<std::pair<IZMApiPlugin*, IZMApi_DevInterface*>> remaining;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    remaining.swap(m_devices);
  }
  for (auto& entry : remaining) delete entry.second;
}

ZMErrorCode ZMHostDevice::RegisterDevInterface(IZMApiPlugin* plugin, IZMApi_DevInterface* device) {
  std::lock_guard<std::mutex> guard(m_lock);
  const ZMErrorCode result = m_registrationResult;
  // A refused device is not stored, so the host never deletes it; a null one gets the set result
  // but adds no entry.
  if (ZMIsError(result) || device == nullptr) return result;
  // Compares the device alone, not the plug-in, so one device cannot be listed, and later deleted,
  // twice.
  const bool known = std::any_of(m_devices.begin(), m_devices.end(),
                                 [device](const auto& entry) { return entry.second == device; });
  if (!known) {
    try {
      m_devices.emplace_back(plugin, device);
    } catch (...) {
      // Not kept: answered as an error, so the plug-in destroys the device.
      return result | ZM_ERROR_BIT;
    }
  }
  return result;
}

void ZMHostDevice::UnregisterDevInterfaces(IZMApiPlugin* plugin) {
  std::vector<IZMApi_DevInterface*> doomed;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Compacts in place: with entries of plug-ins A, B, A, unregistering A moves B to the first
    // slot and the erase drops the other two.
    auto keep = m_devices.begin();
    for (auto& entry : m_devices) {
      if (entry.first == plugin) {
        doomed.push_back(entry.second);
      } else {
        *keep++ = entry;
      }
    }
    m_devices.erase(keep, m_devices.end());
  }
  // Destroyed outside the lock: a device's destructor may call back into the
  // host.
  for (IZMApi_DevInterface* device : doomed) delete device;
}

void ZMHostDevice::SetRegistrationResult(ZMErrorCode result) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_registrationResult = result;
}

IZMApiOES_Dev* ZMHostDevice::GetOESDevice() const {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_devices) {
    if (auto* oes = dynamic_cast<IZMApiOES_Dev*>(entry.second)) return oes;
  }
  return nullptr;
}

int ZMHostDevice::RegisteredCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_devices.size());
}
