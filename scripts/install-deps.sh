#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12, the 32-bit
# (:i386) libraries of the 32-bit build and the MinGW-w64 cross compiler and
# Wine of the Windows build included. Run as root (or with sudo).
#
# Everything goes in with one apt-get call, before any build: wine32:i386
# upgrades a good number of installed packages so that their amd64 and i386
# versions match, and every variant should build with the same versions.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev
  libssl-dev nlohmann-json3-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev libpugixml-dev libutf8proc-dev libcli11-dev python3
  # softoes' time-stamps over HTTP (RFC 3161); the 32-bit build's too.
  libcurl4-openssl-dev libcurl4-openssl-dev:i386
  # The command line the tests cross-check softoes' signatures and
  # certificates with.
  openssl
  # The man pages are written in scdoc; the Debian packages are checked
  # with lintian.
  scdoc lintian
  # The programs' JSON outputs are checked against their schemas
  # (docs/schema).
  python3-jsonschema
  # A test splits a list of documents across GNU parallel's workers; the
  # document benchmarks time unzip beside oeshost.
  parallel unzip
  g++-multilib libssl-dev:i386 libstb-dev:i386 libgtest-dev:i386 libgmock-dev:i386
  # The Windows build: the i686 cross compiler with POSIX threads, Wine to
  # run the test programs, and what building OpenSSL from Debian's source
  # package needs (dpkg-source, perl, make).
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386 dpkg-dev perl make
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
