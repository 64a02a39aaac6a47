/* A component below both minimums: it names itself in both sets and opens
 * V4 sessions, but cannot close them, and neither set signs, verifies or
 * lists seals. */
#include "test_component.h"

/* Answers the provider queries of both interface sets with one shared text set, so the V2 and V4
   answers cannot drift apart. Each text goes out through tc_put_text, which is handed the same
   tooSmall flag, and tc_result turns that flag into the return code once after the last text. The
   sign method and the protocol version follow the same pattern with a single text, while opening a
   session writes no text at all. */
static int below_info(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                      unsigned char* version, int* versionLen, unsigned char* extend, int* extendLen) {
  int tooSmall = 0;
  tc_put_text("BelowOES", name, nameLen, &tooSmall);
  tc_put_text("Test Maker", company, companyLen, &tooSmall);
  tc_put_text("0.1", version, versionLen, &tooSmall);
  tc_put_text("", extend, extendLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OES_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                         unsigned char* version, int* versionLen, unsigned char* extend,
                                         int* extendLen) {
  return below_info(name, nameLen, company, companyLen, version, versionLen, extend, extendLen);
}

OES_API int OES_CALL OES_GetSignMethod(unsigned char* method, int* methodLen) {
  int tooSmall = 0;
  tc_put_text("1.2.156.10197.1.501", method, methodLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_GetProviderInfo(unsigned char* name, int* nameLen, unsigned char* company, int* companyLen,
                                           unsigned char* version, int* versionLen, unsigned char* extend,
                                           int* extendLen) {
  return below_info(name, nameLen, company, companyLen, version, versionLen, extend, extendLen);
}

OES_API int OES_CALL OESV4_GetProtocolVersion(unsigned char* version, int* versionLen) {
  int tooSmall = 0;
  tc_put_text("4", version, versionLen, &tooSmall);
  return tc_result(tooSmall);
}

OES_API int OES_CALL OESV4_OpenSession(OES_HANDLE* handle) {
  /* Only the address counts: each open hands out the same non-null handle, nothing is allocated,
     and so nothing has to be released. */
  static int session;
  *handle = &session;
  return OES_OK;
}
