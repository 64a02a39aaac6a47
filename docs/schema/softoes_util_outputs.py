#!/usr/bin/env python3
"""Runs softoes-util's commands for real with --json, on a store made for the
run in a temporary folder, and checks every output against its schema
(check_outputs.py): each command's success, the store's refusals, usage
errors, and a store whose files no longer match its index. Then:
- each document with one member more must fail its schema (the shapes are
  closed, so that a new member is a schema change);
- every command softoes-util's --help lists has its schema, and every
  softoes-util schema was checked here.

    softoes_util_outputs.py --program PATH [--oeshost PATH --components DIR]

With oeshost and the folder of the built component, signed values are made
by signing examples/unsigned.ofd (one with a time-stamp of the store's TSA,
one of the old layout); without, the signed value of examples/signed.ofd is
shown. PINs go to the tool through environment variables (--pin-env).
"""

import argparse
import json
import os
import pathlib
import shutil
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

from check_outputs import CheckFailure, run_suite  # noqa: E402

PINS = {
    "SCHEMA_TEST_SO_PIN": "schema-so-pin",
    "SCHEMA_TEST_ROOT_PIN": "schema-root-pin",
    "SCHEMA_TEST_SIGNER_PIN": "schema-signer-pin",
    "SCHEMA_TEST_NEW_PIN": "schema-new-pin",
    "SCHEMA_TEST_WRONG_PIN": "schema-wrong-pin",
    "SCHEMA_TEST_TSA_PIN": "schema-tsa-pin",
}


class Run:
    def __init__(self, checker, program, work):
        self.checker = checker
        self.program = program
        self.work = work
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SOFTOES_")}
        self.env.update(PINS)

    def util(self, schema, words, status, store=None):
        """softoes-util --json [--store STORE] WORDS...: its output checked against
        softoes-util-SCHEMA (or the schema named with a leading '=')."""
        name = schema[1:] if schema.startswith("=") else "softoes-util-" + schema
        command = [self.program, "--json"] + (["--store", str(store)] if store else []) + words
        return self.checker.run(name, command, status=status, env=self.env)


def signed_values(run, oeshost, components, store, seals):
    """Files of signed values to show: made with each seal through oeshost, or
    the example document's."""
    if not oeshost:
        data = zipfile.ZipFile(ROOT / "examples" / "signed.ofd").read("Doc_0/Signs/Sign_0/SignedValue.dat")
        file = run.work / "example.dat"
        file.write_bytes(data)
        return [file]
    files = []
    env = dict(run.env, SOFTOES_DIR=str(store))
    for seal in seals:
        signed = run.work / f"signed-{seal}.ofd"
        result = subprocess.run(
            [oeshost, "--oes-path", components, "--pin-env", "SCHEMA_TEST_SIGNER_PIN", "ofd", "sign",
             ROOT / "examples" / "unsigned.ofd", "--seal", seal, "--page", "1", "--at", "50,50", "--out", signed],
            env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
        if result.returncode != 0:
            raise CheckFailure(f"oeshost ofd sign with seal {seal}: exit status {result.returncode}\n{result.stderr}")
        with zipfile.ZipFile(signed) as document:
            value = next(name for name in document.namelist() if name.endswith("SignedValue.dat"))
            file = run.work / f"signed-{seal}.dat"
            file.write_bytes(document.read(value))
        files.append(file)
    return files


def scenario(run, oeshost, components):
    work = run.work
    store = work / "store"
    picture = work / "seal.png"
    subprocess.run([sys.executable, ROOT / "examples" / "make_seal_picture.py", picture, "32"], check=True)
    u = run.util

    # The usage errors and refusals of the command line, before any store.
    u("=version", ["--version"], 0)
    u("=error", [], 3)
    u("=error", ["no-such-command"], 3)
    u("=error", ["trust"], 3)
    u("=error", ["--pin", "1234", "list"], 3)
    u("make-ca", ["make-ca", "--id", "x"], 3)
    u("init", ["init", "--max-pin-tries", "0"], 3)
    u("make-seal", ["make-seal", "--name", "n", "--picture", picture, "--maker", "m", "--signer", "s",
                    "--valid-from", "yesterday"], 3)
    u("export-cert", ["export-cert", "ca"], 3, store)
    u("list", ["list"], 5, work / "no-store")

    u("init", ["init", "--max-pin-tries", "3", "--so-pin-env", "SCHEMA_TEST_SO_PIN"], 0, store)
    u("init", ["init", "--so-pin-env", "SCHEMA_TEST_SO_PIN"], 5, store)
    u("make-ca", ["make-ca", "--id", "ca", "--cn", "Schema Root", "--org", "Schema", "--pin-env",
                  "SCHEMA_TEST_ROOT_PIN"], 0, store)
    u("make-ca", ["make-ca", "--id", "ca", "--cn", "Again", "--pin-env", "SCHEMA_TEST_ROOT_PIN"], 5, store)
    u("make-cert", ["make-cert", "--id", "signer", "--cn", "Schema Signer", "--issuer", "ca", "--issuer-pin-env",
                    "SCHEMA_TEST_ROOT_PIN", "--pin-env", "SCHEMA_TEST_SIGNER_PIN"], 0, store)
    u("make-cert", ["make-cert", "--id", "other", "--cn", "Other", "--issuer", "ca", "--issuer-pin-env",
                    "SCHEMA_TEST_WRONG_PIN", "--pin-env", "SCHEMA_TEST_SIGNER_PIN"], 5, store)
    u("make-tsa", ["make-tsa", "--id", "tsa", "--cn", "Schema TSA", "--issuer", "ca", "--issuer-pin-env",
                   "SCHEMA_TEST_ROOT_PIN", "--pin-env", "SCHEMA_TEST_TSA_PIN"], 0, store)
    u("make-tsa", ["make-tsa", "--id", "tsa2", "--cn", "TSA", "--issuer", "nobody", "--issuer-pin-env",
                   "SCHEMA_TEST_ROOT_PIN", "--pin-env", "SCHEMA_TEST_TSA_PIN"], 5, store)
    u("timestamp", ["timestamp", "--identity", "tsa", "--pin-env", "SCHEMA_TEST_TSA_PIN", "--on-sign"], 0, store)
    u("timestamp", ["timestamp"], 3, store)
    u("timestamp", ["timestamp", "--identity", "signer", "--pin-env", "SCHEMA_TEST_SIGNER_PIN"], 5, store)
    seal = u("make-seal", ["make-seal", "--name", "Schema Seal", "--picture", picture, "--width", "30", "--height",
                           "30", "--maker", "ca", "--maker-pin-env", "SCHEMA_TEST_ROOT_PIN", "--signer", "signer"],
             0, store)["esId"]
    old = u("make-seal", ["make-seal", "--v1", "--name", "Old Seal", "--picture", picture, "--valid-from",
                          "2020-01-01", "--valid-to", "2040-01-01 12:00:00", "--maker", "ca", "--maker-pin-env",
                          "SCHEMA_TEST_ROOT_PIN", "--signer", "signer"], 0, store)["esId"]
    u("make-seal", ["make-seal", "--name", "Bad", "--picture", work, "--maker", "ca", "--maker-pin-env",
                    "SCHEMA_TEST_ROOT_PIN", "--signer", "signer"], 4, store)
    fingerprint = u("trust-add", ["trust", "add", "--identity", "ca"], 0, store)["fingerprint"]
    u("trust-add", ["trust", "add", "--identity", "signer"], 4, store)
    u("trust-list", ["trust", "list"], 0, store)

    ca_der = work / "ca.der"
    ca_pem = work / "ca.pem"
    u("export-cert", ["export-cert", "ca", "--out", ca_der], 0, store)
    u("export-cert", ["export-cert", "ca", "--pem", "--out", ca_pem], 0, store)
    u("export-cert", ["export-cert", "nobody", "--out", work / "nobody.der"], 5, store)
    u("trust-add", ["trust", "add", ca_pem], 0, store)
    u("trust-add", ["trust", "add", picture], 4, store)

    u("show", ["show", "--seal", seal], 0, store)
    u("show", ["show", "--seal", "Old Seal"], 0, store)
    u("show", ["show", "--seal", "nothing"], 5, store)
    u("show", ["show", ca_der], 0)
    u("show", ["show", ca_pem], 0)
    u("show", ["show", picture], 4)
    u("show", ["show", work / "missing"], 4)
    u("show", ["show"], 3)
    shown = [u("show", ["show", file], 0) for file in signed_values(run, oeshost, components, store, [seal, old])]
    if oeshost and ("timeStampBytes" not in shown[0] or shown[1]["layout"] != "v1"):
        raise CheckFailure("show: the signed values were meant to carry a time-stamp and to be of the old layout:\n"
                           + json.dumps(shown, indent=2))

    for _ in range(3):
        u("set-pin", ["set-pin", "--id", "signer", "--pin-env", "SCHEMA_TEST_WRONG_PIN", "--new-pin-env",
                      "SCHEMA_TEST_NEW_PIN"], 5, store)
    listing = u("list", ["list"], 0, store)
    if not any(i["locked"] for i in listing["identities"]) or "timeStamp" not in listing:
        raise CheckFailure("list: the run meant a locked key and time-stamps to be listed:\n"
                           + json.dumps(listing, indent=2))
    u("unlock", ["unlock", "--id", "signer", "--so-pin-env", "SCHEMA_TEST_SO_PIN"], 0, store)
    u("unlock", ["unlock", "--id", "nobody", "--so-pin-env", "SCHEMA_TEST_SO_PIN"], 5, store)
    u("set-pin", ["set-pin", "--id", "signer", "--pin-env", "SCHEMA_TEST_SIGNER_PIN", "--new-pin-env",
                  "SCHEMA_TEST_NEW_PIN"], 0, store)
    u("set-pin", ["set-pin", "--id", "signer", "--pin", "x"], 3, store)
    u("reset-pin", ["reset-pin", "--id", "signer", "--so-pin-env", "SCHEMA_TEST_SO_PIN", "--new-pin-env",
                    "SCHEMA_TEST_SIGNER_PIN"], 0, store)
    u("reset-pin", ["reset-pin", "--id", "nobody", "--so-pin-env", "SCHEMA_TEST_SO_PIN", "--new-pin-env",
                    "SCHEMA_TEST_SIGNER_PIN"], 5, store)
    u("set-so-pin", ["set-so-pin", "--so-pin-env", "SCHEMA_TEST_SO_PIN", "--new-so-pin-env",
                     "SCHEMA_TEST_NEW_PIN"], 0, store)
    u("set-so-pin", ["set-so-pin", "--so-pin-env", "SCHEMA_TEST_WRONG_PIN", "--new-so-pin-env",
                     "SCHEMA_TEST_SO_PIN"], 5, store)
    u("check", ["check"], 0, store)
    u("repair", ["repair"], 0, store)
    u("repair", ["repair", "--adopt-key", "nobody", "--pin-env", "SCHEMA_TEST_ROOT_PIN"], 5, store)
    u("trust-remove", ["trust", "remove", fingerprint], 0, store)
    u("trust-remove", ["trust", "remove", fingerprint], 5, store)
    u("trust-add", ["trust", "add", ca_der], 0, store)
    u("timestamp", ["timestamp", "--off"], 0, store)
    u("timestamp", ["timestamp", "--url", "http://127.0.0.1:9/tsa", "--hash", "sha256", "--timeout", "5"], 0, store)
    u("list", ["list"], 0, store)

    # The SO PIN locked by wrong tries.
    for _ in range(3):
        u("unlock", ["unlock", "--id", "signer", "--so-pin-env", "SCHEMA_TEST_WRONG_PIN"], 5, store)
    if u("list", ["list"], 0, store)["soPin"] != "locked":
        raise CheckFailure("list: the SO PIN should be locked after three wrong tries")

    # A copy of the store that no longer matches its index, and that others
    # may read (a warning): a stray file, a file gone, a file changed.
    damaged = work / "damaged"
    shutil.copytree(store, damaged)
    (damaged / "seals" / "stray.seal").write_bytes(b"stray")
    (damaged / "identities" / "tsa.crt").unlink()
    with open(next((damaged / "trust").iterdir()), "ab") as trusted:
        trusted.write(b"changed")
    damaged.chmod(0o755)
    u("check", ["check"], 1, damaged)
    u("list", ["list"], 1, damaged)
    u("trust-list", ["trust", "list"], 1, damaged)
    u("repair", ["repair"], 1, damaged)
    # Only strays: listed as problems, but the store still serves.
    strays = work / "strays"
    shutil.copytree(store, strays)
    (strays / "seals" / "stray.seal").write_bytes(b"stray")
    if "problems" not in u("list", ["list"], 0, strays):
        raise CheckFailure("list: a stray file should be listed among the problems")
    u("check", ["check"], 1, strays)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="softoes-util")
    parser.add_argument("--oeshost", help="oeshost, to make signed values with")
    parser.add_argument("--components", help="the folder of the built softoes component, for oeshost")
    args = parser.parse_args()
    if bool(args.oeshost) != bool(args.components):
        parser.error("--oeshost and --components go together")
    return run_suite(args.program, "softoes-util",
                     lambda checker, work: scenario(Run(checker, args.program, work), args.oeshost, args.components))


if __name__ == "__main__":
    sys.exit(main())
