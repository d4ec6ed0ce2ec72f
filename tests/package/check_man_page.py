#!/usr/bin/python3
"""check_man_page.py MAN_PAGE ATTRHOST: the manual page and `attrhost --help` name the same
commands and options, so a command or option added to one fails until the other has it;
the page has the sections a reader looks for, and groff formats it without a warning."""
import re
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS", "FILES",
            "EXAMPLES", "SEE ALSO"]
OPTION = re.compile(r"(?<![\w-])(--?[a-z][a-z-]*|--)(?![\w-])")


def from_help(text):
    """The commands (from the lines `attrhost FILE COMMAND ...`) and every option named."""
    commands = set(re.findall(r"^\s+attrhost FILE (\w+)", text, re.M))
    return commands, set(OPTION.findall(text))


def from_page(source):
    """The commands, the first bold word of each entry of COMMANDS; the options, every
    option word in the entries of COMMANDS and OPTIONS."""
    sections = {}
    name = None
    for line in source.splitlines():
        heading = re.match(r'^\.SH\s+"?([^"]*)"?\s*$', line)
        if heading:
            name = heading.group(1)
            sections[name] = []
        elif name:
            sections[name].append(line)

    def entries(section):
        lines = sections.get(section, [])
        return [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.startswith(".TP")]

    def plain(line):
        line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-")
        return re.sub(r"^\.(B|BR|I|IR)\s+", "", line).replace('"', "")

    commands = {plain(entry).split()[0] for entry in entries("COMMANDS")}
    options = set()
    for entry in entries("COMMANDS") + entries("OPTIONS"):
        options |= set(OPTION.findall(plain(entry)))
    return set(sections), commands, options


def main():
    page, attrhost = sys.argv[1], sys.argv[2]
    help_text = subprocess.run([attrhost, "--help"], check=True, capture_output=True,
                               text=True).stdout
    with open(page, encoding="utf-8") as file:
        sections, page_commands, page_options = from_page(file.read())
    help_commands, help_options = from_help(help_text)
    faults = []
    groff = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if groff.returncode != 0 or groff.stdout or groff.stderr:
        faults.append(f"groff -man -ww -z (status {groff.returncode}):\n{groff.stdout}{groff.stderr}")
    faults += [f"no section {name}" for name in SECTIONS if name not in sections]
    faults += [f"command {c} is in --help, not in the page" for c in help_commands - page_commands]
    faults += [f"command {c} is in the page, not in --help" for c in page_commands - help_commands]
    faults += [f"option {o} is in --help, not in the page" for o in help_options - page_options]
    faults += [f"option {o} is in the page, not in --help" for o in page_options - help_options]
    if not help_commands or not help_options:
        faults.append("--help named no command or no option:\n" + help_text)
    for fault in sorted(faults):
        print(f"{page}: {fault}")
    if faults:
        return 1
    print(f"{page}: {len(help_commands)} commands and {len(help_options)} options, as --help has them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
