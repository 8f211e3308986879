#!/usr/bin/env python3
"""Bridge round trips beside the bare engine, in the same run.

Runs velquin_bridge_bench and bare_webkit_bench alternately for each
transport (scheme, message), RUNS times each (default 3), and prints a
markdown table of medians, spread (min..max) and the ratio velquin / bare.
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


# Rows the dispatching-thread reference run measures too.
REFERENCE = ("mean_latency_ms", "calls_per_second", "in_flight_1000_ms")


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


def main():
    runs = max(3, int(sys.argv[1]) if len(sys.argv) > 1 else 3)
    print("## Bridge round trips\n")
    print(f"Medians of {runs} runs (each run: 3,000 sequential trivial calls after 300 warm-up "
          "calls; payloads 9× at 1 MiB, 3× at 10 MiB), spread min..max. Ratio: Velquin / bare "
          "engine (for calls per second: bare / Velquin), target ≤ 1.25. Reference column: "
          "Velquin with the trivial calls going to a command that answers on the dispatching "
          "(main) thread instead of the worker pool that the bridge hands every service command "
          "to; its ratio to the bare engine is in brackets. The difference between the two "
          "Velquin columns is the hand-over to a worker and back.\n")
    for transport, title in (("scheme", "transport A (ipc:// custom scheme)"),
                             ("message", "transport B (script message)")):
        samples = {"velquin": [], "bare": [], "reference": []}
        for _ in range(runs):
            samples["bare"].append(run_once("bare_webkit_bench", transport))
            samples["velquin"].append(run_once("velquin_bridge_bench", transport))
            samples["reference"].append(
                run_once("velquin_bridge_bench", transport, "dispatch-thread"))
        print(f"### {title}\n")
        print("| measure | Velquin | bare WebKitGTK | ratio | Velquin, command on the "
              "dispatching thread (reference) |")
        print("|---|---|---|---|---|")
        for key, label, unit, lower in METRICS:
            v = [s[key] for s in samples["velquin"]]
            b = [s[key] for s in samples["bare"]]
            vm, bm = statistics.median(v), statistics.median(b)
            if min(vm, bm) <= 0:
                ratio = "n/a"
            else:
                ratio = f"{(vm / bm if lower else bm / vm):.2f}×"
            reference = "—"
            if key in REFERENCE:
                r = [s[key] for s in samples["reference"]]
                rm = statistics.median(r)
                reference = (f"{rm:.3f} {unit} ({min(r):.3f}..{max(r):.3f}) "
                             f"[{(rm / bm if lower else bm / rm):.2f}×]")
            print(f"| {label} | {vm:.3f} {unit} ({min(v):.3f}..{max(v):.3f}) | "
                  f"{bm:.3f} {unit} ({min(b):.3f}..{max(b):.3f}) | {ratio} | {reference} |")
        settled = min(s["in_flight_1000_settled"] for s in samples["velquin"])
        print(f"\n1,000 calls in flight: {settled} of 1,000 settled in the worst run.\n")


if __name__ == "__main__":
    main()
