#!/usr/bin/env bash
# Signs the example document with a demo seal and verifies the result, the
# whole way through oeshost, the plug-in and the softoes component:
#
#   scripts/demo.sh               sign examples/unsigned.ofd in a temporary
#                                 directory, verify it and print the report
#   scripts/demo.sh --regenerate  the same, then replace examples/signed.ofd
#                                 and examples/demo-root.pem with the result
#
# It builds the default variant first when needed (only the programs it
# runs). The softoes store is a demo store: made on the fly in a temporary
# directory with PINs drawn at random for this run, and removed at the end.
# Its root certificate is the only thing kept (with --regenerate), so that a
# reader can verify examples/signed.ofd with --trust examples/demo-root.pem.
set -euo pipefail
# The component loader skips libraries in folders that others may write: the
# build's folders and files must not be group-writable.
umask 022

regenerate=0
case "${1:-}" in
  "") ;;
  --regenerate) regenerate=1 ;;
  -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "demo: unknown argument: $1 (try --help)" >&2; exit 3 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/default"
jobs="${JOBS:-$(nproc)}"

work="$(mktemp -d "${TMPDIR:-/tmp}/oeshost-demo.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The build's output is shown only when it fails.
echo "demo: building oeshost, the plug-in and softoes in $build" >&2
if ! { [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; } \
    >"$work/build.log" 2>&1 ||
  ! cmake --build "$build" -j "$jobs" --target oeshost oesplugin softoes softoes-util >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "demo: the build failed" >&2
  exit 1
fi

oeshost="$build/tools/oeshost/oeshost"
util="$build/providers/softoes/softoes-util"
components="$build/providers/softoes"

# The demo store and its PINs: for this run and this directory only.
export SOFTOES_DIR="$work/store"
DEMO_ROOT_PIN="$(head -c 18 /dev/urandom | base64)"
DEMO_SIGNER_PIN="$(head -c 18 /dev/urandom | base64)"
DEMO_SO_PIN="$(head -c 18 /dev/urandom | base64)"
export DEMO_ROOT_PIN DEMO_SIGNER_PIN DEMO_SO_PIN

echo "demo: making a demo softoes store in $SOFTOES_DIR" >&2
python3 "$root/examples/make_seal_picture.py" "$work/seal.png"
"$util" init --so-pin-env DEMO_SO_PIN >/dev/null
"$util" make-ca --id demo-root --cn "oeshost Demo Root" --pin-env DEMO_ROOT_PIN >/dev/null
"$util" make-cert --id demo-signer --cn "oeshost Demo Signer" --issuer demo-root \
  --issuer-pin-env DEMO_ROOT_PIN --pin-env DEMO_SIGNER_PIN >/dev/null
seal_id="$("$util" --json make-seal --name "oeshost Demo Seal" --picture "$work/seal.png" --width 40 --height 40 \
  --maker demo-root --maker-pin-env DEMO_ROOT_PIN --signer demo-signer |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["esId"])')"

# The root as PEM, for --trust.
"$util" export-cert demo-root --pem --out "$work/demo-root.pem" >/dev/null

echo "demo: signing examples/unsigned.ofd with seal $seal_id" >&2
"$oeshost" --oes-path "$components" --pin-env DEMO_SIGNER_PIN \
  ofd sign "$root/examples/unsigned.ofd" --seal "$seal_id" --page 1 --at 150,240 --out "$work/signed.ofd"

echo
echo "demo: oeshost ofd verify --trust demo-root.pem signed.ofd" >&2
status=0
"$oeshost" --oes-path "$components" ofd verify --trust "$work/demo-root.pem" "$work/signed.ofd" || status=$?

if [ "$regenerate" = 1 ]; then
  if [ "$status" -ne 0 ]; then
    echo "demo: the signed document did not verify as valid (status $status); examples/ left as it was" >&2
    exit "$status"
  fi
  cp "$work/signed.ofd" "$root/examples/signed.ofd.tmp" && mv "$root/examples/signed.ofd.tmp" "$root/examples/signed.ofd"
  cp "$work/demo-root.pem" "$root/examples/demo-root.pem"
  echo "demo: wrote examples/signed.ofd and examples/demo-root.pem" >&2
fi
exit "$status"
