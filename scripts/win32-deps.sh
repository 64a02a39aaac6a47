#!/usr/bin/env bash
# Builds the libraries of the 32-bit Windows build into a prefix outside the
# source tree and prints the prefix's path as its last line:
#   OpenSSL's libcrypto, static, from Debian's source package of the OpenSSL
#     that apt would install (fetched and verified by apt-get source);
#   zlib, libzip (the library alone, zlib its only back end), pugixml and
#     utf8proc, static, for oeshost, from Debian's source packages in the
#     same way;
#   GoogleTest and GoogleMock from /usr/src/googletest;
#   the nlohmann-json, CLI11 and stb headers, with stb_image and
#     stb_image_write compiled into libstb.a.
#
# The prefix lives in ${OESPLUGIN_WIN32_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/oesplugin-win32-deps}/<key>,
# where the key is a digest of every input: the source packages, the
# versions of the cross tool-chain and of the packaged sources and headers,
# and the text of this script and of the toolchain file. A prefix whose key
# matches is reused as it is; anything else builds a new one.
#
# Fetching the sources needs a deb-src entry. When apt has none, one is
# derived from the machine's own Debian entries (deb822 or one-line form) and
# written to a file of its own under /etc/apt/sources.list.d/; that, and
# apt-get update, need root (or sudo).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
script="$root/scripts/win32-deps.sh"
toolchain="$root/cmake/i686-w64-mingw32.cmake"
cache="${OESPLUGIN_WIN32_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/oesplugin-win32-deps}"
jobs="$(nproc)"
triplet=i686-w64-mingw32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

log() { echo "win32-deps: $*" >&2; }
die() {
  log "$*"
  exit 1
}

# The Debian release the machine runs, for picking its own apt entries.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"

# deb-src entries for the machine's Debian suites (<codename>, -updates,
# -security), derived from its enabled deb entries. Deb822 stanzas keep every
# field but Types and Suites as they are, Signed-By included.
derive_deb822() {
  awk -v codename="$codename" '
    function keep_suites(list,   n, i, parts, out) {
      n = split(list, parts, /[ \t]+/)
      out = ""
      for (i = 1; i <= n; i++)
        if (parts[i] ~ ("^" codename "(-updates|-security)?$")) out = out (out == "" ? "" : " ") parts[i]
      return out
    }
    function flush(   suites, i) {
      if (nfields > 0 && types ~ /(^|[ \t])deb([ \t]|$)/ && tolower(enabled) != "no") {
        suites = keep_suites(suitelist)
        if (suites != "") {
          print "Types: deb-src"
          print "Suites: " suites
          for (i = 1; i <= nfields; i++) print fields[i]
          print ""
        }
      }
      nfields = 0; types = ""; suitelist = ""; enabled = ""; skip = 0
    }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (!skip) fields[++nfields] = $0; next }
    {
      name = tolower($0); sub(/:.*/, "", name)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      skip = 0
      if (name == "types") { types = value; skip = 1; next }
      if (name == "suites") { suitelist = value; skip = 1; next }
      if (name == "enabled") enabled = value
      fields[++nfields] = $0
    }
    END { flush() }
  ' "$@"
}

# One-line entries: "deb [options] uri suite components..." becomes deb-src.
derive_one_line() {
  awk -v codename="$codename" '
    $1 == "deb" {
      line = $0
      sub(/^[ \t]*deb/, "deb-src", line)
      rest = $0
      sub(/^[ \t]*deb[ \t]+/, "", rest)
      if (rest ~ /^\[/) sub(/^\[[^]]*\][ \t]+/, "", rest)
      split(rest, parts, /[ \t]+/)
      if (parts[2] ~ ("^" codename "(-updates|-security)?$")) print line
    }
  ' "$@"
}

# The .dsc line of what apt-get source would fetch for a source package, or
# nothing.
source_dsc() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | awk -v name="$1" 'index($2, name "_") == 1 && $2 ~ /\.dsc$/ { print; exit }'
}
openssl_dsc() { source_dsc openssl; }

ensure_openssl_source() {
  if [ -n "$(openssl_dsc)" ]; then return; fi
  log "apt has no source entry for openssl: adding deb-src entries for $codename"
  local sources=() lists=()
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [[ "$f" != */oesplugin-deb-src.sources ]] && sources+=("$f")
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] && [[ "$f" != */oesplugin-deb-src.list ]] && lists+=("$f")
  done
  local deb822="" oneline=""
  if [ ${#sources[@]} -gt 0 ]; then deb822="$(derive_deb822 "${sources[@]}")"; fi
  if [ ${#lists[@]} -gt 0 ]; then oneline="$(derive_one_line "${lists[@]}")"; fi
  [ -n "$deb822$oneline" ] || die "no enabled Debian '$codename' entry in the apt sources to derive a deb-src entry from"
  local header="# Source packages for the Windows build of oesplugin (scripts/win32-deps.sh),
# derived from this machine's own entries."
  if [ -n "$deb822" ]; then
    printf '%s\n%s\n' "$header" "$deb822" | $SUDO tee /etc/apt/sources.list.d/oesplugin-deb-src.sources >/dev/null
  fi
  if [ -n "$oneline" ]; then
    printf '%s\n%s\n' "$header" "$oneline" | $SUDO tee /etc/apt/sources.list.d/oesplugin-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq
  [ -n "$(openssl_dsc)" ] || die "apt still offers no openssl source package"
}

ensure_openssl_source
# "'<uri>' openssl_<version>.dsc <size> SHA256:<digest>": the file name
# carries the version, the digest pins the package's content.
dsc_line="$(openssl_dsc)"
dsc_file="$(awk '{ print $2 }' <<<"$dsc_line")"
openssl_version="${dsc_file#openssl_}"
openssl_version="${openssl_version%.dsc}"
openssl_version="${openssl_version#*:}"

# The other source packages, each pinned by its .dsc the same way.
oeshost_sources=(zlib libzip pugixml utf8proc)
declare -A source_lines
for package in "${oeshost_sources[@]}"; do
  source_lines[$package]="$(source_dsc "$package")"
  [ -n "${source_lines[$package]}" ] || die "apt offers no $package source package"
done

command -v "$triplet-gcc-posix" >/dev/null || die "$triplet-gcc-posix is missing: run scripts/install-deps.sh"
inputs="$(
  echo "openssl source: $dsc_file $(awk '{ print $4 }' <<<"$dsc_line")"
  for package in "${oeshost_sources[@]}"; do
    echo "$package source: $(awk '{ print $2, $4 }' <<<"${source_lines[$package]}")"
  done
  dpkg-query -W -f='${Package}:${Architecture} ${Version}\n' gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix \
    mingw-w64-i686-dev binutils-mingw-w64-i686 googletest nlohmann-json3-dev libcli11-dev libstb-dev
  echo "compiler: $("$triplet-gcc-posix" -dumpfullversion)"
  echo "script: $(sha256sum <"$script" | cut -c1-64)"
  echo "toolchain file: $(sha256sum <"$toolchain" | cut -c1-64)"
)"
key="$(sha256sum <<<"$inputs" | cut -c1-16)"
prefix="$cache/$key"

if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time per cache; a second caller waits and then reuses it.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

log "building into $prefix"
work="$(mktemp -d "$cache/build-$key-XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$stage/include" "$stage/lib" "$stage/share/cmake"
started=$SECONDS
step_started=$SECONDS
# What the libraries compiled here write for __FILE__ (asserts): relative
# names, no folder of this machine.
no_paths="-fmacro-prefix-map=$work/="
step_done() {
  log "$1: $((SECONDS - step_started)) s"
  step_started=$SECONDS
}

# OpenSSL. apt-get source checks every downloaded file against the digests of
# the signed source index before dpkg-source unpacks it; nothing else is
# downloaded.
(cd "$work" && apt-get source -qq -o APT::Get::AllowUnauthenticated=false "openssl=$openssl_version" >&2)
source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n 1)"
[ -n "$source_dir" ] || die "apt-get source left no openssl source tree"
step_done "openssl source $openssl_version"
# Debian's pic patch makes the x86 assembly position independent the ELF way
# (GOT-relative addresses), which COFF cannot represent; it is taken back out.
# Debian's other patches, its fixes among them, stay. Should the patch ever
# stop coming out cleanly, the C code stands in for the assembly.
asm_option=""
if [ -f "$source_dir/debian/patches/pic.patch" ]; then
  if (cd "$source_dir" && patch -R -p1 -s --dry-run <debian/patches/pic.patch >/dev/null 2>&1); then
    (cd "$source_dir" && patch -R -p1 -s <debian/patches/pic.patch >&2)
  else
    log "Debian's pic patch does not come out cleanly: building OpenSSL without assembly"
    asm_option="no-asm"
  fi
fi
# SM2, SM3 and SM4 are on by default in 3.0 and stay on: none of no-ec,
# no-sm2, no-sm3, no-sm4 is given. Static only, no loadable modules, no tests.
# The library reads no configuration file by itself (no-autoload-config):
# on Windows its default one, and the engines and modules folders it names,
# would lie wherever the build said. Those folders are compiled in as
# OpenSSL's usual Windows places, never a folder of this machine.
(
  cd "$source_dir"
  ./Configure mingw no-shared no-module no-tests no-autoload-config $asm_option --cross-compile-prefix="$triplet-" \
    CC=gcc-posix CXX=g++-posix --prefix="$stage" --libdir=lib >&2
  make -j"$jobs" build_libs OPENSSLDIR="C:/Program Files/Common Files/SSL" \
    ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3" MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules" >&2
  make install_dev >&2
)
strings "$stage/lib/libcrypto.a" | grep -qF "$work" && die "libcrypto.a names the build folder $work"
for feature in sm2 sm3 sm4; do
  grep -q "^# *define OPENSSL_NO_${feature^^}\b" "$stage/include/openssl/configuration.h" &&
    die "the OpenSSL build has no ${feature^^}"
done
step_done "openssl build"

# GoogleTest and GoogleMock, with the project's toolchain file.
cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" >&2
cmake --build "$work/googletest" -j "$jobs" >&2
cmake --install "$work/googletest" >&2
step_done "googletest"

# Header-only libraries: copies, since pointing the cross build at
# /usr/include would mix glibc's headers in. Debian's libstb is built for
# Linux, so the two stb parts the project uses are compiled here.
cp -r /usr/include/nlohmann "$stage/include/"
cp -r /usr/share/cmake/nlohmann_json "$stage/share/cmake/"
cp -r /usr/include/CLI "$stage/include/"
cp -r /usr/share/cmake/CLI11 "$stage/share/cmake/"
cp -r /usr/include/stb "$stage/include/"
cat >"$work/stb.c" <<'STB'
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
STB
"$triplet-gcc-posix" -O2 -w $no_paths -I"$stage/include/stb" -c "$work/stb.c" -o "$work/stb.o"
"$triplet-ar" rcs "$stage/lib/libstb.a" "$work/stb.o"
step_done "header-only libraries"

# oeshost's libraries, each from its source package (verified by apt-get
# source as OpenSSL's is) and built static with the toolchain file.
# apt-get source wants the version with its epoch (zlib has one), which the
# .dsc file name leaves out: it comes from apt's own record of the package.
# Should the version apt would install fail to download (a mirror without
# the security archive's sources), the newest older version apt knows of is
# taken instead, said on stderr, and recorded in the prefix's inputs.txt.
fetch_source() {
  local dsc version full candidates
  dsc="$(awk '{ print $2 }' <<<"${source_lines[$1]}")"
  version="${dsc#"$1"_}"
  version="${version%.dsc}"
  candidates="$(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -urV)"
  full="$(awk -v want="$version" '{ bare = $0; sub(/^[0-9]+:/, "", bare); if (bare == want) { print; exit } }' \
    <<<"$candidates")"
  [ -n "$full" ] || die "apt has no record of $1 $version"
  local v
  for v in $full $(awk -v top="$full" 'found { print } $0 == top { found = 1 }' <<<"$candidates"); do
    if (cd "$work" && apt-get source -qq -o APT::Get::AllowUnauthenticated=false "$1=$v" >&2); then
      [ "$v" = "$full" ] || log "$1 $full could not be fetched: built $v instead"
      echo "$1 built: $v" >>"$work/built.txt"
      find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1
      return
    fi
    rm -rf "$work/$1"-* "$work/$1"_*
  done
  die "no source of $1 could be fetched"
}
cmake_static() {
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DOES_MINGW_PREFIX="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="$no_paths" \
    -DCMAKE_CXX_FLAGS="$no_paths" "${@:3}" >&2
  cmake --build "$2" -j "$jobs" >&2
  cmake --install "$2" >&2
}

# zlib: the library's sources compiled straight into libz.a (its own build
# would make the DLL and the example programs too).
zlib_dir="$(fetch_source zlib)"
[ -n "$zlib_dir" ] || die "apt-get source left no zlib source tree"
mkdir -p "$work/zlib"
for source in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
  uncompr zutil; do
  echo "$source"
done | xargs -P "$jobs" -I{} "$triplet-gcc-posix" -O2 -w $no_paths -c "$zlib_dir/{}.c" -o "$work/zlib/{}.o"
"$triplet-ar" rcs "$stage/lib/libz.a" "$work"/zlib/*.o
cp "$zlib_dir/zlib.h" "$zlib_dir/zconf.h" "$stage/include/"
step_done "zlib"

# libzip: the library only, deflate through zlib; no tools, tests, examples,
# documentation, encryption or other compression methods.
libzip_dir="$(fetch_source libzip)"
[ -n "$libzip_dir" ] || die "apt-get source left no libzip source tree"
cmake_static "$libzip_dir" "$work/libzip-build" -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DZLIB_INCLUDE_DIR="$stage/include" -DZLIB_LIBRARY="$stage/lib/libz.a"
step_done "libzip"

# pugixml: its one source file compiled into libpugixml.a (its own CMake
# would spend longer configuring than compiling); oeshost finds the library
# and the headers directly.
pugixml_dir="$(fetch_source pugixml)"
[ -n "$pugixml_dir" ] || die "apt-get source left no pugixml source tree"
"$triplet-g++-posix" -std=c++17 -O2 -w $no_paths -c "$pugixml_dir/src/pugixml.cpp" -o "$work/pugixml.o"
"$triplet-ar" rcs "$stage/lib/libpugixml.a" "$work/pugixml.o"
cp "$pugixml_dir/src/pugixml.hpp" "$pugixml_dir/src/pugiconfig.hpp" "$stage/include/"
step_done "pugixml"

# utf8proc: its one source file (which includes its Unicode tables) compiled
# into libutf8proc.a, for a static link (UTF8PROC_STATIC: no DLL import).
utf8proc_dir="$(fetch_source utf8proc)"
[ -n "$utf8proc_dir" ] || die "apt-get source left no utf8proc source tree"
"$triplet-gcc-posix" -O2 -w $no_paths -DUTF8PROC_STATIC -I"$utf8proc_dir" -c "$utf8proc_dir/utf8proc.c" -o "$work/utf8proc.o"
"$triplet-ar" rcs "$stage/lib/libutf8proc.a" "$work/utf8proc.o"
cp "$utf8proc_dir/utf8proc.h" "$stage/include/"
step_done "utf8proc"

{
  echo "$inputs"
  cat "$work/built.txt"
} >"$stage/inputs.txt"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
log "done in $((SECONDS - started)) s"
echo "$prefix"
