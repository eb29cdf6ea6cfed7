#!/usr/bin/env python3
"""Runs whole-process commands in alternation and prints the median wall
time (and user, system and peak RSS of that median run) of each.

  alternate.py [-n RUNS] [--setup CMD] -- NAME=COMMAND ...

Each COMMAND is run by /bin/sh; --setup runs before every run of every
command (for example to empty an output directory) and is not timed, and a
COMMAND of the form "SETUP ::: TIMED" has a setup of its own, run after
--setup.
Alternation spreads the load of a shared machine over all commands alike.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(command, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen(["/bin/sh", "-c", command], cwd=cwd,
                            stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {command}")
    return wall, usage.ru_utime, usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=7)
    parser.add_argument("--setup", default=None)
    parser.add_argument("--cwd", default=None)
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    named = []
    for item in args.commands:
        name, _, command = item.partition("=")
        setup, _, timed = command.rpartition(":::")
        named.append((name, timed, setup.strip()))
    results = {name: [] for name, _, _ in named}
    for _ in range(args.n):
        for name, command, setup in named:
            for step in (args.setup, setup):
                if step:
                    subprocess.run(["/bin/sh", "-c", step], cwd=args.cwd, check=True,
                                   stdout=subprocess.DEVNULL)
            results[name].append(run_once(command, args.cwd))
    base = None
    for name, _, _ in named:
        runs = sorted(results[name])
        median = runs[len(runs) // 2]
        wall = statistics.median(r[0] for r in runs)
        base = base or wall
        print(f"{name:20s} median {wall:7.3f} s  (user {median[1]:.3f} sys {median[2]:.3f}; "
              f"min {runs[0][0]:.3f} max {runs[-1][0]:.3f})  first/this {base / wall:.2f}")


if __name__ == "__main__":
    main()
