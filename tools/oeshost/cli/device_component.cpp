#include "cli/device_component.h"

#include "oes/oes_api.h"
#include "ofd/checks.h"
#include "signwrapper/rf_fields.h"
#include "signwrapper/rf_oesplugin.h"
#include "zmofdapi/zm_context.h"

namespace oeshost {
namespace {

// The component's code and message as the plug-in left them on the context:
// the OES error when the component answered, else the plug-in's own.
ComponentError ErrorFrom(const char* operation, const ZMCallContext& context) {
  if (context.OESErrorCode() != 0) {
    return ComponentError(operation, context.OESErrorCode(), context.OESErrorMessage());
  }
  if (context.ErrorCode() != 0) return ComponentError(operation, context.ErrorCode(), context.ErrorText());
  return ComponentError(operation, 0, "the plug-in reported a failure without a code");
}

std::string Text(const CCA_String& text) { return text.Bytes(); }

}  // namespace

template <typename Operation>
void DeviceComponent::Run(const char* name, Operation&& operation) {
  ZMCallContext context;
  const bool ok = operation(context);
  if (std::exception_ptr failure = m_host->Callback().TakeFailure()) std::rethrow_exception(failure);
  if (!ok) throw ErrorFrom(name, context);
}

DeviceComponent::DeviceComponent(std::unique_ptr<OesHost> host, const std::string& provider, bool online)
    : m_host(std::move(host)), m_device(m_host->Device()), m_online(online) {
  m_provider = m_host->Provider(provider);
  ZMCallContext context;
  m_name = Text(m_device.GetName(&context, m_provider));
  PinFor("");
  Run("OpenOESSession", [&](ZMCallContext& call) {
    m_session = m_device.OpenOESSession(&call, m_provider);
    return m_session != nullptr;
  });
}

DeviceComponent::~DeviceComponent() {
  if (!m_session) return;
  ZMCallContext context;
  m_device.CloseOESSession(&context, m_provider, m_session, nullptr);
}

ProviderInfo DeviceComponent::GetProviderInfo() {
  ZMCallContext context;
  ProviderInfo info;
  info.name = Text(m_device.GetName(&context, m_provider));
  info.company = Text(m_device.GetCompany(&context, m_provider));
  info.version = Text(m_device.GetVersion(&context, m_provider));
  const int type = m_device.GetOESType(&context, m_provider);
  info.protocolVersion = type > 0 ? std::to_string(type) : std::string();
  return info;
}

std::string DeviceComponent::GetSignMethod() {
  CCA_String method;
  Run("GetSignMethod", [&](ZMCallContext& c) { return m_device.GetSignMethod(&c, m_provider, m_session, method); });
  return Text(method);
}

std::string DeviceComponent::GetSignDateTime() {
  CCA_String time;
  Run("GetSignDateTime", [&](ZMCallContext& c) { return m_device.GetSignDateTime(&c, m_provider, m_session, time); });
  return Text(time);
}

std::string DeviceComponent::GetDigestMethod() {
  if (!m_haveDigestMethod) {
    CCA_String method;
    Run("GetDigestMethod",
        [&](ZMCallContext& c) { return m_device.GetDigestMethod(&c, m_provider, m_session, method); });
    m_digestMethod = Text(method);
    m_haveDigestMethod = true;
  }
  return m_digestMethod;
}

std::string DeviceComponent::Digest(const std::string& data) { return DigestWith(data, ""); }

std::string DeviceComponent::DigestWith(const std::string& data, const std::string& method) {
  const std::string chosen = method.empty() ? GetDigestMethod() : method;
  CCA_String digest;
  Run("Digest", [&](ZMCallContext& c) {
    return m_device.Digest(&c, m_provider, m_session, CCA_String(data), CCA_String(chosen), digest);
  });
  return Text(digest);
}

void DeviceComponent::PinFor(const std::string& what) {
  m_host->Callback().SetPinOwner(what.empty() ? m_name : what + " (" + m_name + ")");
}

void DeviceComponent::ThrowUnlessSealListed(const ComponentError& refusal, const std::string& sealId) {
  std::vector<SealListEntry> seals;
  try {
    seals = ListSeals();
  } catch (const ComponentError&) {
    throw refusal;  // no list to tell an unknown seal by
  }
  for (const SealListEntry& seal : seals) {
    if (seal.id == sealId) throw refusal;
  }
  throw ComponentError::Explained(
      refusal, "no-such-seal",
      "no seal \"" + sealId + "\" in the component " + m_name + "; \"oeshost seals\" lists the seals it has");
}

SealPicture DeviceComponent::GetSealPicture(const std::string& sealId, RenderFlag flag) {
  SealImage image;
  PinFor("seal " + sealId);
  try {
    Run("GetSealImage", [&](ZMCallContext& c) {
      return m_device.GetSealImage(&c, m_provider, m_session, CCA_String(sealId), static_cast<int>(flag), &image);
    });
  } catch (const ComponentError& refusal) {
    ThrowUnlessSealListed(refusal, sealId);
  }
  return SealPicture{Text(image.imageData), static_cast<double>(image.width), static_cast<double>(image.height)};
}

SealMaterial DeviceComponent::GetSeal(const std::string& sealId) {
  // The picture first: it names the seal's size and refuses an unknown ID.
  const SealPicture picture = GetSealPicture(sealId, RenderFlag::kDisplay);
  SealMaterial seal;
  seal.widthMm = picture.widthMm;
  seal.heightMm = picture.heightMm;
  CCA_String data;
  ZMCallContext context;
  if (m_device.GetSeal(&context, m_provider, m_session, CCA_String(sealId), data)) {
    seal.sealData = Text(data);
  } else if (context.OESErrorCode() != kComponentUnsupportedCode) {
    throw ErrorFrom("GetSeal", context);
  }
  return seal;
}

namespace {

// The host's five sign inputs, in the fields the adapters read.
void SignValues(const SignInputs& inputs, CCA_String (&values)[5]) {
  values[rf::kSignSealId - 1] = CCA_String(inputs.sealId);
  values[rf::kSignDocProperty - 1] = CCA_String(inputs.docProperty);
  values[rf::kSignDigest - 1] = CCA_String(inputs.digest);
  values[rf::kSignSignMethod - 1] = CCA_String(inputs.signMethod);
  values[rf::kSignSignTime - 1] = CCA_String(inputs.signTime);
}

}  // namespace

std::string DeviceComponent::Sign(const SignInputs& inputs) {
  CCA_String values[5];
  SignValues(inputs, values);
  CCA_String signedValue;
  PinFor("seal " + inputs.sealId);
  Run("Sign", [&](ZMCallContext& c) { return m_device.Sign(&c, m_provider, m_session, values, signedValue); });
  return Text(signedValue);
}

std::string DeviceComponent::RawSign(const SignInputs& inputs) {
  CCA_String values[5];
  SignValues(inputs, values);
  CCA_String signedValue;
  PinFor("certificate " + inputs.sealId);
  Run("RawSign", [&](ZMCallContext& c) { return m_device.RawSign(&c, m_provider, m_session, values, signedValue); });
  return Text(signedValue);
}

ComponentVerdict DeviceComponent::Verify(const VerifyRequest& request) {
  ZMCallContext context;
  // Values 1 and 8 stay empty.
  const bool ok = m_device.Verify(&context, m_provider, m_session, CCA_String(), CCA_String(request.signedValue),
                                  CCA_String(request.sealData), CCA_String(request.docProperty),
                                  CCA_String(request.digest), CCA_String(request.signTime),
                                  CCA_String(request.signMethod), CCA_String(), m_online);
  // No component code: the plug-in refused the call itself.
  if (!ok && context.OESErrorCode() == 0) throw ErrorFrom("Verify", context);
  ComponentVerdict verdict;
  if (!ok) verdict = ComponentVerdict{context.OESErrorCode(), context.OESErrorMessage(), ""};
  // The component's verify detail. The device has no operation that hands it
  // out; the provider handle is the sign-wrapper's provider, whose messages a
  // host may read, on the session the Verify ran in.
  if (verdict.code != kComponentUnsupportedCode) {
    try {
      verdict.detail = static_cast<CRF_OESPlugin*>(m_provider)->GetErrMessage(m_session, OES_VERIFYINFO, "Verify");
    } catch (const std::exception&) {
      verdict.detail.clear();  // no detail: the code alone tells
    }
  }
  // A detail that decides nothing: the component could not work, the checks
  // stay open and the run fails as the component's.
  if (IsComponentFailure(verdict)) throw ErrorFrom("Verify", context);
  return verdict;
}

std::vector<SealListEntry> DeviceComponent::ListSeals() {
  StringPairArray list;
  Run("GetSealList", [&](ZMCallContext& c) { return m_device.GetSealList(&c, m_provider, m_session, list); });
  std::vector<SealListEntry> seals;
  for (int i = 0; i < list.GetSize(); ++i) seals.push_back({Text(list[i].first), Text(list[i].second)});
  return seals;
}

std::vector<std::string> DeviceComponent::GetSealInfo(const std::string& sealId) {
  CCA_String info[13];
  Run("GetSealInfo", [&](ZMCallContext& c) {
    return m_device.GetSealInfo(&c, m_provider, m_session, CCA_String(), CCA_String(), CCA_String(sealId), info);
  });
  std::vector<std::string> fields;
  for (const CCA_String& field : info) fields.push_back(Text(field));
  return fields;
}

std::unique_ptr<OesComponent> ConnectComponent(const HostOptions& options, const std::string& provider, bool online,
                                               PinReader pin) {
  auto host = std::make_unique<OesHost>(options, std::move(pin));
  host->Load();
  return std::make_unique<DeviceComponent>(std::move(host), provider, online);
}

}  // namespace oeshost
