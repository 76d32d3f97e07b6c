#!/usr/bin/env python3
"""Counts the machine instructions a procedure call costs on qob, lua5.4 and luajit -joff.

Wall times on a shared machine wander; callgrind's instruction counts do
not. Each program below runs under callgrind twice on each interpreter:
as it is, and with its work cut to one call (or one pass), so that start-up,
compilation and loading drop out of the difference. The difference divided
by the number of calls is the cost of one call with everything it does
(for fib: the call, the test, the subtractions, the additions and the
return). qob runs each program once before it is measured, so that it loads
the compiled file as bench-peers times it. Lua seeds its string hashing
anew at each start, which moves its count for method_calls by a few
percent from run to run: each count is the median of --runs runs.

    python3 bench/peers/call_profile.py --qob build/release/qob
    python3 bench/peers/call_profile.py --qob build/release/qob --functions 12 fib

--functions N also prints the N functions of qob's run with the most
instructions of their own, per call (callgrind_annotate; build with -g
for source lines).

valgrind, lua5.4 and luajit come from Debian's packages (scripts/install-deps).
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAMS = ROOT / "bench" / "programs"
PEERS = ROOT / "bench" / "peers"

# Per program: the text that sets its work in the qob program and in its Lua
# twin, what it becomes for the one-call run, and the calls (or passes) of
# the full run: fib(27) makes 2 * fib(28) - 1 calls.
WORKLOADS = {
    "fib": {"qob": ("FIB(27)", "FIB(1)"), "lua": ("fib(27)", "fib(1)"), "calls": 2 * 317811 - 1},
    "method_calls": {"qob": ("3000000", "1"), "lua": ("3000000", "1"), "calls": 3000000},
}


def callgrind_instructions(command, work, label):
    """Instructions callgrind counts for one run of the command."""
    out = work / f"{label}.callgrind"
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command],
                          cwd=work, capture_output=True, text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not found:
        sys.exit(f"{label}: callgrind failed\n{done.stderr[-2000:]}")
    return int(found.group(1)), out


def write_variant(source, target, pattern, replacement):
    text = source.read_text()
    if pattern not in text:
        sys.exit(f"{source}: its work is no longer set by {pattern!r}; update WORKLOADS")
    target.write_text(text.replace(pattern, replacement, 1))


def runs_on_luajit(lua_twin):
    return not any(line.strip() == "-- lua5.4 only" for line in lua_twin.read_text().splitlines())


def median_instructions(command, work, label, runs):
    """The median count of the runs, and the profile of the last one."""
    counts = []
    for run in range(runs):
        count, profile = callgrind_instructions(command, work, f"{label}_{run}")
        counts.append(count)
    return sorted(counts)[len(counts) // 2], profile


def per_call(full, one, calls):
    return (full - one) / (calls - 1)


def print_functions(profile, baseline_calls, count):
    """The functions with the most instructions of their own, per call."""
    done = subprocess.run(["callgrind_annotate", str(profile)], capture_output=True, text=True)
    rows = []
    for line in done.stdout.splitlines():
        found = re.match(r"\s*([\d,]+)\s+\([\s\d.]+%\)\s+(\S.*)$", line)
        if found and "PROGRAM TOTALS" not in line:
            name = re.sub(r"\s*\[/.*\]$", "", found.group(2))
            rows.append((int(found.group(1).replace(",", "")), name))
        if len(rows) == count:
            break
    for instructions, name in rows:
        print(f"    {instructions / baseline_calls:8.1f}  {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qob", type=pathlib.Path, required=True, help="the qob executable")
    parser.add_argument("--functions", type=int, default=0, help="print qob's N costliest functions per call")
    parser.add_argument("--runs", type=int, default=3, help="runs of each measurement (the median counts)")
    parser.add_argument("programs", nargs="*", help=f"programs (default: {', '.join(WORKLOADS)})")
    args = parser.parse_args()
    names = args.programs or list(WORKLOADS)
    for name in names:
        if name not in WORKLOADS:
            sys.exit(f"{name}: no workload known (one of {', '.join(WORKLOADS)})")
    if not shutil.which("valgrind"):
        sys.exit("valgrind is missing (scripts/install-deps valgrind)")
    qob = args.qob.resolve()

    with tempfile.TemporaryDirectory(prefix="qob-call-profile-") as folder:
        work = pathlib.Path(folder)
        print(f"{'program':<14}{'qob':>9}{'lua5.4':>9}{'luajit':>9}{'qob/lua':>9}{'qob/jit':>9}   (instructions a call)")
        for name in names:
            load = WORKLOADS[name]
            calls = load["calls"]
            qob_full, qob_one = work / f"{name}.qob", work / f"{name}_one.qob"
            lua_twin = PEERS / "lua" / f"{name}.lua"
            lua_full, lua_one = work / f"{name}.lua", work / f"{name}_one.lua"
            shutil.copy(PROGRAMS / f"{name}.qob", qob_full)
            write_variant(qob_full, qob_one, *load["qob"])
            shutil.copy(lua_twin, lua_full)
            write_variant(lua_full, lua_one, *load["lua"])
            for program in (qob_full, qob_one):  # writes the compiled file the measured runs load
                subprocess.run([str(qob), str(program)], cwd=work, capture_output=True, check=True)
            full, profile = median_instructions([str(qob), str(qob_full)], work, f"{name}_qob", args.runs)
            one, _ = median_instructions([str(qob), str(qob_one)], work, f"{name}_qob_one", args.runs)
            results = {"qob": per_call(full, one, calls)}
            peers = {"lua5.4": ["lua5.4"]}
            if runs_on_luajit(lua_twin):
                peers["luajit"] = ["luajit", "-joff"]
            for peer, command in peers.items():
                full_peer, _ = median_instructions([*command, str(lua_full)], work, f"{name}_{peer}", args.runs)
                one_peer, _ = median_instructions([*command, str(lua_one)], work, f"{name}_{peer}_one", args.runs)
                results[peer] = per_call(full_peer, one_peer, calls)
            cells = [f"{results[who]:9.1f}" if who in results else f"{'-':>9}" for who in ("qob", "lua5.4", "luajit")]
            ratios = [f"{results['qob'] / results[who]:9.2f}" if who in results else f"{'-':>9}"
                      for who in ("lua5.4", "luajit")]
            print(f"{name:<14}{''.join(cells)}{''.join(ratios)}")
            if args.functions:
                print_functions(profile, calls, args.functions)


if __name__ == "__main__":
    main()
