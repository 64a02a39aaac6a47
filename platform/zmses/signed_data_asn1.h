/* OpenSSL ASN.1 templates of SignedData, written by EncodeSignedData, and of
 * the time-stamp structures (TSTInfo, the RFC 3161 request and response),
 * read and written through them. SignedData is read by hand on the bounded
 * reader (signed_data.cpp), which keeps the signed attributes as found.
 *
 * Parts whose bytes are carried as they are (names, certificates, attribute
 * values) are ASN1_ANY: an ASN1_TYPE holding a SEQUENCE writes back the
 * encoding it was given. */
#ifndef ZMSES_SIGNED_DATA_ASN1_H
#define ZMSES_SIGNED_DATA_ASN1_H

#include <openssl/asn1.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY } */
typedef struct ZMSES_ATTRIBUTE_st {
  ASN1_OBJECT* type;
  STACK_OF(ASN1_TYPE) * values;
} ZMSES_ATTRIBUTE;
DEFINE_STACK_OF(ZMSES_ATTRIBUTE)

/* IssuerAndSerialNumber ::= SEQUENCE { issuer Name (kept as found), serial } */
typedef struct ZMSES_ISSUER_SERIAL_st {
  ASN1_TYPE* issuer;
  ASN1_INTEGER* serial;
} ZMSES_ISSUER_SERIAL;

/* SignerInfo ::= SEQUENCE { version, issuerAndSerialNumber, digestAlgorithm,
 *   authenticatedAttributes [0] IMPLICIT SET OF Attribute OPTIONAL,
 *   digestEncryptionAlgorithm, encryptedDigest OCTET STRING,
 *   unauthenticatedAttributes [1] IMPLICIT SET OF Attribute OPTIONAL } */
typedef struct ZMSES_SIGNER_INFO_st {
  ASN1_INTEGER* version;
  ZMSES_ISSUER_SERIAL* sid;
  X509_ALGOR* digestAlgorithm;
  STACK_OF(ZMSES_ATTRIBUTE) * authenticated;
  X509_ALGOR* signatureAlgorithm;
  ASN1_OCTET_STRING* signature;
  STACK_OF(ZMSES_ATTRIBUTE) * unauthenticated;
} ZMSES_SIGNER_INFO;
DEFINE_STACK_OF(ZMSES_SIGNER_INFO)

/* ContentInfo ::= SEQUENCE { contentType, content [0] EXPLICIT ANY OPTIONAL } */
typedef struct ZMSES_CONTENT_INFO_st {
  ASN1_OBJECT* type;
  ASN1_TYPE* content;
} ZMSES_CONTENT_INFO;

/* SignedData ::= SEQUENCE { version, digestAlgorithms SET OF AlgorithmIdentifier,
 *   contentInfo, certificates [0] IMPLICIT SET OF ANY OPTIONAL,
 *   crls [1] IMPLICIT SET OF ANY OPTIONAL, signerInfos SET OF SignerInfo } */
typedef struct ZMSES_SIGNED_DATA_st {
  ASN1_INTEGER* version;
  STACK_OF(X509_ALGOR) * digestAlgorithms;
  ZMSES_CONTENT_INFO* contentInfo;
  STACK_OF(ASN1_TYPE) * certificates;
  STACK_OF(ASN1_TYPE) * crls;
  STACK_OF(ZMSES_SIGNER_INFO) * signerInfos;
} ZMSES_SIGNED_DATA;

/* MessageImprint ::= SEQUENCE { hashAlgorithm, hashedMessage OCTET STRING } */
typedef struct ZMSES_IMPRINT_st {
  X509_ALGOR* algorithm;
  ASN1_OCTET_STRING* hashed;
} ZMSES_IMPRINT;

/* Accuracy ::= SEQUENCE { seconds INTEGER OPTIONAL, millis [0] IMPLICIT
 *   INTEGER OPTIONAL, micros [1] IMPLICIT INTEGER OPTIONAL } */
typedef struct ZMSES_ACCURACY_st {
  ASN1_INTEGER* seconds;
  ASN1_INTEGER* millis;
  ASN1_INTEGER* micros;
} ZMSES_ACCURACY;

/* TSTInfo ::= SEQUENCE { version, policy, messageImprint, serialNumber,
 *   genTime GeneralizedTime, accuracy OPTIONAL, ordering BOOLEAN DEFAULT FALSE,
 *   nonce INTEGER OPTIONAL, tsa [0] EXPLICIT GeneralName OPTIONAL,
 *   extensions [1] IMPLICIT Extensions OPTIONAL } */
typedef struct ZMSES_TST_INFO_st {
  ASN1_INTEGER* version;
  ASN1_OBJECT* policy;
  ZMSES_IMPRINT* imprint;
  ASN1_INTEGER* serial;
  ASN1_GENERALIZEDTIME* genTime;
  ZMSES_ACCURACY* accuracy;
  ASN1_BOOLEAN ordering;
  ASN1_INTEGER* nonce;
  GENERAL_NAME* tsa;
  STACK_OF(X509_EXTENSION) * extensions;
} ZMSES_TST_INFO;

/* TimeStampReq ::= SEQUENCE { version, messageImprint, reqPolicy OPTIONAL,
 *   nonce OPTIONAL, certReq BOOLEAN DEFAULT FALSE, extensions [0] IMPLICIT OPTIONAL } */
typedef struct ZMSES_TS_REQUEST_st {
  ASN1_INTEGER* version;
  ZMSES_IMPRINT* imprint;
  ASN1_OBJECT* policy;
  ASN1_INTEGER* nonce;
  ASN1_BOOLEAN certReq;
  STACK_OF(X509_EXTENSION) * extensions;
} ZMSES_TS_REQUEST;

/* PKIStatusInfo ::= SEQUENCE { status INTEGER, statusString SEQUENCE OF
 *   UTF8String OPTIONAL, failInfo BIT STRING OPTIONAL } */
typedef struct ZMSES_TS_STATUS_st {
  ASN1_INTEGER* status;
  STACK_OF(ASN1_UTF8STRING) * text;
  ASN1_BIT_STRING* failInfo;
} ZMSES_TS_STATUS;

/* TimeStampResp ::= SEQUENCE { status PKIStatusInfo, timeStampToken OPTIONAL } */
typedef struct ZMSES_TS_RESPONSE_st {
  ZMSES_TS_STATUS* status;
  ASN1_TYPE* token;
} ZMSES_TS_RESPONSE;

DECLARE_ASN1_FUNCTIONS(ZMSES_ATTRIBUTE)
DECLARE_ASN1_ITEM(ZMSES_ATTRIBUTES)
DECLARE_ASN1_FUNCTIONS(ZMSES_ISSUER_SERIAL)
DECLARE_ASN1_FUNCTIONS(ZMSES_SIGNER_INFO)
DECLARE_ASN1_FUNCTIONS(ZMSES_CONTENT_INFO)
DECLARE_ASN1_FUNCTIONS(ZMSES_SIGNED_DATA)
DECLARE_ASN1_FUNCTIONS(ZMSES_IMPRINT)
DECLARE_ASN1_FUNCTIONS(ZMSES_ACCURACY)
DECLARE_ASN1_FUNCTIONS(ZMSES_TST_INFO)
DECLARE_ASN1_FUNCTIONS(ZMSES_TS_REQUEST)
DECLARE_ASN1_FUNCTIONS(ZMSES_TS_STATUS)
DECLARE_ASN1_FUNCTIONS(ZMSES_TS_RESPONSE)

#ifdef __cplusplus
}
#endif

#endif /* ZMSES_SIGNED_DATA_ASN1_H */
