// Basic types of the host API.
#pragma once

typedef int ZMErrorCode;

// Bit set in every host error code.
constexpr int ZM_ERROR_BIT = 0x2000000;
inline bool ZMIsError(ZMErrorCode code) { return (code & ZM_ERROR_BIT) != 0; }

enum ZMDocType { ZMDocType_Unknown = 0, ZMDocType_OFD = 1 };

// A provider (signature component) as the host holds it; opaque to the host.
typedef void* OESPLUGIN_HANDLE;
// A provider session; opaque, pointer-sized, 0 means none.
typedef void* OESSESSION_HANDLE;
