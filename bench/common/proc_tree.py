"""A program's process tree as /proc shows it: its descendants, their
proportional set size and their CPU time. Processes may end between two
reads; they then count as absent, never as an error."""
import os

def _stat_fields(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        raw = f.read().decode("utf-8", "replace")
    # The command name sits in parentheses and may hold spaces or ')'.
    return raw[raw.rindex(")") + 2:].split()


def _all_pids():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def _cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


def tree(root, marker=None):
    """`root` and every live descendant; with `marker`, also every process
    whose command line holds it (helpers that detached from the tree)."""
    children = {}
    for pid in _all_pids():
        try:
            parent = int(_stat_fields(pid)[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in found or not os.path.exists(f"/proc/{pid}"):
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    if marker:
        for pid in _all_pids():
            if pid not in found and marker in _cmdline(pid):
                found.add(pid)
                todo.extend(children.get(pid, []))
        while todo:
            pid = todo.pop()
            if pid not in found:
                found.add(pid)
                todo.extend(children.get(pid, []))
    return sorted(found)


def pss_kib(pids):
    """Sum of the Pss lines of /proc/<pid>/smaps_rollup, in KiB."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except (OSError, ValueError):
            pass
    return total


def cpu_ns(pids):
    """{(pid, tid): nanoseconds on a CPU} of every live thread of `pids`, from
    /proc/<pid>/task/<tid>/schedstat: exact, where /proc/<pid>/stat counts in
    10 ms ticks, too coarse for an idle page."""
    times = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    times[(pid, int(tid))] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return times


def cpu_delta_ms(before, after):
    """CPU time spent between two cpu_ns() readings, in ms, and the number
    of threads that ended in between (whose last stretch is not counted)."""
    spent = sum(t - before.get(key, 0) for key, t in after.items())
    ended = sum(1 for key in before if key not in after)
    return spent / 1e6, ended


def names(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                out.append(f.read().strip())
        except OSError:
            pass
    return out
