/* A V4 test component: the OESV4_* set with sessions, a PIN login that
 * signing needs, one extended parameter, two seals, and a fixed version-4
 * signed value (an SES_Signature shape whose to-be-signed part carries two
 * extensions) that holds the digest it was made for. V4_PROTOCOL sets what
 * it answers for its protocol version. Built with TC_LEAN it leaves out
 * functions real components often lack: the extended parameters, the
 * signature information and the digest in steps. */
#include <stdlib.h>

#include "test_component.h"
#include "v4_value.h"

#define V4_SIGNATURE_MISMATCH 0x4001
#define V4_UNKNOWN_SEAL 0x4002
#define V4_WRONG_PIN 0x4003
#define V4_BAD_SESSION 0x4004
#define V4_BAD_DIGEST 0x4005
#define V4_UNKNOWN_PARAM 0x4006
/* Added to the caller's online flag in OESV4_Verify, so an online value of 1 comes back as 0x4101. */
#define V4_ONLINE_ECHO 0x4100 /* + the online flag, for "echo-online" */
#define V4_PIN "314159"
#ifndef V4_PROTOCOL
/* Only a default: a build that defines V4_PROTOCOL itself gets its own text from
   OESV4_GetProtocolVersion, with nothing else in the component changing. */
#define V4_PROTOCOL "4"
#endif

/* The two marks must differ, because sessions and running digests both travel as OES_HANDLE and
   the mark is what tells them apart. */
#define V4_SESSION_MAGIC 0x53455334u
#define V4_HASH_MAGIC 0x48415348u

/* One open session. The login belongs to the session, so a PIN given on one handle does not let
   another handle sign. magic stays the first member, at the same place as in v4_hash, so that
   v4_check finds a mark to compare even when it is handed a digest handle. */
typedef struct {
  uint32_t magic;
  int loggedIn;
  char reason[64];
} v4_session;

/* A digest in steps, allocated on its own. It holds no link to the session it was started with, so
   closing that session does not free it. */
typedef struct {
  uint32_t magic;
  tc_digest digest;
} v4_hash;

/* The prefix, a 32-byte digest and the suffix. The cast to int matters: the lengths it is compared
   with are ints, and against an unsigned size a negative length would count as a huge one and pass
   the buffer test in OESV4_Sign. */
#define V4_VALUE_LENGTH ((int)(sizeof tc_v4_value_prefix + 32 + sizeof tc_v4_value_suffix))
#ifndef TC_LEAN
/* Used only by OESV4_GetSignInfo, so it is left out of the lean build along with that function. */
static const unsigned char v4_signature[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
#endif

/* The same layout as the V2 list: ID and name pairs, each ended by a NUL, with one more NUL to
   close the list. The IDs must match v4_known_seal, and the names those given by
   OESV4_GetSealInfoById. */
static const char v4_seal_list[] =
    "v4-seal-1\0Company Seal\0v4-seal-2\0\xE8\xB4\xA2\xE5\x8A\xA1\xE4\xB8\x93\xE7\x94\xA8\xE7\xAB\xA0\0";
/* Changed only by the OES_Init below. In a build with TC_BOTH_SETS that function is left out, and
   this text stays "{}". */
static char v4_init[1024] = "{}";

/* Turns a handle into its session, or NULL when the handle is NULL or carries another mark. The
   mark is read through the pointer, so a handle that is not NULL must point to live memory.
   Functions that take a handle call this before their other work; OESV4_GetErrMessage is the
   exception. */
static v4_session* v4_check(OES_HANDLE handle) {
  v4_session* session = (v4_session*)handle;
  return session != NULL && session->magic == V4_SESSION_MAGIC ? session : NULL;
}

static int v4_known_seal(const unsigned char* id, int length) {
  return tc_equals(id, length, "v4-seal-1") || tc_equals(id, length, "v4-seal-2");
}

/* Writes V4_VALUE_LENGTH bytes without checking the room, so the caller must have tested the
   buffer first, as OESV4_Sign does. */
static void v4_make_value(const unsigned char digest[32], unsigned char* out) {
  memcpy(out, tc_v4_value_prefix, sizeof tc_v4_value_prefix);
  memcpy(out + sizeof tc_v4_value_prefix, digest, 32);
  memcpy(out + sizeof tc_v4_value_prefix + 32, tc_v4_value_suffix, sizeof tc_v4_value_suffix);
}

/* The digest inside a value of ours, or NULL. */
static const unsigned char* v4_value_digest(const unsigned char* value, int length) {
  /* With the length fixed here, both compares below and the 32 digest bytes between them lie
     within the value. */
  if (value == NULL || length != V4_VALUE_LENGTH) return NULL;
  if (memcmp(value, tc_v4_value_prefix, sizeof tc_v4_value_prefix) != 0) return NULL;
  if (memcmp(value + sizeof tc_v4_value_prefix + 32, tc_v4_value_suffix, sizeof tc_v4_value_suffix) != 0) return NULL;
  /* Points into the caller's buffer, so it is good only as long as that buffer is. The digest
     bytes themselves were not tested; a caller that cares about them, such as OESV4_Verify, must
     compare them. */
  return value + sizeof tc_v4_value_prefix;
}

#ifndef TC_BOTH_SETS /* with the V2 set in the same library, its OES_Init serves both */
/* Left out when both sets share a library, because two definitions of the same exported function
   would clash at link time. */
OES_API int OES_CALL OES_Init(unsigned char* json, int length) {
  return tc_keep_text(json, length, v4_init, sizeof v4_init) ? OES_OK : 0x4010;
}
#endif

OES_API int OES_CALL OESV4_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                           unsigned char* version, int* versionLen, unsigned char* extend,
                                           int* extendLen) {
  int tooSmall = 0;
  tc_put_text("V4TestOES", name, nameLen, &tooSmall);
  tc_put_text("Test Maker", company, companyLen, &tooSmall);
  tc_put_text("4.1", version, versionLen, &tooSmall);
  tc_put_text(v4_init, extend, extendLen, &tooSmall);
  return tc_result(tooSmall);
}

/* Takes no handle, like the provider information, so a caller can ask for the version before it
   opens a session. */
OES_API int OES_CALL OESV4_GetProtocolVersion(unsigned char* version, int* versionLen) {
  int tooSmall = 0;
  tc_put_text(V4_PROTOCOL, version, versionLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_OpenSession(OES_HANDLE* handle) {
  /* calloc leaves the session logged out and its reason empty; only the mark has to be set by
     hand. If memory runs out, the caller's handle is not written. */
  v4_session* session = (v4_session*)calloc(1, sizeof *session);
  if (session == NULL) return 0x4020;
  session->magic = V4_SESSION_MAGIC;
  *handle = session;
  return OES_OK;
}

/* Ends the life of the handle, and the login goes with it. Running digests are not touched and
   still need their own OESV4_Digest_Final, which takes an open session. */
OES_API int OES_CALL OESV4_CloseSession(OES_HANDLE handle) {
  v4_session* session = v4_check(handle);
  if (session == NULL) return V4_BAD_SESSION;
  session->magic = 0;
  free(session);
  return OES_OK;
}

/* The handle is not checked, so a message can be fetched even after V4_BAD_SESSION or when no
   session could be opened. */
OES_API int OES_CALL OESV4_GetErrMessage(OES_HANDLE handle, unsigned long code, unsigned char* message,
                                         int* messageLen) {
  (void)handle;
  /* V4_BAD_SESSION, V4_BAD_DIGEST and V4_UNKNOWN_PARAM have no entry, so for them the answer is
     whatever tc_put_message gives for a code not in the table. */
  static const tc_message messages[] = {{OES_NEED_PIN, "a PIN is needed"},
                                        {V4_SIGNATURE_MISMATCH, "the signature does not match"},
                                        {V4_UNKNOWN_SEAL, "no such seal"},
                                        {V4_WRONG_PIN, "wrong PIN"}};
  return tc_put_message(code, messages, sizeof messages / sizeof messages[0], "V4", message, messageLen);
}

OES_API int OES_CALL OESV4_Login(OES_HANDLE handle, unsigned char* pin, int pinLen) {
  v4_session* session = v4_check(handle);
  if (session == NULL) return V4_BAD_SESSION;
  /* A wrong PIN leaves loggedIn as it was; only OESV4_Logout or closing the session ends an
     earlier login. */
  if (!tc_equals(pin, pinLen, V4_PIN)) return V4_WRONG_PIN;
  session->loggedIn = 1;
  return OES_OK;
}

OES_API int OES_CALL OESV4_Logout(OES_HANDLE handle) {
  v4_session* session = v4_check(handle);
  if (session == NULL) return V4_BAD_SESSION;
  session->loggedIn = 0;
  return OES_OK;
}

#ifndef TC_LEAN
OES_API int OES_CALL OESV4_GetParamNameList(OES_HANDLE handle, unsigned char* names, int* namesLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  tc_put_text("reason", names, namesLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_SetExtendParam(OES_HANDLE handle, unsigned char* name, int nameLen, unsigned char* value,
                                          int valueLen) {
  v4_session* session = v4_check(handle);
  if (session == NULL) return V4_BAD_SESSION;
  /* One byte of the 64 is kept for the terminator, so 63 bytes fit and 64 are refused. A negative
     length must be refused as well, since the cast to size_t below would make it huge. A bad
     length gets the same code as an unknown name. */
  if (!tc_equals(name, nameLen, "reason") || valueLen < 0 || valueLen >= (int)sizeof session->reason) {
    return V4_UNKNOWN_PARAM;
  }
  memcpy(session->reason, value, (size_t)valueLen);
  /* The value comes with a length and need not end in a NUL, so the terminator is added here. */
  session->reason[valueLen] = '\0';
  return OES_OK;
}
#endif

OES_API int OES_CALL OESV4_GetSealList(OES_HANDLE handle, unsigned char* list, int* listLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  /* The count includes the literal's own terminator, which closes the list. */
  tc_put(v4_seal_list, (int)sizeof v4_seal_list, list, listLen, &tooSmall);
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
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  if (!v4_known_seal(sealId, sealIdLen)) return V4_UNKNOWN_SEAL;
  /* Unknown IDs were turned away above, so anything that is not the first seal is the second. Only
     the type and the name depend on this; the other fields are the same for both. */
  const int first = tc_equals(sealId, sealIdLen, "v4-seal-1");
  int tooSmall = 0;
  tc_put_text("4", version, versionLen, &tooSmall);
  tc_put_text("TESTVID", venderId, venderIdLen, &tooSmall);
  tc_put_text(first ? "1" : "2", sealType, sealTypeLen, &tooSmall);
  tc_put_text(first ? "Company Seal" : "\xE8\xB4\xA2\xE5\x8A\xA1\xE4\xB8\x93\xE7\x94\xA8\xE7\xAB\xA0", sealName,
              sealNameLen, &tooSmall);
  /* An explicit count because of the inner NUL: 4 + 1 + 4 = 9. The maker signature below is 4 + 1
     + 3 = 8 for the same reason. */
  tc_put("CERT\0LIST", 9, certList, certListLen, &tooSmall);
  tc_put_text("20231231000000Z", createDate, createDateLen, &tooSmall);
  tc_put_text("20240101000000Z", validStart, validStartLen, &tooSmall);
  tc_put_text("20341231235959Z", validEnd, validEndLen, &tooSmall);
  tc_put_text("MAKERCERT", makerCert, makerCertLen, &tooSmall);
  tc_put_text("1.2.156.10197.1.501", makerSignMethod, makerSignMethodLen, &tooSmall);
  tc_put("SEAL\0SIG", 8, makerSignature, makerSignatureLen, &tooSmall);
  return tc_result(tooSmall);
}

/* Adds the render flag to the width in the same way as the V2 set: flag 2 gives 42 by 30. The
   sizes are written even when the image buffer is too small. */
static int v4_picture(int flag, unsigned char* image, int* imageLen, unsigned char* type, int* typeLen, int* width,
                      int* height) {
  int tooSmall = 0;
  tc_put(tc_png, (int)sizeof tc_png, image, imageLen, &tooSmall);
  tc_put_text("PNG", type, typeLen, &tooSmall);
  *width = 40 + flag;
  *height = 30;
  return tc_result(tooSmall);
}

/* The render flag of an extend text "{RenderFlag:N;...}", 0 without one. */
static int v4_render_flag(const unsigned char* extend, int length) {
  static const char key[] = "RenderFlag:";
  const int keyLength = (int)sizeof key - 1;
  /* The strict bound makes sure one byte follows the key, so a text that ends right after the
     colon gives 0. With a length of 11 or less the loop does not run and extend is not read, so it
     may be NULL with length 0. */
  for (int i = 0; i + keyLength < length; ++i) {
    /* For "{RenderFlag:2;}" the key matches at i = 1, and the byte at 1 + 11 = 12 is '2', which
       gives 2. Only that one character counts. */
    if (memcmp(extend + i, key, (size_t)keyLength) == 0) return extend[i + keyLength] - '0';
  }
  return 0;
}

OES_API int OES_CALL OESV4_GetSealImageById(OES_HANDLE handle, unsigned char* sealId, int sealIdLen,
                                            unsigned char* image, int* imageLen, unsigned char* type, int* typeLen,
                                            int* width, int* height) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  if (!v4_known_seal(sealId, sealIdLen)) return V4_UNKNOWN_SEAL;
  /* This call has no extend text to carry a render flag, so the width stays 40. */
  return v4_picture(0, image, imageLen, type, typeLen, width, height);
}

OES_API int OES_CALL OESV4_GetSealImage(OES_HANDLE handle, unsigned char* sealData, int sealDataLen,
                                        unsigned char* extend, int extendLen, unsigned char* image, int* imageLen,
                                        unsigned char* type, int* typeLen, int* width, int* height) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  /* Any seal data that is not empty is accepted; its content is not compared with anything. */
  if (sealDataLen <= 0 || sealData == NULL) return V4_UNKNOWN_SEAL;
  return v4_picture(v4_render_flag(extend, extendLen), image, imageLen, type, typeLen, width, height);
}

OES_API int OES_CALL OESV4_GetSignImage(OES_HANDLE handle, unsigned char* signValue, int signValueLen,
                                        unsigned char* extend, int extendLen, unsigned char* image, int* imageLen,
                                        unsigned char* type, int* typeLen, int* width, int* height) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  /* Here the value must be one that OESV4_Sign could have made, though the digest inside it may be
     any. */
  if (v4_value_digest(signValue, signValueLen) == NULL) return V4_SIGNATURE_MISMATCH;
  return v4_picture(v4_render_flag(extend, extendLen), image, imageLen, type, typeLen, width, height);
}

OES_API int OES_CALL OESV4_GetDateTime(OES_HANDLE handle, unsigned char* dateTime, int* dateTimeLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  tc_put_text("20240102030405Z", dateTime, dateTimeLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetSignMethod(OES_HANDLE handle, unsigned char* method, int* methodLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  tc_put_text("1.2.156.10197.1.501", method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetDigestMethod(OES_HANDLE handle, unsigned char* method, int* methodLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  tc_put_text("1.2.156.10197.1.401", method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API unsigned long OES_CALL OESV4_Digest(OES_HANDLE handle, unsigned char* data, int dataLen,
                                            unsigned char* method, int methodLen, unsigned char* digest,
                                            int* digestLen) {
  (void)method;
  (void)methodLen;
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  return (unsigned long)tc_digest_of(data, dataLen, digest, digestLen);
}

#ifndef TC_LEAN
/* Starts a digest that the caller feeds with OESV4_Digest_Update and ends with OESV4_Digest_Final.
   The new handle belongs to the caller until a successful final call frees it. */
OES_API int OES_CALL OESV4_Digest_Init(OES_HANDLE handle, unsigned char* method, int methodLen, OES_HANDLE* hash) {
  (void)method;
  (void)methodLen;
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  v4_hash* running = (v4_hash*)calloc(1, sizeof *running);
  if (running == NULL) return 0x4020;
  running->magic = V4_HASH_MAGIC;
  tc_digest_init(&running->digest);
  *hash = running;
  return OES_OK;
}

OES_API int OES_CALL OESV4_Digest_Update(OES_HANDLE handle, OES_HANDLE hash, unsigned char* data, int dataLen) {
  v4_hash* running = (v4_hash*)hash;
  /* Both handles are tested, and either one being wrong gives V4_BAD_SESSION. The session need not
     be the one the digest was started with. */
  if (v4_check(handle) == NULL || running == NULL || running->magic != V4_HASH_MAGIC) return V4_BAD_SESSION;
  tc_digest_update(&running->digest, data, dataLen);
  return OES_OK;
}

OES_API int OES_CALL OESV4_Digest_Final(OES_HANDLE handle, OES_HANDLE hash, unsigned char* digest, int* digestLen) {
  v4_hash* running = (v4_hash*)hash;
  if (v4_check(handle) == NULL || running == NULL || running->magic != V4_HASH_MAGIC) return V4_BAD_SESSION;
  unsigned char value[32];
  tc_digest_final(&running->digest, value);
  int tooSmall = 0;
  tc_put(value, 32, digest, digestLen, &tooSmall);
  /* The running digest is freed only when the result was not flagged as too big for the buffer.
     After that the hash handle must not be used again; otherwise it stays allocated and the caller
     still has to finish it. */
  if (!tooSmall) {
    running->magic = 0;
    free(running);
  }
  return tc_result(tooSmall);
}
#endif

/* The seal ID is checked but does not enter the value, so both seals give the same bytes for the
   same digest. */
OES_API unsigned long OES_CALL OESV4_Sign(OES_HANDLE handle, unsigned char* sealId, int sealIdLen,
                                          unsigned char* docProperty, int docPropertyLen, unsigned char* digest,
                                          int digestLen, unsigned char* signValue, int* signValueLen) {
  (void)docProperty;
  (void)docPropertyLen;
  v4_session* session = v4_check(handle);
  if (session == NULL) return V4_BAD_SESSION;
  /* Comes before the size query below, so even asking for the length needs a login, and a caller
     meets OES_NEED_PIN on its first call. */
  if (!session->loggedIn) return OES_NEED_PIN;
  if (!v4_known_seal(sealId, sealIdLen)) return V4_UNKNOWN_SEAL;
  /* The value has room for exactly 32 digest bytes, and v4_make_value copies that many without
     looking at the length. */
  if (digestLen != 32) return V4_BAD_DIGEST;
  if (signValue == NULL || *signValueLen == 0 || *signValueLen < V4_VALUE_LENGTH) {
    /* Taken before the length is overwritten, because a length of 0 is one of the two signs of a
       query. A query succeeds, while a short buffer fails but still learns the size. */
    const int query = signValue == NULL || *signValueLen == 0;
    *signValueLen = V4_VALUE_LENGTH;
    return query ? OES_OK : TC_BUFFER_TOO_SMALL;
  }
  v4_make_value(digest, signValue);
  *signValueLen = V4_VALUE_LENGTH;
  return OES_OK;
}

/* Needs an open session but no login. A value passes when it has the fixed prefix and suffix and
   holds the very digest given here. */
OES_API unsigned long OES_CALL OESV4_Verify(OES_HANDLE handle, unsigned char* digest, int digestLen,
                                            unsigned char* signValue, int signValueLen, int online) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  /* Must come before the value is taken apart: this text is not a signed value and would end as a
     mismatch. */
  if (tc_equals(signValue, signValueLen, "echo-online")) return (unsigned long)(V4_ONLINE_ECHO + online);
  const unsigned char* inside = v4_value_digest(signValue, signValueLen);
  /* The digest length is tested before memcmp, which reads 32 bytes from it. */
  if (inside == NULL || digestLen != 32 || memcmp(inside, digest, 32) != 0) return V4_SIGNATURE_MISMATCH;
  return OES_OK;
}

#ifndef TC_LEAN
/* Of all the outputs only the data hash is read from the value. The rest is fixed and describes
   the first seal, whichever seal ID was given to OESV4_Sign. */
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
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  const unsigned char* inside = v4_value_digest(signValue, signValueLen);
  if (inside == NULL) return V4_SIGNATURE_MISMATCH;
  int tooSmall = 0;
  tc_put_text("4", signVersion, signVersionLen, &tooSmall);
  tc_put_text("v4-seal-1", sealId, sealIdLen, &tooSmall);
  tc_put_text("4", sealVersion, sealVersionLen, &tooSmall);
  tc_put_text("TESTVID", venderId, venderIdLen, &tooSmall);
  tc_put_text("1", sealType, sealTypeLen, &tooSmall);
  tc_put_text("Company Seal", sealName, sealNameLen, &tooSmall);
  tc_put("CERT\0LIST", 9, certInfo, certInfoLen, &tooSmall);
  tc_put_text("20240101000000Z", validStart, validStartLen, &tooSmall);
  tc_put_text("20341231235959Z", validEnd, validEndLen, &tooSmall);
  tc_put_text("20231231000000Z", createDate, createDateLen, &tooSmall);
  tc_put_text("MAKERCERT", makerCert, makerCertLen, &tooSmall);
  tc_put_text("1.2.156.10197.1.501", sealSignMethod, sealSignMethodLen, &tooSmall);
  tc_put("SEAL\0SIG", 8, sealSignature, sealSignatureLen, &tooSmall);
  tc_put_text("20240102030405Z", timeInfo, timeInfoLen, &tooSmall);
  /* inside still points into signValue, so the hash goes from there straight to the caller's
     buffer. */
  tc_put(inside, 32, dataHash, dataHashLen, &tooSmall);
  tc_put_text("/Doc_0/Signs/Sign_0/Signature.xml", propertyInfo, propertyInfoLen, &tooSmall);
  tc_put_text("CERT-V4", signerCert, signerCertLen, &tooSmall);
  tc_put_text("1.2.156.10197.1.501", signMethod, signMethodLen, &tooSmall);
  tc_put(v4_signature, (int)sizeof v4_signature, signature, signatureLen, &tooSmall);
  return tc_result(tooSmall);
}
#endif

/* Certificates, in the ';' form of lists. */
OES_API int OES_CALL OESV4_GetCertList(OES_HANDLE handle, unsigned char* list, int* listLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  int tooSmall = 0;
  /* The count, 6 + 1 + 10 + 1 + 6 + 1 + 10 = 35, leaves out the terminator: unlike the seal lists,
     this one is parted by ';' and has no closing NUL. */
  tc_put("cert-1;Signer One;cert-2;Signer Two", 35, list, listLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetCertById(OES_HANDLE handle, unsigned char* certId, int certIdLen, unsigned char* cert,
                                       int* certLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  /* Certificates have no code of their own, so an unknown ID is answered with V4_UNKNOWN_SEAL.
     Both known IDs get the same bytes. */
  if (!tc_equals(certId, certIdLen, "cert-1") && !tc_equals(certId, certIdLen, "cert-2")) return V4_UNKNOWN_SEAL;
  int tooSmall = 0;
  tc_put("CERT\0DER", 8, cert, certLen, &tooSmall);
  return tc_result(tooSmall);
}

/* Nothing is recorded: the value is only recognized, so cancelling it again succeeds and
   OESV4_Verify still accepts it. */
OES_API int OES_CALL OESV4_CancelSeal(OES_HANDLE handle, unsigned char* signValue, int signValueLen) {
  if (v4_check(handle) == NULL) return V4_BAD_SESSION;
  return v4_value_digest(signValue, signValueLen) != NULL ? OES_OK : V4_SIGNATURE_MISMATCH;
}
