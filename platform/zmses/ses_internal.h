// What the reader and the writer share: owning pointers of the templates'
// structures and conversions between ASN.1 objects and plain values.
#pragma once

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <memory>
#include <string>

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

}  // namespace ses
}  // namespace zmses
