"""The README and docs/ as a newcomer meets them: the README opens with its title, one line of what
the game is and the two commands (each a script that exists, the test command the one .ci/run
runs), and every link of the README and of docs/*.md leads to a file of the tree and, with an
anchor, to a heading of that file. Run by CTest (label style):

    docs_test.py [ROOT]
"""

import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, fenced = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            elif not fenced and line.startswith("#"):
                found.add(slug(line.lstrip("#")))
    return found


def check_opening(failures):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    if not lines or not lines[0].startswith("# "):
        failures.append(f"README.md: its first line is not its title: {lines[:1]}")
        return
    # The title, one paragraph of what the game is, then the first code block: the two commands.
    rest = lines[1:]
    while rest and not rest[0].strip():
        rest = rest[1:]
    paragraph = []
    while rest and rest[0].strip():
        paragraph.append(rest.pop(0))
    while rest and not rest[0].strip():
        rest = rest[1:]
    if not paragraph or any(line.startswith(("```", "#", "!", "|", "-")) for line in paragraph):
        failures.append(f"README.md: no one line of what the game is after the title: {paragraph}")
    if not rest or not rest[0].startswith("```"):
        failures.append(f"README.md: the two commands do not follow the title and its line: {rest[:1]}")
        return
    block = []
    for line in rest[1:]:
        if line.startswith("```"):
            break
        block.append(line)
    commands = [line.split("#")[0].strip() for line in block if line.strip()]
    if commands != ["scripts/play.sh", "scripts/test.sh"]:
        failures.append(f"README.md: the first code block is {commands}, not the two commands")
    for command in commands:
        path = os.path.join(ROOT, command)
        if not os.access(path, os.X_OK):
            failures.append(f"README.md: {command} is not an executable script of the tree")
    with open(os.path.join(ROOT, ".ci", "run"), encoding="utf-8") as f:
        ci = f.read()
    if not re.search(r"^\s*scripts/test\.sh\s*$", ci, re.M):
        failures.append(".ci/run does not run the README's test command, scripts/test.sh")


def check_links(failures):
    docs = os.path.join(ROOT, "docs")
    pages = [os.path.join(ROOT, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    for page in pages:
        with open(page, encoding="utf-8") as f:
            text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue  # another site's page
            path, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            name = os.path.relpath(page, ROOT)
            if not os.path.exists(where):
                failures.append(f"{name}: the link {target} leads to no file")
            elif anchor and where.endswith(".md") and anchor not in anchors(where):
                failures.append(f"{name}: the link {target} leads to no heading of {os.path.relpath(where, ROOT)}")


def main():
    failures = []
    check_opening(failures)
    check_links(failures)
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("the README opens with its title, its line and the two commands; every link leads somewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
