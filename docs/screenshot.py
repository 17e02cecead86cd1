#!/usr/bin/env python3
"""Makes docs/qso.png: a real run of tekben against tekben-tnc in tmux at
80 x 25, a first QSO made as the README's walkthrough says, and the screen
captured with its colours (tekben --init's tekben.cfg) and drawn to PNG.

    python3 docs/screenshot.py        # after ./tekben-test; needs tmux, rsvg-convert
                                      # (librsvg2-bin) and a Japanese font
                                      # (fonts-ipafont-gothic)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
SOCKET = "tekben-screenshot"
COLOURS = ["#000000", "#e04040", "#40d040", "#e0e040", "#4060ff", "#e040e0", "#40e0e0", "#e8e8e8"]
CELL_W, CELL_H = 10, 20
CALL = "JR1QRP"  # any call sign: the example set is written for it


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, *args], capture_output=True, text=True).stdout


def wait_for(pattern, seconds=30):
    """Waits until the pane matches `pattern`; returns the match."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        match = re.search(pattern, tmux("capture-pane", "-p", "-t", "qso"))
        if match:
            return match
        time.sleep(0.1)
    sys.exit(f"never shown: {pattern}\n{tmux('capture-pane', '-p', '-t', 'qso')}")


def width(ch):
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


def cells(ansi):
    """The pane as rows of (glyph, colour, reverse, underline) cells."""
    rows = []
    for line in ansi.split("\n")[:25]:
        row, fg, reverse, underline = [], 7, False, False
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                for code in codes:
                    if code == 0:
                        fg, reverse, underline = 7, False, False
                    elif 30 <= code <= 37:
                        fg = code - 30
                    elif 90 <= code <= 97:
                        fg = code - 90
                    elif code == 39:
                        fg = 7
                    elif code == 7:
                        reverse = True
                    elif code == 27:
                        reverse = False
                    elif code == 4:
                        underline = True
                    elif code == 24:
                        underline = False
                continue
            row.append((token, fg, reverse, underline))
            if width(token) == 2:
                row.append(("", fg, reverse, underline))
        # capture-pane leaves out the blanks at the end of a row: they have
        # the attributes in force there.
        while len(row) < 80:
            row.append((" ", fg, reverse, underline))
        rows.append(row)
    return rows


def svg(rows):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{80 * CELL_W}" height="{25 * CELL_H}">',
           '<rect width="100%" height="100%" fill="#000000"/>']
    for y, row in enumerate(rows):
        for x, (glyph, fg, reverse, underline) in enumerate(row[:80]):
            if reverse:
                out.append(f'<rect x="{x * CELL_W}" y="{y * CELL_H}" width="{CELL_W}" '
                           f'height="{CELL_H}" fill="{COLOURS[fg]}"/>')
            if underline:
                out.append(f'<rect x="{x * CELL_W}" y="{y * CELL_H + CELL_H - 2}" width="{CELL_W}" '
                           f'height="1" fill="{COLOURS[fg]}"/>')
            if glyph.strip():
                colour = "#000000" if reverse else COLOURS[fg]
                text = glyph.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                font = "DejaVu Sans Mono" if glyph < "\x80" else "IPAGothic"
                out.append(f'<text x="{x * CELL_W}" y="{y * CELL_H + 15}" font-family="{font}" '
                           f'font-size="{CELL_H - 2}" fill="{colour}">{text}</text>')
    out.append("</svg>")
    return "\n".join(out)


def main():
    workdir = tempfile.mkdtemp(prefix="tekben-shot-")
    subprocess.run([os.path.join(BUILD, "tekben"), "--init", CALL], cwd=workdir, check=True,
                   stdout=subprocess.DEVNULL)
    tnc = subprocess.Popen([os.path.join(BUILD, "tekben-tnc"), "--seed", "7"], cwd=workdir,
                           stdout=subprocess.PIPE, text=True)
    path = None
    while path is None:
        line = tnc.stdout.readline()
        match = re.search(r"TNC on (\S+)", line)
        path = match.group(1) if match else None
    try:
        tmux("kill-server")
        # A UTF-8 terminal, so the screen's own characters show (the half-width ruler).
        tmux("-u", "new-session", "-d", "-s", "qso", "-x", "80", "-y", "25",
             f"cd {workdir} && LANG=C.UTF-8 LC_ALL=C.UTF-8 {BUILD}/tekben --no-sound --port {path} "
             f"{CALL} CONTEST.RTY 0; sleep 60")
        wait_for("select no :")
        tmux("send-keys", "-t", "qso", "Enter")
        call = wait_for(r"CQ CQ CQ DE ([0-9A-Z]+) ").group(1)
        tmux("send-keys", "-t", "qso", "C-a")
        wait_for("IS THIS HIS CALL")
        tmux("send-keys", "-t", "qso", "Enter")
        tmux("send-keys", "-t", "qso", "^")
        wait_for(r"\[TXDATA\]")
        tmux("send-keys", "-t", "qso", "F1")
        tmux("send-keys", "-t", "qso", "-l", f"de {CALL.lower()} 599 ")
        tmux("send-keys", "-t", "qso", "\\")
        wait_for(CALL + " DE " + call + " K", 60)
        ansi = tmux("capture-pane", "-p", "-e", "-t", "qso")
        with open(os.path.join(workdir, "qso.svg"), "w") as f:
            f.write(svg(cells(ansi)))
        target = os.path.join(ROOT, "docs", "qso.png")
        subprocess.run(["rsvg-convert", os.path.join(workdir, "qso.svg"), "-o", target], check=True)
        print(f"wrote {target}")
    finally:
        tmux("kill-server")
        tnc.terminate()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
