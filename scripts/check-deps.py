#!/usr/bin/env python3
"""Checks the include direction between the folders of src/.

Each folder may include only the folders listed for it (its layer and the
layers below); a folder missing from the table, an include going upwards or a
cycle fails with the file and line. Run from anywhere: check-deps.py [SRC_DIR]
"""
import os
import re
import sys

# folder -> folders it may include (besides itself)
ALLOWED = {
    "util": set(),
    "platform": {"util"},
    "core": {"util", "platform"},
    "data": {"util", "platform", "core"},
    "orders": {"util", "platform", "core", "data"},
    "remote": {"util", "platform", "core", "data"},
    "kitchen": {"util", "platform", "core", "data", "orders"},
    "orderprint": {"util", "platform", "core", "data", "orders", "kitchen"},
    "hq": {"util", "platform", "core", "data", "orders", "remote"},
    "ui": {"util", "platform", "core", "data", "orders", "remote", "kitchen", "orderprint", "hq"},
    "app": {"util", "platform", "core", "data", "orders", "remote", "kitchen", "orderprint", "hq", "ui"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    problems = []
    edges = {}
    for folder in sorted(os.listdir(src)):
        top = os.path.join(src, folder)
        if not os.path.isdir(top):
            continue
        if folder not in ALLOWED:
            problems.append(f"src/{folder}: a folder the layer table in scripts/check-deps.py does not know")
            continue
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) == folder or not os.path.isdir(os.path.join(src, m.group(1))):
                            continue
                        target = m.group(1)
                        edges.setdefault(folder, set()).add(target)
                        if target not in ALLOWED[folder]:
                            rel = os.path.relpath(path, os.path.join(src, ".."))
                            problems.append(f"{rel}:{n}: {folder} may not include {target} ({line.strip()})")
    # The table itself must stay acyclic.
    state = {}

    def visit(node, stack):
        state[node] = 1
        for nxt in sorted(ALLOWED.get(node, ())):
            if state.get(nxt) == 1:
                problems.append("cycle in the layer table: " + " -> ".join(stack + [node, nxt]))
            elif nxt not in state:
                visit(nxt, stack + [node])
        state[node] = 2

    for node in ALLOWED:
        if node not in state:
            visit(node, [])
    for p in problems:
        print(p)
    if problems:
        return 1
    print("include direction kept: " + ", ".join(f"{k} -> {{{', '.join(sorted(v))}}}" for k, v in sorted(edges.items())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
