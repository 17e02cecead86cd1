#!/usr/bin/env python3
"""A practice contest through tekben-sim on the simulator's audio band.

    python3 bench/practice_contest.py [--minutes 30] [--snr 10] [--rate 1] [--runs 5]

A scripted operator (CQ; Ctrl-A and Return for the last call heard after
DE; F1, "de CALL 599 ", F10, the end mark; Ctrl-U) works the contest band
at the S/N given for MINUTES, five times with the same seed and keys, then
once for an hour; tekben-log --check scores each log against the band's
truth.  Prints a Markdown table: the check, the wall time of an hour of
contest, and whether the logs, truths and reports of the runs are the same.
"""
import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(os.path.dirname(HERE), "build")
CALL = "JR1QRP"
CYCLE_SECONDS = 33  # one CQ, one QSO


def operator_script(minutes):
    lines = ["wait 15", "key 0\\r", "wait 10"]
    for _ in range(int(minutes * 60 // CYCLE_SECONDS)):
        lines += ["key ^", "wait 1", "key \\x01\\\\", "wait 13", "key \\x01", "wait 1", "key \\r",
                  "wait 1", "key ^", "wait 1", "fkey 1", "key de %s 599 " % CALL.lower(), "fkey 10",
                  "key \\\\", "wait 15", "key \\x15", "wait 1"]
    lines += ["key ^", "wait 1", "key tu de %s\\\\" % CALL.lower(), "wait 8", "key \\e", "wait 2",
              "key x\\r", "expect-exit 30"]
    return "\n".join(lines) + "\n"


def run(minutes, port):
    work = tempfile.mkdtemp(prefix="practice-")
    try:
        subprocess.run([os.path.join(BUILD, "tekben"), "--init", CALL], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "op.txt"), "w") as f:
            f.write(operator_script(minutes))
        start = time.monotonic()
        subprocess.run([os.path.join(BUILD, "tekben-sim"), "--port", port, "--start",
                        "2026-12-21 09:00:00", "op.txt", "--", CALL, "CONTEST.RTY"],
                       cwd=work, check=True)
        wall = time.monotonic() - start
        env = dict(os.environ, TZ="UTC")
        report = subprocess.run([os.path.join(BUILD, "tekben-log"), "--check", "261221.truth", "--json"],
                                cwd=work, check=True, env=env, capture_output=True, text=True).stdout
        digest = hashlib.sha256()
        for name in ("261221.log", "261221.truth"):
            with open(os.path.join(work, name), "rb") as f:
                digest.update(f.read())
        digest.update(report.encode())
        return wall, json.loads(report), digest.hexdigest()
    finally:
        shutil.rmtree(work)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--minutes", type=float, default=30)
    p.add_argument("--snr", type=float, default=10)
    p.add_argument("--rate", type=float, default=1)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--seed", type=int, default=1)
    a = p.parse_args()
    port = "sim:contest,audio,snr=%g,rate=%g,seed=%d" % (a.snr, a.rate, a.seed)
    runs = [run(a.minutes, port) for _ in range(a.runs)]
    wall, r, _ = runs[0]
    hour_wall, hour, _ = run(60, port)
    same = len({d for _, _, d in runs}) == 1
    all_valid = r["claimed"] > 0 and r["valid"] == r["claimed"]
    print("%g minutes on `%s`, %d runs; then an hour." % (a.minutes, port, a.runs))
    print()
    print("| measure | value | target | met |")
    print("|---|---|---|---|")
    print("| QSOs claimed / valid (busted call, busted exchange, not in log, dupes) | %d / %d (%d, %d, %d, %d) "
          "| all valid | %s |" % (r["claimed"], r["valid"], r["busted_call"], r["busted_exchange"],
                                 r["not_in_log"], r["dupes"], "yes" if all_valid else "no"))
    print("| wall time, %g minutes of contest | %.2f s | | |" % (a.minutes, wall))
    print("| wall time, an hour of contest (%d QSOs claimed, %d valid) | %.2f s | <= 10 s | %s |"
          % (hour["claimed"], hour["valid"], hour_wall, "yes" if hour_wall <= 10 else "no"))
    print("| logs, truths and reports of %d runs | %s | identical | %s |"
          % (a.runs, "identical" if same else "differ", "yes" if same else "no"))
    return 0 if all_valid and same and hour_wall <= 10 else 1


if __name__ == "__main__":
    sys.exit(main())
