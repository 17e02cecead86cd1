#!/usr/bin/env python3
"""What following the day's log costs: tekben-sim, one virtual hour of 100
received characters a second, with and without the logbook.

    python3 bench/logbook_cost.py [--minutes 60] [--runs 3]

The same script runs twice on the virtual clock (equal work); the CPU the
logbook adds, spread over the hour it follows, is its share of a core at
100 characters a second.  (His call is told in the same call that writes
F1, so the notice is on the next frame: the scenario tests hold it to
100 ms.)
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "..", "build", "tekben-sim")
EXAMPLES = os.path.join(HERE, "..", "examples")


def script(minutes):
    lines = ["wait 15", "key \\r", "wait 5"]
    text = "CQ TEST DE JR2QQQ JR2QQQ UR 599 001 TNX FER QSO ES 73 GL ES BCNU " * 2
    text = text[:98] + "\\r"  # 98 letters and CR LF a second, with the CR
    for second in range(minutes * 60):
        lines.append("rx " + text)
        lines.append("wait 1")
        if second % 300 == 299:  # now and then his call onto F1
            lines += ["key \\x01", "wait 1", "key \\r", "wait 1"]
    lines += ["key \\e", "wait 2", "key x\\r", "expect-exit 30"]
    return "\n".join(lines) + "\n"


def cpu_of(folder, logbook):
    command = ["/usr/bin/time", "-f", "%U %S", SIM, "--trace", "trace.txt"]
    if logbook:
        command.append("--logbook")
    command += ["day.script", "--", "JA1ABC", "CONTEST.RTY", "0"]
    done = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("tekben-sim: " + done.stderr)
    user, system = done.stderr.split()[-2:]
    for name in os.listdir(folder):
        if name.endswith(".log"):
            os.remove(os.path.join(folder, name))
    return float(user) + float(system), open(os.path.join(folder, "trace.txt")).read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="tekben-logbook-")
    try:
        for name in ("CONTEST.RTY", "tnc231.cfg"):
            shutil.copy(os.path.join(EXAMPLES, name), folder)
        with open(os.path.join(folder, "day.script"), "w") as f:
            f.write(script(args.minutes))
        shares = []
        for _ in range(args.runs):
            without, _ = cpu_of(folder, False)
            with_book, trace = cpu_of(folder, True)
            if not re.search(r"^\d+\.\d+ notice JR2QQQ: new$", trace, re.M):
                raise SystemExit("the logbook told nothing of JR2QQQ")
            shares.append(100.0 * (with_book - without) / (args.minutes * 60))
        shares.sort()
        print("following the log at 100 chars/s for %d min: %.4f %% of a core (%.4f to %.4f); "
              "target <= 1 %%" % (args.minutes, shares[len(shares) // 2], shares[0], shares[-1]))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
