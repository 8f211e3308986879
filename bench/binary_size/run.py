#!/usr/bin/env python3
"""Size of the `velquin` launcher and its engine module, stripped (a stripped copy) and as built,
and of the installed tree (`cmake --install` into a new prefix, as built and
with `--strip`). Report only; the engine itself is a system library and is
shown for scale.
Usage: bench/binary_size/run.py   (after the bench build)
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from programs import BUILD, VELQUIN  # noqa: E402

ENGINE = os.path.join(os.path.dirname(VELQUIN), "velquin-engine.so")

ENGINE_LIBS = ["libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0"]


def tree_bytes(root):
    """Bytes of the regular files under `root` (links count as themselves)."""
    total, files = 0, []
    for dirpath, _, names in os.walk(root):
        for name in names:
            path = os.path.join(dirpath, name)
            size = os.lstat(path).st_size
            total += size
            files.append((os.path.relpath(path, root), size, os.path.islink(path)))
    return total, sorted(files)


def mib(n):
    return f"{n / (1024 * 1024):.2f} MiB"


def engine_lib_bytes():
    out = subprocess.run(["ldd", ENGINE], capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] in ENGINE_LIBS and len(parts) >= 3:
            sizes[parts[0]] = os.path.getsize(os.path.realpath(parts[2]))
    return sizes, len([l for l in out.splitlines() if "=>" in l])


def main():
    if not os.access(VELQUIN, os.X_OK):
        sys.exit(f"{VELQUIN} is missing: build the bench preset first")
    with tempfile.TemporaryDirectory(prefix="velquin-size-") as tmp:
        stripped = os.path.join(tmp, "velquin")
        subprocess.run(["strip", "-o", stripped, VELQUIN], check=True)
        stripped_engine = os.path.join(tmp, "velquin-engine.so")
        subprocess.run(["strip", "-o", stripped_engine, ENGINE], check=True)
        prefixes = {}
        for label, extra in (("as built", []), ("--strip", ["--strip"])):
            prefix = os.path.join(tmp, "prefix" + "".join(extra).replace("-", "_"))
            done = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix] + extra,
                                  capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"cmake --install failed:\n{done.stdout}{done.stderr}")
            prefixes[label] = tree_bytes(prefix)
        print("## Binary size\n")
        print("The Release build of the bench preset. Report only.\n")
        print("| what | size |")
        print("|---|---|")
        print(f"| `velquin` stripped (`strip` of a copy) | {mib(os.path.getsize(stripped))} |")
        print(f"| `velquin` as built | {mib(os.path.getsize(VELQUIN))} |")
        print(f"| `velquin-engine.so` stripped (`strip` of a copy) | "
              f"{mib(os.path.getsize(stripped_engine))} |")
        print(f"| `velquin-engine.so` as built | {mib(os.path.getsize(ENGINE))} |")
        for label, (total, files) in prefixes.items():
            how = "`cmake --install`" + (" `--strip`" if label == "--strip" else "")
            print(f"| installed tree, {how} ({len(files)} files) | {mib(total)} |")
        engine, count = engine_lib_bytes()
        for name, size in engine.items():
            print(f"| for scale: the system's `{name}` | {mib(size)} |")
        print(f"\nThe launcher `velquin` loads only the C++ runtime and libfmt; the program "
              f"proper, `velquin-engine.so`, links {count} shared libraries (`ldd`), nearly "
              "all of them the engine's.\n")
        print("Installed files (`--strip`): " + ", ".join(
            f"`{path}`" + (" (link)" if link else f" {size / 1024:.1f} KiB")
            for path, size, link in prefixes["--strip"][1]) + ".\n")


if __name__ == "__main__":
    main()
