#!/usr/bin/env python3
"""TEKBEN's benchmarks, side by side with tio and cat receiving the same stream.

Run from the repository after building (./tekben-test builds everything):
    python3 bench/run_benchmarks.py [--quick] [--runs N]

Needs tmux and tio.  Every program runs in its own tmux server in a pane of
80 x 25, on its own pty, and all of them get the same bytes at the same
moments.  Prints a table and writes it into bench/README.md.  --quick
shortens every phase (for trying the script, not for figures); --runs N
repeats the real-clock phases and reports each figure as the median of the
runs with their range.
"""
import argparse
import datetime
import os
import platform
import pty
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
TEKBEN = os.path.join(BUILD, "tekben")
TEKBEN_SIM = os.path.join(BUILD, "tekben-sim")
TEKBEN_SOAK = os.path.join(BUILD, "tekben-soak")
TICKS = os.sysconf("SC_CLK_TCK")
PROGRAMS = ("tekben", "tio", "cat")


def tmux(server, *args, check=True):
    for attempt in range(20):
        run = subprocess.run(["tmux", "-L", f"tekben-bench-{server}", *args], capture_output=True, text=True)
        # A server whose last session just ended may still be going away.
        if run.returncode == 0 or not check or "server exited" not in run.stderr:
            break
        time.sleep(0.1)
    if check and run.returncode != 0:
        raise RuntimeError(f"tmux {' '.join(args)}: {run.stderr.strip()}")
    return run.stdout


def cpu_seconds(pid):
    """Time on a CPU, to the nanosecond (schedstat), else in clock ticks."""
    try:
        with open(f"/proc/{pid}/schedstat") as stat:
            return int(stat.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS


def wakeups(pid):
    """Voluntary context switches: how often the process went to sleep."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def child_named(parent, name):
    """The process `name` started by the pane's shell (or the pane itself)."""
    for _ in range(100):
        for pid in [parent] + children(parent):
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip() == name:
                        return pid
            except OSError:
                pass
        time.sleep(0.05)
    raise RuntimeError(f"{name} did not start")


def wait_for_screen(server, text, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if text in tmux(server, "capture-pane", "-p", "-t", "bench"):
            return
        time.sleep(0.1)
    raise RuntimeError(f"'{text}' never appeared on {server}'s screen")


def raw_pty():
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] = attrs[1] = attrs[3] = 0
    attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, os.ttyname(slave), slave


class Peer:
    """One program in its own tmux server, on its own pty; what it writes to
    its terminal comes through a FIFO (tmux pipe-pane)."""

    def __init__(self, name, workdir):
        self.name = name
        self.master, slave_path, self.slave = raw_pty()
        os.set_blocking(self.master, False)
        command = {
            "tekben": f"cd {workdir} && {TEKBEN} --no-sound --port {slave_path} JA1ABC BENCH.RTY 0",
            "tio": f"tio -b 1200 {slave_path}",
            "cat": f"cat {slave_path}",
        }[name]
        tmux(name, "kill-server", check=False)
        tmux(name, "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25", command + "; sleep 3600")
        self.server = int(tmux(name, "display-message", "-p", "#{pid}").strip())
        self.pid = child_named(int(tmux(name, "display-message", "-p", "-t", "bench", "#{pane_pid}").strip()), name)
        self.fifo = os.path.join(workdir, f"{name}.out")
        os.mkfifo(self.fifo)
        self.out = os.open(self.fifo, os.O_RDONLY | os.O_NONBLOCK)
        tmux(name, "pipe-pane", "-o", "-t", "bench", f"cat > {self.fifo}")
        self.output = bytearray()  # written to the terminal since the last clear
        self.output_total = 0
        self.echo = False  # send back what the program sends on the line
        if name == "tekben":
            self.start_period()

    def start_period(self):
        wait_for_screen(self.name, "select no")
        self.keys("0", "Enter")
        wait_for_screen(self.name, "TEKBEN-9801")
        time.sleep(2)  # the operating period's set-up

    def end_period(self):
        self.keys("Escape")
        wait_for_screen(self.name, "select no")

    def keys(self, *keys):
        tmux(self.name, "send-keys", "-t", "bench", *keys)

    def pump(self):
        """Reads what is waiting: its terminal output, and what it sent on the line."""
        while True:
            try:
                data = os.read(self.out, 65536)
            except BlockingIOError:
                break
            if not data:
                break
            self.output += data
            self.output_total += len(data)
        try:
            sent = os.read(self.master, 65536)
            if self.echo and sent:
                os.write(self.master, sent)
            return sent
        except (BlockingIOError, OSError):
            return b""

    def close(self):
        tmux(self.name, "kill-server", check=False)
        for fd in (self.master, self.slave, self.out):
            os.close(fd)


def pump_until(peers, until, sent_by=None):
    """Keeps reading every peer until the monotonic time `until`; what a peer
    sends on the line is appended to sent_by[name] with its time."""
    while True:
        for peer in peers:
            data = peer.pump()
            if data and sent_by is not None:
                sent_by.setdefault(peer.name, []).extend((time.monotonic(), b) for b in data)
        left = until - time.monotonic()
        if left <= 0:
            return
        select.select([p.out for p in peers] + [p.master for p in peers], [], [], min(left, 0.05))


def feed(peers, data, rate):
    """Writes `data` to every peer's line at `rate` bytes a second."""
    start = time.monotonic()
    for i in range(len(data)):
        pump_until(peers, start + i / rate)
        for peer in peers:
            os.write(peer.master, data[i:i + 1])
    return time.monotonic() - start


def station_lines(tag, count, seed):
    """Varied lines as stations send them, each with a serial that names it."""
    import random
    rng = random.Random(seed)
    words = ("CQ DE JA1ABC JH1XYZ 7K4FFQ UR RST 599 579 QSL TNX FER CALL NAME HIRO TARO QTH TOKYO "
             "OSAKA NAGOYA RIG IS TS-850 ANT DIPOLE WX FINE TEMP 12C HW? BK KN SK 73 GL").split()
    lines = []
    for n in range(count):
        line = f"{tag}{n:04d}"
        length = rng.randint(20, 69)
        while len(line) < length:
            line += " " + rng.choice(words)
        lines.append(line[:length])
    return lines


def logged_text(workdir):
    text = ""
    for name in sorted(os.listdir(workdir)):
        if name.endswith(".log"):
            with open(os.path.join(workdir, name), "rb") as f:
                text += f.read().decode("ascii", "replace")
    return text


def resource_use(peers, seconds_or_fn):
    """CPU (% of a core) and wake-ups a second of every peer over the call."""
    before = {p.name: (cpu_seconds(p.pid), wakeups(p.pid)) for p in peers}
    start = time.monotonic()
    if callable(seconds_or_fn):
        seconds_or_fn()
    else:
        pump_until(peers, start + seconds_or_fn)
    elapsed = time.monotonic() - start
    use = {}
    for p in peers:
        cpu, wake = before[p.name]
        use[p.name] = ((cpu_seconds(p.pid) - cpu) / elapsed * 100, (wakeups(p.pid) - wake) / elapsed)
    return use


def receive_phase(peers, workdir, tag, rate, seconds):
    """A stream of varied lines at `rate` characters a second; TEKBEN's
    received text is then read back from its log."""
    lines, size = [], 0
    for line in station_lines(tag, int(rate * seconds) // 20 + 1, seed=ord(tag)):
        if size >= rate * seconds:
            break
        lines.append(line)
        size += len(line) + 2
    data = "".join(line + "\r\n" for line in lines).encode()
    log_before = len(logged_text(workdir))
    for p in peers:
        p.output_total = 0
    use = resource_use(peers, lambda: feed(peers, data, rate))
    # What is still in TEKBEN's ring is shown at 100 a second; then the
    # period ends, which writes the log.
    pump_until(peers, time.monotonic() + 6)
    out_bytes = {p.name: p.output_total for p in peers}
    tekben = next(p for p in peers if p.name == "tekben")
    tekben.end_period()
    log = logged_text(workdir)[log_before:].replace("\r\n", "\n").split("\n")
    shown = set(log)
    lost = sum(1 for line in lines if line not in shown)
    # Every received character the log kept (a line end counts as one).
    chars_logged = sum(len(line) + 1 for line in log if line and not line.startswith("*"))
    tekben.start_period()
    return {"use": use, "lines": len(lines), "lost": lost, "sent": len(data),
            "text_chars": sum(len(line) + 1 for line in lines), "logged_chars": chars_logged,
            "bytes_per_char": {name: b / len(data) for name, b in out_bytes.items()}}


def latency_phase(peers, pieces, rate, gap):
    """Sends each piece at `rate` characters a second, then times until every
    peer has written its last character to the terminal; medians in ms."""
    times = {p.name: [] for p in peers}
    for piece in pieces:
        for p in peers:
            p.output.clear()
        start = time.monotonic()
        for i in range(len(piece)):
            pump_until(peers, start + i / rate)
            for p in peers:
                os.write(p.master, piece[i:i + 1])
        last = time.monotonic()
        marker = piece.rstrip(b"\r\n")[-1:]
        waiting = set(p.name for p in peers)
        deadline = last + 2
        while waiting and time.monotonic() < deadline:
            pump_until(peers, time.monotonic() + 0.001)
            for p in peers:
                if p.name in waiting and marker in p.output:
                    times[p.name].append((time.monotonic() - last) * 1000)
                    waiting.discard(p.name)
        pump_until(peers, last + gap)
    return {name: statistics.median(t) if t else float("nan") for name, t in times.items()}


def transmit_phase(tekben, seconds):
    """Types faster than the line may go; the characters a second that leave."""
    tekben.keys("^")
    time.sleep(1.5)  # Morse T, the banner
    sent = {}
    text = " ".join(station_lines("T", 40, seed=7)).upper()
    start = time.monotonic()
    chunk = 0
    while time.monotonic() - start < seconds:
        tekben.keys("-l", text[chunk * 60:(chunk + 1) * 60])
        chunk += 1
        pump_until([tekben], time.monotonic() + 1, sent)
    tekben.keys("\\")
    pump_until([tekben], time.monotonic() + 8, sent)
    times = [t for t, b in sent.get("tekben", []) if 0x20 <= b < 0x7F and b != 0x5C]
    # The middle of the run, where the ring is full.
    times = times[len(times) // 4: 3 * len(times) // 4]
    return (len(times) - 1) / (times[-1] - times[0]) if len(times) > 2 else 0.0


def echo_phase(peers, count):
    """Key to screen: TEKBEN echoes in transmit mode, tio shows what the line
    sends back; medians in ms."""
    tekben = next(p for p in peers if p.name == "tekben")
    tekben.keys("^")
    time.sleep(1.5)
    for p in peers:
        p.echo = True
    times = {p.name: [] for p in peers}
    for i in range(count):
        key = "#" if i % 2 == 0 else "@"
        for p in peers:
            p.output.clear()
            start = time.monotonic()
            p.keys("-l", key)
            deadline = start + 2
            while time.monotonic() < deadline:
                pump_until(peers, time.monotonic() + 0.001)
                if key.encode() in p.output:
                    times[p.name].append((time.monotonic() - start) * 1000)
                    break
        pump_until(peers, time.monotonic() + 0.3)
    tekben.keys("\\")
    pump_until(peers, time.monotonic() + 4)
    for p in peers:
        p.echo = False
    return {name: statistics.median(t) for name, t in times.items() if t}


def real_clock_run(workdir, quick):
    """One run of every phase on the real clock; a dict of figures."""
    scale = 0.15 if quick else 1.0
    peers = [Peer(name, workdir) for name in PROGRAMS]
    figures = {}
    try:
        time.sleep(1)
        idle = resource_use(peers, 30 * scale)
        for name, (cpu, wake) in idle.items():
            figures[f"idle cpu {name}"] = cpu
            figures[f"idle wakeups {name}"] = wake
        for tag, rate in (("A", 90), ("D", 100), ("B", 120), ("C", 50)):
            rx = receive_phase(peers, workdir, tag, rate, 60 * scale)
            figures[f"rx{rate} lost"] = rx["lost"]
            figures[f"rx{rate} lines"] = rx["lines"]
            figures[f"rx{rate} shown"] = rx["logged_chars"] / rx["text_chars"] * 100
            for name, (cpu, wake) in rx["use"].items():
                figures[f"rx{rate} cpu {name}"] = cpu
            for name, b in rx["bytes_per_char"].items():
                figures[f"rx{rate} bytes {name}"] = b
        lines = [f"L{n:02d} QRZ DE JA%" .encode().replace(b"%", bytes([65 + n % 26])) + b"#\r\n"
                 for n in range(int(20 * scale) + 3)]
        for name, ms in latency_phase(peers, [l[:15] for l in lines], 120, 1.0).items():
            figures[f"line latency {name}"] = ms
        chars = [b"#" if n % 2 == 0 else b"%" for n in range(int(40 * scale) + 3)]
        for name, ms in latency_phase(peers, chars, 10, 0.1).items():
            figures[f"char latency {name}"] = ms
        tekben = next(p for p in peers if p.name == "tekben")
        figures["transmit cps"] = transmit_phase(tekben, 20 * scale + 4)
        for name, ms in echo_phase([p for p in peers if p.name != "cat"], int(20 * scale) + 3).items():
            figures[f"echo {name}"] = ms
        figures["rss tekben"] = peak_rss_kib(tekben.pid) / 1024
    finally:
        for p in peers:
            p.close()
    return figures


def traffic_script(hours, rate=100):
    line = "CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ PSE K CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ PSE K "
    chunk = (line * 2)[: rate - 2] + "\\r\\n"
    script = ["wait 15", "key 0\\r", "wait 5"]
    for _ in range(int(hours * 3600)):
        script.append("rx " + chunk)
        script.append("wait 1")
    script += ["key \\e", "wait 2", "key x\\r", "expect-exit 60"]
    return "\n".join(script) + "\n"


def sim_phase(workdir, hours):
    """Runs `hours` of full traffic; returns the seconds taken and the RSS
    (KiB) early in the run and at its peak, sampled as it goes."""
    path = os.path.join(workdir, f"traffic-{hours}.txt")
    with open(path, "w") as script:
        script.write(traffic_script(hours))
    start = time.monotonic()
    run = subprocess.Popen([TEKBEN_SIM, "--dir", workdir, path, "--", "JA1ABC", "BENCH.RTY", "0"],
                           stderr=subprocess.PIPE, text=True)
    samples = []
    while run.poll() is None:
        try:
            with open(f"/proc/{run.pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        samples.append(int(line.split()[1]))
        except OSError:
            pass
        time.sleep(0.05)
    elapsed = time.monotonic() - start
    if run.returncode != 0:
        raise RuntimeError(f"tekben-sim failed ({run.returncode}): {run.stderr.read()}")
    samples = [s for s in samples if s > 0]
    early = samples[len(samples) // 4] if samples else 0
    return elapsed, early, max(samples, default=0)


def soak_phase(hours):
    """The day-long soak on the virtual clock (tekben-soak makes its traffic
    as it goes, so the RSS is the program's own); returns the seconds taken,
    the RSS (MB) early, at its peak and last, and whether its checks held."""
    start = time.monotonic()
    # 3000-byte bursts: all a burst brings fits the ring, so nothing may be lost.
    run = subprocess.run([TEKBEN_SOAK, "--hours", str(hours), "--burst", "3000"], capture_output=True, text=True)
    elapsed = time.monotonic() - start
    rss = re.search(r"RSS early / peak / last ([\d.]+) / ([\d.]+) / ([\d.]+) MB", run.stdout)
    if not rss:
        raise RuntimeError(f"tekben-soak gave no RSS ({run.returncode}): {run.stdout}{run.stderr}")
    early, peak, last = (float(x) for x in rss.groups())
    return elapsed, early, peak, last, run.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    for tool in ("tmux", "tio"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (apt-get install {tool})")
    soak_h = 1 if args.quick else 24
    runs = []
    for run in range(args.runs):
        workdir = tempfile.mkdtemp(prefix="tekben-bench-")
        with open(os.path.join(workdir, "BENCH.RTY"), "w") as f:
            f.write("TITLE\nBenchmark\n")
        try:
            runs.append(real_clock_run(workdir, args.quick))
            print(f"run {run + 1}: " + ", ".join(f"{k} {v:.3g}" for k, v in runs[-1].items()), file=sys.stderr)
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    workdir = tempfile.mkdtemp(prefix="tekben-bench-")
    with open(os.path.join(workdir, "BENCH.RTY"), "w") as f:
        f.write("TITLE\nBenchmark\n")
    try:
        hour_seconds, _, hour_peak = sim_phase(workdir, 1 if not args.quick else 0.1)
        day_seconds, _, day_peak = sim_phase(workdir, 24 if not args.quick else 2.4)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    soak_seconds, soak_early, soak_peak, soak_last, soak_ok = soak_phase(soak_h)

    def median(key):
        return statistics.median(r[key] for r in runs)

    def fig(key, fmt, unit=""):
        values = [r[key] for r in runs]
        text = (fmt % statistics.median(values)) + unit
        if len(values) > 1:
            text += f" ({fmt % min(values)}-{fmt % max(values)})"
        return text

    def side(prefix, fmt, unit=""):
        return " / ".join(fig(f"{prefix} {name}", fmt, unit) for name in PROGRAMS if f"{prefix} {name}" in runs[0])

    design_120 = min(100.0, (100 * 60 + 511) / (120 * 60) * 100)
    rows = [
        ("idle receive: wake-ups a second, TEKBEN / tio / cat", side("idle wakeups", "%.2f"), "TEKBEN <= 1.5",
         median("idle wakeups tekben") <= 1.5),
        ("idle receive: CPU, TEKBEN / tio / cat", side("idle cpu", "%.3f", " %"), "TEKBEN <= 0.03 %",
         median("idle cpu tekben") <= 0.03),
        ("90 chars/s for 60 s, varied text: lines lost by TEKBEN", fig("rx90 lost", "%d") + f" of {runs[0]['rx90 lines']}",
         "0", median("rx90 lost") == 0),
        ("90 chars/s: CPU, TEKBEN / tio / cat", side("rx90 cpu", "%.2f", " %"), "TEKBEN <= tio",
         median("rx90 cpu tekben") <= median("rx90 cpu tio")),
        ("100 chars/s for 60 s, varied text: lines lost by TEKBEN",
         fig("rx100 lost", "%d") + f" of {runs[0]['rx100 lines']}", "0", median("rx100 lost") == 0),
        ("120 chars/s for 60 s: text TEKBEN shows", fig("rx120 shown", "%.1f", " %"),
         f">= the design's {design_120:.1f} % (100 a second, 512-byte ring)", median("rx120 shown") >= design_120 - 1.5),
        ("120 chars/s: lines lost or broken by TEKBEN", fig("rx120 lost", "%d") + f" of {runs[0]['rx120 lines']}", "", True),
        ("120 chars/s: CPU, TEKBEN / tio / cat", side("rx120 cpu", "%.2f", " %"), "TEKBEN <= tio",
         median("rx120 cpu tekben") <= median("rx120 cpu tio")),
        ("50 chars/s: CPU, TEKBEN / tio / cat", side("rx50 cpu", "%.2f", " %"), "TEKBEN <= tio",
         median("rx50 cpu tekben") <= median("rx50 cpu tio")),
        ("50 chars/s: terminal bytes per received char, TEKBEN / tio / cat", side("rx50 bytes", "%.2f"),
         "TEKBEN <= 6", median("rx50 bytes tekben") <= 6),
        ("50 chars/s: lines lost by TEKBEN", fig("rx50 lost", "%d"), "0", median("rx50 lost") == 0),
        ("line to screen, 15 chars at 120 chars/s, median ms, TEKBEN / tio / cat", side("line latency", "%.1f"),
         "TEKBEN <= 40", median("line latency tekben") <= 40),
        ("line to screen, single chars at 10 chars/s, median ms, TEKBEN / tio / cat", side("char latency", "%.1f"),
         "TEKBEN <= 20", median("char latency tekben") <= 20),
        ("transmit, typed ahead: chars/s on the line", fig("transmit cps", "%.1f"), "50", 48 <= median("transmit cps") <= 51),
        ("keystroke to screen, median ms, TEKBEN / tio", side("echo", "%.1f"), "on par with tio",
         median("echo tekben") <= median("echo tio") + 10),
        ("peak RSS of tekben", fig("rss tekben", "%.1f", " MB"), "< 8 MB", median("rss tekben") < 8),
        ("tekben-sim, 1 virtual hour of traffic", f"{hour_seconds:.2f} s", "< 3.6 s", hour_seconds < 3.6),
        ("tekben-sim peak RSS, a 1-hour / a 24-hour script of traffic (24 h run in "
         f"{day_seconds:.1f} s)", f"{hour_peak / 1024:.1f} / {day_peak / 1024:.1f} MB", "24 h within 2 MB of 1 h",
         day_peak - hour_peak <= 2048),
        (f"RSS over a {soak_h} h virtual soak (tekben-soak): early / peak / last",
         f"{soak_early:.1f} / {soak_peak:.1f} / {soak_last:.1f} MB", "no growth", soak_peak <= soak_early + 1),
        (f"tekben-soak, {soak_h} virtual hours: every letter logged, every transmission whole",
         f"{soak_seconds:.1f} s", "its checks hold", soak_ok),
    ]
    table = ["| measure | figure | target | met |", "|---|---|---|---|"]
    table += [f"| {name} | {figure} | {target} | {'yes' if ok else 'NO'} |" for name, figure, target, ok in rows]
    print("\n".join(table))
    if not args.quick:
        readme = os.path.join(ROOT, "bench", "README.md")
        with open(readme) as f:
            text = f.read()
        stamp = (f"Measured {datetime.date.today()} on {platform.node()} ({platform.machine()}, {os.cpu_count()} cores, "
                 f"{platform.release()}), {len(runs)} run(s): the median, with the range of the runs in brackets:")
        figures = stamp + "\n\n" + "\n".join(table) + "\n"
        text = re.sub(r"<!-- figures -->.*<!-- /figures -->", "<!-- figures -->\n" + figures + "<!-- /figures -->",
                      text, flags=re.S)
        with open(readme, "w") as f:
            f.write(text)
    sys.exit(0 if all(ok for *_, ok in rows) else 1)


if __name__ == "__main__":
    main()
