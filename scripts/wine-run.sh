#!/usr/bin/env bash
# Runs a Windows program under Wine: the emulator of the cross build, for test
# discovery and for ctest.
#
# Wine 8 itself now and then crashes while a process exits and another of its
# threads is still waiting; every GoogleTest program keeps such a thread (it
# cleans up thread-local values when a thread ends). The wine process then
# dies of SIGSEGV in Wine's own code after the program has finished. That
# exit status, 139, is not one a Windows program gets for its own faults
# (those end with 0xC00000xx codes, which Wine passes on as exit codes), so on
# it the program runs again, at most twice more, and says so on stderr.
set -u
status=0
for attempt in 1 2 3; do
  wine "$@"
  status=$?
  [ "$status" -eq 139 ] || break
  echo "wine-run: wine died of SIGSEGV (attempt $attempt): $*" >&2
done
exit "$status"
