#include "sealdata/seal_version.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "log/host_log.h"
#include "sealdata/der_elements.h"
#include "zmses/der.h"

namespace {

using oesplugin::der::Element;
using oesplugin::der::Elements;

struct SequenceFree {
  void operator()(ASN1_SEQUENCE_ANY* seq) const { sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free); }
};
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree>;

struct ExtensionsFree {
  void operator()(X509_EXTENSIONS* exts) const { sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free); }
};
using Extensions = std::unique_ptr<X509_EXTENSIONS, ExtensionsFree>;

// The first DER element of the bytes as a SEQUENCE of anything, decoded by
// OpenSSL (where the walk needs the contents); null when it does not decode.
Sequence DecodeSequence(const unsigned char* data, long length) {
  if (!data || length <= 0) return nullptr;
  const unsigned char* p = data;
  return Sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, length));
}

// For a SEQUENCE element OpenSSL keeps the element's whole encoding.
Sequence DecodeSequence(const ASN1_STRING* encoding) {
  if (!encoding) return nullptr;
  return DecodeSequence(ASN1_STRING_get0_data(encoding), ASN1_STRING_length(encoding));
}

int Count(const Sequence& seq) { return sk_ASN1_TYPE_num(seq.get()); }

// Element `index` counted from 0; null when there is none.
const ASN1_TYPE* At(const Sequence& seq, int index) {
  if (index < 0 || index >= Count(seq)) return nullptr;
  return sk_ASN1_TYPE_value(seq.get(), index);
}

bool HasType(const ASN1_TYPE* element, int type) { return element && ASN1_TYPE_get(element) == type; }
bool HasType(const Element* element, int type) { return element && element->type == type; }

// Dotted text of an object identifier, cut to what a 128-byte buffer holds.
bool ObjectText(const ASN1_OBJECT* object, CCA_String& text) {
  char buffer[128];
  std::memset(buffer, 0, sizeof buffer);
  if (!object || OBJ_obj2txt(buffer, sizeof buffer, object, 1) <= 0) return false;
  text = CCA_String(buffer);
  return true;
}

void Put(CCA_ObjMap<CCA_String, CCA_String>& extensions, const ASN1_OBJECT* object, const ASN1_STRING* value) {
  CCA_String key;
  if (!value || !ObjectText(object, key)) return;
  extensions.SetAt(key, CCA_String(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                   ASN1_STRING_length(value)));
}

// A tagged element ([0] EXPLICIT and the like) around a SEQUENCE OF Extension,
// given whole; the header is skipped here.
void CollectTagged(const Element& tagged, CCA_ObjMap<CCA_String, CCA_String>& extensions) {
  if (tagged.der == nullptr || tagged.derLength <= 0) return;
  zmses::DerReader reader(tagged.der, static_cast<std::size_t>(tagged.derLength));
  zmses::DerElement element;
  if (!reader.ReadElement(&element)) return;
  if ((element.identifier & zmses::kDerClassMask) == 0) return;  // universal class: not a tag around anything
  if (element.content.Empty()) return;

  const unsigned char* p = element.content.Data();
  Extensions list(d2i_X509_EXTENSIONS(nullptr, &p, static_cast<long>(element.content.Remaining())));
  if (!list) return;
  for (int i = 0; i < sk_X509_EXTENSION_num(list.get()); ++i) {
    X509_EXTENSION* ext = sk_X509_EXTENSION_value(list.get(), i);
    Put(extensions, X509_EXTENSION_get_object(ext), X509_EXTENSION_get_data(ext));
  }
}

// A plain SEQUENCE of entries, given whole; an entry counts when it is a
// SEQUENCE of at least three elements with an OID first and an OCTET STRING
// third (the second, usually the critical flag, is not looked at).
void CollectSequence(const Element& sequence, CCA_ObjMap<CCA_String, CCA_String>& extensions) {
  Sequence list = DecodeSequence(sequence.der, sequence.derLength);
  if (!list) return;
  for (int i = 0; i < Count(list); ++i) {
    const ASN1_TYPE* entry = At(list, i);
    if (!HasType(entry, V_ASN1_SEQUENCE)) continue;
    Sequence fields = DecodeSequence(entry->value.sequence);
    if (!fields || Count(fields) < 3) continue;
    const ASN1_TYPE* id = At(fields, 0);
    const ASN1_TYPE* value = At(fields, 2);
    if (!HasType(id, V_ASN1_OBJECT) || !HasType(value, V_ASN1_OCTET_STRING)) continue;
    Put(extensions, id->value.object, value->value.octet_string);
  }
}

}  // namespace

int GetOESVersionForValue(const unsigned char* data, long length) {
  oesplugin::Log().LogDebug("GetOESVersionForValue begin");
  if (!data || length <= 0) return OESVERSION_NULL;

  Elements outer;
  if (!outer.Read(data, length)) {
    oesplugin::Log().LogInfo("Parse SealVersion Failed1");
    return OESVERSION_NULL;
  }
  const int count = outer.Count();
  if (count == 0) {
    oesplugin::Log().LogError("Parse SealVersion Failed,because the SealData is Invalid");
    return OESVERSION_NULL;
  }

  int version = OESVERSION_NULL;
  if (count >= 4) {
    version = 4;
  } else if (count < 3) {
    const Element* first = outer.At(0);
    if (HasType(first, V_ASN1_SEQUENCE)) {
      if (first->der == nullptr || first->derLength <= 0) {
        oesplugin::Log().LogError("Parse SealVersion Failed2");
        return OESVERSION_NULL;
      }
      Elements inner;
      if (!inner.Read(first->der, first->derLength)) {
        oesplugin::Log().LogError("Parse SealVersion Failed3");
        return OESVERSION_NULL;
      }
      if (inner.Count() < 2) {
        oesplugin::Log().LogError("Parse SealVersion Failed4");
        return OESVERSION_NULL;
      }
      version = HasType(inner.At(1), V_ASN1_SEQUENCE) ? 2 : 3;
    }
  }
  oesplugin::Log().LogDebug("GetOESVersionForValue end");
  return version;
}

bool GetBMInfoForValue(const unsigned char* data, long length, CCA_ObjMap<CCA_String, CCA_String>& extensions) {
  oesplugin::Log().LogDebug("GetBMInfoForValue begin");
  if (!data || length <= 0) return false;

  Elements outer;
  if (!outer.Read(data, length) || outer.Count() == 0) {
    oesplugin::Log().LogError("Parse SealVersion Failed,because the SealData is Invalid");
    return false;
  }

  // The to-be-signed part of a version-4 value carries the extensions as its
  // sixth element; only that element's content is decoded.
  const Element* first = outer.At(0);
  if (outer.Count() >= 4 && HasType(first, V_ASN1_SEQUENCE)) {
    Elements toSign;
    if (toSign.Read(first->der, first->derLength) && toSign.Count() >= 6) {
      const Element* sixth = toSign.At(5);
      // Any element with a non-universal tag reads as V_ASN1_OTHER.
      if (HasType(sixth, V_ASN1_OTHER)) {
        CollectTagged(*sixth, extensions);
      } else if (HasType(sixth, V_ASN1_SEQUENCE)) {
        CollectSequence(*sixth, extensions);
      }
    }
  }
  oesplugin::Log().LogDebug("GetBMInfoForValue end");
  return true;
}
