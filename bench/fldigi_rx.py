#!/usr/bin/env python3
"""fldigi as a headless receiver for the modem bench: what it copies from WAV files.

    python3 bench/fldigi_rx.py [--jobs N] [--afc on|off] [--mark HZ] [--save] [--tail S]
                               [--fldigi PATH] FILE.wav...

Each file is played in real time into a null sink of a private PulseAudio
server, and an fldigi of its own, on a private X server (Xvfb) with a
private configuration, copies it from the sink's monitor: RTTY, 45.45 baud,
170 Hz shift, 5 bits, 1.5 stop bits, its carrier between the tones and its
reverse set, since our mark is the lower tone.  What it decodes is read over
its XML-RPC interface as it goes (the characters as decoded, not the RX
pane, which wraps its lines on a space).  A fresh fldigi for every
file, so nothing (AFC, squelch, text) carries from one file to the next;
--jobs instances at a time, each on its own sink, because fldigi decodes
only as fast as the audio plays.

Prints, for each file in the order given, a line "== FILE (N characters)"
and what fldigi copied.  --save also writes it to FILE.fldigi.txt, byte for
byte (fldigi's line ends included).  Exit status 0 when every file was
copied, 1 when some failed, 3 when fldigi cannot be run here (a program
missing); 2 for bad arguments.

Debian packages: fldigi, xvfb, pulseaudio, pulseaudio-utils, python3.  It
installs nothing; it starts and stops its own X and sound servers and
leaves nothing running.
"""

import argparse
import os
import queue
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import xmlrpc.client

HERE = os.path.dirname(os.path.abspath(__file__))
PULSE_NULL_SINK = os.path.join(HERE, "..", ".ci", "pulse-null-sink")
NEEDS = {"fldigi": "fldigi", "Xvfb": "xvfb", "pulseaudio": "pulseaudio", "pactl": "pulseaudio-utils",
         "paplay": "pulseaudio-utils"}

# fldigi's settings for our RTTY; the values are its own codes (RTTYSHIFT 3 is
# 170 Hz, RTTYBAUD 1 45.45 baud, RTTYBITS 0 five bits, RTTYSTOP 1 1.5 stop
# bits, AUDIOIO 2 PulseAudio).  No line breaks of its own in the copy, no
# dialogs at start or exit.
SHIFT = 170
CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<FLDIGI_DEFS>
<FLDIGI_VERSION>4.1.23</FLDIGI_VERSION>
<AUDIOIO>2</AUDIOIO>
<PULSESERVER></PULSESERVER>
<RTTYSHIFT>3</RTTYSHIFT>
<RTTYBAUD>1</RTTYBAUD>
<RTTYBITS>0</RTTYBITS>
<RTTYPARITY>0</RTTYPARITY>
<RTTYSTOP>1</RTTYSTOP>
<RTTYAUTOCRLF>0</RTTYAUTOCRLF>
<STARTATSWEETSPOT>0</STARTATSWEETSPOT>
<CONFIRMEXIT>0</CONFIRMEXIT>
<SAVECONFIG>0</SAVECONFIG>
<CHECK_FOR_UPDATES>0</CHECK_FOR_UPDATES>
</FLDIGI_DEFS>
"""


# Every fldigi and paplay running, so that an interrupted run leaves none behind.
LIVE = set()
LIVE_LOCK = threading.Lock()
stopping = False
PORTS = set()


def spawn(args, **kw):
    with LIVE_LOCK:
        if stopping:
            raise RuntimeError("stopped")
        p = subprocess.Popen(args, **kw)
        LIVE.add(p)
    return p


def reap(p):
    with LIVE_LOCK:
        LIVE.discard(p)


def free_port():
    """A port free now and not given out before in this run, so no two fldigis share one."""
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        with LIVE_LOCK:
            if port not in PORTS:
                PORTS.add(port)
                return port


class Servers:
    """A private X server and a private PulseAudio server with one null sink per job."""

    def __init__(self):
        self.xvfb = None
        self.pulse_env = None
        self.sinks = []

    def start(self, jobs, work):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=[write], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write)
        with os.fdopen(read) as r:
            number = r.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start (see %s)" % os.path.join(work, "xvfb.log"))
        self.display = ":" + number
        started = subprocess.run([PULSE_NULL_SINK, "start"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if started.returncode != 0:
            raise RuntimeError("PulseAudio did not start: " + started.stderr.strip())
        self.pulse_env = dict(w.split("=", 1) for w in shlex.split(started.stdout)[1:])
        for i in range(jobs):
            name = "fldigi_rx_%d" % i
            self.pactl("load-module", "module-null-sink", "sink_name=" + name,
                       "sink_properties=device.description=" + name)
            self.sinks.append(name)

    def env(self):
        return dict(os.environ, DISPLAY=self.display, **self.pulse_env)

    def pactl(self, *args):
        subprocess.run(["pactl", *args], env=self.env(), check=True, stdout=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)

    def close(self):
        if self.pulse_env:
            subprocess.run([PULSE_NULL_SINK, "stop"], env=self.env(), stdin=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()


class Receiver:
    """One fldigi at a time on one sink's monitor, in a directory of its own."""

    def __init__(self, servers, sink, work, args):
        self.servers, self.sink, self.args = servers, sink, args
        self.home = os.path.join(work, sink)
        self.config = os.path.join(self.home, "fldigi")
        os.makedirs(self.config)

    def copy(self, path):
        with open(os.path.join(self.config, "fldigi_def.xml"), "w") as f:
            f.write(CONFIG)
        port = free_port()
        key = 0x5000 + port  # its message queues apart from any other fldigi's
        env = dict(self.servers.env(), HOME=self.home, PULSE_SOURCE=self.sink + ".monitor")
        log = open(os.path.join(self.home, "fldigi.log"), "a")
        fldigi = spawn([self.args.fldigi, "--config-dir", self.config + "/", "--home-dir", self.home + "/",
                        "--xmlrpc-server-port", str(port), "--arq-server-port", str(free_port()),
                        "--kiss-server-port-io", str(free_port()), "--kiss-server-port-o", str(free_port()),
                        "--rx-ipc-key", str(key), "--tx-ipc-key", str(key + 1)],
                       env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            rpc = xmlrpc.client.ServerProxy("http://127.0.0.1:%d" % port)
            deadline = time.monotonic() + 60
            while True:
                try:
                    rpc.fldigi.version()
                    break
                except OSError:
                    if fldigi.poll() is not None or time.monotonic() > deadline:
                        raise RuntimeError("fldigi did not answer on XML-RPC (see %s)" %
                                           os.path.join(self.home, "fldigi.log"))
                    time.sleep(0.2)
            rpc.modem.set_by_name("RTTY")
            # fldigi's carrier is the centre of the pair; reverse puts its mark below.
            rpc.modem.set_carrier(int(round(self.args.mark + SHIFT / 2)))
            rpc.main.set_reverse(True)
            rpc.main.set_afc(self.args.afc == "on")
            time.sleep(1)  # the modem restarted at the new carrier
            # What it decodes, as decoded: the RX pane would show its own line wraps.
            rpc.rx.get_data()
            copied = b""
            play = spawn(["paplay", "--device=" + self.sink, path], env=self.servers.env(), stdin=subprocess.DEVNULL)
            while True:
                try:
                    played = play.wait(5)
                    break
                except subprocess.TimeoutExpired:
                    copied += rpc.rx.get_data().data
            reap(play)
            if played != 0:
                raise RuntimeError("paplay failed (exit %d)" % played)
            time.sleep(self.args.tail)
            return copied + rpc.rx.get_data().data
        finally:
            try:
                rpc.fldigi.terminate(0)
                fldigi.wait(15)
            except (OSError, xmlrpc.client.Error, subprocess.TimeoutExpired):
                fldigi.kill()
                fldigi.wait()
            reap(fldigi)
            log.close()


def main():
    global stopping
    parser = argparse.ArgumentParser(description="What fldigi copies from WAV files, decoded headless in real time.")
    parser.add_argument("files", nargs="+", metavar="FILE.wav")
    parser.add_argument("--jobs", type=int, default=8, help="fldigi instances at a time (default 8)")
    parser.add_argument("--afc", choices=["on", "off"], default="on", help="fldigi's AFC (default on, its own)")
    parser.add_argument("--mark", type=float, default=2125, help="the mark tone, the lower one (default 2125 Hz)")
    parser.add_argument("--save", action="store_true", help="also write each copy to FILE.fldigi.txt")
    parser.add_argument("--tail", type=float, default=2, help="seconds to wait after a file has played (default 2)")
    parser.add_argument("--fldigi", default="fldigi", help="the fldigi program (default fldigi)")
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs must be at least 1")
    for path in args.files:
        if not os.path.isfile(path):
            parser.error("no such file: " + path)
    missing = [p for p in NEEDS if shutil.which(args.fldigi if p == "fldigi" else p) is None]
    if missing:
        print("fldigi_rx: cannot run fldigi here: %s missing (Debian packages: %s)" %
              (", ".join(missing), " ".join(sorted({NEEDS[p] for p in missing}))), file=sys.stderr)
        return 3
    # A signal ends the run the way an error does: every server stopped.
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, lambda *_: sys.exit(1))

    jobs = min(args.jobs, len(args.files))
    copies, errors = {}, {}
    with tempfile.TemporaryDirectory(prefix="fldigi_rx.") as work:
        servers = Servers()
        try:
            servers.start(jobs, work)
            todo = queue.Queue()
            for path in args.files:
                todo.put(path)

            def worker(receiver):
                while True:
                    try:
                        path = todo.get_nowait()
                    except queue.Empty:
                        return
                    try:
                        copies[path] = receiver.copy(path)
                    except Exception as e:  # reported with the file; the others go on
                        errors[path] = str(e)

            threads = [threading.Thread(target=worker, args=(Receiver(servers, sink, work, args),), daemon=True)
                       for sink in servers.sinks]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        except (RuntimeError, subprocess.CalledProcessError) as e:
            print("fldigi_rx: %s" % e, file=sys.stderr)
            return 1
        except KeyboardInterrupt:
            return 1
        finally:
            with LIVE_LOCK:
                stopping = True
                for p in LIVE:
                    p.kill()
                    p.wait()
            servers.close()
    for path in args.files:
        if path in errors:
            print("fldigi_rx: %s: %s" % (path, errors[path]), file=sys.stderr)
            continue
        text = copies[path]
        if args.save:
            with open(path + ".fldigi.txt", "wb") as f:
                f.write(text)
        print("== %s (%d characters)\n%s" % (path, len(text), text.decode("latin-1")))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
