#!/usr/bin/env python3
"""Channel delivery beside the bare engine, in the same run.

Runs velquin_channel_bench and bare_channel_bench (fetch and inline) alternately RUNS times
each (default 3, at least 3) and prints a markdown table of medians, spread
(min..max) and the ratio Velquin / bare. Each run, in the page: a warm-up
(1,000 small messages, 10 of each large kind), then 10,000 small JSON
messages, 100 raw messages of 64 KiB and 100 JSON messages of 64 KiB, each
timed from the request to the page holding every message and the end marker.
Usage: bench/channel/run.py [RUNS]   (needs an X display: xvfb-run)
"""
import json
import os
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import report  # noqa: E402
from programs import BUILD  # noqa: E402

BIN = os.path.join(BUILD, "bench/channel")
LARGE = 64 * 1024


def json_pad(n):
    return LARGE - len('{"i":' + str(n) + ',"pad":"') - len('"}')


# key -> (label, what the page must have received in total)
SCENARIOS = [
    ("small_10000", "10,000 small JSON messages", 10000),
    ("bytes_64KiB_100", "100 raw messages of 64 KiB", 100 * LARGE),
    ("json_64KiB_100", "100 JSON messages of 64 KiB", sum(json_pad(n) for n in range(100))),
]


def run_once(program, *args):
    env = dict(os.environ, WEBKIT_DISABLE_DMABUF_RENDERER="1", NO_AT_BRIDGE="1")
    out = subprocess.run([os.path.join(BIN, program), *args], env=env, capture_output=True, text=True,
                         timeout=900)
    lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
    if out.returncode != 0 or not lines:
        sys.exit(f"{program} failed ({out.returncode}):\n{out.stderr[-2000:]}")
    result = json.loads(lines[-1])
    if "error" in result:
        sys.exit(f"{program}: the page failed: {result['error']}")
    for key, label, expected in SCENARIOS:
        if result[key + "_bytes"] != expected:
            sys.exit(f"{program}: {label}: the page received {result[key + '_bytes']}, "
                     f"expected {expected}")
    return result


def main():
    runs = max(3, int(sys.argv[1]) if len(sys.argv) > 1 else 3)
    samples = {"velquin": [], "bare": [], "inline": []}
    for _ in range(runs):
        samples["bare"].append(run_once("bare_channel_bench", "fetch"))
        samples["inline"].append(run_once("bare_channel_bench", "inline"))
        samples["velquin"].append(run_once("velquin_channel_bench"))
    print("## Channel\n")
    print(f"Medians of {runs} runs, spread min..max; each run, after a warm-up in the page, times "
          "from the page's request to it holding every message (checked) and the end marker. "
          "Velquin: a command sends the messages over its channel argument (small ones are "
          "pushed by script, 64 KiB ones pulled by the page with the channel's fetch command). "
          "Bare WebKitGTK: the program evaluates the same scripts: small messages pushed by "
          "script, 64 KiB ones pulled by the page from the program's custom scheme, which "
          "answers from its handler. Ratio: Velquin / bare engine, target ≤ 1.25. For "
          "reference, the bare program pushing every message by script, 64 KiB ones inline "
          "(what the bridge's size rule avoids for large messages).\n")
    print("| measure | Velquin | bare WebKitGTK | ratio | bare, all inline (reference) |")
    print("|---|---|---|---|---|")
    for key, label, _ in SCENARIOS:
        v = [s[key + "_ms"] for s in samples["velquin"]]
        b = [s[key + "_ms"] for s in samples["bare"]]
        i = [s[key + "_ms"] for s in samples["inline"]]
        r = report.ratio(v, b)
        print(f"| {label} | {report.cell(v, 'ms')} | {report.cell(b, 'ms')} | "
              f"{r} ({report.verdict(r, 1.25)}) | {report.cell(i, 'ms')} |")
    print()
    small = statistics.median(s["small_10000_ms"] for s in samples["velquin"])
    print(f"Velquin delivers {10000 / small * 1000:.0f} small messages per second "
          "(median run).\n")


if __name__ == "__main__":
    main()
