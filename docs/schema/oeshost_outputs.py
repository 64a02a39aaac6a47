#!/usr/bin/env python3
"""Runs oeshost's commands for real with --json, with the softoes component
built with the project on a store made for the run (by softoes-util), and
checks every output against its schema (check_outputs.py): each command's
success, its refusals (a document that does not read, a seal the component
lacks, a wrong digest) and usage errors. Then:
- each document with one member more must fail its schema (the shapes are
  closed, so that a new member is a schema change);
- every command oeshost's --help lists has its schema, and every oeshost
  schema was checked here.

    oeshost_outputs.py --program OESHOST --util SOFTOES-UTIL --components DIR

The documents are examples/unsigned.ofd, signed here with the store's seal,
and examples/signed.ofd with its root. PINs go to the programs through
environment variables (--pin-env).
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

from check_outputs import CheckFailure, run_suite  # noqa: E402
from softoes_util_outputs import PINS  # noqa: E402  the same PINs in the same variables
SIGNER_PIN = ["--pin-env", "SCHEMA_TEST_SIGNER_PIN"]


class Run:
    def __init__(self, checker, program, components, store):
        self.checker = checker
        self.program = program
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SOFTOES_") and k != "OES_HOME"}
        self.env.update(PINS)
        self.env["SOFTOES_DIR"] = str(store)
        self.prefix = [program, "--oes-path", str(components)]

    def host(self, schema, words, status, lines=False):
        """oeshost --json WORDS...: its output checked against oeshost-SCHEMA
        (or the schema named with a leading '='); with `lines` JSON Lines, with
        --json-lines or --out-dir in place of --json. WORDS that begin with
        --oes-path name their own component path."""
        name = schema[1:] if schema.startswith("=") else "oeshost-" + schema
        prefix = self.prefix[:1] if words[:1] == ["--oes-path"] else self.prefix
        command = prefix + ([] if lines else ["--json"]) + [str(word) for word in words]
        return self.checker.run(name, command, status=status, lines=lines, env=self.env)


def make_store(util, store, picture, work):
    """A store with a root, a signer and a seal of the signer; the root's
    certificate as PEM."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SOFTOES_")}
    env.update(PINS)

    def util_run(*words):
        result = subprocess.run([util, "--json", "--store", store, *words], env=env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=120)
        if result.returncode != 0:
            raise CheckFailure(f"softoes-util {' '.join(map(str, words))}: exit status {result.returncode}\n"
                               f"{result.stderr}")
        return json.loads(result.stdout)

    util_run("init", "--so-pin-env", "SCHEMA_TEST_SO_PIN")
    util_run("make-ca", "--id", "ca", "--cn", "Schema Root", "--pin-env", "SCHEMA_TEST_ROOT_PIN")
    util_run("make-cert", "--id", "signer", "--cn", "Schema Signer", "--issuer", "ca", "--issuer-pin-env",
             "SCHEMA_TEST_ROOT_PIN", "--pin-env", "SCHEMA_TEST_SIGNER_PIN")
    seal = util_run("make-seal", "--name", "Schema Seal", "--picture", picture, "--width", "30", "--height", "30",
                    "--maker", "ca", "--maker-pin-env", "SCHEMA_TEST_ROOT_PIN", "--signer", "signer")["esId"]
    root = work / "root.pem"
    util_run("export-cert", "ca", "--pem", "--out", root)
    return root, seal


def scenario(checker, work, program, util, components):
    store = work / "store"
    picture = work / "seal.png"
    subprocess.run([sys.executable, ROOT / "examples" / "make_seal_picture.py", picture, "32"], check=True)
    root, seal = make_store(util, store, picture, work)
    run = Run(checker, program, components, store)
    h = run.host
    unsigned = ROOT / "examples" / "unsigned.ofd"
    example = ROOT / "examples" / "signed.ofd"
    example_root = ROOT / "examples" / "demo-root.pem"
    not_zip = work / "not-a-zip.ofd"
    not_zip.write_bytes(b"not a zip")
    cut = work / "cut.ofd"
    cut.write_bytes(unsigned.read_bytes()[:2000])

    # The command line, before any component.
    h("=version", ["--version"], 0)
    for words in [[], ["no-such-command"], ["ofd"], ["--pin", "1234", "seals"]]:
        h("=error", words, 3)

    h("providers", ["providers"], 0)
    h("providers", ["--oes-path", str(work / "none"), "providers"], 5)

    h("seals", ["seals"], 0)
    h("seals", ["seals", "--info"], 0)
    h("seals", ["--provider", "nobody", "seals"], 5)

    seal_file = work / "Seal.esl"
    with zipfile.ZipFile(example) as document:
        seal_file.write_bytes(document.read("Doc_0/Signs/Sign_0/Seal.esl"))
    h("seal-show", ["seal", "show", seal], 0)
    h("seal-show", ["seal", "show", "--file", seal_file], 0)
    h("seal-show", ["seal", "show", "--file", picture], 4)
    h("seal-show", ["seal", "show", "nothing"], 5)
    h("seal-show", ["seal", "show"], 3)

    h("seal-image", ["seal", "image", seal, "--out", work / "seal-out.png"], 0)
    h("seal-image", ["seal", "image", "--file", seal_file, "--out", work / "file-out.png", "--dpi", "100"], 0)
    h("seal-image", ["seal", "image", "nothing", "--out", work / "none.png"], 5)
    h("seal-image", ["seal", "image", seal, "--out", "-"], 3)
    h("seal-image", ["seal", "image", seal, "--out", work / "x.png", "--dpi", "0"], 3)

    h("digest", ["digest", "--hex", "616263"], 0)
    h("digest", ["digest", "--file", work / "missing"], 4)
    h("digest", ["digest"], 3)

    data = work / "data.txt"
    data.write_text("signed by the schema test\n")
    value = work / "value.dat"
    raw = work / "raw.dat"
    h("sign", SIGNER_PIN + ["sign", "--seal", seal, "--file", data, "--out", value], 0)
    h("sign", SIGNER_PIN + ["sign", "--raw", "--cert", "signer", "--file", data, "--out", raw], 0)
    h("sign", SIGNER_PIN + ["sign", "--seal", "nothing", "--file", data, "--out", work / "none.dat"], 5)
    h("sign", ["--pin-env", "SCHEMA_TEST_WRONG_PIN", "sign", "--seal", seal, "--file", data, "--out",
               work / "wrong.dat"], 5)
    h("sign", SIGNER_PIN + ["sign", "--seal", seal, "--file", data, "--out", "-"], 3)

    h("verify", ["verify", "--signed-value", value, "--file", data, "--trust", root], 0)
    h("verify", ["verify", "--signed-value", raw, "--file", data, "--trust", root], 0)
    h("verify", ["verify", "--signed-value", value, "--file", data], 2)
    h("verify", ["verify", "--signed-value", value, "--digest", "00" * 32, "--trust", root], 1)
    h("verify", ["verify", "--signed-value", work / "missing", "--file", data], 4)
    h("verify", ["verify", "--file", data], 3)

    h("ofd-list", ["ofd", "list", example, unsigned], 2)
    h("ofd-list", ["ofd", "list", example], 0)
    h("ofd-list", ["ofd", "list", example, not_zip, cut], 4)

    h("ofd-find", ["ofd", "find", "Sample agreement", unsigned], 0)
    h("ofd-find", ["ofd", "find", "no such words", unsigned, not_zip], 4)
    h("ofd-find", ["ofd", "find", unsigned], 3)

    signed = work / "signed.ofd"
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", unsigned, "--seal", seal, "--page", "1", "--at", "50,50", "--out",
                                signed], 0)
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", signed, "--seal", seal, "--riding", "right", "--out",
                                work / "riding.ofd"], 0)
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", unsigned, "--digital", "--cert", "signer", "--out",
                                work / "digital.ofd"], 0)
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", unsigned, "--seal", "nothing", "--page", "1", "--at", "50,50", "--out",
                                work / "none.ofd"], 5)
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", unsigned, "--seal", seal, "--page", "9", "--at", "50,50", "--out",
                                work / "page.ofd"], 4)
    h("ofd-sign", SIGNER_PIN + ["ofd", "sign", unsigned, "--seal", seal, "--page", "0", "--at", "50,50", "--out",
                                work / "zero.ofd"], 3)
    h("=oeshost-ofd-sign-line", ["--json"] + SIGNER_PIN + ["ofd", "sign", unsigned, not_zip, "--seal", seal, "--page",
                                                            "1", "--at", "50,50", "--out-dir", work / "many"], 4,
      lines=True)

    h("ofd-verify", ["ofd", "verify", signed, "--trust", root], 0)
    h("ofd-verify", ["ofd", "verify", example, "--trust", example_root, "--index", "1"], 0)
    h("ofd-verify", ["ofd", "verify", signed, work / "riding.ofd", work / "digital.ofd", unsigned], 2)
    h("ofd-verify", ["--oes-path", str(work / "none"), "ofd", "verify", example, "--trust", example_root], 2)
    h("ofd-verify", ["ofd", "verify", signed, not_zip, cut], 4)
    h("ofd-verify", ["ofd", "verify", signed, "--index", "0"], 3)
    h("=oeshost-ofd-verify-line", ["ofd", "verify", "--json-lines", signed, not_zip], 4, lines=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="oeshost")
    parser.add_argument("--util", required=True, help="softoes-util, to make the store with")
    parser.add_argument("--components", required=True, help="the folder of the built softoes component")
    args = parser.parse_args()
    return run_suite(args.program, "oeshost",
                     lambda checker, work: scenario(checker, work, args.program, args.util, args.components))


if __name__ == "__main__":
    sys.exit(main())
