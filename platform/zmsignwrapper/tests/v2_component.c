/* A V2 test component: the OES_* set with two seals, fixed signed values
 * that Verify checks, and an OES_Init that shows up in the provider
 * information's extend text. Built with TC_WITHOUT_VERIFY it lacks
 * OES_Verify; with v4_component.c it is one library exporting both sets. */
#include "test_component.h"

/* The V2 codes start at 0x3001, while the V4 component's own start at 0x4001, so a code tells
   which set answered even when both sets are in one library. */
#define V2_UNKNOWN_SEAL 0x3002
#define V2_SIGNATURE_MISMATCH 0x3001
#define V2_WRONG_PIN 0x3003
/* The caller's online flag is added to this base, so an online value of 1 comes back as 0x3101 and
   a test can see what was passed through. */
#define V2_ONLINE_ECHO 0x3100 /* + the online flag, for "echo-online" */

typedef struct {
  const char* id;
  const char* name;
  const char* data;
  /* The length is stored beside the data because the data holds a NUL byte. For "V2SEAL\0one",
     strlen would stop at 6, while the real length is 6 + 1 + 3 = 10. */
  int dataLength;
} v2_seal;

/* Both data blocks share their first seven bytes, "V2SEAL" and the NUL, and differ only after it,
   so telling the seals apart needs a comparison over the full length. */
static const v2_seal v2_seals[] = {
    {"v2-seal-1", "Contract Seal", "V2SEAL\0one", 10},
    {"v2-seal-2", "\xE8\xB4\xA2\xE5\x8A\xA1\xE4\xB8\x93\xE7\x94\xA8\xE7\xAB\xA0", "V2SEAL\0two", 10},
};
/* ID and name pairs, each string ended by a NUL. The written \0 at the end and the literal's own
   terminator together make an empty string that closes the list. The IDs and names repeat those in
   v2_seals and must be changed together with them. */
static const char v2_seal_list[] =
    "v2-seal-1\0Contract Seal\0v2-seal-2\0\xE8\xB4\xA2\xE5\x8A\xA1\xE4\xB8\x93\xE7\x94\xA8\xE7\xAB\xA0\0";

/* Until OES_Init keeps another text here, the provider information shows "{}" as its extend text. */
static char v2_init[1024] = "{}";
static int v2_logged_in = 0;

/* Accepts the seal's ID or its name. Callers go on with the table entry and not with the text they
   were given, so signing by "Contract Seal" gives the same value as signing by "v2-seal-1". */
static const v2_seal* v2_find_by_id(const unsigned char* id, int length) {
  for (size_t i = 0; i < sizeof v2_seals / sizeof v2_seals[0]; ++i) {
    if (tc_equals(id, length, v2_seals[i].id) || tc_equals(id, length, v2_seals[i].name)) return &v2_seals[i];
  }
  return NULL;
}

static const v2_seal* v2_find_by_data(const unsigned char* data, int length) {
  for (size_t i = 0; i < sizeof v2_seals / sizeof v2_seals[0]; ++i) {
    /* The length is compared first, so memcmp reads no further than the stored data. memcmp rather
       than a string compare is needed because of the NUL inside the data. */
    if (length == v2_seals[i].dataLength && memcmp(data, v2_seals[i].data, (size_t)length) == 0) return &v2_seals[i];
  }
  return NULL;
}

/* "V2SV:" + seal ID + ":" + digest. */
static int v2_signed_value(const v2_seal* seal, const unsigned char* digest, int digestLength, unsigned char* out,
                           int capacity) {
  const int idLength = (int)strlen(seal->id);
  const int length = 5 + idLength + 1 + digestLength;
  if (out != NULL && capacity >= length) {
    memcpy(out, "V2SV:", 5);
    memcpy(out + 5, seal->id, (size_t)idLength);
    out[5 + idLength] = ':';
    if (digestLength > 0) memcpy(out + 6 + idLength, digest, (size_t)digestLength);
  }
  return length;
}

/* A text that tc_keep_text does not take gives 0x3010, a code that has no entry in the table of
   OES_GetErrMessage. */
OES_API int OES_CALL OES_Init(unsigned char* json, int length) {
  return tc_keep_text(json, length, v2_init, sizeof v2_init) ? OES_OK : 0x3010;
}

OES_API int OES_CALL OES_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                         unsigned char* version, int* versionLen, unsigned char* extend,
                                         int* extendLen) {
  /* The same flag goes through all the tc_put_text calls and is turned into one return code after
     the last, so a short buffer for one field does not keep the later fields from being handled. */
  int tooSmall = 0;
  tc_put_text("V2TestOES", name, nameLen, &tooSmall);
  tc_put_text("Test Maker", company, companyLen, &tooSmall);
  tc_put_text("2.0", version, versionLen, &tooSmall);
  tc_put_text(v2_init, extend, extendLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSealList(unsigned char* list, int* listLen) {
  int tooSmall = 0;
  /* sizeof counts the literal's own terminator too, which is what delivers the second closing NUL. */
  tc_put(v2_seal_list, (int)sizeof v2_seal_list, list, listLen, &tooSmall);
  return tc_result(tooSmall);
}

/* The data handed out here is what OES_GetSealInfo, OES_GetSealImage and OES_Verify look the seal
   up by; those three do not take an ID. */
OES_API int OES_CALL OES_GetSeal(unsigned char* id, int idLen, unsigned char* data, int* dataLen) {
  const v2_seal* seal = v2_find_by_id(id, idLen);
  if (seal == NULL) return V2_UNKNOWN_SEAL;
  int tooSmall = 0;
  tc_put(seal->data, seal->dataLength, data, dataLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSealInfo(unsigned char* data, int dataLen, unsigned char* sealId, int* sealIdLen,
                                     unsigned char* version, int* versionLen, unsigned char* venderId,
                                     int* venderIdLen, unsigned char* sealType, int* sealTypeLen,
                                     unsigned char* sealName, int* sealNameLen, unsigned char* certInfo,
                                     int* certInfoLen, unsigned char* validStart, int* validStartLen,
                                     unsigned char* validEnd, int* validEndLen, unsigned char* signedDate,
                                     int* signedDateLen, unsigned char* signerName, int* signerNameLen,
                                     unsigned char* signMethod, int* signMethodLen) {
  const v2_seal* seal = v2_find_by_data(data, dataLen);
  if (seal == NULL) return V2_UNKNOWN_SEAL;
  int tooSmall = 0;
  tc_put_text(seal->id, sealId, sealIdLen, &tooSmall);
  tc_put_text("2", version, versionLen, &tooSmall);
  tc_put_text("TESTVID", venderId, venderIdLen, &tooSmall);
  tc_put_text("1", sealType, sealTypeLen, &tooSmall);
  tc_put_text(seal->name, sealName, sealNameLen, &tooSmall);
  /* Needs tc_put with a count because of the inner NUL: 4 + 1 + 2 = 7 bytes, without the literal's
     terminator. */
  tc_put("CERT\0V2", 7, certInfo, certInfoLen, &tooSmall);
  tc_put_text("2024-01-01", validStart, validStartLen, &tooSmall);
  tc_put_text("2034-12-31", validEnd, validEndLen, &tooSmall);
  tc_put_text("2023-12-31", signedDate, signedDateLen, &tooSmall);
  tc_put_text("Test Maker", signerName, signerNameLen, &tooSmall);
  tc_put_text("1.2.156.10197.1.501", signMethod, signMethodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSignMethod(unsigned char* method, int* methodLen) {
  int tooSmall = 0;
  tc_put_text("1.2.156.10197.1.501", method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSignDateTime(unsigned char* dateTime, int* dateTimeLen) {
  int tooSmall = 0;
  tc_put_text("2024-01-02 03:04:05", dateTime, dateTimeLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetDigestMethod(unsigned char* method, int* methodLen) {
  int tooSmall = 0;
  tc_put_text("1.2.156.10197.1.401", method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

/* The method is ignored, so any method text gives the same digest for the same data. */
OES_API unsigned long OES_CALL OES_Digest(unsigned char* data, int dataLen, unsigned char* method, int methodLen,
                                          unsigned char* digest, int* digestLen) {
  (void)method;
  (void)methodLen;
  return (unsigned long)tc_digest_of(data, dataLen, digest, digestLen);
}

/* The value depends on the seal and the digest alone; document property, method and time do not
   enter it. That lets OES_Verify rebuild it from its own arguments. */
OES_API unsigned long OES_CALL OES_Sign(unsigned char* sealId, int sealIdLen, unsigned char* docProperty,
                                        int docPropertyLen, unsigned char* digest, int digestLen,
                                        unsigned char* signMethod, int signMethodLen, unsigned char* signDateTime,
                                        int signDateTimeLen, unsigned char* signValue, int* signValueLen) {
  (void)docProperty;
  (void)docPropertyLen;
  (void)signMethod;
  (void)signMethodLen;
  (void)signDateTime;
  (void)signDateTimeLen;
  const v2_seal* seal = v2_find_by_id(sealId, sealIdLen);
  if (seal == NULL) return V2_UNKNOWN_SEAL;
  const int length = v2_signed_value(seal, digest, digestLen, NULL, 0);
  /* A NULL buffer or a length of 0 asks for the size and succeeds. A buffer that is merely too
     short fails, but still reports the size: with 47 bytes needed and 20 offered, the length
     becomes 47 and the result is TC_BUFFER_TOO_SMALL. */
  if (signValue == NULL || *signValueLen == 0 || *signValueLen < length) {
    /* Must be worked out before the next line overwrites the length, or a query made with length 0
       would look like a short buffer. */
    const int query = signValue == NULL || *signValueLen == 0;
    *signValueLen = length;
    return query ? OES_OK : TC_BUFFER_TOO_SMALL;
  }
  *signValueLen = v2_signed_value(seal, digest, digestLen, signValue, *signValueLen);
  return OES_OK;
}

#ifndef TC_WITHOUT_VERIFY /* the partial component leaves out one function of the set */
/* Builds the value OES_Sign would give for this seal and digest and compares it byte for byte. The
   seal comes in as data here and as an ID in OES_Sign, but both lead to the same table entry. */
OES_API unsigned long OES_CALL OES_Verify(unsigned char* sealData, int sealDataLen, unsigned char* docProperty,
                                          int docPropertyLen, unsigned char* digest, int digestLen,
                                          unsigned char* signMethod, int signMethodLen,
                                          unsigned char* signDateTime, int signDateTimeLen,
                                          unsigned char* signValue, int signValueLen, int online) {
  (void)docProperty;
  (void)docPropertyLen;
  (void)signMethod;
  (void)signMethodLen;
  (void)signDateTime;
  (void)signDateTimeLen;
  /* Tested before the seal lookup, so the echo works with any seal data. */
  if (tc_equals(signValue, signValueLen, "echo-online")) return (unsigned long)(V2_ONLINE_ECHO + online);
  const v2_seal* seal = v2_find_by_data(sealData, sealDataLen);
  if (seal == NULL) return V2_UNKNOWN_SEAL;
  unsigned char expected[256];
  const int length = v2_signed_value(seal, digest, digestLen, NULL, 0);
  /* The length test comes before the compare, so memcmp stays within both buffers. The first half
     keeps the value within expected: with a 9-character ID, 256 bytes leave room for a digest of
     up to 241. */
  if (length > (int)sizeof expected || length != signValueLen) return V2_SIGNATURE_MISMATCH;
  v2_signed_value(seal, digest, digestLen, expected, (int)sizeof expected);
  return memcmp(expected, signValue, (size_t)length) == 0 ? OES_OK : V2_SIGNATURE_MISMATCH;
}
#endif

OES_API int OES_CALL OES_GetErrMessage(unsigned long code, unsigned char* message, int* messageLen) {
  /* The count is taken from the array's size, so a new entry needs no other change. */
  static const tc_message messages[] = {{V2_UNKNOWN_SEAL, "no such seal"},
                                        {V2_SIGNATURE_MISMATCH, "the signature does not match"},
                                        {V2_WRONG_PIN, "wrong PIN"}};
  return tc_put_message(code, messages, sizeof messages / sizeof messages[0], "V2", message, messageLen);
}

/* The flag is added to the width, so a caller can tell from the size that its render flag arrived:
   flag 1 gives 41 by 30. For an unknown seal the outputs are left untouched. */
static int v2_picture(int known, int flag, unsigned char* image, int* imageLen, int* width, int* height) {
  if (!known) return V2_UNKNOWN_SEAL;
  int tooSmall = 0;
  tc_put(tc_png, (int)sizeof tc_png, image, imageLen, &tooSmall);
  *width = 40 + flag;
  *height = 30;
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSealImage(unsigned char* sealData, int sealDataLen, int renderFlag, unsigned char* image,
                                      int* imageLen, int* width, int* height) {
  return v2_picture(v2_find_by_data(sealData, sealDataLen) != NULL, renderFlag, image, imageLen, width, height);
}

OES_API int OES_CALL OES_GetSignImage(unsigned char* signValue, int signValueLen, int renderFlag,
                                      unsigned char* image, int* imageLen, int* width, int* height) {
  /* Checks only the prefix and that at least one byte follows it; the seal ID and digest in the
     value are not looked at. The length test must come first, as memcmp reads five bytes. */
  const int known = signValueLen > 5 && memcmp(signValue, "V2SV:", 5) == 0;
  return v2_picture(known, renderFlag, image, imageLen, width, height);
}

OES_API int OES_CALL OES_Login(unsigned char* pin, int pinLen) {
  /* A wrong PIN returns before v2_logged_in is touched, so the flag keeps its earlier value. */
  if (!tc_equals(pin, pinLen, "1234")) return V2_WRONG_PIN;
  v2_logged_in = 1;
  return OES_OK;
}

OES_API int OES_CALL OES_Logout(void) {
  v2_logged_in = 0;
  return OES_OK;
}
