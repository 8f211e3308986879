#!/usr/bin/env python3
"""Bridge round trips beside the bare engine, in the same run.

For each transport (scheme, message) runs, alternately and RUNS times each
(default 3): bare_webkit_bench handing every call to a worker thread and
back before answering (the floor the bridge's threading rule sets),
velquin_bridge_bench, bare_webkit_bench answering in its handler, and
velquin_bridge_bench with the trivial command answered on the dispatching
thread. Prints a markdown table of medians, spread (min..max) and ratios.
Usage: bench/bridge_roundtrip/run.py [RUNS]   (needs an X display: xvfb-run)
"""
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VQ_BENCH_BUILD", os.path.join(ROOT, "build/bench"))
BIN = os.path.join(BUILD, "bench/bridge_roundtrip")

# metric -> (label, unit, lower is better)
METRICS = [
    # The page's clock is coarsened to whole milliseconds, so the latency of
    # one call is read from the sequential rate instead.
    ("mean_latency_ms", "trivial call, mean latency (sequential)", "ms", True),
    ("calls_per_second", "trivial calls per second (sequential)", "calls/s", False),
    ("in_flight_1000_ms", "1,000 calls in flight, all settled", "ms", True),
    ("upload_1MiB_ms", "1 MiB page → program", "ms", True),
    ("download_1MiB_ms", "1 MiB program → page", "ms", True),
    ("upload_10MiB_ms", "10 MiB page → program", "ms", True),
    ("download_10MiB_ms", "10 MiB program → page", "ms", True),
]


# Rows the dispatching-thread reference run measures too, and the rows the
# target applies to.
REFERENCE = ("mean_latency_ms", "calls_per_second", "in_flight_1000_ms")
TARGET = 1.25


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(program, transport, *extra):
    env = dict(os.environ, WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1")
    out = subprocess.run([os.path.join(BIN, program), transport, *extra], env=env,
                         capture_output=True, text=True, timeout=900)
    lines = [l for l in out.stdout.splitlines() if l.startswith("{")]
    if out.returncode != 0 or not lines:
        sys.exit(f"{program} {transport} failed ({out.returncode}):\n{out.stderr[-2000:]}")
    result = json.loads(lines[-1])
    if "error" in result:
        sys.exit(f"{program} {transport}: the page failed: {result['error']}")
    result["mean_latency_ms"] = 1000.0 / result["calls_per_second"]
    return result


def ratio(ours, base, lower):
    a, b = statistics.median(ours), statistics.median(base)
    if min(a, b) <= 0:
        return None
    return a / b if lower else b / a


def cell(values, unit):
    return f"{statistics.median(values):.3f} {unit} ({min(values):.3f}..{max(values):.3f})"


# (key, program, extra arguments), run in this order in every round.
PROGRAMS = [
    ("floor", "bare_webkit_bench", ("hop",)),
    ("velquin", "velquin_bridge_bench", ()),
    ("bare", "bare_webkit_bench", ()),
    ("dispatch", "velquin_bridge_bench", ("dispatch-thread",)),
]


def main():
    runs = max(3, int(sys.argv[1]) if len(sys.argv) > 1 else 3)
    load_before = load_average()
    print("## Bridge round trips\n")
    print(f"Medians of {runs} runs (each run: 3,000 sequential trivial calls after 300 warm-up "
          "calls, then 1,000 calls at once; payloads 9× at 1 MiB, 3× at 10 MiB), spread "
          "min..max. The bridge hands every service command to a worker thread and its answer "
          "back to the main thread, which keeps the main thread free; the floor is a bare "
          "WebKitGTK program that makes the same hop for every call (a parked worker woken "
          "through a condition variable, back through the GLib main context) and otherwise "
          "answers as directly as the engine allows. Ratio: Velquin / floor (for calls per "
          f"second: floor / Velquin), target ≤ {TARGET} on the trivial calls and the burst. "
          "Reference columns: the bare program answering in its handler, without the hop (in "
          "brackets: floor / it, what the hop costs a bare program); Velquin with the trivial "
          "command answered on the dispatching thread, without the hop (in brackets: its ratio "
          "to the bare program answering in its handler).\n")
    for transport, title in (("scheme", "transport A (ipc:// custom scheme)"),
                             ("message", "transport B (script message)")):
        samples = {key: [] for key, _, _ in PROGRAMS}
        for _ in range(runs):
            for key, program, extra in PROGRAMS:
                samples[key].append(run_once(program, transport, *extra))
        print(f"### {title}\n")
        print("| measure | Velquin | bare WebKitGTK with the hop (floor) | ratio | bare WebKitGTK "
              "answering in its handler (reference) | Velquin, command on the dispatching "
              "thread (reference) |")
        print("|---|---|---|---|---|---|")
        for key, label, unit, lower in METRICS:
            v = [s[key] for s in samples["velquin"]]
            f = [s[key] for s in samples["floor"]]
            b = [s[key] for s in samples["bare"]]
            r = ratio(v, f, lower)
            verdict = ""
            if r is not None and key in REFERENCE:
                verdict = " (met)" if r <= TARGET else " (**missed**)"
            ratio_text = "n/a" if r is None else f"{r:.2f}×{verdict}"
            hop = ratio(f, b, lower)
            bare_cell = cell(b, unit) + ("" if hop is None else f" [{hop:.2f}×]")
            dispatch_cell = "—"
            if key in REFERENCE:
                d = [s[key] for s in samples["dispatch"]]
                dr = ratio(d, b, lower)
                dispatch_cell = cell(d, unit) + ("" if dr is None else f" [{dr:.2f}×]")
            print(f"| {label} | {cell(v, unit)} | {cell(f, unit)} | {ratio_text} | "
                  f"{bare_cell} | {dispatch_cell} |")
        settled = min(s["in_flight_1000_settled"] for s in samples["velquin"])
        print(f"\n1,000 calls in flight: {settled} of 1,000 settled in the worst run.\n")
    print(f"Load average (1, 5, 15 min): {load_before} before, {load_average()} after.\n")


if __name__ == "__main__":
    main()
