#!/usr/bin/env python3
"""Checks the import rule of frontend/src (frontend/src/README.md): the folders form one list,
and a file imports only its own folder and the folders below it.

  frontend_layout_check.py FRONTEND_DIR   prints each broken rule; exit status 1 when there is one
"""
import pathlib
import re
import sys

from layout_check import report

# Top to bottom: a folder may import itself and every folder after it, never one before it.
# The files directly in src/ (main.tsx, the style sheet) belong to app.
LAYERS = ("app", "launch", "library", "directory", "instance", "auth", "ui", "shell", "lib")
RANK = {name: index for index, name in enumerate(LAYERS)}
TEST_FOLDER = "test"

# A relative module name after `from`, a bare `import`, `import(` or a test's module mock.
SPECIFIER = re.compile(
    r"""(?:\bfrom|\bimport|\bimport\(|\bvi\.mock\(|\bvi\.importActual\()\s*['"](\.{1,2}/[^'"]*)['"]""")


def is_test(path):
    return ".test." in path.name


def folder_of(src, relative):
    """The folder of a path under src/ (a module name may be the folder itself, as in '../ui');
    a file directly in src/ belongs to app."""
    first = relative.parts[0]
    return first if (src / first).is_dir() else "app"


def rule_broken(owner, target, test):
    """The broken rule for an import of folder `target` from a file of folder `owner`, or None."""
    if target == owner:
        return None
    if target == TEST_FOLDER:
        return None if test or owner == TEST_FOLDER else "only tests import src/test"
    if owner == TEST_FOLDER:
        return None
    for name in (owner, target):
        if name not in RANK:
            return f"the folder {name} has no place in the import rule"
    if RANK[target] < RANK[owner]:
        return f"{owner} may not import {target}"
    return None


def problems(frontend):
    src = (frontend / "src").resolve()
    dev = (frontend / "dev").resolve()
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".ts", ".tsx"):
            continue
        relative = path.relative_to(src)
        owner = folder_of(src, relative)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            for name in SPECIFIER.findall(line):
                imported = (path.parent / name).resolve()
                where = f"src/{relative}:{number}: {name}"
                if imported.is_relative_to(dev):
                    found.append(f"{where}: src never imports dev/")
                elif imported.is_relative_to(src):
                    broken = rule_broken(owner, folder_of(src, imported.relative_to(src)), is_test(path))
                    if broken:
                        found.append(f"{where}: {broken}")
    return found


def main():
    frontend = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "frontend")
    return report(problems(frontend), "import", "frontend/src/README.md")


if __name__ == "__main__":
    sys.exit(main())
