/* OpenSSL ASN.1 templates of the seal (SESeal) and signed value
 * (SES_Signature) structures, in the old layout ("v1": two-element seal and
 * signature) and the new one ("v4": four-element seal, four- or five-element
 * signature).
 *
 * Every part that something signs is held as ASN1_ANY: a SEQUENCE read into an
 * ASN1_TYPE keeps its whole encoding, and writing it back emits those bytes
 * unchanged. So the signed parts are hashed exactly as they were found, and a
 * seal embedded in a signed value keeps its maker's signature intact. The
 * parts are then decoded on their own with the inner templates.
 *
 * Text fields are ASN1_ANY as well, since producers disagree on their string
 * types; the reader accepts the string types and refuses the rest. */
#ifndef ZMSES_SES_ASN1_H
#define ZMSES_SES_ASN1_H

#include <openssl/asn1.h>
#include <openssl/safestack.h>

#ifdef __cplusplus
extern "C" {
#endif

/* SES_Header ::= SEQUENCE { id IA5String, version INTEGER, vid IA5String } */
typedef struct SES_HEADER_st {
  ASN1_TYPE* id;
  ASN1_INTEGER* version;
  ASN1_TYPE* vid;
} SES_HEADER;

/* SES_ESPictrueInfo ::= SEQUENCE { type, data OCTET STRING, width, height } */
typedef struct SES_PICTURE_st {
  ASN1_TYPE* type;
  ASN1_OCTET_STRING* data;
  ASN1_INTEGER* width;
  ASN1_INTEGER* height;
} SES_PICTURE;

/* One entry of ExtensionDatas; critical is -1 when absent. */
typedef struct SES_EXTENSION_st {
  ASN1_OBJECT* id;
  ASN1_BOOLEAN critical;
  ASN1_OCTET_STRING* value;
} SES_EXTENSION;
DEFINE_STACK_OF(SES_EXTENSION)

/* One entry of the digest form of the certificate list. */
typedef struct SES_CERT_DIGEST_st {
  ASN1_TYPE* type;
  ASN1_OCTET_STRING* value;
} SES_CERT_DIGEST;

/* SES_ESPropertyInfo of both layouts in one template: the old one has no
 * certListType, the new one has it; the list's elements are read as they come
 * (OCTET STRING certificates or digest SEQUENCEs), and each date may be
 * UTCTime or GeneralizedTime. */
typedef struct SES_PROPERTY_st {
  ASN1_INTEGER* type;
  ASN1_TYPE* name;
  ASN1_INTEGER* certListType;
  STACK_OF(ASN1_TYPE) * certList;
  ASN1_TIME* createDate;
  ASN1_TIME* validStart;
  ASN1_TIME* validEnd;
} SES_PROPERTY;

/* SES_SealInfo ::= SEQUENCE { header, esID, property, picture, extDatas OPT } */
typedef struct SES_SEALINFO_st {
  SES_HEADER* header;
  ASN1_TYPE* esID;
  SES_PROPERTY* property;
  SES_PICTURE* picture;
  STACK_OF(SES_EXTENSION) * extDatas;
} SES_SEALINFO;

/* Old seal: SEQUENCE { esealInfo, SEQUENCE { cert, signatureAlgorithm, signData } } */
typedef struct SES_SIGNINFO_V1_st {
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* algorithm;
  ASN1_BIT_STRING* signData;
} SES_SIGNINFO_V1;
typedef struct SES_SEAL_V1_st {
  ASN1_TYPE* sealInfo;
  SES_SIGNINFO_V1* signInfo;
} SES_SEAL_V1;
/* What the maker signs in the old layout: the seal flattened, without signData. */
typedef struct SES_SEAL_V1_TBS_st {
  ASN1_TYPE* sealInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* algorithm;
} SES_SEAL_V1_TBS;

/* New seal: SEQUENCE { esealInfo, cert, signAlgID, signedValue } */
typedef struct SES_SEAL_V4_st {
  ASN1_TYPE* sealInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* algorithm;
  ASN1_BIT_STRING* signedValue;
} SES_SEAL_V4;

/* Old signed value: SEQUENCE { toSign, signature BIT STRING } with
 * TBS_Sign ::= SEQUENCE { version, eseal, timeInfo, dataHash, propertyInfo,
 *                         cert, signatureAlgorithm } */
typedef struct SES_TBS_V1_st {
  ASN1_INTEGER* version;
  ASN1_TYPE* eseal;
  ASN1_TYPE* timeInfo;
  ASN1_TYPE* dataHash;
  ASN1_TYPE* propertyInfo;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* algorithm;
} SES_TBS_V1;
typedef struct SES_SIGNATURE_V1_st {
  ASN1_TYPE* toSign;
  ASN1_BIT_STRING* signature;
} SES_SIGNATURE_V1;

/* New signed value: SEQUENCE { toSign, cert, signatureAlgID, signature,
 * timeStamp [0] OPT } with TBS_Sign ::= SEQUENCE { version, eseal, timeInfo,
 * dataHash, propertyInfo, extDatas [0] OPT }. Producers write the optional
 * fields tagged [0] or untagged; both are read, [0] is written. */
typedef struct SES_TBS_V4_st {
  ASN1_INTEGER* version;
  ASN1_TYPE* eseal;
  ASN1_TYPE* timeInfo;
  ASN1_TYPE* dataHash;
  ASN1_TYPE* propertyInfo;
  STACK_OF(SES_EXTENSION) * extDatas;
  STACK_OF(SES_EXTENSION) * extDatasUntagged;
} SES_TBS_V4;
typedef struct SES_SIGNATURE_V4_st {
  ASN1_TYPE* toSign;
  ASN1_OCTET_STRING* cert;
  ASN1_OBJECT* algorithm;
  ASN1_BIT_STRING* signature;
  ASN1_BIT_STRING* timeStamp;
  ASN1_BIT_STRING* timeStampUntagged;
} SES_SIGNATURE_V4;

DECLARE_ASN1_FUNCTIONS(SES_HEADER)
DECLARE_ASN1_FUNCTIONS(SES_PICTURE)
DECLARE_ASN1_FUNCTIONS(SES_EXTENSION)
DECLARE_ASN1_FUNCTIONS(SES_CERT_DIGEST)
DECLARE_ASN1_FUNCTIONS(SES_PROPERTY)
DECLARE_ASN1_FUNCTIONS(SES_SEALINFO)
DECLARE_ASN1_FUNCTIONS(SES_SIGNINFO_V1)
DECLARE_ASN1_FUNCTIONS(SES_SEAL_V1)
DECLARE_ASN1_FUNCTIONS(SES_SEAL_V1_TBS)
DECLARE_ASN1_FUNCTIONS(SES_SEAL_V4)
DECLARE_ASN1_FUNCTIONS(SES_TBS_V1)
DECLARE_ASN1_FUNCTIONS(SES_SIGNATURE_V1)
DECLARE_ASN1_FUNCTIONS(SES_TBS_V4)
DECLARE_ASN1_FUNCTIONS(SES_SIGNATURE_V4)

#ifdef __cplusplus
}
#endif

#endif /* ZMSES_SES_ASN1_H */
