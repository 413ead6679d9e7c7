#!/usr/bin/env python3
"""Times the launcher, the baseline and the no-op program under Wine.

Each round runs the three once, in an order that rotates from round to round,
and measures each run's wall time from here, from the start of the Wine
process to its exit. The figures are medians; nothing here judges them.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wine", default="wine", help="the Wine loader to run programs with")
    parser.add_argument("--rounds", type=int, default=80)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument(
        "--settle",
        type=float,
        default=0.05,
        help="pause in seconds after each run, once what it started has ended",
    )
    parser.add_argument("programs", nargs="+", metavar="NAME=EXE")
    return parser.parse_args()


def run_once(wine, exe):
    """Wall time in nanoseconds and exit status of one run.

    Only the process's exit is waited for: its output goes to /dev/null, so no
    pipe is left that a Wine process started by it could hold open.
    """
    start = time.perf_counter_ns()
    process = subprocess.Popen(
        [wine, exe],
        cwd=os.path.dirname(exe),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    status = process.wait()
    return time.perf_counter_ns() - start, status


# What a launch leaves running after the launcher itself has ended.
STARTED_PROGRAMS = ("cmd.exe", "start.exe", "kelvane.exe")


def started_programs_running(prefix):
    """Whether an interpreter or companion of this Wine prefix is still alive."""
    marker = b"WINEPREFIX=" + os.fsencode(prefix)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().lower()
            if not any(name.encode() in command for name in STARTED_PROGRAMS):
                continue
            # Ended processes not yet reaped show an empty environment.
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    return True
        except OSError:
            continue
    return False


def wait_until_quiet(prefix, limit=10.0):
    """Lets what a run started end, so that it takes no time from the next run."""
    deadline = time.monotonic() + limit
    while prefix and time.monotonic() < deadline and started_programs_running(prefix):
        time.sleep(0.01)


def main():
    args = parse_args()
    programs = []
    for item in args.programs:
        name, _, exe = item.partition("=")
        programs.append((name, os.path.abspath(exe)))
    names = [name for name, _ in programs]
    prefix = os.environ.get("WINEPREFIX", "")

    times = {name: [] for name in names}
    failures = {name: 0 for name in names}
    for round_number in range(args.warmup + args.rounds):
        shift = round_number % len(programs)
        order = programs[shift:] + programs[:shift]
        elapsed = {}
        for name, exe in order:
            nanoseconds, status = run_once(args.wine, exe)
            elapsed[name] = nanoseconds
            if round_number >= args.warmup and status != 0:
                failures[name] += 1
            wait_until_quiet(prefix)
            time.sleep(args.settle)
        if round_number >= args.warmup:
            for name in names:
                times[name].append(elapsed[name])

    def ms(nanoseconds):
        return nanoseconds / 1e6

    print(f"rounds: {args.rounds} (after {args.warmup} warm-up rounds), order rotated each round")
    for name in names:
        samples = times[name]
        print(
            f"{name:>9}: median {ms(statistics.median(samples)):8.2f} ms"
            f"   (min {ms(min(samples)):.2f}, max {ms(max(samples)):.2f})"
            + (f"   non-zero exit in {failures[name]} runs" if failures[name] else "")
        )

    if "launcher" in times and "baseline" in times:
        ratios = [a / b for a, b in zip(times["launcher"], times["baseline"])]
        print(f"launcher/baseline, median of per-round ratios: {statistics.median(ratios):.3f}")
        if "noop" in times:
            # The same comparison without the cost of starting any process at
            # all, which dominates under Wine and pulls the ratio towards 1.
            net = [
                (a - n) / (b - n)
                for a, b, n in zip(times["launcher"], times["baseline"], times["noop"])
                if b > n
            ]
            if net:
                print(
                    "launcher/baseline beyond the no-op start, median of per-round ratios: "
                    f"{statistics.median(net):.3f}"
                )
    return 0


if __name__ == "__main__":
    sys.exit(main())
