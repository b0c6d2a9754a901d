#!/usr/bin/env python3
"""Checks the include rules of src/ (src/README.md): which folder may include which, and that
POSIX, GLib, libsecret, GTK and WebKit headers stay where they belong.

  layout_check.py SRC_DIR          prints each broken rule; exit status 1 when there is one
"""
import pathlib
import re
import sys

SUBSYSTEMS = ("config", "auth", "instance", "java", "loader_installer", "launch")
BELOW_SUBSYSTEMS = {"core", "url", "net", "platform"}
FOLDERS = {"core", "url", "net", "platform", "shell", "app", *SUBSYSTEMS}

# Who may include whom (a folder may always include itself).
ALLOWED = {
    "core": set(),
    "url": {"core"},
    "net": {"core", "url"},
    "platform": {"core"},
    "shell": BELOW_SUBSYSTEMS | {"config"},
    "app": FOLDERS,
}
for name in SUBSYSTEMS:
    ALLOWED[name] = BELOW_SUBSYSTEMS | {"config"}

# Operating-system headers and the folders allowed to include them.
POSIX = re.compile(r"^(unistd|fcntl|poll|dirent|spawn|pthread|termios|pwd|grp|dlfcn|sched|netdb|"
                   r"sys/.*|netinet/.*|arpa/.*)\.h$")
GLIB = re.compile(r"^(glib|gio|glib-object|libsecret)(/.*)?\.h$|^(glib|gio|libsecret)/")
WINDOW = re.compile(r"^(gtk|gdk|webkit2|JavaScriptCore|jsc)/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(relative):
    """The layer of a file under src/: its first folder; src/main.cpp belongs to app."""
    parts = relative.parts
    return parts[0] if len(parts) > 1 else "app"


def problems(src):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".in"):
            continue
        relative = path.relative_to(src)
        owner = folder_of(relative)
        in_platform_linux = relative.parts[:2] == ("platform", "linux")
        in_shell_gtk = relative.parts[:2] == ("shell", "gtk")
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.groups()
            where = f"{relative}:{number}: {name}"
            if quote == '"':
                target = name.split("/", 1)[0] if "/" in name else owner
                if target in FOLDERS and target != owner and target not in ALLOWED[owner]:
                    found.append(f"{where}: {owner} may not include {target}")
                continue
            if POSIX.match(name) and owner not in ("shell", "app") and not in_platform_linux:
                found.append(f"{where}: only platform/linux includes POSIX headers")
            elif GLIB.match(name) and not in_platform_linux and not in_shell_gtk:
                found.append(f"{where}: only platform/linux (and the GTK window) includes GLib or libsecret")
            elif WINDOW.match(name) and not in_shell_gtk:
                found.append(f"{where}: only shell/gtk includes GTK or WebKit")
    return found


def report(found, what, readme):
    """Prints each broken rule and a count; the exit status: 1 when a rule is broken."""
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} broken {what} rule(s); see {readme}")
        return 1
    return 0


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    return report(problems(src), "include", "src/README.md")


if __name__ == "__main__":
    sys.exit(main())
