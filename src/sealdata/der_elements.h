// The elements of one DER SEQUENCE as seal-data detection needs them: how
// many there are, and for the first few their type and, for SEQUENCE, SET
// and tagged elements, their whole encoding.
//
// Whether a SEQUENCE decodes is what OpenSSL's d2i_ASN1_SEQUENCE_ANY says,
// and types are those ASN1_TYPE_get gives. Reading plain DER the way that
// decoder reads it needs only the headers of the elements and a look at the
// few primitive contents it checks, and copies nothing; so Read() does that
// with the format library's bounded reader, and hands the bytes to OpenSSL only when they use
// a form it does not take on itself (indefinite lengths, constructed
// strings, high tag numbers, unusual types, contents OpenSSL would refuse or
// whose rules differ between its versions). Either way the answer is
// OpenSSL's.
#pragma once

#include <openssl/asn1.h>

#include <memory>

namespace oesplugin {
namespace der {

struct Element {
  int type = 0;                        // V_ASN1_SEQUENCE, V_ASN1_OTHER, ...
  const unsigned char* der = nullptr;  // whole encoding; SEQUENCE, SET, tagged
  long derLength = 0;
};

class Elements {
 public:
  static constexpr int kKept = 6;

  Elements() = default;
  Elements(const Elements&) = delete;
  Elements& operator=(const Elements&) = delete;

  // The first DER element of the bytes as a SEQUENCE of anything; bytes
  // after it are not looked at. False when it does not decode.
  bool Read(const unsigned char* data, long length);
  // The same through OpenSSL alone (what Read must agree with).
  bool ReadWithOpenSSL(const unsigned char* data, long length);

  int Count() const { return m_count; }
  // Element `index` counted from 0; null past the count or the kept ones.
  const Element* At(int index) const {
    return index >= 0 && index < m_count && index < kKept ? &m_kept[index] : nullptr;
  }
  // Whether the last Read went to OpenSSL.
  bool UsedOpenSSL() const { return m_decoded != nullptr; }
  // The same count, and kept elements of the same types and encodings.
  bool SameAs(const Elements& other) const;

 private:
  struct SequenceFree {
    void operator()(ASN1_SEQUENCE_ANY* seq) const { sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free); }
  };

  enum class Plain { kRead, kUnsure };
  Plain ReadPlain(const unsigned char* data, long length);
  void Keep(const Element& element);

  int m_count = 0;
  Element m_kept[kKept];
  // Holds the encodings the kept elements point into after OpenSSL read.
  std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree> m_decoded;
};

}  // namespace der
}  // namespace oesplugin
