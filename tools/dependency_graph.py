#!/usr/bin/env python3
"""Prints the link graph of our own libraries, read from src/**/CMakeLists.txt.

One line per library: the folder, then the libraries it links (vq_* only),
leaving out the edges that another path already implies. The README's
"Where things live" holds its output; run it after changing a build file:

    tools/dependency_graph.py
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def read_graph():
    folders, edges = {}, {}
    for cmake in sorted((ROOT / "src").rglob("CMakeLists.txt")):
        text = re.sub(r"#[^\n]*", "", cmake.read_text())
        folder = cmake.parent.relative_to(ROOT).as_posix()
        for name in re.findall(r"add_library\(\s*(vq_\w+)", text):
            folders[name] = folder
            edges.setdefault(name, set())
        for target, args in re.findall(r"target_link_libraries\(\s*(vq_\w+)([^)]*)\)", text, re.S):
            edges.setdefault(target, set()).update(re.findall(r"\bvq_\w+", args))
    return folders, edges


def reduce(edges):
    """Drops a -> c when a -> b ->* c."""
    def reach(start, skip):
        seen, stack = set(), [b for b in edges.get(start, ()) if b != skip]
        while stack:
            n = stack.pop()
            if n not in seen:
                seen.add(n)
                stack.extend(edges.get(n, ()))
        return seen
    return {a: {c for c in cs if c not in reach(a, c)} for a, cs in edges.items()}


def order(folders, edges):
    """Libraries with no dependencies first, then those built on them."""
    done, out = set(), []
    while len(out) < len(folders):
        ready = sorted(n for n in folders
                       if n not in done and all(d in done or d not in folders for d in edges.get(n, ())))
        if not ready:
            sys.exit("cycle among: " + ", ".join(sorted(set(folders) - done)))
        for n in ready:
            done.add(n)
            out.append(n)
    return out


def main():
    folders, edges = read_graph()
    direct = reduce(edges)
    width = max(len(folders[n]) for n in folders) + 2
    for n in order(folders, edges):
        deps = sorted(folders.get(d, d) for d in direct.get(n, ()) if d in folders)
        print(f"{folders[n] + '/':<{width}}{n:<28}" + (" <- " + ", ".join(deps) if deps else ""))


if __name__ == "__main__":
    main()
