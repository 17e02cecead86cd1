#!/usr/bin/env python3
"""The tuning rows' frames and bytes on a real terminal, with a real band,
and what the program receives with them on and off.

    python3 bench/tuning_rows.py [--seconds 30] [--quick]

Needs build/tekben, build/tekben-tnc, build/tekben-modem, sox, pulseaudio
and pactl (paplay).  Starts its own PulseAudio server with a null sink
(.ci/pulse-null-sink) and plays a band into it: 8 stations made by
`tekben-modem encode` at their own marks and levels in white noise; the one
on the TNC's tones keys numbered lines, the others call CQ with their calls.
The sound-card TNC captures the sink's monitor (the server's default source).

Each program runs on a pty of its own with TERM=xterm-256color in a UTF-8
locale, and everything it writes to its terminal is read here as it comes,
with its time: a frame is what arrives in one burst (the programs write a
frame at once).  tekben runs with --port audio on 80 x 40 (the tuning rows
under its 25 rows) and on 80 x 25 (no room: no rows), the band played once
from its start each time, so the difference is the rows' share; a frame of
the rows is one that moves the cursor below the program's rows.  The lines
the program shows are read back from its rows, each serial with the time it
appeared, and compared between the two runs.  tekben-tnc --audio --monitor
runs on 80 x 40.  Prints a Markdown table and writes it into bench/README.md.
"""
import argparse
import datetime
import fcntl
import os
import platform
import pty
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from run_benchmarks import station_lines
from sound_loop import PulseServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
TEKBEN = os.path.join(BUILD, "tekben")
TNC = os.path.join(BUILD, "tekben-tnc")
MODEM = os.path.join(BUILD, "tekben-modem")
CALLS = ("JA1RTY", "JH2BNQ", "JR3WVX", "JE4KLM", "7K1ZAP", "JA6FSK", "JH7QRT", "JR8DXA")
BURST_GAP = 0.003  # writes closer than this are one frame
PROGRAM_ROWS = 26  # the program's 25 and the status row; the tuning rows from row 27
CUP = re.compile(rb"\x1b\[(\d+);(\d+)H")


MARKS = (420, 700, 980, 1270, 1560, 1840, 2125, 2420)  # 250 Hz or more apart; 2125 the TNC's own
MAIN = MARKS.index(2125)
# What each station may be known by on the band map: its call; for the one
# keying lines, the calls in them.
HEARD = list(CALLS)
HEARD[MAIN] = r"JA1ABC|JH1XYZ|7K4FFQ"


def calls_read(text):
    """How many stations have a call of theirs whole in `text`, not run
    into a letter or digit beside it."""
    return sum(bool(re.search(rf"(?<![A-Z0-9])(?:{heard})(?![A-Z0-9])", text)) for heard in HEARD)


def marks_rows(text):
    """The marks row, and the row above it when that holds calls, from the
    tuning rows' text: the rows over the level row."""
    rows = text.split("\n")
    level = next((i for i, row in enumerate(rows) if row.startswith("IN ")), None)
    if level is None or level < 1:
        return []
    above = rows[level - 2] if level >= 2 else ""
    shown = [above] if re.search(r"[A-Z0-9^?]", above) and not re.search("[░▒▓█]", above) else []
    return shown + [rows[level - 1]]


def make_band(workdir, seconds):
    """8 stations at MARKS, +10 to +20 dB over the noise in 2.5 kHz: the one
    on the TNC's tones keys numbered lines, the others call CQ with their
    calls.  An 8000 Hz WAV, and the lines."""
    rng = random.Random(24)
    lines = station_lines("L", int(seconds * 6 / 45), 24)  # 6 characters a second at 45.45 baud
    parts = []
    for i, call in enumerate(CALLS):
        if i == MAIN:
            text = "\r\n".join(lines) + "\r\n"
        else:
            words = []
            while len(" ".join(words)) < seconds * 6:
                words += f"CQ CQ DE {call} {call} K".split()
                words += [rng.choice(("UR", "RST", "599", "TU", "QSL", "NAME", "QTH", "73", "TEST"))
                          for _ in range(12)]
            text = " ".join(words) + "\r\n"
        path = os.path.join(workdir, f"station{i}.wav")
        subprocess.run([MODEM, "encode", "--mark", str(MARKS[i]), path], input=text, text=True, check=True)
        parts.append((path, 15 if i == MAIN else rng.uniform(10, 20)))
    # A station from encode has an RMS of about 0.7 of full scale; white
    # noise at vol 0.1 about 0.058, 0.036 of it in 2.5 kHz.  Mixed at a
    # quarter, then brought to a peak of -6 dBFS.
    noise = os.path.join(workdir, "noise.wav")
    length = max(float(subprocess.run(["soxi", "-D", p], capture_output=True, text=True).stdout) for p, _ in parts)
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "-b", "16", noise, "synth", f"{length}", "whitenoise",
                    "vol", "0.1"], check=True)
    band = os.path.join(workdir, "band.wav")
    mix = []
    for path, snr in parts:
        mix += ["-v", f"{0.25 * 0.036 / 0.7 * 10 ** (snr / 20):.5f}", path]
    subprocess.run(["sox", "-m", *mix, "-v", "0.25", noise, "-b", "16", band, "gain", "-n", "-6"], check=True)
    return band, lines, length


class Player:
    """Plays the band into the null sink, once or over and over; `started`
    is the moment the first playing was started."""

    def __init__(self, path, loop):
        self.path, self.loop, self.stop = path, loop, False
        self.started = time.monotonic()
        self.proc = subprocess.Popen(["paplay", "--device=tekben_null", path])
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            self.proc.wait()
            if self.stop or not self.loop:
                return
            self.proc = subprocess.Popen(["paplay", "--device=tekben_null", self.path])

    def close(self):
        self.stop = True
        self.proc.terminate()
        self.thread.join(timeout=5)


class Screen:
    """Just enough of a terminal to read the program's rows back from what
    the renderer writes: cursor addressing, the scroll region and its
    index, CR, BS, clear to the end of the line, clear, save and restore."""

    CSI = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")

    def __init__(self, rows, columns):
        self.rows, self.columns = rows, columns
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        self.top, self.bottom = 0, rows - 1
        self.saved = (0, 0)
        self.left = b""

    def feed(self, data):
        data = self.left + data
        i, n = 0, len(data)
        while i < n:
            c = data[i]
            if c == 0x1b:
                if i + 1 >= n:
                    break
                if data[i + 1] == ord("["):
                    m = self.CSI.match(data, i)
                    if not m:
                        break
                    self._csi(m.group(1).decode(), chr(m.group(2)[0]))
                    i = m.end()
                    continue
                if data[i + 1] in b"()":
                    if i + 2 >= n:
                        break
                    i += 3
                    continue
                if data[i + 1] == ord("7"):
                    self.saved = (self.row, self.column)
                elif data[i + 1] == ord("8"):
                    self.row, self.column = self.saved
                i += 2
                continue
            if c == 0x0a:
                if self.row == self.bottom:
                    del self.cells[self.top]
                    self.cells.insert(self.bottom, [" "] * self.columns)
                elif self.row < self.rows - 1:
                    self.row += 1
            elif c == 0x0d:
                self.column = 0
            elif c == 0x08:
                self.column = max(0, self.column - 1)
            elif c >= 0x20:
                length = 1 if c < 0x80 else 2 if c < 0xe0 else 3 if c < 0xf0 else 4
                if i + length > n:
                    break
                if self.column < self.columns:
                    self.cells[self.row][self.column] = data[i:i + length].decode("utf-8", "replace")
                    self.column += 1
                i += length
                continue
            i += 1
        self.left = data[i:]

    def _csi(self, params, final):
        values = [int(v) if v.isdigit() else 0 for v in params.split(";")] if params and params[0] != "?" else []
        if final == "H":
            self.row = min(self.rows, max(1, values[0] if values else 1)) - 1
            self.column = min(self.columns, max(1, values[1] if len(values) > 1 else 1)) - 1
        elif final == "r":
            self.top = (values[0] if values else 1) - 1
            self.bottom = (values[1] if len(values) > 1 else self.rows) - 1
        elif final == "K":
            for c in range(self.column, self.columns):
                self.cells[self.row][c] = " "
        elif final == "J" and values == [2]:
            self.cells = [[" "] * self.columns for _ in range(self.rows)]

    def text(self, first, last):
        return "\n".join("".join(self.cells[r]) for r in range(first, last))


class OnPty:
    """A program on a pty of rows x columns; what it writes, with times."""

    def __init__(self, argv, rows, columns, cwd):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("NO_COLOR", None)
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                                     start_new_session=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.chunks = []  # (time, bytes)

    def pump(self, until):
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                self.chunks.append((time.monotonic(), data))

    def text(self):
        return b"".join(data for _, data in self.chunks)

    def wait_for(self, text, seconds=20):
        deadline = time.monotonic() + seconds
        while text not in self.text():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{text!r} never came: {self.text()[-300:]!r}")
            self.pump(time.monotonic() + 0.1)

    def keys(self, data):
        os.write(self.master, data)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.master)


def frames(chunks):
    """The bursts of chunks: (time, bytes) each."""
    out = []
    for at, data in chunks:
        if out and at - out[-1][2] < BURST_GAP:
            out[-1][1] += data
            out[-1][2] = at
        else:
            out.append([at, bytearray(data), at])
    return [(at, bytes(data)) for at, data, _ in out]


def measure(run, seconds, below_row):
    """Frames and bytes a second over `seconds` from now; of them, the frames
    that draw below row `below_row`: how many a second, the most in any
    second and the shortest time between two."""
    mark = len(run.chunks)
    start = time.monotonic()
    run.pump(start + seconds)
    got = frames(run.chunks[mark:])
    below = [at for at, data in got if any(int(m.group(1)) > below_row for m in CUP.finditer(data))]
    gaps = [b - a for a, b in zip(below, below[1:])]
    return {
        "frames": len(got) / seconds,
        "bytes": sum(len(d) for _, d in got) / seconds,
        "below": len(below) / seconds,
        "min_gap_ms": 1000 * min(gaps) if gaps else float("nan"),
        # Each whole second from the start: a window that begins at a frame
        # would count the jitter of the writes and of this reading.
        "busiest": max((sum(1 for t in below if start + k <= t < start + k + 1) for k in range(int(seconds))),
                       default=0),
        "end": time.monotonic(),
    }


def cpu_seconds(pid):
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def tekben_run(workdir, rows, band, lines, length, seconds):
    """tekben --port audio on rows x 80 while the band is played once from
    its start: the frames and bytes from 5 s in for `seconds`, when each
    line's serial came on the program's rows (from the start of the
    playing), and the CPU over the playing."""
    run = OnPty([TEKBEN, "--no-sound", "--port", "audio", "JA1ABC", "BENCH.RTY", "0"], rows, 80, workdir)
    try:
        run.wait_for(b"select no")
        run.keys(b"0\r")
        run.wait_for(b"TEKBEN-9801")
        run.pump(time.monotonic() + 2)  # the period's set-up
        mark = len(run.chunks)
        cpu = cpu_seconds(run.proc.pid)
        player = Player(band, loop=False)
        run.pump(player.started + 5)
        figures = measure(run, seconds, PROGRAM_ROWS)
        run.pump(player.started + length + 3)
        figures["cpu"] = (cpu_seconds(run.proc.pid) - cpu) / (time.monotonic() - player.started)
        player.close()
    finally:
        run.keys(b"\x1b")
        run.close()
    screen = Screen(rows, 80)
    for at, data in run.chunks[:mark]:
        screen.feed(data)
    serials = [line[:5] for line in lines]
    figures["seen"] = {}
    for at, data in run.chunks[mark:]:
        if "calls" not in figures and at > figures["end"]:
            figures["calls"] = calls_read(screen.text(PROGRAM_ROWS, rows))
            figures["marks"] = marks_rows(screen.text(PROGRAM_ROWS, rows))
        screen.feed(data)
        shown = screen.text(0, 25)
        for serial in serials:
            if serial not in figures["seen"] and serial in shown:
                figures["seen"][serial] = at - player.started
    figures.setdefault("calls", calls_read(screen.text(PROGRAM_ROWS, rows)))
    figures.setdefault("marks", marks_rows(screen.text(PROGRAM_ROWS, rows)))
    return figures


def monitor_run(workdir, rows, band, seconds):
    player = Player(band, loop=True)
    run = OnPty([TNC, "--audio=pulse", "--monitor"], rows, 80, workdir)
    try:
        run.pump(time.monotonic() + 5)
        figures = measure(run, seconds, 0)
    finally:
        run.close()
        player.close()
    screen = Screen(rows, 80)
    for at, data in run.chunks:
        if at > figures["end"]:
            break
        screen.feed(data)
    figures["calls"] = calls_read(screen.text(0, rows))
    figures["marks"] = marks_rows(screen.text(0, rows))
    return figures


def write_readme(table):
    path = os.path.join(ROOT, "bench", "README.md")
    with open(path) as f:
        text = f.read()
    begin, end = "<!-- tuning figures -->", "<!-- /tuning figures -->"
    if begin not in text:
        sys.exit("bench/README.md has no tuning figures markers")
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w") as f:
        f.write(head + begin + "\n" + table + "\n" + end + tail)


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--quick", action="store_true", help="a short band and 5 s runs; the figures are not written")
    args = parser.parse_args()
    seconds = 5 if args.quick else args.seconds
    for tool in ("sox", "soxi", "paplay", "pulseaudio", "pactl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")
    for program in (TEKBEN, TNC, MODEM):
        if not os.access(program, os.X_OK):
            sys.exit(f"build {program} first (./tekben-test or cmake --build build)")
    workdir = tempfile.mkdtemp(prefix="tekben-tuning-")
    try:
        with open(os.path.join(workdir, "BENCH.RTY"), "w") as f:
            f.write("TITLE\nBenchmark\n")
        band, lines, length = make_band(workdir, 30 if args.quick else max(120, seconds + 20))
        with PulseServer():
            on = tekben_run(workdir, 40, band, lines, length, seconds)
            off = tekben_run(workdir, 25, band, lines, length, seconds)
            monitor = monitor_run(workdir, 40, band, seconds)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    rows_bytes = on["bytes"] - off["bytes"]
    both = [s for s in on["seen"] if s in off["seen"]]
    late = [on["seen"][s] - off["seen"][s] for s in both]
    yes = lambda met: "yes" if met else "**no**"
    table = "\n".join([
        f"Measured {datetime.date.today()} on {platform.node()} ({platform.machine()}, {os.cpu_count()} cores), "
        f"{seconds:.0f} s of frames a run, a band of 8 stations (marks {', '.join(map(str, MARKS))} Hz) "
        "on PulseAudio's null sink.",
        "",
        "| measure | figure | target | met |",
        "|---|---|---|---|",
        f"| tekben --port audio, 80 x 40: frames that draw the tuning rows, a second (most in one second; "
        f"least apart) | {on['below']:.1f} ({on['busiest']}; {on['min_gap_ms']:.0f} ms) | <= 10 | "
        f"{yes(on['busiest'] <= 10)} |",
        f"| tekben, 80 x 40: all frames a second / bytes a second to the terminal | {on['frames']:.1f} / "
        f"{on['bytes']:.0f} | | |",
        f"| tekben, 80 x 25 (no room for the rows): frames a second / bytes a second | {off['frames']:.1f} / "
        f"{off['bytes']:.0f} | | |",
        f"| tekben: the tuning rows' bytes a second (80 x 40 less 80 x 25) | {rows_bytes:.0f} | <= 4096 | "
        f"{yes(rows_bytes <= 4096)} |",
        f"| tekben-tnc --audio --monitor, 80 x 40: frames a second (most in one second; least apart) | "
        f"{monitor['frames']:.1f} ({monitor['busiest']}; {monitor['min_gap_ms']:.0f} ms) | <= 10 | "
        f"{yes(monitor['busiest'] <= 10)} |",
        f"| tekben-tnc --audio --monitor, 80 x 40: bytes a second to the terminal | {monitor['bytes']:.0f} | "
        f"<= 4096 | {yes(monitor['bytes'] <= 4096)} |",
        f"| stations whose call reads whole on the tuning rows at the end of the frames: tekben 80 x 40 / "
        f"the monitor | {on['calls']} / {monitor['calls']} of 8 | 8 | "
        f"{yes(on['calls'] == monitor['calls'] == len(CALLS))} |",
        f"| received through the sound card at 45.45 baud: lines shown, rows on / off | {len(on['seen'])} / "
        f"{len(off['seen'])} of {len(lines)} | all | {yes(len(on['seen']) == len(off['seen']) == len(lines))} |",
        f"| a line's serial on the screen after the playing began, median s, rows on / off | "
        f"{median(on['seen'].values()):.3f} / {median(off['seen'].values()):.3f} | | |",
        f"| the same line, rows on less rows off: median / most, ms | {1000 * median(late):.1f} / "
        f"{1000 * max(late, default=float('nan')):.1f} | | |",
        f"| tekben's CPU while the band plays, rows on / off | {100 * on['cpu']:.2f} % / {100 * off['cpu']:.2f} % "
        "| | |",
        "",
        "The marks row at the end of the frames, tekben's and then the monitor's:",
        "",
        *("    " + row.rstrip() for row in on["marks"]),
        "",
        *("    " + row.rstrip() for row in monitor["marks"]),
    ])
    print(table)
    if not args.quick:
        write_readme(table)


if __name__ == "__main__":
    main()
