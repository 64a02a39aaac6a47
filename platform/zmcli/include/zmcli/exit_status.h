// The exit statuses of oeshost and softoes-util: one table for both
// programs, documented in the README. A status names a class of outcome;
// the JSON error object's "kind" and "code" say more.
#pragma once

namespace zmcli {

enum ExitStatus : int {
  // The command did what it was asked; oeshost: every signature valid.
  kExitOk = 0,
  // oeshost: a signature is invalid. softoes-util: the store does not match
  // its index (check, repair, list).
  kExitInvalid = 1,
  // oeshost: no signature invalid, some indeterminate.
  kExitIndeterminate = 2,
  // The command line is wrong: an unknown command or option, a missing or
  // extra argument, a value out of range, options that exclude each other.
  kExitUsage = 3,
  // A file given cannot be read or is not what it must be, or an output
  // cannot be written.
  kExitInput = 4,
  // What the command relies on refused or failed: oeshost's component
  // (loading, a wrong PIN, an unknown seal); softoes-util's store, a key or
  // a PIN.
  kExitRefused = 5,
};

}  // namespace zmcli
