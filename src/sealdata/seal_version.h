// Local reading of seal data and signed values (DER): which OES version a
// value has, and the extension data a version-4 signed value carries.
#pragma once

#include "base/ca_map.h"
#include "base/ca_string.h"

// Only the value 0 has a name.
constexpr int OESVERSION_NULL = 0;

// 0, 2, 3 or 4 from the shape of the first DER element of the bytes. A null
// pointer or a length of 0 or less gives 0.
int GetOESVersionForValue(const unsigned char* data, long length);

// Collects the extensions of a version-4 signed value into `extensions`
// (object identifier text -> bytes), inserting or replacing keys and never
// removing any. False for no input or an undecodable outer structure; true
// otherwise, also when nothing was collected.
bool GetBMInfoForValue(const unsigned char* data, long length, CCA_ObjMap<CCA_String, CCA_String>& extensions);
