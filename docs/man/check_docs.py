#!/usr/bin/env python3
"""Holds the man pages and the bash completion to the programs' --help.

For each program, every command is found through --help (the program's, then
each group's), and each command's options are read from its own --help.
Then:
- the man page source (<pages>/<program>.1.scd) has a section "## <command>"
  for every command and for nothing else, and names each option of the
  command in it (*--name*), the values of an option that takes a fixed set,
  and the program's own options under "# OPTIONS";
- the completion file (<completion>/<program>) has a table line for every
  command and for nothing else, with exactly the command's options, each
  taking a value where --help shows one, and the same fixed sets;
- the completion, run in bash, offers each command's subcommands and
  options.
Exits 1 and names every gap.

  check_docs.py --pages DIR --completion DIR --program NAME=PATH...
"""

import argparse
import re
import subprocess
import sys

HELP_NAMES = {"-h", "--help"}


class Option:
    def __init__(self, names, takes_value, choices):
        self.names = names
        self.takes_value = takes_value
        self.choices = choices


def run_help(program, command):
    words = [program] + (command.split() if command else []) + ["--help"]
    result = subprocess.run(words, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(words)}: exit status {result.returncode}\n{result.stderr}")
    return result.stdout


def help_sections(text):
    """The help's sections ("Options", "Subcommands", ...) as lists of lines."""
    sections = {}
    current = None
    for line in text.splitlines():
        header = re.match(r"^([A-Za-z]+):\s*$", line)
        if header:
            current = sections.setdefault(header.group(1).lower(), [])
        elif current is not None:
            current.append(line)
    return sections


def parse_options(lines):
    """Options as the help lists them: "  -v,--verbose", "  --out TEXT REQUIRED",
    "  --flag TEXT:{a,b}"; description lines are indented further."""
    options = []
    for line in lines:
        match = re.match(r"^ {1,4}(-[\w-]+(?:, ?-[\w-]+)*)(.*)$", line)
        if not match:
            continue
        names = [name.strip() for name in match.group(1).split(",")]
        rest = match.group(2)
        takes_value = re.match(r"^ [A-Z][A-Z0-9_]*(\b|:)", rest) is not None
        choices = re.search(r"\{([^}]*)\}", rest) if takes_value else None
        options.append(Option(names, takes_value, choices.group(1).split(",") if choices else None))
    return options


def parse_subcommands(lines):
    names = []
    for line in lines:
        match = re.match(r"^ {1,4}([a-z][a-z0-9-]*)(\s|$)", line)
        if match:
            names.append(match.group(1))
    return names


def discover(program):
    """{command: [Option]} for every command that runs (groups left out), with
    "" for the program's own options, and the set of groups."""
    commands = {}
    groups = set()
    pending = [""]
    while pending:
        command = pending.pop(0)
        sections = help_sections(run_help(program, command))
        subcommands = parse_subcommands(sections.get("subcommands", []))
        options = [o for o in parse_options(sections.get("options", [])) if not HELP_NAMES & set(o.names)]
        if command == "" or not subcommands:
            commands[command] = options
        if subcommands and command:
            groups.add(command)
        pending += [f"{command} {sub}".strip() for sub in subcommands]
    return commands, groups


def page_sections(text):
    """{"# NAME": text} and {command: text} of the "## command ..." sections."""
    top = {}
    commands = {}
    current_top = None
    current_command = None
    for line in text.splitlines():
        if line.startswith("# "):
            current_top = line[2:].strip()
            top[current_top] = ""
            current_command = None
        elif line.startswith("## "):
            words = []
            for word in line[3:].split():
                if not re.fullmatch(r"[a-z][a-z0-9-]*", word):
                    break
                words.append(word)
            current_command = " ".join(words)
            commands[current_command] = ""
        elif current_command is not None:
            commands[current_command] += line + "\n"
        elif current_top is not None:
            top[current_top] += line + "\n"
    return top, commands


def check_page(name, path, commands, problems):
    try:
        with open(path, encoding="utf-8") as page:
            text = page.read()
    except OSError as error:
        problems.append(f"{name}: no man page: {error}")
        return
    top, sections = page_sections(text)
    for needed in ("OPTIONS", "COMMANDS", "EXIT STATUS", "EXAMPLES"):
        if needed not in top:
            problems.append(f"{path}: no section '# {needed}'")
    for command, options in commands.items():
        if command == "":
            where, body = "# OPTIONS", top.get("OPTIONS", "")
            for help_name in sorted(HELP_NAMES):
                if f"*{help_name}*" not in body:
                    problems.append(f"{path}: {where} does not name *{help_name}*")
        elif command not in sections:
            problems.append(f"{path}: no section '## {command}' for the command '{name} {command}'")
            continue
        else:
            where, body = f"## {command}", sections[command]
        for option in options:
            for option_name in option.names:
                if f"*{option_name}*" not in body:
                    problems.append(f"{path}: {where} does not name *{option_name}*")
            for choice in option.choices or []:
                if choice not in body:
                    problems.append(f"{path}: {where} does not name the value '{choice}' of {option.names[-1]}")
    for command in sections:
        if command not in commands:
            problems.append(f"{path}: section '## {command}' names no command of {name}")


def completion_table(path, problems):
    """{command: {option: value kind or None}} of the completion file's table."""
    try:
        with open(path, encoding="utf-8") as script:
            text = script.read()
    except OSError as error:
        problems.append(f"no completion: {error}")
        return None
    match = re.search(r"^_\w+_table='\n(.*?)^'", text, re.S | re.M)
    if not match:
        problems.append(f"{path}: no table (_<program>_table='...')")
        return None
    table = {}
    for line in match.group(1).splitlines():
        if not line.strip():
            continue
        command, _, options = line.partition(":")
        entries = {}
        for word in options.split():
            option, equals, kind = word.partition("=")
            entries[option] = kind if equals else None
        table[command.strip()] = entries
    return table


def check_completion(name, path, commands, problems):
    table = completion_table(path, problems)
    if table is None:
        return
    for command, options in commands.items():
        label = f"'{name} {command}'" if command else f"{name}'s own options"
        if command not in table:
            problems.append(f"{path}: no line for {label}")
            continue
        entries = dict(table[command])
        for option in options:
            for option_name in option.names:
                if option_name not in entries:
                    problems.append(f"{path}: {label} lacks {option_name}")
                    continue
                kind = entries.pop(option_name)
                if option.takes_value != (kind is not None):
                    problems.append(f"{path}: {label}: {option_name} "
                                    + ("takes a value (write it with '=')" if option.takes_value else
                                       "is a flag (no '=')"))
                elif option.choices is not None and sorted(kind.split(",")) != sorted(option.choices):
                    problems.append(f"{path}: {label}: {option_name} takes {','.join(option.choices)}, "
                                    f"the table says {kind}")
        for extra in entries:
            problems.append(f"{path}: {label} has {extra}, which the program does not take")
    for command in table:
        if command not in commands:
            problems.append(f"{path}: line '{command}:' names no command of {name}")


def complete(path, name, words):
    """What the completion offers for the last of `words` (after the program)."""
    line = " ".join([name] + words)
    script = (f'source "$1"\nCOMP_WORDS=({name} "${{@:2}}")\nCOMP_CWORD=$(({len(words)}))\n'
              f'COMP_LINE={line!r}\nCOMP_POINT=${{#COMP_LINE}}\n'
              f'$(complete -p {name} | sed -E "s/.*-F ([^ ]+) .*/\\1/")\nprintf "%s\\n" "${{COMPREPLY[@]}}"\n')
    result = subprocess.run(["bash", "-c", script, "complete", path] + words, capture_output=True, text=True,
                            timeout=60)
    return set(result.stdout.split()), result.stderr


def check_completion_runs(name, path, commands, groups, problems):
    def expect(words, wanted):
        offered, errors = complete(path, name, words)
        missing = sorted(set(wanted) - offered)
        if missing or errors:
            problems.append(f"{path}: completing '{name} {' '.join(words)}' offers {sorted(offered)}, "
                            f"lacks {missing}{' (' + errors.strip() + ')' if errors else ''}")

    top_level = {command.split()[0] for command in commands if command} | {g.split()[0] for g in groups}
    expect([""], top_level)
    for group in groups:
        expect(group.split() + [""], {c.split()[-1] for c in commands if c.startswith(group + " ")})
    for command, options in commands.items():
        names = {n for o in options for n in o.names if n.startswith("--")}
        expect((command.split() if command else []) + ["--"], names | {"--help"})
        for option in options:
            if option.choices:
                expect((command.split() if command else []) + [option.names[-1], ""], option.choices)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--completion", required=True)
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH")
    arguments = parser.parse_args()

    problems = []
    for entry in arguments.program:
        name, _, path = entry.partition("=")
        commands, groups = discover(path)
        check_page(name, f"{arguments.pages}/{name}.1.scd", commands, problems)
        completion = f"{arguments.completion}/{name}"
        check_completion(name, completion, commands, problems)
        check_completion_runs(name, completion, commands, groups, problems)
        print(f"{name}: {len(commands) - 1} commands, "
              f"{sum(len(o) for o in commands.values())} options checked")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
