#!/usr/bin/env python3
"""The longest run without blocking of every real-time thread of a process and its children.

   scripts/realtime-runs.py SECONDS PID...

Samples each SCHED_RR/SCHED_FIFO thread's CPU time and count of voluntary switches (a blocking
call) from /proc about every millisecond. A run without blocking ends in the sample where the
count moves; its length is bounded above by the CPU time since the sample before the last move,
so each figure is an upper bound, loose by one sample's CPU time. The kernel's RLIMIT_RTTIME
counts the same thing (CPU time at real-time priority since the last sleep). Prints one row per
thread: process, thread, longest run bound, mean run, runs seen, CPU time.
"""

import os
import sys
import time


def read_sched(pid, tid):
    runtime = switches = None
    try:
        with open(f"/proc/{pid}/task/{tid}/sched") as f:
            for line in f:
                if line.startswith("se.sum_exec_runtime"):
                    runtime = float(line.split(":")[1])
                elif line.startswith("nr_voluntary_switches"):
                    switches = int(line.split(":")[1])
    except OSError:
        return None
    return None if runtime is None or switches is None else (runtime, switches)


def comm(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def family(roots):
    """The given processes and every process they started, by pid."""
    pids = set(roots)
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        parents[int(entry)] = int(stat[stat.rfind(")") + 2:].split()[1])
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in pids and pid not in pids:
                pids.add(pid)
                grew = True
    return pids


def realtime_threads(pids):
    found = []
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                # Without SCHED_RESET_ON_FORK, which the threads carry.
                policy = os.sched_getscheduler(int(tid)) & ~0x40000000
            except OSError:
                continue
            if policy in (os.SCHED_RR, os.SCHED_FIFO):
                found.append((pid, int(tid)))
    return found


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    duration = float(sys.argv[1])
    roots = [int(p) for p in sys.argv[2:]]
    state = {}  # (pid, tid) -> [runtime, switches, stretch, longest, first_runtime, first_switches]
    names = {}
    end = time.monotonic() + duration
    next_look = 0.0
    threads = []
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_look:
            threads = realtime_threads(family(roots))
            for pid, tid in threads:
                names.setdefault((pid, tid), (comm(f"/proc/{pid}/comm"),
                                              comm(f"/proc/{pid}/task/{tid}/comm")))
            next_look = now + 1.0
        for key in threads:
            sample = read_sched(*key)
            if sample is None:
                continue
            runtime, switches = sample
            s = state.get(key)
            if s is None:
                state[key] = [runtime, switches, 0.0, 0.0, runtime, switches]
                continue
            ran = runtime - s[0]
            if switches == s[1]:
                s[2] += ran
                s[3] = max(s[3], s[2])
            else:
                s[3] = max(s[3], s[2] + ran)
                s[2] = ran
            s[0], s[1] = runtime, switches
        time.sleep(0.001)
    print(f"{'process':<16} {'thread':<16} {'longest run ≤ ms':>16} {'mean run ms':>11} "
          f"{'runs':>7} {'cpu ms':>9}")
    for key, s in sorted(state.items(), key=lambda kv: -kv[1][3]):
        process, thread = names[key]
        runs = s[1] - s[5]
        cpu = s[0] - s[4]
        mean = cpu / runs if runs else cpu
        print(f"{process:<16} {thread:<16} {s[3]:>16.2f} {mean:>11.3f} {runs:>7} {cpu:>9.1f}")


if __name__ == "__main__":
    main()
