#!/usr/bin/env bash
# Builds and runs the test suites in one configuration:
#   scripts/test.sh          GCC, the ordinary build
#   scripts/test.sh asan     clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test.sh tsan     clang with ThreadSanitizer
#   scripts/test.sh m32      GCC, 32-bit x86
#   scripts/test.sh win32    MinGW-w64, 32-bit Windows DLLs, the tests run under Wine
#                            (the libraries come from scripts/win32-deps.sh)
#   scripts/test.sh no-softoes  GCC, without softoes (OESPLUGIN_BUILD_SOFTOES=OFF):
#                            builds and runs oeshost's tests only, on their test
#                            components
set -euo pipefail
# The component loader skips libraries in folders that others may write: the
# build's folders and files must not be group-writable.
umask 022

variant="${1:-default}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/$variant"
jobs="$(nproc)"

args=(-G Ninja)
targets=()
case "$variant" in
  default) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DOESPLUGIN_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args+=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DOESPLUGIN_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug); export OESPLUGIN_STRESS_ROUNDS=3000 ;;
  m32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Debug) ;;
  # Only what oeshost's tests need: the rest is built by the default variant.
  no-softoes) args+=(-DOESPLUGIN_BUILD_SOFTOES=OFF -DCMAKE_BUILD_TYPE=Debug); targets=(oeshost_tests oeshost_component_tests) ;;
  # Release: with debug information GNU ld alone takes minutes for the
  # largest test program.
  win32)
    deps="$("$root/scripts/win32-deps.sh" | tail -n 1)"
    args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DOES_MINGW_PREFIX="$deps"
           -DCMAKE_BUILD_TYPE=Release)
    # Wine keeps its prefix inside the build folder, never in ~/.wine, says
    # nothing of its own, and neither installs nor downloads the .NET and
    # browser parts it would offer on a first start.
    export WINEDEBUG=-all WINEARCH=win32 WINEPREFIX="$build/wineprefix" WINEDLLOVERRIDES="mscoree=;mshtml="
    # New libraries (their inputs changed) need a fresh configure: CMake
    # would keep every library and header it found in the old prefix.
    if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF "OPENSSL_INCLUDE_DIR:PATH=$deps/include" "$build/CMakeCache.txt"; then
      rm "$build/CMakeCache.txt"
    fi
    ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$build" "${args[@]}"
cmake --build "$build" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
if [ "$variant" = win32 ]; then
  # One Wine server for the whole run, stopped however the run ends.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  trap 'wineserver -k || true' EXIT
  wineboot -i
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# The suites left unbuilt on purpose stand in ctest as "<name>_NOT_BUILT".
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${targets[@]+-E '_NOT_BUILT$'}
# The Windows ZIP, tried under the same Wine.
if [ "$variant" = win32 ]; then "$root/scripts/package.sh" win32; fi
