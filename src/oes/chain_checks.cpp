// Certificate chain and revocation checks. The host names a provider instead
// of handing a handle and a session: each call resolves the provider itself
// and works in a provider session of its own.
#include <openssl/asn1.h>

#include <climits>
#include <exception>
#include <memory>
#include <string>

#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "oes/own_session.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::FromBytes;
using oesplugin::OpSpec;
using oesplugin::ToBytes;
namespace op = oesplugin::op;

namespace {

constexpr int kNoContext = -1;
constexpr int kNoProvider = -2;

// The opening of both checks: log, test the context and the host's out
// pointers, resolve the named provider, then run `body` with a frame over a
// session opened for this call alone. The session is closed before the
// result leaves, whatever happens in the body.
template <typename Body>
int RunByName(OESPlugin_OES& device, const OpSpec& spec, IZMApiContext* context, const CCA_String& name, bool outsGiven,
              Body&& body) noexcept {
  try {
    oesplugin::Log().LogDebug("%s", spec.logName);
    if (context == nullptr) return kNoContext;
    if (!outsGiven) {
      context->SetError(oesplugin::kHostInvalidArgs, oesplugin::kTextParameterError);
      return kNoContext;
    }
    CRF_OESPlugin* provider = device._GetOESPlugin(name, CCA_String());
    if (provider == nullptr) {
      context->SetError(oesplugin::kHostNoProvider, "_GetOESPlugin return null");
      return kNoProvider;
    }
    oesplugin::OwnSession session(*provider);
    CallFrame frame(device, spec, *context, *provider, session.get());
    return body(frame);
  } catch (...) {
    oesplugin::ReportException(context, std::current_exception());
    return kNoContext;
  }
}

struct SequenceFree {
  void operator()(ASN1_SEQUENCE_ANY* sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

struct BytesFree {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// The bytes one chain element contributes. String-valued elements give what
// OpenSSL holds for them: the whole encoding for a SEQUENCE, SET or tagged
// element, the content octets for a primitive string. BOOLEAN, NULL and
// OBJECT IDENTIFIER hold no string; they give their own DER encoding, so the
// list keeps one entry per element, in order.
bool ElementBytes(const ASN1_TYPE* element, CCA_String& bytes) {
  const int type = element->type;  // ASN1_TYPE_get answers 0 for a FALSE boolean in some versions
  if (type == V_ASN1_BOOLEAN || type == V_ASN1_NULL || type == V_ASN1_OBJECT) {
    unsigned char* der = nullptr;
    const int length = i2d_ASN1_TYPE(const_cast<ASN1_TYPE*>(element), &der);
    std::unique_ptr<unsigned char, BytesFree> owned(der);
    if (length <= 0 || der == nullptr) return false;
    bytes = CCA_String(reinterpret_cast<const char*>(der), length);
    return true;
  }
  const ASN1_STRING* value = element->value.asn1_string;
  if (value == nullptr) return false;
  bytes = CCA_String(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
  return true;
}

// Appends the elements of the provider's DER SEQUENCE; anything that does not
// decode adds nothing.
void AppendChain(const std::string& der, CCA_StringArray& chain) {
  if (der.empty() || der.size() > static_cast<size_t>(LONG_MAX)) return;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  Sequence sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, static_cast<long>(der.size())));
  if (!sequence) return;
  for (int i = 0; i < sk_ASN1_TYPE_num(sequence.get()); ++i) {
    CCA_String bytes;
    if (ElementBytes(sk_ASN1_TYPE_value(sequence.get(), i), bytes)) chain.Add(bytes);  // dropped if it cannot grow
  }
}

// Provider dates start with fourteen digits, yyyyMMddhhmmss; a shorter one
// gives the short pieces Mid returns.
CCA_String HostDate(const std::string& providerDate) {
  const CCA_String date = FromBytes(providerDate);
  CCA_String rebuilt;
  rebuilt.Format("%s-%s-%s %s:%s:%s", date.Mid(0, 4).c_str(), date.Mid(4, 2).c_str(), date.Mid(6, 2).c_str(),
                 date.Mid(8, 2).c_str(), date.Mid(10, 2).c_str(), date.Mid(12, 2).c_str());
  return rebuilt;
}

}  // namespace

int OESPlugin_OES::VerifyCertChains(IZMApiContext* context, const CCA_String& providerName, const CCA_String& cert,
                                    const CCA_String& second, const CCA_String& third, int flag, CCA_StringArray* chain,
                                    int* status) {
  const bool outsGiven = chain != nullptr && status != nullptr;
  return RunByName(*this, op::kVerifyCertChains, context, providerName, outsGiven, [&](CallFrame& frame) {
    std::string chainBytes;
    int providerStatus = 0;
    int result = frame.provider().VerifyCertChains(frame.session(), ToBytes(cert), ToBytes(second), ToBytes(third),
                                                   flag, chainBytes, providerStatus);
    *status = providerStatus;
    if (result == RF_OES_UNSUPPORTED) {
      // No chain check on offer: the certificate stands alone.
      chain->Add(cert);
      return 0;
    }
    AppendChain(chainBytes, *chain);  // also after a failure: the host gets what the provider built
    return frame.ReturnCode(result);
  });
}

int OESPlugin_OES::VerifyCertCRL(IZMApiContext* context, const CCA_String& providerName, const CCA_String& first,
                                 const CCA_String& second, CCA_String& result, CCA_String& firstDate,
                                 CCA_String& secondDate, int value) {
  return RunByName(*this, op::kVerifyCertCRL, context, providerName, true, [&](CallFrame& frame) {
    std::string resultText;
    std::string providerFirstDate;
    std::string providerSecondDate;
    int code = frame.provider().VerifyCertCRL(frame.session(), ToBytes(first), ToBytes(second), resultText,
                                              providerFirstDate, providerSecondDate, value);
    if (code != 0) frame.Report(code);
    // The outputs are written whatever the provider answered; an empty date
    // leaves the host's text alone.
    if (!providerFirstDate.empty()) firstDate = HostDate(providerFirstDate);
    if (!providerSecondDate.empty()) secondDate = HostDate(providerSecondDate);
    result = FromBytes(std::move(resultText));
    return code;
  });
}
