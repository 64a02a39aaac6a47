/* The benchmarks' OES component: the V4 and the V2 set, each function as
 * cheap as a component can be. Every output is prepared once, when the
 * library is loaded or OES_Init sets its options, so that a call only does
 * the length protocol and copies the prepared bytes into the caller's
 * buffer, as every component must. Nothing is locked, nothing is checked
 * beyond what the protocol needs.
 *
 * The payload (the seal picture of the V4 set, the seal data of the V2 set)
 * is `payload` bytes long: the "payload" member of the OES_Init options
 * ({"payload": 16777216}), else the environment variable BENCH_OES_PAYLOAD,
 * else 1 MiB. It starts with a PNG signature, so that a picture type can be
 * told from it. */
#include <stdlib.h>

#include "test_component.h"

/* The answers are prepared, so most functions ignore their arguments. */
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define BENCH_DEFAULT_PAYLOAD (1024 * 1024)
#define BENCH_MAX_PAYLOAD (64 * 1024 * 1024)
#define BENCH_FAILED 0x7001

static const char bench_seal_list[] = "bench-seal-1\0Bench Seal\0bench-seal-2\0Second Bench Seal\0";
static const char bench_sign_method[] = "1.2.156.10197.1.501";
static const char bench_digest_method[] = "1.2.156.10197.1.401";
static const char bench_date_time[] = "2026-01-02 03:04:05";
static const char bench_image_type[] = "PNG";

static unsigned char* bench_payload;
static int bench_payload_length;
static unsigned char bench_digest[32];
static unsigned char bench_signed_value[712];
static intptr_t bench_next_session;

/* Prepares the payload of `length` bytes (kept when it has that length
 * already). 0 when it cannot be had. */
static int bench_prepare(long length) {
  if (length < 8 || length > BENCH_MAX_PAYLOAD) return 0;
  if (bench_payload != NULL && bench_payload_length == length) return 1;
  unsigned char* payload = (unsigned char*)malloc((size_t)length);
  if (payload == NULL) return 0;
  memset(payload, 0x5A, (size_t)length);
  memcpy(payload, tc_png, 8);
  free(bench_payload);
  bench_payload = payload;
  bench_payload_length = (int)length;
  return 1;
}

__attribute__((constructor)) static void bench_load(void) {
  const char* size = getenv("BENCH_OES_PAYLOAD");
  long length = size != NULL && *size != '\0' ? strtol(size, NULL, 10) : BENCH_DEFAULT_PAYLOAD;
  if (!bench_prepare(length)) bench_prepare(BENCH_DEFAULT_PAYLOAD);
  for (int i = 0; i < 32; ++i) bench_digest[i] = (unsigned char)(0xA0 + i);
  for (size_t i = 0; i < sizeof bench_signed_value; ++i) bench_signed_value[i] = (unsigned char)(i * 13);
  bench_signed_value[0] = 0x30;
}

__attribute__((destructor)) static void bench_unload(void) {
  free(bench_payload);
  bench_payload = NULL;
}

static int bench_put(const void* data, int length, unsigned char* out, int* outLength) {
  int tooSmall = 0;
  tc_put(data, length, out, outLength, &tooSmall);
  return tc_result(tooSmall);
}

static int bench_put_text(const char* text, unsigned char* out, int* outLength) {
  return bench_put(text, (int)strlen(text), out, outLength);
}

/* Both sets' OES_Init: {"payload": <bytes>} sets the payload's length. */
OES_API int OES_CALL OES_Init(unsigned char* json, int length) {
  char options[256];
  if (!tc_keep_text(json, length, options, sizeof options)) return BENCH_FAILED;
  const char* member = strstr(options, "\"payload\"");
  if (member == NULL) return OES_OK;
  const char* colon = strchr(member, ':');
  if (colon == NULL) return BENCH_FAILED;
  return bench_prepare(strtol(colon + 1, NULL, 10)) ? OES_OK : BENCH_FAILED;
}

/* ---- The V4 set ---- */

OES_API int OES_CALL OESV4_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                           unsigned char* version, int* versionLen, unsigned char* extend,
                                           int* extendLen) {
  int tooSmall = 0;
  tc_put_text("BenchOES", name, nameLen, &tooSmall);
  tc_put_text("Bench", company, companyLen, &tooSmall);
  tc_put_text("1.0", version, versionLen, &tooSmall);
  tc_put_text("", extend, extendLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetProtocolVersion(unsigned char* version, int* versionLen) {
  return bench_put_text("4", version, versionLen);
}

/* Sessions are numbers; nothing is kept for them. */
OES_API int OES_CALL OESV4_OpenSession(OES_HANDLE* session) {
  *session = (OES_HANDLE)(__atomic_add_fetch(&bench_next_session, 1, __ATOMIC_RELAXED) * 16);
  return OES_OK;
}

OES_API int OES_CALL OESV4_CloseSession(OES_HANDLE session) { return session != NULL ? OES_OK : BENCH_FAILED; }

OES_API int OES_CALL OESV4_GetErrMessage(OES_HANDLE session, unsigned long code, unsigned char* message,
                                         int* messageLen) {
  return bench_put_text("bench component error", message, messageLen);
}

OES_API int OES_CALL OESV4_Login(OES_HANDLE session, unsigned char* pin, int pinLen) { return OES_OK; }

OES_API int OES_CALL OESV4_Logout(OES_HANDLE session) { return OES_OK; }

/* No extended parameters. */
OES_API int OES_CALL OESV4_GetParamNameList(OES_HANDLE session, unsigned char* names, int* namesLen) {
  return bench_put(NULL, 0, names, namesLen);
}

OES_API int OES_CALL OESV4_SetExtendParam(OES_HANDLE session, unsigned char* name, int nameLen, unsigned char* value,
                                          int valueLen) {
  return OES_OK;
}

OES_API int OES_CALL OESV4_GetSealList(OES_HANDLE session, unsigned char* sealList, int* sealListLen) {
  return bench_put(bench_seal_list, (int)sizeof bench_seal_list, sealList, sealListLen);
}

OES_API int OES_CALL OESV4_GetSealInfoById(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                           unsigned char* version, int* versionLen, unsigned char* venderId,
                                           int* venderIdLen, unsigned char* sealType, int* sealTypeLen,
                                           unsigned char* sealName, int* sealNameLen, unsigned char* certList,
                                           int* certListLen, unsigned char* createDate, int* createDateLen,
                                           unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
                                           int* validEndLen, unsigned char* makerCert, int* makerCertLen,
                                           unsigned char* makerSignMethod, int* makerSignMethodLen,
                                           unsigned char* makerSignature, int* makerSignatureLen) {
  int tooSmall = 0;
  tc_put_text("4", version, versionLen, &tooSmall);
  tc_put_text("Bench", venderId, venderIdLen, &tooSmall);
  tc_put_text("1", sealType, sealTypeLen, &tooSmall);
  tc_put_text("Bench Seal", sealName, sealNameLen, &tooSmall);
  tc_put(bench_signed_value, 64, certList, certListLen, &tooSmall);
  tc_put_text(bench_date_time, createDate, createDateLen, &tooSmall);
  tc_put_text(bench_date_time, validStart, validStartLen, &tooSmall);
  tc_put_text(bench_date_time, validEnd, validEndLen, &tooSmall);
  tc_put(bench_signed_value, 64, makerCert, makerCertLen, &tooSmall);
  tc_put_text(bench_sign_method, makerSignMethod, makerSignMethodLen, &tooSmall);
  tc_put(bench_signed_value, 64, makerSignature, makerSignatureLen, &tooSmall);
  return tc_result(tooSmall);
}

/* Every picture is the payload. */
static int bench_picture(unsigned char* image, int* imageLen, unsigned char* imageType, int* imageTypeLen, int* width,
                         int* height) {
  int tooSmall = 0;
  tc_put(bench_payload, bench_payload_length, image, imageLen, &tooSmall);
  tc_put_text(bench_image_type, imageType, imageTypeLen, &tooSmall);
  *width = 40;
  *height = 40;
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetSealImageById(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                            unsigned char* image, int* imageLen, unsigned char* imageType,
                                            int* imageTypeLen, int* width, int* height) {
  return bench_picture(image, imageLen, imageType, imageTypeLen, width, height);
}

OES_API int OES_CALL OESV4_GetSealImage(OES_HANDLE session, unsigned char* sealData, int sealDataLen,
                                        unsigned char* extend, int extendLen, unsigned char* image, int* imageLen,
                                        unsigned char* imageType, int* imageTypeLen, int* width, int* height) {
  return bench_picture(image, imageLen, imageType, imageTypeLen, width, height);
}

OES_API int OES_CALL OESV4_GetSignImage(OES_HANDLE session, unsigned char* signValue, int signValueLen,
                                        unsigned char* extend, int extendLen, unsigned char* image, int* imageLen,
                                        unsigned char* imageType, int* imageTypeLen, int* width, int* height) {
  return OESV4_GetSealImage(session, signValue, signValueLen, extend, extendLen, image, imageLen, imageType,
                            imageTypeLen, width, height);
}

OES_API int OES_CALL OESV4_GetDateTime(OES_HANDLE session, unsigned char* dateTime, int* dateTimeLen) {
  return bench_put_text(bench_date_time, dateTime, dateTimeLen);
}

OES_API int OES_CALL OESV4_GetSignMethod(OES_HANDLE session, unsigned char* signMethod, int* signMethodLen) {
  return bench_put_text(bench_sign_method, signMethod, signMethodLen);
}

OES_API int OES_CALL OESV4_GetDigestMethod(OES_HANDLE session, unsigned char* digestMethod, int* digestMethodLen) {
  return bench_put_text(bench_digest_method, digestMethod, digestMethodLen);
}

/* Every digest is the prepared one. */
OES_API unsigned long OES_CALL OESV4_Digest(OES_HANDLE session, unsigned char* data, int dataLen,
                                            unsigned char* digestMethod, int digestMethodLen,
                                            unsigned char* digestValue, int* digestValueLen) {
  return (unsigned long)bench_put(bench_digest, 32, digestValue, digestValueLen);
}

OES_API int OES_CALL OESV4_Digest_Init(OES_HANDLE session, unsigned char* digestMethod, int digestMethodLen,
                                       OES_HANDLE* hash) {
  *hash = session;
  return OES_OK;
}

OES_API int OES_CALL OESV4_Digest_Update(OES_HANDLE session, OES_HANDLE hash, unsigned char* data, int dataLen) {
  return OES_OK;
}

OES_API int OES_CALL OESV4_Digest_Final(OES_HANDLE session, OES_HANDLE hash, unsigned char* digestValue,
                                        int* digestValueLen) {
  return bench_put(bench_digest, 32, digestValue, digestValueLen);
}

/* Every signed value is the prepared one. */
OES_API unsigned long OES_CALL OESV4_Sign(OES_HANDLE session, unsigned char* sealId, int sealIdLen,
                                          unsigned char* docProperty, int docPropertyLen, unsigned char* digestData,
                                          int digestDataLen, unsigned char* signValue, int* signValueLen) {
  return (unsigned long)bench_put(bench_signed_value, (int)sizeof bench_signed_value, signValue, signValueLen);
}

OES_API unsigned long OES_CALL OESV4_Verify(OES_HANDLE session, unsigned char* digestData, int digestDataLen,
                                            unsigned char* signValue, int signValueLen, int online) {
  return OES_OK;
}

/* Signature information is not measured: the function is there because the
 * set needs it. */
OES_API int OES_CALL OESV4_GetSignInfo(
    OES_HANDLE session, unsigned char* signValue, int signValueLen, unsigned char* signVersion, int* signVersionLen,
    unsigned char* sealId, int* sealIdLen, unsigned char* sealVersion, int* sealVersionLen, unsigned char* venderId,
    int* venderIdLen, unsigned char* sealType, int* sealTypeLen, unsigned char* sealName, int* sealNameLen,
    unsigned char* certInfo, int* certInfoLen, unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
    int* validEndLen, unsigned char* createDate, int* createDateLen, unsigned char* makerCert, int* makerCertLen,
    unsigned char* sealSignMethod, int* sealSignMethodLen, unsigned char* sealSignature, int* sealSignatureLen,
    unsigned char* timeInfo, int* timeInfoLen, unsigned char* dataHash, int* dataHashLen, unsigned char* propertyInfo,
    int* propertyInfoLen, unsigned char* signerCert, int* signerCertLen, unsigned char* signMethod, int* signMethodLen,
    unsigned char* signature, int* signatureLen) {
  int* lengths[] = {signVersionLen,  sealIdLen,         sealVersionLen,   venderIdLen, sealTypeLen,
                    sealNameLen,     certInfoLen,       validStartLen,    validEndLen, createDateLen,
                    makerCertLen,    sealSignMethodLen, sealSignatureLen, timeInfoLen, dataHashLen,
                    propertyInfoLen, signerCertLen,     signMethodLen,    signatureLen};
  for (size_t i = 0; i < sizeof lengths / sizeof lengths[0]; ++i) *lengths[i] = 0;
  return OES_OK;
}

/* ---- The V2 set: the same answers without sessions; the seal data is the
 * payload. ---- */

OES_API int OES_CALL OES_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                         unsigned char* version, int* versionLen, unsigned char* extend,
                                         int* extendLen) {
  return OESV4_GetProviderInfo(name, nameLen, company, companyLen, version, versionLen, extend, extendLen);
}

OES_API int OES_CALL OES_GetSealList(unsigned char* sealList, int* sealListLen) {
  return OESV4_GetSealList(NULL, sealList, sealListLen);
}

OES_API int OES_CALL OES_GetSeal(unsigned char* sealId, int sealIdLen, unsigned char* sealData, int* sealDataLen) {
  return bench_put(bench_payload, bench_payload_length, sealData, sealDataLen);
}

OES_API int OES_CALL OES_GetSealInfo(unsigned char* sealData, int sealDataLen, unsigned char* sealId, int* sealIdLen,
                                     unsigned char* version, int* versionLen, unsigned char* venderId, int* venderIdLen,
                                     unsigned char* sealType, int* sealTypeLen, unsigned char* sealName,
                                     int* sealNameLen, unsigned char* certInfo, int* certInfoLen,
                                     unsigned char* validStart, int* validStartLen, unsigned char* validEnd,
                                     int* validEndLen, unsigned char* signedDate, int* signedDateLen,
                                     unsigned char* signerName, int* signerNameLen, unsigned char* signMethod,
                                     int* signMethodLen) {
  int tooSmall = 0;
  tc_put_text("bench-seal-1", sealId, sealIdLen, &tooSmall);
  tc_put_text("2", version, versionLen, &tooSmall);
  tc_put_text("Bench", venderId, venderIdLen, &tooSmall);
  tc_put_text("1", sealType, sealTypeLen, &tooSmall);
  tc_put_text("Bench Seal", sealName, sealNameLen, &tooSmall);
  tc_put(bench_signed_value, 64, certInfo, certInfoLen, &tooSmall);
  tc_put_text(bench_date_time, validStart, validStartLen, &tooSmall);
  tc_put_text(bench_date_time, validEnd, validEndLen, &tooSmall);
  tc_put_text(bench_date_time, signedDate, signedDateLen, &tooSmall);
  tc_put_text("Bench Maker", signerName, signerNameLen, &tooSmall);
  tc_put_text(bench_sign_method, signMethod, signMethodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetSignMethod(unsigned char* signMethod, int* signMethodLen) {
  return OESV4_GetSignMethod(NULL, signMethod, signMethodLen);
}

OES_API int OES_CALL OES_GetSignDateTime(unsigned char* signDateTime, int* signDateTimeLen) {
  return OESV4_GetDateTime(NULL, signDateTime, signDateTimeLen);
}

OES_API int OES_CALL OES_GetDigestMethod(unsigned char* digestMethod, int* digestMethodLen) {
  return OESV4_GetDigestMethod(NULL, digestMethod, digestMethodLen);
}

OES_API unsigned long OES_CALL OES_Digest(unsigned char* data, int dataLen, unsigned char* digestMethod,
                                          int digestMethodLen, unsigned char* digestValue, int* digestValueLen) {
  return OESV4_Digest(NULL, data, dataLen, digestMethod, digestMethodLen, digestValue, digestValueLen);
}

OES_API unsigned long OES_CALL OES_Sign(unsigned char* sealId, int sealIdLen, unsigned char* docProperty,
                                        int docPropertyLen, unsigned char* digestData, int digestDataLen,
                                        unsigned char* signMethod, int signMethodLen, unsigned char* signDateTime,
                                        int signDateTimeLen, unsigned char* signValue, int* signValueLen) {
  return OESV4_Sign(NULL, sealId, sealIdLen, docProperty, docPropertyLen, digestData, digestDataLen, signValue,
                    signValueLen);
}

OES_API unsigned long OES_CALL OES_Verify(unsigned char* sealData, int sealDataLen, unsigned char* docProperty,
                                          int docPropertyLen, unsigned char* digestData, int digestDataLen,
                                          unsigned char* signMethod, int signMethodLen, unsigned char* signDateTime,
                                          int signDateTimeLen, unsigned char* signValue, int signValueLen, int online) {
  return OES_OK;
}

OES_API int OES_CALL OES_GetErrMessage(unsigned long errCode, unsigned char* errMessage, int* errMessageLen) {
  return OESV4_GetErrMessage(NULL, errCode, errMessage, errMessageLen);
}

OES_API int OES_CALL OES_GetSealImage(unsigned char* sealData, int sealDataLen, int renderFlag,
                                      unsigned char* sealImage, int* sealImageLen, int* sealWidth, int* sealHeight) {
  int tooSmall = 0;
  tc_put(bench_payload, bench_payload_length, sealImage, sealImageLen, &tooSmall);
  *sealWidth = 40;
  *sealHeight = 40;
  return tc_result(tooSmall);
}
