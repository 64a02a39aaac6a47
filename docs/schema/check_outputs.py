#!/usr/bin/env python3
"""Checks the programs' JSON outputs against the schemas beside this file.

Every schema here is named by its file name without ".schema.json"
("softoes-util-list", "error", "common"); a schema refers to another by that
file name ("common.schema.json#/$defs/isoUtc"). A program's output is one
JSON object on standard output; with --lines, JSON Lines (one object a
line, each checked). A document (not a line of JSON Lines) with "exitStatus"
must name the exit status the program ended with.

    check_outputs.py --schema NAME FILE|-              check a document
    check_outputs.py --schema NAME [--lines] [--status N] -- COMMAND...
                                                       run COMMAND, check its output
    check_outputs.py --check-schemas                   check the schemas themselves

Exits 0 when everything matches; 1 with a message that names the schema, the
place in the document and what is wrong there (or why the command could not
be checked: its exit status, output that is not JSON); 2 for a wrong command
line, or when Python's jsonschema is missing.

From Python (the programs' output tests):

    checker = Checker()                      # the schemas of this folder, checked
    checker.validate("softoes-util-list", document, what="softoes-util list")
    document = checker.run("softoes-util-list", [util, "--json", "list"], status=0)
    checker.unused("softoes-util-")          # schemas of that prefix no check used

validate and run raise CheckFailure (its text is the whole message). run
checks by default that the object's top level is closed (a member more must
fail its schema). A program's whole test is run_suite(program, prefix,
scenario): scenario(checker, folder) runs the commands, and the suite fails
when a command of the program's --help has no schema or a schema was never
used (softoes_util_outputs.py is one).
"""

import argparse
import json
import pathlib
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree

try:
    import jsonschema
except ImportError:  # said by Checker, so that --help works without it
    jsonschema = None

SCHEMA_DIR = pathlib.Path(__file__).resolve().parent
SUFFIX = ".schema.json"
# How much of a document a failure message quotes.
QUOTE_LIMIT = 4000
# A member no schema names: a closed object must fail with it.
EXTRA_MEMBER = "memberNoSchemaNames"


class CheckFailure(Exception):
    pass


def _path_text(path):
    """$.identities[0].role"""
    text = "$"
    for part in path:
        text += f"[{part}]" if isinstance(part, int) else f".{part}"
    return text


def _quote(document):
    text = json.dumps(document, indent=2, ensure_ascii=False)
    return text if len(text) <= QUOTE_LIMIT else text[:QUOTE_LIMIT] + "\n..."


class Checker:
    def __init__(self, schema_dir=SCHEMA_DIR):
        if jsonschema is None:
            raise CheckFailure(
                "the Python module jsonschema is missing: install python3-jsonschema "
                "(scripts/install-deps.sh)")
        self.schema_dir = pathlib.Path(schema_dir)
        self.schemas = {}
        for file in sorted(self.schema_dir.glob("*" + SUFFIX)):
            name = file.name[:-len(SUFFIX)]
            try:
                schema = json.loads(file.read_text(encoding="utf-8"))
            except ValueError as error:
                raise CheckFailure(f"{file}: not JSON: {error}")
            if schema.get("$id", "").rsplit("/", 1)[-1] != file.name:
                raise CheckFailure(f"{file}: its $id must end in /{file.name}")
            self.schemas[name] = schema
        if not self.schemas:
            raise CheckFailure(f"{self.schema_dir}: no *{SUFFIX} files")
        self.used = set()
        self.checked = 0  # documents validated
        self._validators = {}
        # Before any use: a reference to nothing would otherwise be looked for on the network.
        self.check_schemas()

    def check_schemas(self):
        """Each schema against its metaschema, and each $ref resolved."""
        for name, schema in self.schemas.items():
            cls = jsonschema.validators.validator_for(schema)
            try:
                cls.check_schema(schema)
            except jsonschema.exceptions.SchemaError as error:
                raise CheckFailure(f"{name}{SUFFIX}: not a valid schema: {error.message} "
                                   f"at {_path_text(error.absolute_path)}")
            for ref in _refs(schema):
                target, _, pointer = ref.partition("#")
                target_name = target[:-len(SUFFIX)] if target else name
                if target_name not in self.schemas:
                    raise CheckFailure(f"{name}{SUFFIX}: $ref {ref} names no schema of {self.schema_dir}")
                if pointer and _resolve_pointer(self.schemas[target_name], pointer) is None:
                    raise CheckFailure(f"{name}{SUFFIX}: $ref {ref} names nothing in {target_name}{SUFFIX}")

    def _validator(self, name):
        if name not in self.schemas:
            raise CheckFailure(f"no schema {name}{SUFFIX} in {self.schema_dir}; there are "
                               + ", ".join(sorted(self.schemas)))
        if name not in self._validators:
            schema = self.schemas[name]
            cls = jsonschema.validators.validator_for(schema)
            try:
                # jsonschema 4.18 and later resolve references through a registry.
                import referencing
                registry = referencing.Registry().with_resources(
                    (s["$id"], referencing.Resource.from_contents(s)) for s in self.schemas.values())
                self._validators[name] = cls(schema, registry=registry)
            except ImportError:
                # Earlier ones (Debian 12 has 4.10) through a resolver with every schema in its store.
                resolver = jsonschema.RefResolver(schema["$id"], schema,
                                                  store={s["$id"]: s for s in self.schemas.values()})
                self._validators[name] = cls(schema, resolver=resolver)
        return self._validators[name]

    def validate(self, name, document, what="the document", closed=False):
        """Raises CheckFailure naming every place where `document` breaks schema `name`.
        With `closed`, an object must also fail once it has a member more: the
        schema names every member its top level may have."""
        validator = self._validator(name)
        self.used.add(name)
        self.checked += 1
        errors = _reported(validator.iter_errors(document))
        if not errors:
            if closed and isinstance(document, dict) and validator.is_valid(dict(document, **{EXTRA_MEMBER: 1})):
                raise CheckFailure(f"{what}: {name}{SUFFIX} takes a member it does not name (\"{EXTRA_MEMBER}\")")
            return
        lines = [f"{what}: the output does not match {name}{SUFFIX}:"]
        for error in errors:
            lines.append(f"  at {_path_text(error.absolute_path)}: {_message(error)}")
        lines.append("the output:")
        lines.append(_quote(document))
        raise CheckFailure("\n".join(lines))

    def run(self, name, command, status=None, lines=False, env=None, stdin=None, what=None, timeout=120,
            closed=True):
        """Runs `command` (a list; standard input empty unless `stdin`), checks its
        standard output against schema `name` (`closed` as validate's) and, when
        given, its exit status; answers the document (a list of them with `lines`)."""
        what = what or " ".join(str(word) for word in command)
        try:
            result = subprocess.run([str(word) for word in command], capture_output=True, env=env,
                                    input=stdin.encode() if isinstance(stdin, str) else stdin,
                                    stdin=None if stdin is not None else subprocess.DEVNULL, timeout=timeout)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise CheckFailure(f"{what}: cannot run: {error}")
        out = result.stdout.decode("utf-8", errors="replace")
        err = result.stderr.decode("utf-8", errors="replace")
        context = f"\nstandard output:\n{out[:QUOTE_LIMIT]}\nstandard error:\n{err[:QUOTE_LIMIT]}"
        if status is not None and result.returncode != status:
            raise CheckFailure(f"{what}: exit status {result.returncode}, expected {status}{context}")
        texts = [line for line in out.splitlines() if line.strip()] if lines else [out]
        if not texts:
            raise CheckFailure(f"{what}: printed nothing on standard output{context}")
        documents = []
        for number, text in enumerate(texts, 1):
            where = f"{what} (line {number})" if lines else what
            try:
                document = json.loads(text)
            except ValueError as error:
                raise CheckFailure(f"{where}: standard output is not JSON: {error}{context}")
            # A line of JSON Lines may report one item of the run; the whole
            # document reports the run.
            named = document.get("exitStatus", result.returncode) if isinstance(document, dict) else result.returncode
            if not lines and named != result.returncode:
                raise CheckFailure(f"{where}: exitStatus {named} but the program "
                                   f"ended with {result.returncode}{context}")
            try:
                self.validate(name, document, where, closed=closed)
            except CheckFailure as failure:
                raise CheckFailure(f"{failure}\nstandard error:\n{err[:QUOTE_LIMIT]}")
            documents.append(document)
        return documents if lines else documents[0]

    def unused(self, prefix):
        """The schemas whose name starts with `prefix` that no validate() used."""
        return sorted(name for name in self.schemas if name.startswith(prefix) and name not in self.used)


def help_commands(program):
    """The commands a program's --help lists, a group's as "trust add"."""
    sys.path.insert(0, str(SCHEMA_DIR.parent / "man"))
    import check_docs  # the --help reader of the man-page check

    found = []
    pending = [""]
    while pending:
        command = pending.pop(0)
        sections = check_docs.help_sections(check_docs.run_help(program, command))
        subcommands = check_docs.parse_subcommands(sections.get("subcommands", []))
        if command and not subcommands:
            found.append(command)
        pending += [f"{command} {sub}".strip() for sub in subcommands]
    return found


def run_suite(program, prefix, scenario):
    """A program's output test: checks the schemas, runs scenario(checker, folder)
    with a temporary folder, then fails when a command of the program's --help
    has no schema PREFIX-<command> ("trust add": PREFIX-trust-add) or a schema
    PREFIX-* checked no output. Prints the outcome; answers the exit status."""
    title = pathlib.Path(sys.argv[0]).stem
    try:
        checker = Checker()
        with tempfile.TemporaryDirectory(prefix=f"{prefix}-schema-") as folder:
            scenario(checker, pathlib.Path(folder))
        missing = [c for c in help_commands(program) if f"{prefix}-{c.replace(' ', '-')}" not in checker.schemas]
        if missing:
            raise CheckFailure(f"commands without a schema {prefix}-<command>{SUFFIX} in {checker.schema_dir}: "
                               + ", ".join(missing))
        unused = checker.unused(prefix + "-")
        if unused:
            raise CheckFailure("schemas no output was checked against: " + ", ".join(unused))
    except CheckFailure as failure:
        print(f"{title}: {failure}", file=sys.stderr)
        return 1
    print(f"{title}: {checker.checked} outputs match their schemas")
    return 0


def _refs(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref" and isinstance(value, str):
                yield value
            else:
                yield from _refs(value)
    elif isinstance(node, list):
        for item in node:
            yield from _refs(item)


def _resolve_pointer(document, pointer):
    node = document
    for part in pointer.lstrip("/").split("/") if pointer.strip("/") else []:
        part = part.replace("~1", "/").replace("~0", "~")
        if isinstance(node, dict) and part in node:
            node = node[part]
        elif isinstance(node, list) and part.isdigit() and int(part) < len(node):
            node = node[int(part)]
        else:
            return None
    return node


def _reported(errors):
    """The errors worth saying, in document order. A member that breaks its own
    schema also counts as unevaluated for the object around it; that second
    error is left out while the member's own one is said."""
    errors = list(errors)
    paths = [tuple(e.absolute_path) for e in errors]
    kept = []
    for error, path in zip(errors, paths):
        if error.validator == "unevaluatedProperties" and any(
                len(other) > len(path) and other[:len(path)] == path for other in paths):
            continue
        kept.append(error)
    return sorted(kept, key=lambda e: [str(part) for part in e.absolute_path])


def _message(error):
    """A failed anyOf or oneOf says what each of its branches wanted."""
    if error.validator in ("anyOf", "oneOf") and error.context:
        branches = {}
        for sub in error.context:
            branches.setdefault(sub.relative_schema_path[0], []).append(sub)
        reasons = []
        for subs in branches.values():
            reasons.append("; ".join(
                f"{_message(sub)}" + (f" (at {_path_text(sub.absolute_path)})" if sub.relative_path else "")
                for sub in _reported(subs)))
        return "matches none of the forms it may take: " + " | or: ".join(reasons)
    return error.message


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    # Everything after the first "--" is the command, whatever it looks like.
    command = argv[argv.index("--") + 1:] if "--" in argv else None
    options = argv[:argv.index("--")] if "--" in argv else argv
    parser = argparse.ArgumentParser(
        description="Checks JSON outputs against the schemas of docs/schema.",
        usage="%(prog)s --schema NAME [--lines] [--status N] (FILE | - | -- COMMAND...) | --check-schemas")
    parser.add_argument("--schema", help="the schema's name: its file name without .schema.json")
    parser.add_argument("--schemas", default=str(SCHEMA_DIR), help="the folder of the schemas")
    parser.add_argument("--lines", action="store_true", help="the output is JSON Lines: check each line")
    parser.add_argument("--status", type=int, help="the exit status COMMAND must end with")
    parser.add_argument("--check-schemas", action="store_true", help="check the schemas themselves, and stop")
    parser.add_argument("file", nargs="?", help="the document: a file, or - for standard input")
    args = parser.parse_args(options)
    if not args.check_schemas:
        if not args.schema:
            parser.error("give --schema NAME")
        if (command is None) == (args.file is None):
            parser.error("give a FILE, -, or -- COMMAND...")
        if command == []:
            parser.error("-- needs a COMMAND")
    try:
        checker = Checker(args.schemas)
        if args.check_schemas:
            return 0
        if command:
            checker.run(args.schema, command, status=args.status, lines=args.lines)
            return 0
        text = sys.stdin.read() if args.file == "-" else pathlib.Path(args.file).read_text(encoding="utf-8")
        texts = [line for line in text.splitlines() if line.strip()] if args.lines else [text]
        if not texts:
            raise CheckFailure(f"{args.file}: empty")
        for number, item in enumerate(texts, 1):
            where = f"{args.file} (line {number})" if args.lines else args.file
            try:
                document = json.loads(item)
            except ValueError as error:
                raise CheckFailure(f"{where}: not JSON: {error}")
            checker.validate(args.schema, document, where)
        return 0
    except CheckFailure as failure:
        print(f"check_outputs: {failure}", file=sys.stderr)
        return 2 if jsonschema is None else 1
    except OSError as error:
        print(f"check_outputs: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
