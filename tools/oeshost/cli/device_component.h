// The OesComponent the program drives: one provider of the loaded plug-in,
// reached only through the device's operations. The provider is resolved by
// name (GetOESPlugin), one session is opened for the run (OpenOESSession)
// and closed with it; every call carries a fresh context, and a failure
// becomes a ComponentError with the code and message the context holds.
#pragma once

#include <memory>
#include <string>

#include "cli/host.h"
#include "ofd/component.h"

namespace oeshost {

class DeviceComponent : public OesComponent {
 public:
  // `provider`: the provider's name, or "" for the only one loaded (a
  // UsageError listing them when there are several). `online` is Verify's
  // flag.
  DeviceComponent(std::unique_ptr<OesHost> host, const std::string& provider, bool online);
  ~DeviceComponent() override;
  DeviceComponent(const DeviceComponent&) = delete;
  DeviceComponent& operator=(const DeviceComponent&) = delete;

  ProviderInfo GetProviderInfo() override;
  std::string GetSignMethod() override;
  std::string GetSignDateTime() override;
  SealMaterial GetSeal(const std::string& sealId) override;
  std::string Digest(const std::string& data) override;
  std::string Sign(const SignInputs& inputs) override;
  std::string RawSign(const SignInputs& inputs) override;
  ComponentVerdict Verify(const VerifyRequest& request) override;

  std::vector<SealListEntry> ListSeals() override;
  SealPicture GetSealPicture(const std::string& sealId, RenderFlag flag) override;
  std::vector<std::string> GetSealInfo(const std::string& sealId) override;
  std::string GetDigestMethod() override;
  std::string DigestWith(const std::string& data, const std::string& method) override;

  const std::string& ProviderName() const { return m_name; }

 private:
  // Runs one device operation with a fresh context; throws ComponentError
  // from the context when it answers false.
  template <typename Operation>
  void Run(const char* name, Operation&& operation);
  // Whose PIN a login of the next operations asks for: `what` ("seal 123")
  // in this component, or the component alone.
  void PinFor(const std::string& what);
  // The seal's refusal again, or, when the component lists no such seal,
  // a no-such-seal error that says how to list them.
  [[noreturn]] void ThrowUnlessSealListed(const ComponentError& refusal, const std::string& sealId);

  std::unique_ptr<OesHost> m_host;
  IZMApiOES_Dev& m_device;
  std::string m_name;
  OESPLUGIN_HANDLE m_provider = nullptr;
  OESSESSION_HANDLE m_session = nullptr;
  bool m_online = false;
  std::string m_digestMethod;
  bool m_haveDigestMethod = false;
};

// The program's component: the plug-in loaded as the options say, then the
// provider they name.
std::unique_ptr<OesComponent> ConnectComponent(const HostOptions& host, const std::string& provider, bool online,
                                               PinReader pin);

}  // namespace oeshost
