// Record types the host exchanges with the OES device interface.
#pragma once

#include "base/ca_array.h"
#include "base/ca_map.h"
#include "base/ca_string.h"

// One entry of a seal or certificate list: two texts.
struct StringPair {
  CCA_String first;
  CCA_String second;
};
typedef CCA_ObjArrayTemplate<StringPair> StringPairArray;

// One entry of a trusted chain list: a text and a value.
struct StringInt {
  CCA_String text;
  int value = 0;
};
typedef CCA_ObjArrayTemplate<StringInt> StringIntArray;

typedef CCA_ObjArrayTemplate<CCA_String> CCA_StringArray;

// A seal or signature picture.
struct SealImage {
  CCA_String secondOutput;  // the provider's second image output
  CCA_String imageData;     // the image bytes
  int width = 0;
  int height = 0;
};

// One entry of an image list.
struct ImageListEntry {
  CCA_String text;  // zero-terminated text
  CCA_String data;  // full length, usually image bytes
  int value1 = 0;
  int value2 = 0;
};
typedef CCA_ObjArrayTemplate<ImageListEntry> ImageListArray;

// Drawing information the host hands over with AddDrawImageInfo.
struct DrawImageInfo {
  int kind = 0;
  CCA_String text1;
  CCA_String text2;
  CCA_String text3;
  CCA_String text4;
  unsigned char values1[12] = {};
  CCA_String text5;
  unsigned char values2[12] = {};
  CCA_String text6;
  CCA_String text7;
  CCA_String text8;
  unsigned char values3[16] = {};
};

// Signature information: 27 strings (field[0] is string 1) and the extension
// map (object identifier text -> bytes).
struct SignatureInfo {
  static constexpr int kStringCount = 27;
  CCA_String field[kStringCount];
  CCA_ObjMap<CCA_String, CCA_String> extensions;

  CCA_String& String(int n) { return field[n - 1]; }  // 1-based
  const CCA_String& String(int n) const { return field[n - 1]; }
};

// The values VerifyBM takes: eight strings (value[0] is value 1) and a flag.
struct VerifyBMInfo {
  CCA_String value[8];
  unsigned char flag = 0;
};
