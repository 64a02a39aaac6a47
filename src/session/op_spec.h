// How one operation runs in the call frame: its log name, the function-name
// entry it reports under, which optional steps it takes and how it reports
// a provider failure. Each operation's OpSpec comes from the device's
// operation table (device/operation_table.h).
#pragma once

#include "session/error_codes.h"

namespace oesplugin {

enum class Exchange {
  kNone,
  kBefore,    // before the provider call; its failures never end the operation
  kAfter512,  // only after a result of 512, then one more provider call
};

enum class Reporter { kPlain, kJson };

// An operation that reports nothing under a function name.
constexpr int kNoEntry = -1;

struct OpSpec {
  const char* logName;  // "OESPlugin_OES::GetSeal"; null: no entry line
  int entry;            // function-name entry reported in errors; kNoEntry: none
  Exchange exchange = Exchange::kNone;
  bool loginRetry = false;
  Reporter reporter = Reporter::kPlain;
  const char* nullHandleText = kTextNullHandle;
};

}  // namespace oesplugin
