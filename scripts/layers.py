#!/usr/bin/env python3
"""The folders of the program and the order they stack in, and the check that
keeps every include going down that order.

Rules, for every .h and .cpp of the program's folders:
  - A file includes headers of its own folder or of a folder on a lower level;
    an include of a higher folder (up) or of another folder on the same level
    (sideways) is refused.
  - Inside a folder the windows (*_form.*, and app/main.cpp) stand on the logic: a logic file
    never includes a *_form.h, nor a header of a window folder (widgets/,
    ui/), so the logic builds without widgets.
  - An include of a folder that is not declared here is refused: a new folder
    gets its place in LEVELS first (and in the README's map).
  - A folder's internal headers (INTERNAL) are included only by that folder's
    own .cpp files; this holds for tests, fuzz targets and benchmarks too.

  python3 scripts/layers.py           check; prints each refused include, exits 1
  python3 scripts/layers.py --graph   the include graph between folders (how
                                      many includes each edge carries), then
                                      whether it has a cycle; exits 1 on one
  --root DIR (before either)          a tree other than this checkout
"""
import os
import re
import sys

# Lowest first. Folders on one line are peers: none includes another.
LEVELS = [
    ["engine"],
    ["money", "platform"],
    ["store"],
    ["widgets"],
    ["ui"],
    ["expenses"],
    ["cheques"],
    ["register", "transfer", "backup", "updates"],
    ["settings"],
    ["app"],
]
# Folders that are windows through and through (their libraries link Qt Widgets).
WINDOW_FOLDERS = {"widgets", "ui"}

# Headers only the .cpp files of their own folder include: engine/storage_access.h
# hands the engine's modules a database's storage, which is private to
# everything else (tests reach it through tests/support/database_test_access.h).
INTERNAL = {"engine/storage_access.h"}
# Folders outside the program's that the internal-header rule also covers.
OTHER_FOLDERS = ["tests", "fuzz", "bench"]

LEVEL = {folder: rank for rank, folders in enumerate(LEVELS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def is_window(path):
    """A window, or the program's main.cpp (which opens the main window)."""
    stem = os.path.basename(path).rsplit(".", 1)[0]
    return stem.endswith("_form") or stem == "main"


def includes(root):
    """(file, line number, folder, included path) for each include of a program folder's file."""
    for folder in sorted(LEVEL):
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            continue
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                yield path, line, folder, match.group(1)


def other_includes(root):
    """(file, line number, included path) for each include of the other folders' files."""
    for top in OTHER_FOLDERS:
        for directory, subdirs, names in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    yield path, text.count("\n", 0, match.start()) + 1, match.group(1)


def internal_refusal(path, included):
    if included not in INTERNAL:
        return None
    owner = included.split("/", 1)[0]
    if path.startswith(owner + "/") and path.endswith(".cpp"):
        return None
    return f"includes {included}: internal to {owner}/, for its own .cpp files only"


def refusals(root):
    for path, line, included in other_includes(root):
        why = internal_refusal(path, included)
        if why:
            yield f"{path}:{line}: {why}"
    for path, line, folder, included in includes(root):
        why = internal_refusal(path, included)
        if why:
            yield f"{path}:{line}: {why}"
            continue
        if "/" not in included:
            yield f"{path}:{line}: includes \"{included}\": name its folder"
            continue
        target = included.split("/", 1)[0]
        where = f"{path}:{line}: includes {included}"
        if target not in LEVEL:
            yield f"{where}: {target}/ is not a folder of the program (scripts/layers.py LEVELS)"
            continue
        if target != folder and LEVEL[target] > LEVEL[folder]:
            yield f"{where}: {target}/ stands above {folder}/"
        elif target != folder and LEVEL[target] == LEVEL[folder]:
            yield f"{where}: {target}/ is a peer of {folder}/ (sideways)"
        if folder not in WINDOW_FOLDERS and not is_window(path):
            if is_window(included):
                yield f"{where}: logic includes a window"
            elif target in WINDOW_FOLDERS:
                yield f"{where}: logic includes {target}/, a window folder"


def graph(root):
    edges = {}
    for _path, _line, folder, included in includes(root):
        target = included.split("/", 1)[0] if "/" in included else folder
        if target != folder and target in LEVEL:
            edges.setdefault(folder, {}).setdefault(target, 0)
            edges[folder][target] += 1
    return edges


def find_cycle(edges):
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if argv[1:2] == ["--root"] and len(argv) > 2:
        root = argv[2]
        argv = argv[:1] + argv[3:]
    if argv[1:] == ["--graph"]:
        edges = graph(root)
        for folders in reversed(LEVELS):
            for folder in folders:
                targets = edges.get(folder, {})
                listed = ", ".join(f"{t} ({n})" for t, n in
                                   sorted(targets.items(), key=lambda item: -LEVEL[item[0]]))
                print(f"{folder:>9} -> {listed or '-'}")
        cycle = find_cycle(edges)
        if cycle:
            print("cycle: " + " -> ".join(cycle))
            return 1
        print("no cycle")
        return 0
    if argv[1:]:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(refusals(root))
    for refusal in found:
        print(refusal)
    if found:
        print(f"{len(found)} include(s) against the folders' order (scripts/layers.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
