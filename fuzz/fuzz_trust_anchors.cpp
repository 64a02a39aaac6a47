// The anchors file reader behind --trust: any bytes give the certificates
// they hold (each one whole DER certificate) or an InputError; any other
// exception, a crash, a hang or a leak is a finding.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ofd/errors.h"
#include "ofd/trust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const std::string& der : oeshost::CertificatesOf(bytes, "fuzz.pem")) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
      X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
      if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) std::abort();
      X509_free(cert);
    }
  } catch (const oeshost::InputError&) {
  }
  return 0;
}
