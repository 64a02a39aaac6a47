/* The result codes of the softoes component and their messages.
 *
 * 0 is success and 1 asks for a login (OES_NEED_PIN); every other code lies
 * above OES_RESERVED_MAX (0x1111) and outside 0x900..0x9FF. One code per
 * distinct failure. The verification codes come in the order the checks run:
 * data hash, signer's signature, signer in the seal, the seal (maker's
 * signature, validity), the signer certificate (validity at the sign time,
 * chain when a trust store exists), the time-stamp; Verify answers the first
 * that failed.
 *
 * Usable from C and C++. SOFTOES_CODES(X) lists every code as X(name,
 * value, message); SoftoesCodeMessage answers the message of a code and null
 * for a code that is not one of these. */
#ifndef SOFTOES_SOFTOES_CODES_H
#define SOFTOES_SOFTOES_CODES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Each entry stands alone with no separator, so the macro passed as X must supply its own comma or
   semicolon. The enum and the message switch below both expand this list, so one new entry here
   reaches both. Keep a backslash on every line but the last, and write group headings as block
   comments: lines are joined before comments are removed, so a // comment would swallow the
   entries after it. The groups are not in numeric order (0x24xx stands before 0x22xx), so do not
   take the last entry of a group as the highest value so far. */
#define SOFTOES_CODES(X) \
  X(SOFTOES_OK, 0x0, "success") \
  X(SOFTOES_NEED_PIN, 0x1, "login required: call Login with the signer's PIN, then retry") \
  /* calls and arguments */ \
  X(SOFTOES_ERR_ARGUMENT, 0x2001, "an argument is missing or malformed") \
  X(SOFTOES_ERR_BUFFER_TOO_SMALL, 0x2002, "the output buffer is too small; the length needed has been returned") \
  X(SOFTOES_ERR_SESSION, 0x2003, "the session handle is not an open session of this component") \
  X(SOFTOES_ERR_INTERNAL, 0x2004, "internal error in the component") \
  X(SOFTOES_ERR_UNSUPPORTED_ALGORITHM, 0x2005, "unsupported algorithm: only SM3 digests and SM2 with SM3 signatures") \
  X(SOFTOES_ERR_HASH_HANDLE, 0x2006, "the digest handle is not an open digest of this session") \
  X(SOFTOES_ERR_INIT_OPTIONS, 0x2007, "the initialisation options are not a JSON object with valid members") \
  X(SOFTOES_ERR_UNKNOWN_PARAMETER, 0x2008, "the component has no parameter of this name") \
  X(SOFTOES_ERR_NO_IMAGE, 0x2009, "the seal carries no picture") \
  X(SOFTOES_ERR_FILE_ACCESS, 0x200A, "a file given to softoes-util cannot be read or written") \
  /* the store */ \
  X(SOFTOES_ERR_STORE_MISSING, 0x2101, "no softoes store at the configured location (create one with softoes-util init)") \
  X(SOFTOES_ERR_STORE_DAMAGED, 0x2102, "the store index cannot be read") \
  X(SOFTOES_ERR_STORE_CHANGED, 0x2103, "a store file was changed, added or removed outside softoes-util") \
  X(SOFTOES_ERR_STORE_IO, 0x2104, "a store file cannot be read or written") \
  X(SOFTOES_ERR_STORE_LOCK, 0x2105, "the store lock cannot be taken") \
  X(SOFTOES_ERR_STORE_EXISTS, 0x2106, "a store already exists at this location") \
  X(SOFTOES_ERR_SEAL_NOT_FOUND, 0x2107, "no seal with this ID or name in the store") \
  X(SOFTOES_ERR_IDENTITY_NOT_FOUND, 0x2108, "no key and certificate with this ID in the store") \
  X(SOFTOES_ERR_IDENTITY_EXISTS, 0x2109, "a key and certificate with this ID already exist in the store") \
  X(SOFTOES_ERR_NO_SIGNER, 0x210A, "no key in the store belongs to a signer certificate of the seal") \
  X(SOFTOES_ERR_TRUST_NOT_FOUND, 0x210B, "no trusted root with this fingerprint in the store") \
  X(SOFTOES_ERR_STORE_INCONSISTENT, 0x210C, "the store's files do not match its index (softoes-util check lists the problems; softoes-util repair mends what can be mended)") \
  X(SOFTOES_ERR_STORE_NOT_EMPTY, 0x210D, "the folder is neither empty nor a softoes store; choose a new or empty folder") \
  X(SOFTOES_ERR_NOT_A_SIGNER, 0x210E, "the identity is not a signer's (a root or a time-stamping authority)") \
  X(SOFTOES_ERR_NO_TSA, 0x210F, "no time-stamping authority is set up in the store (softoes-util timestamp)") \
  /* time-stamps */ \
  X(SOFTOES_ERR_TSA_UNREACHABLE, 0x2401, "the time-stamping authority cannot be reached over HTTP") \
  X(SOFTOES_ERR_TSA_ANSWER, 0x2402, "the time-stamping authority refused, or answered with no usable token") \
  X(SOFTOES_ERR_TIME_STAMP_DAMAGED, 0x2403, "the time-stamp token is damaged, truncated or not a token") \
  /* keys and PINs */ \
  X(SOFTOES_ERR_PIN_INCORRECT, 0x2201, "the PIN is incorrect") \
  X(SOFTOES_ERR_PIN_LOCKED, 0x2202, "the key is locked after too many wrong PINs; an administrator must unlock it") \
  X(SOFTOES_ERR_PIN_INVALID, 0x2203, "the PIN is empty, longer than 256 bytes, or (a new PIN) shorter than the store's minimum of at least 4 bytes") \
  X(SOFTOES_ERR_KEY_DAMAGED, 0x2204, "the stored key cannot be decoded") \
  X(SOFTOES_ERR_KEY_MISMATCH, 0x2205, "the stored key does not belong to its certificate") \
  X(SOFTOES_ERR_NOT_LOGGED_IN, 0x2206, "no key is unlocked in this session") \
  X(SOFTOES_ERR_SO_PIN_MISSING, 0x2207, "the store has no SO PIN; give it one with softoes-util set-so-pin") \
  X(SOFTOES_ERR_SO_PIN_INCORRECT, 0x2208, "the SO PIN is incorrect") \
  X(SOFTOES_ERR_SO_PIN_LOCKED, 0x2209, "the SO PIN is locked after too many wrong tries; keys of this store can no longer be unlocked or reset") \
  X(SOFTOES_ERR_KEY_NOT_RECOVERABLE, 0x220A, "the key has no copy the SO PIN opens, having been made while the store had no SO PIN; set-pin with its current PIN adds one") \
  X(SOFTOES_ERR_KEY_UNENCRYPTED, 0x220B, "the stored key is kept unencrypted, as time-stamping authorities' keys were before they had PINs, and is not used; give it a PIN with softoes-util set-pin --id ID, or make a new TSA with softoes-util make-tsa") \
  X(SOFTOES_ERR_PIN_ENV_MISSING, 0x220C, "the environment variable that holds the time-stamping authority's PIN is not set in the component's process (softoes-util timestamp --pin-env names it)") \
  /* seals, signed values and certificates as data */ \
  X(SOFTOES_ERR_SEAL_DAMAGED, 0x2301, "the seal data is damaged, truncated or not a seal") \
  X(SOFTOES_ERR_SIGNATURE_DAMAGED, 0x2302, "the signed value is damaged, truncated or not a signed value") \
  X(SOFTOES_ERR_FOREIGN_ALGORITHM, 0x2303, "the data names a signature algorithm other than SM2 with SM3") \
  X(SOFTOES_ERR_CERT_DAMAGED, 0x2304, "a certificate cannot be decoded") \
  X(SOFTOES_ERR_CERT_NOT_SM2, 0x2305, "a certificate does not carry an SM2 public key") \
  X(SOFTOES_ERR_SEAL_EXPIRED, 0x2306, "the seal is outside its validity period") \
  X(SOFTOES_ERR_CERT_EXPIRED, 0x2307, "the signer certificate is outside its validity period") \
  X(SOFTOES_ERR_PICTURE, 0x2308, "the seal picture cannot be used (a PNG, JPEG or BMP of at most 8192 x 8192 pixels)") \
  X(SOFTOES_ERR_SIGN_TIME, 0x2309, "the sign time of the signed value cannot be read") \
  X(SOFTOES_ERR_CERT_NOT_CA, 0x230A, "the certificate is not a CA certificate (basicConstraints CA); trust add --allow-leaf trusts it all the same") \
  /* verification, one code per failing check, in the order they run */ \
  X(SOFTOES_VERIFY_DATA_HASH, 0x3001, "verification failed: the digest does not match the signed data hash") \
  X(SOFTOES_VERIFY_SIGNATURE, 0x3002, "verification failed: the signer's signature does not verify") \
  X(SOFTOES_VERIFY_SIGNER_NOT_IN_SEAL, 0x3003, "verification failed: the signer certificate is not in the seal's certificate list") \
  X(SOFTOES_VERIFY_SEAL_SIGNATURE, 0x3004, "verification failed: the maker's signature on the seal does not verify") \
  X(SOFTOES_VERIFY_SEAL_VALIDITY, 0x3005, "verification failed: the seal was not valid at the sign time") \
  X(SOFTOES_VERIFY_CERT_VALIDITY, 0x3006, "verification failed: the signer certificate was not valid at the sign time") \
  X(SOFTOES_VERIFY_CHAIN, 0x3007, "verification failed: a certificate does not chain to a trusted root of the store") \
  X(SOFTOES_VERIFY_TIME_STAMP, 0x3008, "verification failed: the time-stamp does not hold for the signed value")

/* Drops the message and ends each entry with a comma, so X(SOFTOES_ERR_ARGUMENT, 0x2001, "...")
   becomes SOFTOES_ERR_ARGUMENT = 0x2001, in the enum. The macro is undefined straight after use so
   that it does not leak into the files that include this header. */
#define SOFTOES_CODE_ENUM(name, value, message) name = value,
/* The last expansion leaves a comma before the closing brace, which C99 and C++11 accept. The
   names are enumerators, not macros, so #ifdef cannot test for them. There is no typedef, so C
   code has to write enum SoftoesCode. Status::code and the output writers carry codes as unsigned
   long: an enumerator converts to that by itself, but going back to the enum needs a cast in C++. */
enum SoftoesCode { SOFTOES_CODES(SOFTOES_CODE_ENUM) };
#undef SOFTOES_CODE_ENUM

/* Being static inline, it gives each source file that includes the header its own copy, so C and
   C++ files can share it without clashing at link time. The answer points to a string literal,
   which stays valid for the whole run and must be neither freed nor modified. */
static inline const char* SoftoesCodeMessage(unsigned long code) {
  /* Two entries with the same value would pass in the enum, where duplicates are legal, but fail
     to compile here as duplicate case labels. This switch is therefore what keeps the values
     distinct. */
  switch (code) {
/* The case uses the number itself and leaves the name unused. Each case returns at once, so no
   break is needed and nothing falls through to the next entry. */
#define SOFTOES_CODE_CASE(name, value, message) \
  case value:                                   \
    return message;
    /* No semicolon follows because each expansion already ends in one. For code 0x2201 the
       matching case returns "the PIN is incorrect"; 0x2 matches no entry and goes on to the
       default. */
    SOFTOES_CODES(SOFTOES_CODE_CASE)
#undef SOFTOES_CODE_CASE
    default:
      /* Written as 0 because the header must also compile as C and includes nothing that would
         define NULL. Null means an unknown code, not success, since 0x0 has the message "success".
         Check for it before building a std::string from the answer, which is undefined for a null
         pointer. */
      return 0;
  }
}

#ifdef __cplusplus
}
#endif

#endif /* SOFTOES_SOFTOES_CODES_H */
