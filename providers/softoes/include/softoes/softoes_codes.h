/* The result codes of the softoes component and their messages.
 *
 * 0 is success and 1 asks for a login (OES_NEED_PIN); every other code lies
 * above OES_RESERVED_MAX (0x1111) and outside 0x900..0x9FF. One code per
 * distinct failure. The verification codes come in the order the checks run:
 * data hash, signer's signature, signer in the seal, the seal (maker's
 * signature, validity), the signer certificate (validity at the sign time,
 * chain when a trust store exists); Verify answers the first that failed.
 *
 * Usable from C and C++; SoftoesCodeMessage answers the text of every code
 * and null for a code that is not one of these. */
#ifndef SOFTOES_SOFTOES_CODES_H
#define SOFTOES_SOFTOES_CODES_H

#ifdef __cplusplus
extern "C" {
#endif

#define SOFTOES_OK 0x0
#define SOFTOES_NEED_PIN 0x1

/* Calls and arguments. */
#define SOFTOES_ERR_ARGUMENT 0x2001
#define SOFTOES_ERR_BUFFER_TOO_SMALL 0x2002
#define SOFTOES_ERR_SESSION 0x2003
#define SOFTOES_ERR_INTERNAL 0x2004
#define SOFTOES_ERR_UNSUPPORTED_ALGORITHM 0x2005
#define SOFTOES_ERR_HASH_HANDLE 0x2006
#define SOFTOES_ERR_INIT_OPTIONS 0x2007
#define SOFTOES_ERR_UNKNOWN_PARAMETER 0x2008
#define SOFTOES_ERR_NO_IMAGE 0x2009

/* The store. */
#define SOFTOES_ERR_STORE_MISSING 0x2101
#define SOFTOES_ERR_STORE_DAMAGED 0x2102
#define SOFTOES_ERR_STORE_CHANGED 0x2103
#define SOFTOES_ERR_STORE_IO 0x2104
#define SOFTOES_ERR_STORE_LOCK 0x2105
#define SOFTOES_ERR_STORE_EXISTS 0x2106
#define SOFTOES_ERR_SEAL_NOT_FOUND 0x2107
#define SOFTOES_ERR_IDENTITY_NOT_FOUND 0x2108
#define SOFTOES_ERR_IDENTITY_EXISTS 0x2109
#define SOFTOES_ERR_NO_SIGNER 0x210A
#define SOFTOES_ERR_TRUST_NOT_FOUND 0x210B

/* Keys and PINs. */
#define SOFTOES_ERR_PIN_INCORRECT 0x2201
#define SOFTOES_ERR_PIN_LOCKED 0x2202
#define SOFTOES_ERR_PIN_INVALID 0x2203
#define SOFTOES_ERR_KEY_DAMAGED 0x2204
#define SOFTOES_ERR_KEY_MISMATCH 0x2205
#define SOFTOES_ERR_NOT_LOGGED_IN 0x2206

/* Seals, signed values and certificates as data. */
#define SOFTOES_ERR_SEAL_DAMAGED 0x2301
#define SOFTOES_ERR_SIGNATURE_DAMAGED 0x2302
#define SOFTOES_ERR_FOREIGN_ALGORITHM 0x2303
#define SOFTOES_ERR_CERT_DAMAGED 0x2304
#define SOFTOES_ERR_CERT_NOT_SM2 0x2305
#define SOFTOES_ERR_SEAL_EXPIRED 0x2306
#define SOFTOES_ERR_CERT_EXPIRED 0x2307
#define SOFTOES_ERR_PICTURE 0x2308
#define SOFTOES_ERR_SIGN_TIME 0x2309

/* Verification, one code per failing check, in the order they run. */
#define SOFTOES_VERIFY_DATA_HASH 0x3001
#define SOFTOES_VERIFY_SIGNATURE 0x3002
#define SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL 0x3003
#define SOFTOES_VERIFY_SEAL_SIGNATURE 0x3004
#define SOFTOES_VERIFY_SEAL_VALIDITY 0x3005
#define SOFTOES_VERIFY_CERT_VALIDITY 0x3006
#define SOFTOES_VERIFY_CHAIN 0x3007

static inline const char* SoftoesCodeMessage(unsigned long code) {
  switch (code) {
    case SOFTOES_OK: return "success";
    case SOFTOES_NEED_PIN: return "login required: call Login with the signer's PIN, then retry";
    case SOFTOES_ERR_ARGUMENT: return "an argument is missing or malformed";
    case SOFTOES_ERR_BUFFER_TOO_SMALL: return "the output buffer is too small; the length needed has been returned";
    case SOFTOES_ERR_SESSION: return "the session handle is not an open session of this component";
    case SOFTOES_ERR_INTERNAL: return "internal error in the component";
    case SOFTOES_ERR_UNSUPPORTED_ALGORITHM: return "unsupported algorithm: only SM3 digests and SM2 with SM3 signatures";
    case SOFTOES_ERR_HASH_HANDLE: return "the digest handle is not an open digest of this session";
    case SOFTOES_ERR_INIT_OPTIONS: return "the initialisation options are not a JSON object with valid members";
    case SOFTOES_ERR_UNKNOWN_PARAMETER: return "the component has no parameter of this name";
    case SOFTOES_ERR_NO_IMAGE: return "the seal carries no picture";
    case SOFTOES_ERR_STORE_MISSING: return "no softoes store at the configured location (create one with softoes-util init)";
    case SOFTOES_ERR_STORE_DAMAGED: return "the store index cannot be read";
    case SOFTOES_ERR_STORE_CHANGED: return "a store file was changed, added or removed outside softoes-util";
    case SOFTOES_ERR_STORE_IO: return "a store file cannot be read or written";
    case SOFTOES_ERR_STORE_LOCK: return "the store lock cannot be taken";
    case SOFTOES_ERR_STORE_EXISTS: return "a store already exists at this location";
    case SOFTOES_ERR_SEAL_NOT_FOUND: return "no seal with this ID or name in the store";
    case SOFTOES_ERR_IDENTITY_NOT_FOUND: return "no key and certificate with this ID in the store";
    case SOFTOES_ERR_IDENTITY_EXISTS: return "a key and certificate with this ID already exist in the store";
    case SOFTOES_ERR_NO_SIGNER: return "no key in the store belongs to a signer certificate of the seal";
    case SOFTOES_ERR_TRUST_NOT_FOUND: return "no trusted root with this fingerprint in the store";
    case SOFTOES_ERR_PIN_INCORRECT: return "the PIN is incorrect";
    case SOFTOES_ERR_PIN_LOCKED: return "the key is locked after too many wrong PINs; an administrator must unlock it";
    case SOFTOES_ERR_PIN_INVALID: return "the PIN is empty or too long";
    case SOFTOES_ERR_KEY_DAMAGED: return "the stored key cannot be decoded";
    case SOFTOES_ERR_KEY_MISMATCH: return "the stored key does not belong to its certificate";
    case SOFTOES_ERR_NOT_LOGGED_IN: return "no key is unlocked in this session";
    case SOFTOES_ERR_SEAL_DAMAGED: return "the seal data is damaged, truncated or not a seal";
    case SOFTOES_ERR_SIGNATURE_DAMAGED: return "the signed value is damaged, truncated or not a signed value";
    case SOFTOES_ERR_FOREIGN_ALGORITHM: return "the data names a signature algorithm other than SM2 with SM3";
    case SOFTOES_ERR_CERT_DAMAGED: return "a certificate cannot be decoded";
    case SOFTOES_ERR_CERT_NOT_SM2: return "a certificate does not carry an SM2 public key";
    case SOFTOES_ERR_SEAL_EXPIRED: return "the seal is outside its validity period";
    case SOFTOES_ERR_CERT_EXPIRED: return "the signer certificate is outside its validity period";
    case SOFTOES_ERR_PICTURE: return "the seal picture is not a PNG, JPEG or BMP image of the declared type";
    case SOFTOES_ERR_SIGN_TIME: return "the sign time of the signed value cannot be read";
    case SOFTOES_VERIFY_DATA_HASH: return "verification failed: the digest does not match the signed data hash";
    case SOFTOES_VERIFY_SIGNATURE: return "verification failed: the signer's signature does not verify";
    case SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL: return "verification failed: the signer certificate is not in the seal's certificate list";
    case SOFTOES_VERIFY_SEAL_SIGNATURE: return "verification failed: the maker's signature on the seal does not verify";
    case SOFTOES_VERIFY_SEAL_VALIDITY: return "verification failed: the seal was not valid at the sign time";
    case SOFTOES_VERIFY_CERT_VALIDITY: return "verification failed: the signer certificate was not valid at the sign time";
    case SOFTOES_VERIFY_CHAIN: return "verification failed: a certificate does not chain to a trusted root of the store";
    default: return 0;
  }
}

#ifdef __cplusplus
}
#endif

#endif /* SOFTOES_SOFTOES_CODES_H */
