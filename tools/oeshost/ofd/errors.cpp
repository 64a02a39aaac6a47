#include "ofd/errors.h"

#include <cstdio>

namespace oeshost {

std::string CodeName(int code) {
  if (code >= 0 && code <= 9) return "code " + std::to_string(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(code));
  return "code " + std::to_string(code) + " (" + hex + ")";
}

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNotZip: return "not-zip";
    case ErrorKind::kTooManyEntries: return "too-many-entries";
    case ErrorKind::kEntryTooLarge: return "entry-too-large";
    case ErrorKind::kTotalTooLarge: return "total-too-large";
    case ErrorKind::kUnsafePath: return "unsafe-path";
    case ErrorKind::kDuplicateName: return "duplicate-name";
    case ErrorKind::kDamagedEntry: return "damaged-entry";
    case ErrorKind::kMissingFile: return "missing-file";
    case ErrorKind::kBadXml: return "bad-xml";
    case ErrorKind::kValueTooLong: return "value-too-long";
    case ErrorKind::kBadValue: return "bad-value";
    case ErrorKind::kTooManySignatures: return "too-many-signatures";
    case ErrorKind::kDuplicateSignature: return "duplicate-signature";
    case ErrorKind::kWouldBreakSignature: return "would-break-signature";
    case ErrorKind::kNoSuchPage: return "no-such-page";
    case ErrorKind::kOutsidePage: return "outside-page";
    case ErrorKind::kTextNotFound: return "text-not-found";
    case ErrorKind::kFileAccess: return "file-access";
  }
  return "error";
}

}  // namespace oeshost
