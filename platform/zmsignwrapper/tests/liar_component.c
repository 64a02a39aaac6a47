/* A V4 test component that breaks the rules in the way its OES_Init options
 * choose ({"mode":"..."}), in every session function that returns bytes:
 *   beyond        answers a length 100 above the capacity it was given
 *   negative      answers a length of -5
 *   differs       asks for 3 bytes more than it then writes
 *   always-small  answers "too small" for every capacity
 *   huge          asks for nearly 2 GiB
 *   small-query   answers a size query with its "too small" code (and the
 *                 right length), then fetches honestly: within the rules
 *   gb18030       writes its names and messages in GB18030, one of them not
 *                 valid there either
 *   unfilled      writes only the first half of its bytes but answers the
 *                 whole length: within the length rules, so calls succeed
 * It writes only within the capacity it was given, so the sanitizers catch
 * a caller that reads past what the component wrote. The protocol version
 * and the provider information stay truthful, so the component loads. */
#include <stdlib.h>

#include "test_component.h"

/* Serves fixed answers whose lengths and return codes are bent according to one library-wide mode.
   OES_Init picks the mode, so it has to run before the calls that should misbehave; without it the
   answers are honest. Most session functions ignore their inputs and pass constant bytes to
   liar_put, which applies the mode to the caller's buffer and length. A local tooSmall flag
   gathers the outcome across the outputs of one call, and tc_result turns it into the return code.
   Functions that call tc_put or tc_put_text directly stay outside the length modes. */
enum liar_mode {
  LIAR_NORMAL,
  LIAR_BEYOND,
  LIAR_NEGATIVE,
  LIAR_DIFFERS,
  LIAR_ALWAYS_SMALL,
  LIAR_HUGE,
  LIAR_SMALL_QUERY,
  LIAR_GB18030,
  LIAR_UNFILLED
};
/* Shared by all sessions, since there is no state per handle. A later OES_Init that names no known
   mode leaves the earlier one in force. */
static enum liar_mode liar_mode = LIAR_NORMAL;
/* The value is never read or written; only the address is used, for session handles and for hash
   handles alike. */
static int liar_session;  /* the one session handle's target */

/* 测试 and 财务专用章 in GB18030; "Bad\xFF" is not GB18030 either. */
#define LIAR_GB_NAME "\xB2\xE2\xCA\xD4"
/* Kept as a literal macro so that it can be joined with its neighbours inside the seal list below.
   It holds 10 bytes, two for each of the five characters. */
#define LIAR_GB_SEAL "\xB2\xC6\xCE\xF1\xD7\xA8\xD3\xC3\xD5\xC2"

/* On entry *outLength is the capacity, on return the claimed length. The switch itself only ever
   sets tooSmall and never clears it, so one flag can serve several outputs in a row. */
static void liar_put(const void* data, int length, unsigned char* out, int* outLength, int* tooSmall) {
  /* A null buffer or a zero capacity counts as a size query. The null test comes first, so the
     capacity is looked at only when there is a buffer. */
  const int query = out == NULL || *outLength == 0;
  switch (liar_mode) {
    case LIAR_BEYOND:
      if (query) {
        *outLength = length;
      } else {
        /* The copy is cut to the real capacity before the length is falsified. With 9 bytes of
           data and a capacity of 9, 9 are written and 109 is answered; with a capacity of 4, 4 are
           written and 104 is answered. */
        memcpy(out, data, (size_t)(length < *outLength ? length : *outLength));
        *outLength += 100;
      }
      return;
    /* Applies to queries and fetches alike, and nothing is written to the buffer. */
    case LIAR_NEGATIVE:
      *outLength = -5;
      return;
    /* For 9 bytes a query answers 12; a fetch with that capacity then writes 9 and answers 9. A
       capacity of 4 yields the first 4 bytes and the answer 4, without the too-small flag. */
    case LIAR_DIFFERS:
      if (query) {
        *outLength = length + 3;
      } else {
        memcpy(out, data, (size_t)(length < *outLength ? length : *outLength));
        *outLength = length < *outLength ? length : *outLength;
      }
      return;
    /* The query gives the true length, but each fetch asks for one byte more than it was offered:
       9 leads to 10, then 10 to 11. A caller that keeps growing its buffer to the answer never
       finishes, so it needs a limit on its retries. */
    case LIAR_ALWAYS_SMALL:
      if (query) {
        *outLength = length;
      } else {
        *outLength += 1;
        *tooSmall = 1;
      }
      return;
    /* The claim is 2147483632, only 15 below the largest 32-bit int, so a caller that adds 16 or
       more to it in an int overflows. A query reports this as a success; a fetch also raises the
       too-small flag. */
    case LIAR_HUGE:
      if (!query) *tooSmall = 1;
      *outLength = 0x7FFFFFF0;
      return;
    /* Only the query is flagged here; the length and the bytes are left to tc_put. */
    case LIAR_SMALL_QUERY:
      if (query) *tooSmall = 1;
      tc_put(data, length, out, outLength, tooSmall);
      return;
    /* With room enough, 11 bytes become 5 written and 11 claimed, and a single byte becomes none
       written and 1 claimed. The rest of the caller's buffer keeps its old content. Queries and
       short buffers take the ordinary path. */
    case LIAR_UNFILLED:
      if (!query && *outLength >= length) {
        memcpy(out, data, (size_t)(length / 2));
        *outLength = length;
        return;
      }
      tc_put(data, length, out, outLength, tooSmall);
      return;
    /* Covers the normal mode and also GB18030, which changes the texts and not the lengths. */
    default:
      tc_put(data, length, out, outLength, tooSmall);
      return;
  }
}

/* Searches the raw option bytes instead of parsing JSON, so the key is not looked at. The quotes
   belong to each search text, which makes it match a whole string and not part of a longer word. */
OES_API int OES_CALL OES_Init(unsigned char* json, int length) {
  static const struct {
    const char* text;
    enum liar_mode mode;
  } modes[] = {{"\"beyond\"", LIAR_BEYOND},   {"\"negative\"", LIAR_NEGATIVE},
               {"\"differs\"", LIAR_DIFFERS}, {"\"always-small\"", LIAR_ALWAYS_SMALL},
               {"\"huge\"", LIAR_HUGE},       {"\"small-query\"", LIAR_SMALL_QUERY},
               {"\"gb18030\"", LIAR_GB18030}, {"\"unfilled\"", LIAR_UNFILLED}};
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    const int wanted = (int)strlen(modes[i].text);
    /* The bound keeps memcmp inside the given length, so no terminator is needed, and options
       shorter than the text are not compared at all. In the 17 bytes of {"mode":"beyond"} the
       8-byte text is tried at offsets 0 to 9 and found at 8. */
    for (int k = 0; k + wanted <= length; ++k) {
      /* The search goes on after a match, so if several modes are named, the one latest in the
         table wins. */
      if (memcmp(json + k, modes[i].text, (size_t)wanted) == 0) liar_mode = modes[i].mode;
    }
  }
  return OES_OK;
}

OES_API int OES_CALL OESV4_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                           unsigned char* version, int* versionLen, unsigned char* extend,
                                           int* extendLen) {
  int tooSmall = 0;
  /* The name is the one provider text that depends on the mode, and its length is reported without
     the length tricks. */
  tc_put_text(liar_mode == LIAR_GB18030 ? LIAR_GB_NAME : "LiarOES", name, nameLen, &tooSmall);
  tc_put_text("Test Maker", company, companyLen, &tooSmall);
  tc_put_text("0.1", version, versionLen, &tooSmall);
  tc_put_text("{}", extend, extendLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetProtocolVersion(unsigned char* version, int* versionLen) {
  int tooSmall = 0;
  tc_put_text("4", version, versionLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_OpenSession(OES_HANDLE* handle) {
  *handle = &liar_session;
  return OES_OK;
}
/* Nothing is recorded on open or close, so closing the same handle twice succeeds both times. */
OES_API int OES_CALL OESV4_CloseSession(OES_HANDLE handle) { return handle == &liar_session ? OES_OK : 0x5004; }

OES_API int OES_CALL OESV4_GetErrMessage(OES_HANDLE handle, unsigned long code, unsigned char* message,
                                         int* messageLen) {
  (void)handle;
  (void)code;
  int tooSmall = 0;
  /* One text serves every code, and it bypasses liar_put, so the length modes do not touch it. */
  tc_put_text(liar_mode == LIAR_GB18030 ? "\xB4\xED\xCE\xF3" : "liar error", message, messageLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_Login(OES_HANDLE handle, unsigned char* pin, int pinLen) {
  (void)handle;
  (void)pin;
  (void)pinLen;
  return OES_OK;
}
OES_API int OES_CALL OESV4_Logout(OES_HANDLE handle) {
  (void)handle;
  return OES_OK;
}
OES_API int OES_CALL OESV4_GetParamNameList(OES_HANDLE handle, unsigned char* names, int* namesLen) {
  (void)handle;
  int tooSmall = 0;
  /* An empty text stands for a component that asks for no parameters. */
  tc_put_text("", names, namesLen, &tooSmall);
  return tc_result(tooSmall);
}
OES_API int OES_CALL OESV4_SetExtendParam(OES_HANDLE handle, unsigned char* name, int nameLen, unsigned char* value,
                                          int valueLen) {
  (void)handle;
  (void)name;
  (void)nameLen;
  (void)value;
  (void)valueLen;
  return OES_OK;
}

OES_API int OES_CALL OESV4_GetSealList(OES_HANDLE handle, unsigned char* list, int* listLen) {
  (void)handle;
  /* The list is made of id and name pairs, each ended by a NUL, and the literal's own terminator
     adds the second NUL that closes the list. sizeof counts it, giving 36 bytes here; strlen would
     stop after the first id. */
  static const char normal[] = "liar-1\0Liar Seal\0liar-2\0Other Seal\0";
  /* The split literals end the hex escapes where intended, and after \xFF the letter N is no hex
     digit, so the escape stays one byte. */
  static const char gb[] = "liar-1\0" LIAR_GB_SEAL "\0liar-2\0Bad\xFFName\0";
  int tooSmall = 0;
  if (liar_mode == LIAR_GB18030) {
    tc_put(gb, (int)sizeof gb, list, listLen, &tooSmall);
  } else {
    liar_put(normal, (int)sizeof normal, list, listLen, &tooSmall);
  }
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetSealInfoById(OES_HANDLE handle, unsigned char* sealId, int sealIdLen,
                                           unsigned char* version, int* versionLen, unsigned char* venderId,
                                           int* venderIdLen, unsigned char* sealType, int* sealTypeLen,
                                           unsigned char* sealName, int* sealNameLen, unsigned char* certList,
                                           int* certListLen, unsigned char* createDate, int* createDateLen,
                                           unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
                                           int* validEndLen, unsigned char* makerCert, int* makerCertLen,
                                           unsigned char* makerSignMethod, int* makerSignMethodLen,
                                           unsigned char* makerSignature, int* makerSignatureLen) {
  (void)handle;
  (void)sealId;
  (void)sealIdLen;
  /* One flag collects the result of all eleven outputs, so a single short buffer is enough to
     change the answer of the whole call. The seal id is ignored: any id gets this same seal. */
  int tooSmall = 0;
  liar_put("4", 1, version, versionLen, &tooSmall);
  liar_put("LIAR", 4, venderId, venderIdLen, &tooSmall);
  liar_put("1", 1, sealType, sealTypeLen, &tooSmall);
  if (liar_mode == LIAR_GB18030) {
    tc_put_text(LIAR_GB_SEAL, sealName, sealNameLen, &tooSmall);
  } else {
    /* The lengths passed to liar_put are counted by hand and leave out the terminator, so a
       changed text needs its number changed too. */
    liar_put("Liar Seal", 9, sealName, sealNameLen, &tooSmall);
  }
  liar_put("CERTS", 5, certList, certListLen, &tooSmall);
  liar_put("20240101", 8, createDate, createDateLen, &tooSmall);
  liar_put("20240101", 8, validStart, validStartLen, &tooSmall);
  liar_put("20340101", 8, validEnd, validEndLen, &tooSmall);
  liar_put("MAKER", 5, makerCert, makerCertLen, &tooSmall);
  liar_put("1.2.156.10197.1.501", 19, makerSignMethod, makerSignMethodLen, &tooSmall);
  liar_put("SIG", 3, makerSignature, makerSignatureLen, &tooSmall);
  return tc_result(tooSmall);
}

/* Shared by the seal image and the signature image, which therefore show the same picture. Width
   and height are plain numbers that no mode alters; they are written even when a buffer was too
   small, so both pointers must be valid. */
static int liar_picture(unsigned char* image, int* imageLen, unsigned char* type, int* typeLen, int* width,
                        int* height) {
  int tooSmall = 0;
  liar_put(tc_png, (int)sizeof tc_png, image, imageLen, &tooSmall);
  liar_put("PNG", 3, type, typeLen, &tooSmall);
  *width = 10;
  *height = 10;
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetSealImageById(OES_HANDLE handle, unsigned char* sealId, int sealIdLen,
                                            unsigned char* image, int* imageLen, unsigned char* type, int* typeLen,
                                            int* width, int* height) {
  (void)handle;
  (void)sealId;
  (void)sealIdLen;
  return liar_picture(image, imageLen, type, typeLen, width, height);
}

OES_API int OES_CALL OESV4_GetSignImage(OES_HANDLE handle, unsigned char* signValue, int signValueLen,
                                        unsigned char* extend, int extendLen, unsigned char* image, int* imageLen,
                                        unsigned char* type, int* typeLen, int* width, int* height) {
  (void)handle;
  (void)signValue;
  (void)signValueLen;
  (void)extend;
  (void)extendLen;
  return liar_picture(image, imageLen, type, typeLen, width, height);
}

OES_API int OES_CALL OESV4_GetDigestMethod(OES_HANDLE handle, unsigned char* method, int* methodLen) {
  (void)handle;
  int tooSmall = 0;
  liar_put("1.2.156.10197.1.401", 19, method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API unsigned long OES_CALL OESV4_Digest(OES_HANDLE handle, unsigned char* data, int dataLen,
                                            unsigned char* method, int methodLen, unsigned char* digest,
                                            int* digestLen) {
  (void)handle;
  (void)data;
  (void)dataLen;
  (void)method;
  (void)methodLen;
  /* The bytes not listed are zero. The input data is not hashed; this value differs from the one
     in OESV4_Digest_Final, so a caller can tell which route produced a digest. */
  static const unsigned char value[32] = {1, 2, 3, 4};
  int tooSmall = 0;
  liar_put(value, 32, digest, digestLen, &tooSmall);
  return (unsigned long)tc_result(tooSmall);
}

/* The hash handle is the session's own address and carries no state, so the update and final steps
   work in any order and do not check it. */
OES_API int OES_CALL OESV4_Digest_Init(OES_HANDLE handle, unsigned char* method, int methodLen, OES_HANDLE* hash) {
  (void)handle;
  (void)method;
  (void)methodLen;
  *hash = &liar_session;
  return OES_OK;
}
OES_API int OES_CALL OESV4_Digest_Update(OES_HANDLE handle, OES_HANDLE hash, unsigned char* data, int dataLen) {
  (void)handle;
  (void)hash;
  (void)data;
  (void)dataLen;
  return OES_OK;
}
OES_API int OES_CALL OESV4_Digest_Final(OES_HANDLE handle, OES_HANDLE hash, unsigned char* digest, int* digestLen) {
  (void)handle;
  (void)hash;
  static const unsigned char value[32] = {5, 6, 7, 8};
  int tooSmall = 0;
  liar_put(value, 32, digest, digestLen, &tooSmall);
  return tc_result(tooSmall);
}

/* A signed value of 300 bytes. */
OES_API unsigned long OES_CALL OESV4_Sign(OES_HANDLE handle, unsigned char* sealId, int sealIdLen,
                                          unsigned char* docProperty, int docPropertyLen, unsigned char* digest,
                                          int digestLen, unsigned char* signValue, int* signValueLen) {
  (void)handle;
  (void)sealId;
  (void)sealIdLen;
  (void)docProperty;
  (void)docPropertyLen;
  (void)digest;
  (void)digestLen;
  /* Filled on each call, with the same bytes regardless of seal, properties or digest. Under
     "unfilled" a caller with room for 300 gets 150 of them and is told 300; under "beyond" it is
     told 400. */
  static unsigned char value[300];
  memset(value, 0x5A, sizeof value);
  int tooSmall = 0;
  liar_put(value, (int)sizeof value, signValue, signValueLen, &tooSmall);
  return (unsigned long)tc_result(tooSmall);
}

/* Neither the digest nor the signed value is examined, so the mode alone decides the outcome. */
OES_API unsigned long OES_CALL OESV4_Verify(OES_HANDLE handle, unsigned char* digest, int digestLen,
                                            unsigned char* signValue, int signValueLen, int online) {
  (void)handle;
  (void)digest;
  (void)digestLen;
  (void)signValue;
  (void)signValueLen;
  (void)online;
  return liar_mode == LIAR_GB18030 ? 0x5001 : OES_OK;  /* so that its GB18030 message is asked for */
}

OES_API int OES_CALL OESV4_GetSignInfo(
    OES_HANDLE handle, unsigned char* signValue, int signValueLen, unsigned char* signVersion, int* signVersionLen,
    unsigned char* sealId, int* sealIdLen, unsigned char* sealVersion, int* sealVersionLen, unsigned char* venderId,
    int* venderIdLen, unsigned char* sealType, int* sealTypeLen, unsigned char* sealName, int* sealNameLen,
    unsigned char* certInfo, int* certInfoLen, unsigned char* validStart, int* validStartLen,
    unsigned char* validEnd, int* validEndLen, unsigned char* createDate, int* createDateLen,
    unsigned char* makerCert, int* makerCertLen, unsigned char* sealSignMethod, int* sealSignMethodLen,
    unsigned char* sealSignature, int* sealSignatureLen, unsigned char* timeInfo, int* timeInfoLen,
    unsigned char* dataHash, int* dataHashLen, unsigned char* propertyInfo, int* propertyInfoLen,
    unsigned char* signerCert, int* signerCertLen, unsigned char* signMethod, int* signMethodLen,
    unsigned char* signature, int* signatureLen) {
  (void)handle;
  (void)signValue;
  (void)signValueLen;
  /* This array and the next are parallel: entry i of one must belong to entry i of the other, 19
     in each. The loop takes its count from this array, so a new output has to be added to both at
     the same position. */
  unsigned char* outputs[] = {signVersion, sealId,     sealVersion,  venderId,   sealType,       sealName, certInfo,
                              validStart,  validEnd,   createDate,   makerCert,  sealSignMethod, sealSignature,
                              timeInfo,    dataHash,   propertyInfo, signerCert, signMethod,     signature};
  int* lengths[] = {signVersionLen, sealIdLen,       sealVersionLen,  venderIdLen,    sealTypeLen,
                    sealNameLen,    certInfoLen,     validStartLen,   validEndLen,    createDateLen,
                    makerCertLen,   sealSignMethodLen, sealSignatureLen, timeInfoLen,  dataHashLen,
                    propertyInfoLen, signerCertLen,  signMethodLen,   signatureLen};
  int tooSmall = 0;
  for (size_t i = 0; i < sizeof outputs / sizeof outputs[0]; ++i) {
    /* All fields carry the same 11 bytes, dates and certificates included, so a caller must not
       expect them to parse. */
    liar_put("field-value", 11, outputs[i], lengths[i], &tooSmall);
  }
  return tc_result(tooSmall);
}
