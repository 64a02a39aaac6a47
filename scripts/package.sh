#!/usr/bin/env bash
# Makes the packages and tries them where they are unpacked, with no system
# install:
#   scripts/package.sh          the Debian packages (oesplugin, softoes,
#                               oeshost) from the default build, checked with
#                               lintian, in build/default/packages/; in a
#                               temporary root the example document verifies,
#                               both programs answer --version, the man pages
#                               render, the completion completes,
#                               and no installed file holds a build path or a
#                               run path outside the tree
#   scripts/package.sh win32    the Windows ZIP from the win32 build, in
#                               build/win32/packages/; unpacked, it holds what
#                               README-windows.txt lists, no build path, and its
#                               oeshost.exe verifies the example document under
#                               Wine. scripts/test.sh win32 runs it after the
#                               tests, under its Wine.
set -euo pipefail
umask 022

root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "package: $*" >&2; exit 1; }
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT

# Fails when a file under $1 holds one of the paths that follow.
no_build_paths() {
  local folder=$1 file path
  shift
  while IFS= read -r -d '' file; do
    for path in "$@"; do
      if grep -qF "$path" "$file"; then fail "${file#"$tree"/} holds the build path $path"; fi
    done
  done < <(find "$folder" -type f -print0)
}

# Runs `ofd verify` of the example document with the given program (and the
# words before it); fails unless the document is VALID with exit status 0.
verifies_example() {
  local status=0 report
  report="$("$@" ofd verify --trust "$demo_root" "$signed")" || status=$?
  echo "$report" | tail -n 1
  [ "$status" -eq 0 ] && grep -q "Document verdict: VALID" <<<"$report" ||
    fail "${*: -1} does not find examples/signed.ofd VALID (exit $status)"
}

if [ "${1:-}" = win32 ]; then
  build="$root/build/win32"
  [ -n "${WINEPREFIX:-}" ] && [ -f "$build/CMakeCache.txt" ] ||
    fail "the win32 ZIP is made by scripts/test.sh win32 (its build and its Wine)"
  cmake --build "$build" -j "$(nproc)"
  rm -rf "$build/packages"
  (cd "$build" && cpack -G ZIP)
  zip=("$build"/packages/*.zip)
  python3 -m zipfile -e "${zip[0]}" "$tree"
  top=("$tree"/*)
  for file in README-windows.txt bin/oesplugin.dll bin/libzmbase.dll bin/libzmsignwrapper.dll bin/libsoftoes.dll \
      bin/oeshost.exe bin/softoes-util.exe include/oesplugin/host/zmapi_plugin.h lib/libzmbase.dll.a \
      licenses/openssl.txt; do
    [ -f "${top[0]}/$file" ] || fail "$(basename "${zip[0]}") lacks $file"
  done
  # Neither this tree nor the folder of the cross-built libraries.
  deps="$(sed -n 's/^OES_MINGW_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")"
  no_build_paths "${top[0]}/bin" "$root" "$(dirname "$deps")"
  # Unpacked anywhere, oeshost.exe finds the plug-in and the component beside
  # itself.
  demo_root="$(winepath -w "$root/examples/demo-root.pem")"
  signed="$(winepath -w "$root/examples/signed.ofd")"
  verifies_example "$root/scripts/wine-run.sh" "${top[0]}/bin/oeshost.exe"
  echo "package: $(basename "${zip[0]}") works where it is unpacked"
  exit 0
fi

build="$root/build/default"
demo_root="$root/examples/demo-root.pem"
signed="$root/examples/signed.ofd"

# The default variant, installed under /usr: GNUInstallDirs then puts the
# libraries in lib/<triplet>, as Debian does.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)
debs=("$build"/packages/*.deb)
for deb in "${debs[@]}"; do
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends Recommends
done

# Errors fail; warnings are shown (those that cannot apply are overridden in
# the packages, each with its reason).
lintian --allow-root --fail-on error "${debs[@]}"

# The dependencies resolve against this machine's packages.
apt-get --simulate --no-install-recommends install "${debs[@]}" >/dev/null

for deb in "${debs[@]}"; do dpkg --extract "$deb" "$tree"; done
no_build_paths "$tree" "$root"
# Run paths only relative to the file itself.
while IFS= read -r -d '' file; do
  readelf --file-header "$file" >/dev/null 2>&1 || continue
  runpath="$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')"
  case "$runpath" in "" | '$ORIGIN' | '$ORIGIN/'*) ;; *) fail "${file#"$tree"/} has the run path $runpath" ;; esac
done < <(find "$tree" -type f -print0)

# oeshost takes nothing from outside its own folder: no OES_HOME, no store.
oeshost=(env -u OES_HOME -u SOFTOES_DIR "$tree/usr/bin/oeshost")
"${oeshost[@]}" --json providers >"$tree/providers.json" ||
  fail "the installed oeshost loads no component: $(cat "$tree/providers.json")"
grep -qF "\"$tree/usr/lib/" "$tree/providers.json" || fail "the component does not come from the installed tree"
for program in "$tree/usr/bin/oeshost" "$tree/usr/bin/softoes-util"; do
  version="$(env -u OES_HOME -u SOFTOES_DIR "$program" --version)" || fail "${program##*/} --version failed"
  grep -q "^${program##*/} [0-9]" <<<"$version" || fail "${program##*/} --version says: $version"
done
verifies_example "${oeshost[@]}"

for page in "$tree"/usr/share/man/man1/*.1.gz; do
  warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" | grep -q "EXIT STATUS" || fail "$(basename "$page") does not render"
done

# The completion as bash-completion loads it: the next word after "ofd".
completions="$(bash -c 'source "$1"; COMP_WORDS=(oeshost ofd ""); COMP_CWORD=2; _oeshost
                        printf "%s\n" "${COMPREPLY[@]}"' - "$tree/usr/share/bash-completion/completions/oeshost")"
grep -qx verify <<<"$completions" || fail "the completion of 'oeshost ofd' offers: $completions"
echo "package: the packages install and work in a temporary root"
