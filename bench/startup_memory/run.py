#!/usr/bin/env python3
"""Start-up, memory and idle CPU of Velquin beside a bare WebKitGTK program
and Chromium in app mode, measured in the same run.

Each launch shows the same small page from http://localhost:3000/; the
page posts to the server from its `load` handler. Start-up is the time from
starting the process to that post's arrival. Memory is the summed Pss of the
process tree (program and its web, network and other helper processes)
after the load and SETTLE seconds of idling. Idle CPU is the tree's user +
system time over IDLE seconds of the loaded, idle page (Velquin and bare
engine only).

Usage: bench/startup_memory/run.py [RUNS] [--idle-runs K] [--idle-seconds S]
  RUNS (default 3, at least 3): measured launches per program, after one
  warm-up launch each; K (default RUNS): how many of them also measure idle
  CPU; S (default 30). Needs an X display (xvfb-run) and a session bus.
"""
import argparse
import collections
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import proc_tree  # noqa: E402
import programs  # noqa: E402
import report  # noqa: E402
from load_page_server import URL, LoadPageServer  # noqa: E402

SETTLE_SECONDS = 3
LOAD_TIMEOUT = 60


def launch(session, server, name, idle_seconds):
    """One launch of program `name`: {startup_ms, pss_mib, idle_cpu_ms?,
    names}."""
    if name == "velquin" and programs.instance_running():
        sys.exit(f"a Velquin instance is already running ({programs.INSTANCE_SOCKET}): "
                 "a launch would only hand over to it; end it first")
    server.reset()
    program = getattr(session, name)(URL)
    try:
        loaded = None
        deadline = time.monotonic() + LOAD_TIMEOUT
        while loaded is None and time.monotonic() < deadline:
            loaded = server.wait_loaded(0.05)
            if loaded is None and not program.alive():
                break
        if loaded is None:
            err = program.stop()
            sys.exit(f"{name}: the page did not report its load event "
                     f"(exit status {program.process.returncode}):\n{err[-2000:]}")
        result = {"startup_ms": (loaded - program.started) * 1000.0}
        time.sleep(SETTLE_SECONDS)
        pids = program.tree()
        result["pss_mib"] = proc_tree.pss_kib(pids) / 1024.0
        result["names"] = sorted(proc_tree.names(pids))
        if idle_seconds:
            before = proc_tree.cpu_ns(program.tree())
            time.sleep(idle_seconds)
            after = proc_tree.cpu_ns(program.tree())
            result["idle_cpu_ms"], result["threads_ended"] = proc_tree.cpu_delta_ms(before, after)
        return result
    finally:
        if program.alive() or program.process.returncode is None:
            program.stop()


def count_names(names):
    counts = collections.Counter(names)
    return ", ".join(f"{n} ×{k}" if k > 1 else n for n, k in sorted(counts.items()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--idle-runs", type=int)
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    args = parser.parse_args()
    runs = max(3, args.runs)
    idle_runs = runs if args.idle_runs is None else max(1, min(args.idle_runs, runs))
    names = ["bare", "velquin", "chromium"]
    samples = {n: [] for n in names}
    try:
        server = LoadPageServer()
    except OSError as e:
        sys.exit(f"port 3000 is taken ({e}); stop what listens there first")
    with server, programs.Session() as session:
        for name in names:  # warm-up: fills the caches and Chromium's profile
            launch(session, server, name, 0)
        for i in range(runs):
            for name in names:
                idle = args.idle_seconds if name != "chromium" and i < idle_runs else 0
                samples[name].append(launch(session, server, name, idle))

    def values(name, key):
        return [s[key] for s in samples[name] if key in s]

    v, b, c = "velquin", "bare", "chromium"
    print("## Start-up, memory and idle CPU\n")
    print(f"Medians of {runs} launches of each program after one warm-up launch each, spread "
          f"min..max; the page is a small local page on {URL}. Start-up: process start to the "
          f"page's `load` event (the page posts to the local server from its load handler). "
          f"Memory: summed Pss of the process tree {SETTLE_SECONDS} s after the load. Idle CPU: "
          f"user + system time of the tree over {args.idle_seconds:g} s with the loaded page "
          f"({idle_runs} launches each). Chromium: Debian's `chromium --app` with its own new "
          "profile for this run (warmed by the warm-up launch, like the engine's caches), "
          f"`{' '.join(programs.CHROMIUM_FLAGS)}`.\n")
    print("| measure | Velquin | bare WebKitGTK | Chromium `--app` | Velquin / bare | "
          "Velquin / Chromium |")
    print("|---|---|---|---|---|---|")
    for key, label, unit, bare_target, chromium_target in (
            ("startup_ms", "start-up to `load`", "ms", 1.15, 0.8),
            ("pss_mib", "memory (Pss of the tree)", "MiB", 1.15, 0.8)):
        rb = report.ratio(values(v, key), values(b, key))
        rc = report.ratio(values(v, key), values(c, key))
        print(f"| {label} | {report.cell(values(v, key), unit)} | "
              f"{report.cell(values(b, key), unit)} | {report.cell(values(c, key), unit)} | "
              f"{rb} (≤ {bare_target}: {report.verdict(rb, bare_target)}) | "
              f"{rc} (≤ {chromium_target}: {report.verdict(rc, chromium_target)}) |")
    rb = report.ratio(values(v, "idle_cpu_ms"), values(b, "idle_cpu_ms"))
    print(f"| idle CPU over {args.idle_seconds:g} s | {report.cell(values(v, 'idle_cpu_ms'), 'ms')} | "
          f"{report.cell(values(b, 'idle_cpu_ms'), 'ms')} | — | "
          f"{rb} (≤ 1.1: {report.verdict(rb, 1.1)}) | — |")
    ended = {n: sum(values(n, "threads_ended")) for n in (v, b)}
    if any(ended.values()):
        print(f"\nThreads that ended inside an idle window (their last stretch is not counted): "
              f"{ended[v]} Velquin, {ended[b]} bare.")
    print("\nProcesses in each tree (last launch): "
          + "; ".join(f"{label}: {count_names(samples[n][-1]['names'])}" for n, label in
                      ((v, "Velquin"), (b, "bare"), (c, "Chromium"))) + ".\n")


if __name__ == "__main__":
    main()
