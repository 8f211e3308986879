#!/usr/bin/env python3
"""The second-launch hand-over: with one Velquin instance running, the time
from starting a second `velquin` process to its exit (it passes its
arguments to the running instance and leaves), beside a process that only
execs and exits (/bin/true), timed the same way in the same run.

Usage: bench/second_launch/run.py [RUNS]   (default 3, at least 3; each run
is LAUNCHES hand-overs after WARMUP warm-up ones; needs an X display and a
session bus)
"""
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import programs  # noqa: E402
import report  # noqa: E402
from load_page_server import URL, LoadPageServer  # noqa: E402

WARMUP = 3
LAUNCHES = 10
TARGET_MS = 30.0


def timed(argv, env):
    start = time.monotonic()
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=30)
    elapsed = (time.monotonic() - start) * 1000.0
    if done.returncode != 0:
        sys.exit(f"{argv[0]} ended with status {done.returncode}:\n"
                 f"{done.stderr.decode('utf-8', 'replace')[-2000:]}")
    return elapsed


def main():
    runs = max(3, int(sys.argv[1]) if len(sys.argv) > 1 else 3)
    if programs.instance_running():
        sys.exit(f"a Velquin instance is already running ({programs.INSTANCE_SOCKET}); "
                 "end it first")
    try:
        server = LoadPageServer()
    except OSError as e:
        sys.exit(f"port 3000 is taken ({e}); stop what listens there first")
    ours, base = [], []
    with server, programs.Session() as session:
        first = session.velquin(URL)
        try:
            if server.wait_loaded(60) is None:
                sys.exit(f"the first instance did not load its page:\n{first.stop()[-2000:]}")
            env = programs.engine_env(os.path.join(session.home, "velquin"))
            env["VQ_APP_URL"] = URL
            # A desktop launch passes the opened URL: hand over a deep link.
            second = [programs.VELQUIN, "velquin://bench/second-launch"]
            for i in range(WARMUP + runs * LAUNCHES):
                t_ours = timed(second, env)
                t_base = timed(["/bin/true"], env)
                if not first.alive():
                    sys.exit(f"the first instance ended during the hand-overs:\n{first.stop()}")
                if i >= WARMUP:
                    ours.append(t_ours)
                    base.append(t_base)
        finally:
            first.stop()

    run_medians = [statistics.median(ours[i:i + LAUNCHES]) for i in range(0, len(ours), LAUNCHES)]
    print("## Second launch hand-over\n")
    print(f"{runs} runs of {LAUNCHES} launches each after {WARMUP} warm-up launches, with one "
          "Velquin instance running and its page loaded: time from starting a second `velquin "
          "velquin://…` to its exit (it hands its arguments to the running instance). Baseline: "
          "`/bin/true`, started and waited for the same way in the same run. Median of all "
          "launches, spread min..max.\n")
    print("| measure | median | ratio |")
    print("|---|---|---|")
    print(f"| `/bin/true` | {report.cell(base, 'ms')} | 1.00× |")
    print(f"| second `velquin`, start to exit | {report.cell(ours, 'ms')} | "
          f"{report.ratio(ours, base)} |")
    median = statistics.median(ours)
    print(f"\nMedian hand-over {median:.1f} ms (aim ≤ {TARGET_MS:.0f} ms: "
          f"{'met' if median <= TARGET_MS else '**missed**'}); medians of the runs: "
          + ", ".join(f"{m:.1f} ms" for m in run_medians) + ".\n")


if __name__ == "__main__":
    main()
