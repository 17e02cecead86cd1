#!/usr/bin/env python3
"""Two sound-card TNCs on one PulseAudio null sink, on the real clock.

    bench/sound_loop.py loopback [--minutes 10] [--baud 45.45] [--seed 1]
    bench/sound_loop.py ptt [--runs 5] [--settings 150/50,100/0,500/200]

loopback: one tekben-tnc transmits seeded text (words, figures, calls) as
overs of about two minutes until --minutes of keyed air have gone out; a
second one on the same sink prints what it hears; the two texts are compared
(edit distance, line ends as one).  The sink's monitor is recorded too, and
every silent stretch of 1 ms or more inside an over (a dropout of the
playback) is listed with the character it fell on.

ptt: one tekben-tnc keys a Hamlib dummy rig (rigctld -m 1 -P RIG) through
a relay that stamps each set_ptt with the kernel's time of its arrival,
while the sink's monitor is recorded here with PulseAudio's latency for each
block, on the same monotonic clock.  For each TXDELAY/TXTAIL the first start
bit and the end of the last stop bit are found in the recording; the figures
are PTT-on to the first start bit less TXDELAY and the last stop bit to
PTT-off less TXTAIL.

Needs build/tekben-tnc, pulseaudio and pactl, and for ptt rigctld
(libhamlib-utils).  Each run starts its own PulseAudio server (.ci/pulse-null-sink).
"""
import argparse
import array
import ctypes
import difflib
import os
import random
import re
import shlex
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TNC = os.path.join(ROOT, "build", "tekben-tnc")
RATE = 48000
SO_TIMESTAMPNS = 35  # Linux


# --- a private sound server -------------------------------------------------

class PulseServer:
    def __enter__(self):
        out = subprocess.run([os.path.join(ROOT, ".ci", "pulse-null-sink"), "start"],
                             check=True, capture_output=True, text=True).stdout
        for word in shlex.split(out.replace("export ", "")):
            key, _, value = word.partition("=")
            os.environ[key] = value
        return self

    def __exit__(self, *exc):
        subprocess.run([os.path.join(ROOT, ".ci", "pulse-null-sink"), "stop"], check=False)


# --- a TNC on a pty ---------------------------------------------------------

class Tnc:
    def __init__(self, args, air=None):
        cmd = [TNC, "--audio=pulse"] + args + (["--air", air] if air else [])
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True)
        path = None
        while path is None:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("tekben-tnc ended: " + " ".join(cmd))
            m = re.search(r"TNC on (/dev/pts/\d+)", line)
            path = m and m.group(1)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.got = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.got += data

    def send(self, data):
        os.write(self.fd, data.encode("latin-1"))

    def output(self):
        with self.lock:
            return bytes(self.got)

    def wait_for(self, text, timeout):
        end = time.monotonic() + timeout
        while text.encode() not in self.output():
            if time.monotonic() > end:
                raise TimeoutError(f"no {text!r} in {self.output()[-200:]!r}")
            time.sleep(0.05)

    def command(self, line):
        """A command in command mode; back to converse mode after."""
        mark = len(self.output())
        self.send("\x03" + line + "\r")
        end = time.monotonic() + 5
        while b"cmd:" not in self.output()[mark:] or not self.output().endswith(b"cmd:"):
            if time.monotonic() > end:
                raise TimeoutError(f"{line}: {self.output()[mark:]!r}")
            time.sleep(0.02)
        reply = self.output()[mark:].decode("latin-1")
        if "?" in reply.replace("cmd:", ""):
            sys.exit(f"tekben-tnc answered {line!r} with {reply!r}")
        self.send("K\r")
        time.sleep(0.1)

    def close(self):
        os.close(self.fd)
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)


def tnc_pair_setup(tnc, baud, txdelay=None, txtail=None):
    tnc.send("\x03ECHO OFF\r")
    tnc.wait_for("cmd:", 5)
    for cmd in [f"RBAUD {baud}"] + ([f"TXDELAY {txdelay}"] if txdelay is not None else []) \
            + ([f"TXTAIL {txtail}"] if txtail is not None else []):
        tnc.command(cmd)
    tnc.send("K\r")
    time.sleep(0.2)


# --- loopback ---------------------------------------------------------------

WORDS = ("THE QUICK BROWN FOX JUMPS OVER LAZY DOG RIG ANT ANTENNA DIPOLE YAGI WX CLOUDY "
         "SUNNY RAIN TEMP NAME QTH TOKYO OSAKA NAGOYA UR RST TNX FER CALL HW CPY OP HERE "
         "POWER WATTS RTTY TEST CONTEST QSL VIA BURO GOOD LUCK SEE YOU AGAIN").split()
PUNCT = [".", ",", "?", "/", "-", "(", ")", ":", "'"]


def word(rng):
    r = rng.random()
    if r < 0.55:
        return rng.choice(WORDS)
    if r < 0.70:  # a call sign
        return (rng.choice(["JA", "JH", "JR", "JE", "7K", "8J", "W", "K", "DL", "G", "VK"])
                + str(rng.randrange(10)) + "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ")
                                                   for _ in range(rng.randrange(1, 4))))
    if r < 0.85:  # figures
        return str(rng.choice([599, 579, 5, 73, 88, 100, 1200, rng.randrange(1, 10000)]))
    if r < 0.93:
        return rng.choice(["14.080", "7.035", "21.090", "45.45", "170HZ", "1/2", "QRV?"])
    return rng.choice(WORDS) + rng.choice(PUNCT)


def over_text(rng, chars):
    lines, line = [], []
    while sum(len(x) + 1 for x in lines) < chars:
        line.append(word(rng))
        if len(" ".join(line)) > 60:
            lines.append(" ".join(line))
            line = []
    return "\r".join(lines) + "\r"


def normal(text):
    text = re.sub(r"[\r\n]+", "\n", text)
    return "\n".join(x.strip(" ") for x in text.strip("\n ").split("\n"))


def edits(a, b):
    """(substituted, lost, added) on a least-edit alignment of a into b."""
    prev = [(j, 0, 0, j) for j in range(len(b) + 1)]  # (cost, sub, lost, added)
    for i in range(1, len(a) + 1):
        cur = [(i, 0, i, 0)]
        for j in range(1, len(b) + 1):
            p = prev[j - 1]
            same = a[i - 1] == b[j - 1]
            best = (p[0] + (not same), p[1] + (not same), p[2], p[3])
            q = prev[j]
            if q[0] + 1 < best[0]:
                best = (q[0] + 1, q[1], q[2] + 1, q[3])
            q = cur[j - 1]
            if q[0] + 1 < best[0]:
                best = (q[0] + 1, q[1], q[2], q[3] + 1)
            cur.append(best)
        prev = cur
    return prev[-1][1:]


def air_events(path):
    try:
        with open(path) as f:
            return [line.split(" ", 1) for line in f.read().splitlines()]
    except FileNotFoundError:
        return []


def loopback(args):
    rng = random.Random(args.seed)
    cps = args.baud / 7.5
    over_chars = int(120 * cps)
    air = f"/tmp/tekben-loop-air.{os.getpid()}"
    keyed = 0.0
    sent_all, heard_all = [], []
    with PulseServer():
        rec = Recorder(8000)
        tx = Tnc(["--ptt", "vox"], air=air)
        rx = Tnc(["--ptt", "vox"])
        gaps = 0
        try:
            for t in (tx, rx):
                tnc_pair_setup(t, args.baud)
            n = 0
            while keyed < args.minutes * 60:
                n += 1
                remaining = args.minutes * 60 - keyed
                text = over_text(rng, min(over_chars, int(remaining * cps) + 10))
                mark = len(rx.output())
                recorded = len(rec.samples)
                offs = sum(1 for e in air_events(air) if e[1] == "TX-OFF")
                tx.send("\x14" + text + "\x04")
                deadline = time.monotonic() + len(text) / cps * 1.2 + 30
                while sum(1 for e in air_events(air) if e[1] == "TX-OFF") == offs:
                    if time.monotonic() > deadline:
                        sys.exit("the transmitter did not go off")
                    time.sleep(0.2)
                time.sleep(1.0)  # the receiver's last character
                events = air_events(air)
                on = [float(e[0]) for e in events if e[1] == "TX-ON"][-1]
                off = [float(e[0]) for e in events if e[1] == "TX-OFF"][-1]
                keyed += off - on
                heard = rx.output()[mark:].decode("latin-1")
                s, h = normal(text), normal(heard)
                sub, lost, added = edits(s, h) if s != h else (0, 0, 0)
                print(f"over {n}: {len(s)} characters, keyed {off - on:.1f} s, "
                      f"wrong {sub}, lost {lost}, added {added}", flush=True)
                for at, ms in rec.dropouts(recorded):
                    gaps += 1
                    print(f"  a gap in the signal played: {ms:.1f} ms at {at:.2f} s "
                          f"(character {int(at * cps)})", flush=True)
                for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, s, h, False) \
                        .get_opcodes():
                    if tag != "equal":
                        print(f"  at {i1}: sent {s[max(0, i1 - 20):i2 + 20]!r}, "
                              f"heard {h[max(0, j1 - 20):j2 + 20]!r}", flush=True)
                sent_all.append(s)
                heard_all.append(h)
        finally:
            tx.close()
            rx.close()
            rec.stop()
            if os.path.exists(air):
                os.remove(air)
    total = sum(len(s) for s in sent_all)
    bad = [edits(s, h) if s != h else (0, 0, 0) for s, h in zip(sent_all, heard_all)]
    sub, lost, added = (sum(x[i] for x in bad) for i in range(3))
    print(f"loopback {args.baud} baud: {len(sent_all)} overs, {keyed / 60:.1f} min keyed, "
          f"{total} characters sent; wrong {sub}, lost {lost}, added {added}; "
          f"CER {100 * (sub + lost + added) / total:.3f} %; "
          f"{gaps} gaps of 1 ms or more in the signal played")
    return 0 if sub + lost + added == 0 else 1


# --- PTT timing ---------------------------------------------------------------

class PaSampleFormat(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class PaBufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq",
                                                 "fragsize")]


class Recorder:
    """The sink's monitor as float samples, with the monotonic time of each
    block's end at the sink (the read time less the stream's latency)."""

    def __init__(self, rate=RATE):
        self.rate = rate
        self.block = rate // 200  # 5 ms
        pa = ctypes.CDLL("libpulse-simple.so.0")
        pa.pa_simple_new.restype = ctypes.c_void_p
        pa.pa_simple_get_latency.restype = ctypes.c_uint64
        pa.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        pa.pa_simple_read.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                      ctypes.POINTER(ctypes.c_int)]
        pa.pa_simple_free.argtypes = [ctypes.c_void_p]
        sample_format = PaSampleFormat(5, rate, 1)  # float32le, mono
        attr = PaBufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, self.block * 4)
        err = ctypes.c_int()
        self.pa = pa
        self.s = pa.pa_simple_new(None, b"sound_loop", 2, b"tekben_null.monitor", b"monitor",
                                  ctypes.byref(sample_format), None, ctypes.byref(attr), ctypes.byref(err))
        if not self.s:
            sys.exit(f"cannot record tekben_null.monitor (error {err.value})")
        self.samples = array.array("f")
        self.stamps = []  # (samples so far, monotonic time of the next sample at the sink)
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        buf = (ctypes.c_float * self.block)()
        err = ctypes.c_int()
        while self.running:
            if self.pa.pa_simple_read(self.s, buf, ctypes.sizeof(buf), ctypes.byref(err)) < 0:
                return
            now = time.monotonic()
            latency = self.pa.pa_simple_get_latency(self.s, ctypes.byref(err)) / 1e6
            with self.lock:
                self.samples.extend(buf)
                self.stamps.append((len(self.samples), now - latency))

    def stop(self):
        self.running = False
        self.thread.join(timeout=2)
        self.pa.pa_simple_free(self.s)

    def dropouts(self, start):
        """Silent stretches of 1 ms or more inside the signal recorded since
        sample `start`, as (seconds into it, length in ms)."""
        with self.lock:
            x = self.samples[start:]
        loud = [i for i, v in enumerate(x) if abs(v) > 0.01]
        if not loud:
            return []
        peak = max(abs(v) for v in x)
        out, run = [], 0
        for i in range(loud[0], loud[-1] + 1):
            if abs(x[i]) < peak / 10:
                run += 1
            else:
                if run >= self.rate // 1000:
                    out.append(((i - run - loud[0]) / self.rate, 1000 * run / self.rate))
                run = 0
        return out

    def offset(self, around):
        """The monotonic time of sample 0 (median over the blocks within 2 s of
        `around`) and the spread of the block estimates (max - min)."""
        with self.lock:
            times = list(self.stamps)
        near = [t - n / self.rate for n, t in times if abs(t - around) < 2]
        return statistics.median(near), max(near) - min(near)


class PttRelay:
    """A TCP relay in front of rigctld that stamps each set_ptt with the time
    the kernel received it."""

    def __init__(self, rig_port):
        self.rig_port = rig_port
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.events = []  # (monotonic, 0 or 1)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            rig = socket.create_connection(("127.0.0.1", self.rig_port))
            threading.Thread(target=self._pipe, args=(client, rig, True), daemon=True).start()
            threading.Thread(target=self._pipe, args=(rig, client, False), daemon=True).start()

    def _pipe(self, src, dst, commands):
        # The kernel's time of arrival, not this thread's: a late wake-up
        # here is no part of the figure.
        src.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        line = b""
        while True:
            try:
                data, ancillary, _, _ = src.recvmsg(4096, socket.CMSG_SPACE(16))
            except OSError:
                data = b""
            if not data:
                dst.close()
                return
            now = time.monotonic()
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    sec, nsec = struct.unpack("qq", value[:16])
                    now = sec + nsec / 1e9 - (time.time() - time.monotonic())
            if commands:
                line += data
                *done, line = line.split(b"\n")
                for cmd in done:
                    m = re.match(rb"^\+?(?:T|\\set_ptt)(?: \S+)? ([01])\s*$", cmd)
                    if m:
                        self.events.append((now, int(m.group(1))))
            dst.sendall(data)


def first_space(x, start, stop, mark, space):
    """The first time (in samples, fractional) the tone passes the midpoint
    between mark and space going up, from half-period zero crossings."""
    mid = (mark + space) / 2
    last = None
    for i in range(start, stop):
        a, b = x[i - 1], x[i]
        if (a < 0) != (b < 0) and a != b:
            z = i - 1 + a / (a - b)
            if last is not None and z - last > 1:
                f = RATE / (2 * (z - last))
                if f > mid:
                    return (z + last) / 2
            last = z
    return None


def signal_bounds(x, start, stop):
    """The first and last samples above half the steady amplitude."""
    peak = max(abs(v) for v in x[start:stop])
    idx = [i for i in range(start, stop) if abs(x[i]) > peak / 2]
    return idx[0], idx[-1], peak


def ptt(args):
    settings = [tuple(int(v) for v in s.split("/")) for s in args.settings.split(",")]
    rig_sock = socket.socket()
    rig_sock.bind(("127.0.0.1", 0))
    rig_port = rig_sock.getsockname()[1]
    rig_sock.close()
    rigctld = subprocess.Popen(["rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", str(rig_port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    relay = None
    results = {}
    try:
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", rig_port)).close()
                break
            except OSError:
                time.sleep(0.1)
        relay = PttRelay(rig_port)
        with PulseServer():
            rec = Recorder()
            tx = Tnc(["--ptt", f"hamlib:2:127.0.0.1:{relay.port}"])
            try:
                # The monitor's timeline settles once the sink has taken the
                # TNC's stream: its first seconds are left out.
                time.sleep(5)
                for txdelay, txtail in settings:
                    tnc_pair_setup(tx, args.baud, txdelay, txtail)
                    for run in range(args.runs):
                        n = len(relay.events)
                        tx.send("\x14RYRY CQ DE JA1ABC\x04")
                        end = time.monotonic() + 20
                        while sum(1 for _, on in relay.events[n:] if on == 0) == 0:
                            if time.monotonic() > end:
                                sys.exit("PTT did not go off")
                            time.sleep(0.05)
                        time.sleep(0.5)
                        on_t = next(t for t, on in relay.events[n:] if on == 1)
                        off_t = next(t for t, on in relay.events[n:] if on == 0)
                        c, spread = rec.offset(on_t)
                        x = rec.samples
                        lo = max(1, int((on_t - 0.5 - c) * RATE))
                        hi = min(len(x), int((off_t + 0.5 - c) * RATE))
                        begin, finish, _ = signal_bounds(x, lo, hi)
                        bit = first_space(x, begin, hi, 2125, 2295)
                        # The fade is a 5 ms raised cosine from the stop bit's end:
                        # half way down 2.5 ms after it.
                        t_bit = c + bit / RATE
                        t_end = c + finish / RATE - 0.0025
                        on_err = (t_bit - on_t) * 1000 - txdelay
                        off_err = (off_t - t_end) * 1000 - txtail
                        lead = (bit - begin) / RATE * 1000
                        results.setdefault((txdelay, txtail), []).append((on_err, off_err))
                        print(f"TXDELAY {txdelay} TXTAIL {txtail} run {run + 1}: "
                              f"PTT-on to first start bit {on_err:+.1f} ms off the lead-in, "
                              f"last stop bit to PTT-off {off_err:+.1f} ms off the tail "
                              f"(sound to first bit {lead:.1f} ms; timing spread "
                              f"{spread * 1000:.1f} ms)", flush=True)
            finally:
                tx.close()
                rec.stop()
    finally:
        rigctld.send_signal(signal.SIGTERM)
        rigctld.wait(timeout=5)
    print("\n| TXDELAY / TXTAIL | runs | PTT-on to first data bit less TXDELAY: min / median / "
          "max | last stop bit to PTT-off less TXTAIL: min / median / max |")
    print("|---|---|---|---|")
    worst = 0
    for (d, t), r in results.items():
        on = sorted(e[0] for e in r)
        off = sorted(e[1] for e in r)
        worst = max(worst, *(abs(v) for v in on + off))
        print(f"| {d} / {t} ms | {len(r)} | {on[0]:+.1f} / {statistics.median(on):+.1f} / "
              f"{on[-1]:+.1f} ms | {off[0]:+.1f} / {statistics.median(off):+.1f} / "
              f"{off[-1]:+.1f} ms |")
    print(f"worst error {worst:.1f} ms (target 10 ms)")
    return 0 if worst <= 10 else 1


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = p.add_subparsers(dest="what", required=True)
    lb = sub.add_parser("loopback")
    lb.add_argument("--minutes", type=float, default=10)
    lb.add_argument("--baud", type=float, default=45.45)
    lb.add_argument("--seed", type=int, default=1)
    pt = sub.add_parser("ptt")
    pt.add_argument("--runs", type=int, default=5)
    pt.add_argument("--settings", default="150/50,100/0,500/200")
    pt.add_argument("--baud", type=float, default=45.45)
    args = p.parse_args()
    # Its TNCs, rig and sound server go with it, however it is ended.
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, lambda *_: sys.exit(130))
    if not os.access(TNC, os.X_OK):
        sys.exit("build tekben-tnc first (./tekben-test or cmake --build build)")
    return loopback(args) if args.what == "loopback" else ptt(args)


if __name__ == "__main__":
    sys.exit(main())
