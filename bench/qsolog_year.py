#!/usr/bin/env python3
"""tekben-log on a year of daily logs: peak RSS and time (needs GNU time).

    python3 bench/qsolog_year.py [--days 365] [--runs 3] [--keep DIR]

Writes a year of YYMMDD.log files as the program writes them (banners and
text, about 340 KB and 12 QSOs a day, most of it received text), runs
`build/tekben-log --adif` on them and reports its peak RSS and wall time,
checking the number of QSOs it wrote.
"""
import argparse
import datetime
import os
import random
import shutil
import subprocess
import sys
import tempfile

QSOS_A_DAY = 12
DAY_BYTES = 340_000
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def banner(head, fill, when):
    stamp = "%s %s %02d %02d:%02d:%02d %04d" % (
        WEEKDAYS[when.weekday()], MONTHS[when.month - 1], when.day, when.hour, when.minute,
        when.second, when.year)
    line = "*" + head
    line += fill * (47 - len(line)) + " " + stamp + " " + fill * 5 + "*"
    assert len(line) == 79
    return line


def start(when):
    return banner("== TEKBEN START  ", "=", when)


def stop(when):
    return banner("== TEKBEN STOP   ", "=", when)


def rx(when):
    return banner("--- RX MODE ", "-", when)


def tx(when):
    return banner("--- TX MODE ", "-", when)


def call(rng):
    return "J%s%d%s" % (rng.choice("AEHR"), rng.randrange(10),
                        "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(3)))


def chatter(rng):
    words = ["CQ", "TEST", "DE", call(rng), "UR", "RST", "599", "TNX", "FER", "QSO", "ES",
             "BEST", "73", "QTH", "TOKYO", "NAME", "HIRO", "RIG", "ANT", "DIPOLE", "WX", "FINE"]
    return " ".join(rng.choice(words) for _ in range(rng.randrange(4, 12)))


def day(date, rng, mine):
    when = datetime.datetime(date.year, date.month, date.day, 8, 0, 0)
    out = [start(when)]
    serial = 0
    per_qso = DAY_BYTES // QSOS_A_DAY
    for _ in range(QSOS_A_DAY):
        when += datetime.timedelta(seconds=30)
        out.append(rx(when))
        size = 0
        while size < per_qso - 400:
            line = chatter(rng)
            out.append(line)
            size += len(line) + 2
        his = call(rng)
        out.append("CQ CQ DE %s %s K" % (his, his))
        when += datetime.timedelta(minutes=25)
        serial += 1
        out.append(tx(when))
        out.append("%s DE %s 599 %03d %03d K" % (his, mine, serial, serial))
        when += datetime.timedelta(seconds=20)
        out.append(rx(when))
        out.append("%s DE %s 599 %03d %03d K" % (mine, his, rng.randrange(1, 999), 0) )
        when += datetime.timedelta(seconds=20)
        out.append(tx(when))
        out.append("TU DE %s QRZ?" % mine)
    when += datetime.timedelta(minutes=1)
    out.append(stop(when))
    return "\r\n".join(out) + "\r\n"


def make_year(folder, days):
    rng = random.Random(1989)
    first = datetime.date(2025, 1, 1)
    total = 0
    for d in range(days):
        date = first + datetime.timedelta(days=d)
        text = day(date, rng, "JA1ABC").encode("ascii")
        with open(os.path.join(folder, date.strftime("%y%m%d.log")), "wb") as f:
            f.write(text)
        total += len(text)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--days", type=int, default=365)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="write the logs here and keep them")
    parser.add_argument("--tool", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                       "tekben-log"))
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="tekben-year-")
    os.makedirs(folder, exist_ok=True)
    try:
        size = make_year(folder, args.days)
        want = args.days * QSOS_A_DAY
        times, peaks, cpus = [], [], []
        for _ in range(args.runs):
            # GNU time's %M is the tool's own peak (a child of Python starts
            # as a copy of it, and that copy would count).
            probe = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S", args.tool, "--adif", "--call",
                                    "JA1ABC"], cwd=folder, capture_output=True,
                                   env=dict(os.environ, TZ="JST-9"))
            took, rss_kb, user, system = probe.stderr.decode().split()[-4:]
            status, qsos = probe.returncode, probe.stdout.count(b"<EOR>")
            if int(status) != 0 or int(qsos) != want:
                sys.exit("tekben-log: status %s, %s QSOs of %d" % (status, qsos, want))
            times.append(float(took))
            peaks.append(int(rss_kb) / 1024.0)
            cpus.append(float(user) + float(system))
        times.sort()
        peaks.sort()
        cpus.sort()
        mid = len(times) // 2
        print("tekben-log on %d daily logs (%.0f MB, %d QSOs): peak RSS %.1f MB (%.1f-%.1f), "
              "%.2f s (%.2f-%.2f), CPU %.2f s (%.2f-%.2f); targets <= 32 MB, <= 1.5 s" %
              (args.days, size / 1e6, want, peaks[mid], peaks[0], peaks[-1], times[mid],
               times[0], times[-1], cpus[mid], cpus[0], cpus[-1]))
    finally:
        if not args.keep:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
