#!/usr/bin/env python3
"""A long session of one launch: Velquin beside the bare engine, in the same run.

Runs velquin_soak and bare_soak (alternately, RUNS times each, default 1)
through the same plan and prints a markdown section: what each did, and how
its own process (resident, proportional and private memory, the heap in use,
threads, open descriptors) changed from the start and from the end of the
warm-up to the end of the soak and after it settled.
Usage: bench/soak/run.py [RUNS [ROUNDS [DIVISOR]]]   (needs an X display: xvfb-run)
"""
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VQ_BENCH_BUILD", os.path.join(ROOT, "build/bench"))
BIN = os.path.join(BUILD, "bench/soak")

# Memory growth after the warm-up that counts as flat.
MEMORY_TARGET_MIB = 4.0

MEMORY = [("rss_kib", "resident (RSS)"), ("pss_kib", "proportional (Pss)"),
          ("private_kib", "private (not shared)"), ("heap_kib", "heap in use (malloc)")]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(program, extra):
    env = dict(os.environ, WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1")
    started = time.monotonic()
    out = subprocess.run([os.path.join(BIN, program), *extra], env=env, capture_output=True,
                         text=True, timeout=3600)
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if not lines:
        sys.exit(f"{program} failed ({out.returncode}):\n{out.stderr[-2000:]}")
    report = json.loads(lines[-1])
    if report["errors"]:
        sys.exit(f"{program}: {report['errors']}")
    report["wall_s"] = time.monotonic() - started
    report["by_label"] = {s["label"]: s for s in report["samples"]}
    return report


def mib(kib):
    return kib / 1024.0


def slope_kib_per_round(report, key):
    """Least-squares slope of `key` over the samples after each round."""
    points = [(i, s[key]) for i, s in enumerate(report["samples"]) if s["label"].startswith("round ")]
    if len(points) < 2:
        return 0.0
    mx = statistics.mean(p[0] for p in points)
    my = statistics.mean(p[1] for p in points)
    den = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / den if den else 0.0


def fd_kinds_change(report):
    start = report["by_label"]["start"].get("fd_kinds", {})
    end = report["by_label"]["settled"].get("fd_kinds", {})
    changes = []
    for kind in sorted(set(start) | set(end)):
        d = end.get(kind, 0) - start.get(kind, 0)
        if d:
            changes.append(f"{kind} {d:+d}")
    return ", ".join(changes) or "none"


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    extra = sys.argv[2:4]
    load_before = load_average()
    reports = {"velquin": [], "bare": []}
    for _ in range(runs):
        reports["velquin"].append(run_once("velquin_soak", extra))
        reports["bare"].append(run_once("bare_soak", extra))
    load_after = load_average()

    v0 = reports["velquin"][0]
    counts = v0["counts"]
    print("## Long session\n")
    print(f"One launch of each program per run ({runs} run{'s' if runs > 1 else ''} each, "
          "alternately), driven by its page through the same plan: a warm-up that does a "
          "little of everything, then rounds that together make "
          f"{counts.get('calls_a', 0):,} trivial calls over transport A and "
          f"{counts.get('calls_b', 0):,} over transport B (the warm-up's included; a tenth "
          "sequential, the rest 50 at a time), "
          f"{counts.get('events', 0):,} events emitted by the page and heard by its listener, "
          f"{counts.get('channels', 0):,} channels of five messages of mixed sizes (pushed and "
          f"pulled), {counts.get('navigations', 0)} navigations between two granted pages and "
          f"{v0['restarts_by_itself'] + v0['restarts_helped']} restarts of the web process "
          "(killed; the program either brings its page back by itself or, after "
          "3 s, is asked to load it again through the window API). The bare WebKitGTK program "
          "does the same work, answering from its handlers. Sampled in each program's own "
          "process (/proc/self): at the start (first page loaded), after the warm-up, after "
          "every round, at the end, and once its threads and descriptors are back to their "
          f"start or 75 s have passed (settled). Target: memory growth after the warm-up within "
          f"{MEMORY_TARGET_MIB:g} MiB; threads and descriptors back to where they started. Load "
          f"average (1, 5, 15 min): {load_before} before, {load_after} after.\n")

    print("| | Velquin | bare WebKitGTK |")
    print("|---|---|---|")
    def row(label, fn):
        print(f"| {label} | {'; '.join(fn(r) for r in reports['velquin'])} | "
              f"{'; '.join(fn(r) for r in reports['bare'])} |")
    row("duration", lambda r: f"{r['wall_s']:.0f} s")
    row("trivial calls, A / B", lambda r: f"{r['counts'].get('calls_a', 0):,} / "
        f"{r['counts'].get('calls_b', 0):,}")
    row("events / channels (messages)", lambda r: f"{r['counts'].get('events', 0):,} / "
        f"{r['counts'].get('channels', 0):,} ({r['counts'].get('messages', 0):,})")
    row("navigations / documents loaded", lambda r: f"{r['counts'].get('navigations', 0)} / "
        f"{r['documents']}")
    row("web-process restarts: recovered by itself / reloaded on request",
        lambda r: f"{r['restarts_by_itself']} / {r['restarts_helped']}")
    print()

    print("| the program's own process | Velquin | bare WebKitGTK | Velquin growth after warm-up "
          "| bare growth after warm-up |")
    print("|---|---|---|---|---|")
    verdicts = []
    for key, label in MEMORY:
        def cells(r):
            b = r["by_label"]
            return (f"{mib(b['start'][key]):.1f} → {mib(b['warm'][key]):.1f} → "
                    f"{mib(b['end'][key]):.1f} MiB")
        def growth(r):
            b = r["by_label"]
            return (f"{mib(b['end'][key] - b['warm'][key]):+.1f} MiB "
                    f"({slope_kib_per_round(r, key):+.0f} KiB a round)")
        print(f"| {label}: start → after warm-up → end | "
              f"{'; '.join(cells(r) for r in reports['velquin'])} | "
              f"{'; '.join(cells(r) for r in reports['bare'])} | "
              f"{'; '.join(growth(r) for r in reports['velquin'])} | "
              f"{'; '.join(growth(r) for r in reports['bare'])} |")
        if key in ("rss_kib", "private_kib"):
            worst = max(mib(r["by_label"]["end"][key] - r["by_label"]["warm"][key])
                        for r in reports["velquin"])
            verdicts.append((label, worst <= MEMORY_TARGET_MIB, f"{worst:+.1f} MiB"))
    for key, label in (("threads", "threads"), ("fds", "open descriptors")):
        def cells(r):
            b = r["by_label"]
            return (f"{b['start'][key]} → {b['warm'][key]} → {b['end'][key]} → "
                    f"{b['settled'][key]} ({b['settled']['seconds'] - b['end']['seconds']:.0f} s "
                    "later)")
        def change(r):
            b = r["by_label"]
            return f"{b['settled'][key] - b['start'][key]:+d} from the start"
        print(f"| {label}: start → after warm-up → end → settled | "
              f"{'; '.join(cells(r) for r in reports['velquin'])} | "
              f"{'; '.join(cells(r) for r in reports['bare'])} | "
              f"{'; '.join(change(r) for r in reports['velquin'])} | "
              f"{'; '.join(change(r) for r in reports['bare'])} |")
        worst = max(r["by_label"]["settled"][key] - r["by_label"]["start"][key]
                    for r in reports["velquin"])
        base = min(r["by_label"]["settled"][key] - r["by_label"]["start"][key]
                   for r in reports["bare"])
        verdicts.append((label, worst <= max(0, base), f"{worst:+d} (bare {base:+d})"))
    print()
    print("Descriptors, settled against the start, by what they are open on: Velquin "
          f"{fd_kinds_change(v0)}; bare {fd_kinds_change(reports['bare'][0])}.\n")
    print("Verdicts: " + "; ".join(f"{label} {text}: {'met' if ok else '**missed**'}"
                                  for label, ok, text in verdicts) + ".\n")


if __name__ == "__main__":
    main()
