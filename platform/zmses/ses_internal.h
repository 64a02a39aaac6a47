// What the reader and the writer share: owning pointers of the templates'
// structures and conversions between ASN.1 objects and plain values.
#pragma once

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ses_asn1.h"
#include "zmses/ses.h"

namespace zmses {
namespace ses {

using AnyPtr = std::unique_ptr<ASN1_TYPE, OpenSslFree<ASN1_TYPE_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, OpenSslFree<ASN1_INTEGER_free>>;
using StringPtr = std::unique_ptr<ASN1_STRING, OpenSslFree<ASN1_STRING_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslFree<ASN1_OBJECT_free>>;

// The dotted text of an object identifier.
std::string OidText(const ASN1_OBJECT* object);
// The content of a string type (UTF8String, IA5String, PrintableString, ...);
// false for any other type.
bool TextOf(const ASN1_TYPE* value, std::string* text);
bool LongOf(const ASN1_INTEGER* value, long* out);
Bytes BytesOf(const ASN1_STRING* value);
SesValue ValueOf(const ASN1_TYPE* value);
using StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;

// The roots, those that decode, in a certificate store; null when no store
// can be made.
StorePtr RootsStore(const std::vector<Bytes>& roots);
// The certificate against the roots at `when` (seconds since 1970); the
// roots are trusted as they are, so an intermediate may serve as one.
// `decoded` is certDer decoded with the SM2 user ID set, or null to decode
// it here.
bool CertificateChains(X509_STORE* roots, const Bytes& certDer, X509* decoded, std::int64_t when, std::string* reason);
bool CertificateChains(const std::vector<Bytes>& roots, const Bytes& certDer, std::int64_t when, std::string* reason);
// The certificate's validity period holds `when`: else "<event> before the
// certificate's start" (or after its end). `decoded` as above.
CheckOutcome ValidAt(const Bytes& certDer, X509* decoded, std::int64_t when, const std::string& certName,
                     const std::string& event);
CheckOutcome ValidAt(const Bytes& certDer, std::int64_t when, const std::string& certName, const std::string& event);

// The DER an i2d function writes of `object`; empty when it cannot.
template <typename T, typename I2d>
Bytes DerOf(I2d i2d, T* object) {
  unsigned char* der = nullptr;
  const int length = i2d(object, &der);
  Bytes out;
  if (length > 0) out.assign(der, der + length);
  OPENSSL_free(der);
  return out;
}

// ---- What the writers share ----

// A field that cannot be written; the public functions answer false.
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Owns what the template structures point to while they are encoded.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (auto it = m_frees.rbegin(); it != m_frees.rend(); ++it) (*it)();
  }

  template <typename T, typename Free>
  T* Keep(T* object, Free free) {
    if (object == nullptr) throw std::bad_alloc();
    m_frees.push_back([object, free] { free(object); });
    return object;
  }

  ASN1_INTEGER* Integer(long value) {
    ASN1_INTEGER* i = Keep(ASN1_INTEGER_new(), ASN1_INTEGER_free);
    if (ASN1_INTEGER_set_int64(i, value) != 1) throw std::bad_alloc();
    return i;
  }
  ASN1_STRING* String(int type, const Bytes& bytes) {
    ASN1_STRING* s = Keep(ASN1_STRING_type_new(type), ASN1_STRING_free);
    if (ASN1_STRING_set(s, bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::bad_alloc();
    if (type == V_ASN1_BIT_STRING) {
      // Whole octets: without this flag the encoder would count the trailing
      // zero bits of the last octet as unused.
      s->flags &= ~0x07L;
      s->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    }
    return s;
  }
  ASN1_STRING* String(int type, const std::string& text) { return String(type, Bytes(text.begin(), text.end())); }
  // An ASN1_ANY of a string type, a time, a BIT STRING or (for SEQUENCE, SET
  // and other elements) a whole encoding, which is written back unchanged;
  // BOOLEAN, NULL and OBJECT come as their whole encoding too.
  ASN1_TYPE* Any(int type, const Bytes& bytes) {
    if (type == V_ASN1_BOOLEAN || type == V_ASN1_NULL || type == V_ASN1_OBJECT) {
      const unsigned char* p = bytes.data();
      ASN1_TYPE* any = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(bytes.size()));
      if (any == nullptr || ASN1_TYPE_get(any) != type) {
        ASN1_TYPE_free(any);
        throw EncodeError("a value does not encode as its type");
      }
      return Keep(any, ASN1_TYPE_free);
    }
    const bool known =
        type == V_ASN1_OTHER || type == V_ASN1_SEQUENCE || type == V_ASN1_SET || (type > 0 && type <= V_ASN1_BMPSTRING);
    if (!known) throw EncodeError("a value has no ASN.1 type");
    ASN1_TYPE* any = Keep(ASN1_TYPE_new(), ASN1_TYPE_free);
    ASN1_STRING* value = ASN1_STRING_type_new(type);
    if (value == nullptr) throw std::bad_alloc();
    if (ASN1_STRING_set(value, bytes.data(), static_cast<int>(bytes.size())) != 1) {
      ASN1_STRING_free(value);
      throw std::bad_alloc();
    }
    if (type == V_ASN1_BIT_STRING) {
      value->flags &= ~0x07L;
      value->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    }
    ASN1_TYPE_set(any, type, value);  // any owns value now
    return any;
  }
  ASN1_TYPE* Any(int type, const std::string& text) { return Any(type, Bytes(text.begin(), text.end())); }
  ASN1_OBJECT* Object(const std::string& dotted) {
    ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
    if (object == nullptr) return nullptr;
    return Keep(object, ASN1_OBJECT_free);
  }
  // An ASN1_ANY of the element `der` encodes (a SEQUENCE keeps the bytes).
  ASN1_TYPE* AnyOf(const Bytes& der) {
    const unsigned char* p = der.data();
    ASN1_TYPE* any = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(der.size()));
    if (any == nullptr || p != der.data() + der.size()) {
      ASN1_TYPE_free(any);
      throw EncodeError("a value is not one DER element");
    }
    Keep(any, ASN1_TYPE_free);
    // OpenSSL's generic type reads some elements that are not DER (a
    // constructed string) and writes them back otherwise: a value must go
    // out exactly as it was given, or not at all.
    unsigned char* again = nullptr;
    const int length = i2d_ASN1_TYPE(any, &again);
    const bool same = length == static_cast<int>(der.size()) && std::equal(der.begin(), der.end(), again);
    OPENSSL_free(again);
    if (!same) throw EncodeError("a value is not one DER element");
    return any;
  }
  // An AlgorithmIdentifier without parameters.
  X509_ALGOR* Algorithm(const std::string& dotted) {
    X509_ALGOR* algorithm = Keep(X509_ALGOR_new(), X509_ALGOR_free);
    ASN1_OBJECT* object = OBJ_txt2obj(dotted.c_str(), 1);
    if (object == nullptr) throw EncodeError("an algorithm identifier is not an OID");
    if (X509_ALGOR_set0(algorithm, object, V_ASN1_UNDEF, nullptr) != 1) {
      ASN1_OBJECT_free(object);
      throw std::bad_alloc();
    }
    return algorithm;
  }
  ASN1_TIME* Time(const SesTime& time) {
    return String(time.generalized ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME, time.text);
  }
  STACK_OF(SES_EXTENSION) * Extensions(const std::vector<SesExtension>& extensions, bool* ok) {
    *ok = true;
    if (extensions.empty()) return nullptr;
    STACK_OF(SES_EXTENSION)* stack = Keep(sk_SES_EXTENSION_new_null(), sk_SES_EXTENSION_free);
    for (const SesExtension& e : extensions) {
      SES_EXTENSION* item = Keep(SES_EXTENSION_new(), SES_EXTENSION_free);
      ASN1_OBJECT* id = OBJ_txt2obj(e.oid.c_str(), 1);
      if (id == nullptr) {
        *ok = false;
        return nullptr;
      }
      ASN1_OBJECT_free(item->id);
      item->id = id;  // freed with the item
      item->critical = e.critical < 0 ? -1 : (e.critical != 0 ? 0xFF : 0);
      if (ASN1_OCTET_STRING_set(item->value, e.value.data(), static_cast<int>(e.value.size())) != 1) {
        throw std::bad_alloc();
      }
      if (sk_SES_EXTENSION_push(stack, item) <= 0) throw std::bad_alloc();
    }
    return stack;
  }

 private:
  std::vector<std::function<void()>> m_frees;
};

template <typename T, typename I2d>
bool Encode(I2d i2d, T* object, Bytes* out) {
  unsigned char* der = nullptr;
  const int length = i2d(object, &der);
  if (length <= 0) return false;
  out->assign(der, der + length);
  OPENSSL_free(der);
  return true;
}

// Runs one writer step, turning a field that cannot be written into false.
template <typename Step>
bool Guarded(std::string* why, Step step) {
  try {
    return step();
  } catch (const EncodeError& error) {
    if (why != nullptr) *why = error.what();
    return false;
  }
}

}  // namespace ses
}  // namespace zmses
