/* What the test components share: the length protocol on their side, their
 * fixed pictures and a small digest. Each component is one C file built as
 * a shared library of its own. */
#ifndef TEST_COMPONENT_H
#define TEST_COMPONENT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "oes/oes_api.h"

/* What the components answer when a buffer is too small (with the length
 * needed written back). */
#define TC_BUFFER_TOO_SMALL 0x2010

/* One output by the length protocol: a null buffer or a capacity of 0 asks
 * for the length; a capacity below the length gets the length and marks
 * `tooSmall`; otherwise the bytes are written. */
static inline void tc_put(const void* data, int length, unsigned char* out, int* outLength, int* tooSmall) {
  if (outLength == NULL) return;
  if (out == NULL || *outLength == 0) {
    *outLength = length;
    return;
  }
  if (*outLength < length) {
    *outLength = length;
    *tooSmall = 1;
    return;
  }
  if (length > 0) memcpy(out, data, (size_t)length);
  *outLength = length;
}

static inline void tc_put_text(const char* text, unsigned char* out, int* outLength, int* tooSmall) {
  tc_put(text, (int)strlen(text), out, outLength, tooSmall);
}

static inline int tc_result(int tooSmall) { return tooSmall ? TC_BUFFER_TOO_SMALL : OES_OK; }

static inline int tc_equals(const unsigned char* data, int length, const char* text) {
  return data != NULL && length == (int)strlen(text) && memcmp(data, text, (size_t)length) == 0;
}

/* A 1x1 PNG. */
static const unsigned char tc_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05,
    0x00, 0x01, 0xFF, 0x56, 0xC7, 0x2F, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82};

/* A 32-byte digest made of eight FNV-1a rounds: not cryptographic, only
 * deterministic, so that a whole digest and one in steps can be compared. */
typedef struct {
  uint32_t state[8];
} tc_digest;

static inline void tc_digest_init(tc_digest* d) {
  for (int i = 0; i < 8; ++i) d->state[i] = 2166136261u + (uint32_t)i * 16777619u;
}
static inline void tc_digest_update(tc_digest* d, const unsigned char* data, int length) {
  for (int k = 0; k < length; ++k) {
    for (int i = 0; i < 8; ++i) {
      d->state[i] ^= data[k];
      d->state[i] *= 16777619u;
    }
  }
}
static inline void tc_digest_final(const tc_digest* d, unsigned char out[32]) {
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = (unsigned char)(d->state[i] >> 24);
    out[4 * i + 1] = (unsigned char)(d->state[i] >> 16);
    out[4 * i + 2] = (unsigned char)(d->state[i] >> 8);
    out[4 * i + 3] = (unsigned char)d->state[i];
  }
}

/* A component's messages by code. */
typedef struct {
  unsigned long code;
  const char* text;
} tc_message;

/* The message of a code as an output; "<prefix> error <code>" for codes
 * without one. */
static inline int tc_put_message(unsigned long code, const tc_message* messages, size_t count, const char* prefix,
                                 unsigned char* out, int* outLength) {
  char text[64];
  snprintf(text, sizeof text, "%s error %lu", prefix, code);
  for (size_t i = 0; i < count; ++i) {
    if (messages[i].code == code) snprintf(text, sizeof text, "%s", messages[i].text);
  }
  int tooSmall = 0;
  tc_put_text(text, out, outLength, &tooSmall);
  return tc_result(tooSmall);
}

/* The digest of one block as an output. */
static inline int tc_digest_of(const unsigned char* data, int length, unsigned char* out, int* outLength) {
  tc_digest d;
  unsigned char value[32];
  tc_digest_init(&d);
  tc_digest_update(&d, data, length);
  tc_digest_final(&d, value);
  int tooSmall = 0;
  tc_put(value, 32, out, outLength, &tooSmall);
  return tc_result(tooSmall);
}

/* Keeps a text (the OES_Init options) as a zero-terminated copy; 0 when it
 * does not fit. */
static inline int tc_keep_text(const unsigned char* text, int length, char* keep, size_t size) {
  if (length < 0 || (size_t)length >= size) return 0;
  if (length > 0) memcpy(keep, text, (size_t)length);
  keep[length] = '\0';
  return 1;
}

#endif /* TEST_COMPONENT_H */
