#!/usr/bin/env python3
"""TEKBEN's benchmarks, with tio as the peer that receives the same stream.

Run from the repository after building (./tekben-test builds everything):
    python3 bench/run_benchmarks.py [--quick]

Needs tmux and tio.  Prints a table and writes it into bench/README.md.
--quick shortens every phase (for trying the script, not for figures).
"""
import argparse
import datetime
import os
import platform
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
TEKBEN = os.path.join(BUILD, "tekben")
TEKBEN_SIM = os.path.join(BUILD, "tekben-sim")
TICKS = os.sysconf("SC_CLK_TCK")
SOCKET = "tekben-bench"


def tmux(*args, check=True):
    for attempt in range(20):
        run = subprocess.run(["tmux", "-L", SOCKET, *args], capture_output=True, text=True)
        # A server whose last session just ended may still be going away.
        if run.returncode == 0 or not check or "server exited" not in run.stderr:
            break
        time.sleep(0.1)
    if check and run.returncode != 0:
        raise RuntimeError(f"tmux {' '.join(args)}: {run.stderr.strip()}")
    return run.stdout


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def pane_pid(target):
    return int(tmux("display-message", "-p", "-t", target, "#{pane_pid}").strip())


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


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def wait_for_screen(target, text, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if text in tmux("capture-pane", "-p", "-t", target):
            return
        time.sleep(0.1)
    raise RuntimeError(f"'{text}' never appeared in {target}")


def raw_pty():
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] = attrs[1] = attrs[3] = 0
    attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, os.ttyname(slave), slave


def start_tekben(workdir, port, session):
    tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25",
         f"cd {workdir} && {TEKBEN} --no-sound --port {port} JA1ABC BENCH.RTY 0; sleep 3600")
    pid = child_named(pane_pid(session), "tekben")
    wait_for_screen(session, "select no")
    tmux("send-keys", "-t", session, "0", "Enter")
    wait_for_screen(session, "TEKBEN-9801")
    time.sleep(2)  # the operating period's set-up
    return pid


def idle_phase(workdir, seconds):
    pid = start_tekben(workdir, "null", "idle")
    start = cpu_seconds(pid)
    time.sleep(seconds)
    used = cpu_seconds(pid) - start
    tmux("kill-session", "-t", "idle")
    return used / seconds * 100


def traffic_phase(workdir, seconds, rate=120):
    tekben_master, tekben_slave, keep1 = raw_pty()
    tio_master, tio_slave, keep2 = raw_pty()
    tekben_pid = start_tekben(workdir, tekben_slave, "rx")
    tmux("new-session", "-d", "-s", "tio", "-x", "80", "-y", "25",
         f"tio -b 1200 {tio_slave}; sleep 3600")
    tio_pid = child_named(pane_pid("tio"), "tio")
    output = os.path.join(workdir, "pane-output")
    tmux("pipe-pane", "-o", "-t", "rx", f"cat > {output}")
    server = int(tmux("display-message", "-p", "#{pid}").strip())
    line = b"CQ CQ CQ DE JH1XYZ JH1XYZ JH1XYZ PSE K " * 2
    stream = (line[:78] + b"\r\n") * (rate * seconds // 80 + 2)
    before = {p: cpu_seconds(p) for p in (tekben_pid, tio_pid, server)}
    start = time.monotonic()
    sent = 0
    while sent < rate * seconds:
        due = start + sent / rate
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        byte = stream[sent:sent + 1]
        os.write(tekben_master, byte)
        os.write(tio_master, byte)
        sent += 1
        if sent % rate == 0:  # drain what the programs send back
            for fd in (tekben_master, tio_master):
                os.set_blocking(fd, False)
                try:
                    os.read(fd, 65536)
                except (BlockingIOError, OSError):
                    pass
    elapsed = time.monotonic() - start
    after = {p: cpu_seconds(p) for p in (tekben_pid, tio_pid, server)}
    time.sleep(0.5)
    tmux("pipe-pane", "-t", "rx")
    out_bytes = os.path.getsize(output) if os.path.exists(output) else 0
    rss = peak_rss_kib(tekben_pid)
    for session in ("rx", "tio"):
        tmux("kill-session", "-t", session, check=False)
    for fd in (tekben_master, tio_master, keep1, keep2):
        os.close(fd)
    pct = {p: (after[p] - before[p]) / elapsed * 100 for p in after}
    return {"tekben": pct[tekben_pid], "tio": pct[tio_pid], "tmux": pct[server],
            "bytes_per_char": out_bytes / sent, "rss_kib": rss}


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    for tool in ("tmux", "tio"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (apt-get install {tool})")
    idle_s, traffic_s, soak_h = (5, 10, 0.1) if args.quick else (30, 60, 24)
    workdir = tempfile.mkdtemp(prefix="tekben-bench-")
    with open(os.path.join(workdir, "BENCH.RTY"), "w") as f:
        f.write("TITLE\nBenchmark\n")
    tmux("kill-server", check=False)
    try:
        idle = idle_phase(workdir, idle_s)
        traffic = traffic_phase(workdir, traffic_s)
        hour_seconds, _, _ = sim_phase(workdir, 1 if not args.quick else 0.1)
        soak_seconds, soak_early, soak_peak = sim_phase(workdir, soak_h)
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(workdir, ignore_errors=True)

    rows = [
        ("receive mode, nothing arriving: TEKBEN CPU", f"{idle:.2f} % of a core", "< 0.5 %",
         idle < 0.5),
        ("120 chars/s: TEKBEN CPU", f"{traffic['tekben']:.2f} %", "<= tio", traffic["tekben"] <= traffic["tio"]),
        ("120 chars/s: tio CPU", f"{traffic['tio']:.2f} %", "", True),
        ("120 chars/s: tmux server CPU", f"{traffic['tmux']:.2f} %", "", True),
        ("terminal output per received char", f"{traffic['bytes_per_char']:.1f} bytes", "<= 40",
         traffic["bytes_per_char"] <= 40),
        ("peak RSS of tekben", f"{traffic['rss_kib'] / 1024:.1f} MB", "< 8 MB", traffic["rss_kib"] < 8192),
        (f"tekben-sim, 1 virtual hour of traffic", f"{hour_seconds:.2f} s", "< 3.6 s", hour_seconds < 3.6),
        (f"tekben-sim RSS over a {soak_h} h soak: early / peak", f"{soak_early / 1024:.1f} / {soak_peak / 1024:.1f} MB",
         "no growth", soak_peak <= soak_early + 1024),
        (f"tekben-sim, {soak_h} virtual hours", f"{soak_seconds:.1f} s", "", True),
    ]
    table = ["| measure | figure | target | met |", "|---|---|---|---|"]
    table += [f"| {name} | {figure} | {target} | {'yes' if ok else 'NO'} |" for name, figure, target, ok in rows]
    print("\n".join(table))
    if not args.quick:
        readme = os.path.join(ROOT, "bench", "README.md")
        with open(readme) as f:
            text = f.read()
        stamp = f"Measured {datetime.date.today()} on {platform.node()} ({platform.machine()}, {os.cpu_count()} cores, {platform.release()}):"
        figures = stamp + "\n\n" + "\n".join(table) + "\n"
        text = re.sub(r"<!-- figures -->.*<!-- /figures -->", "<!-- figures -->\n" + figures + "<!-- /figures -->",
                      text, flags=re.S)
        with open(readme, "w") as f:
            f.write(text)
    sys.exit(0 if all(ok for *_, ok in rows) else 1)


if __name__ == "__main__":
    main()
