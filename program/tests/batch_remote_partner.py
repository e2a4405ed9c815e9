#!/usr/bin/env python3
"""The controlling program of a lab's imaging set-up, as it drives Quellograph over the batch
link: a polling sender ("Sender, Polling") that writes Korv4Batch.In and reads
Korv4Batch.Out in the link folder. Written from the block format alone:

  header line   "+" (complete) or "-" (being written) and the sequence number in 8 digits
  messages      one per line; the first word is the command or the reply word
  shared files  with more than one connection each block ends with four NUL characters and
                lies in a slot of its own (1,048,576 characters), the first at offset 0

A polling sender numbers its blocks 0, 2, 4 ...; the answer carries the number of the block
it answers, so an answer is new when its number is at least the one last sent.

  record CONFIG.json       the remote recording; prints one line per step and "FAIL ..." for
                           every reply that is not what the controlling program was told to
                           expect; exit code 0 when nothing failed
  hang FOLDER              handshake, then a block left "-" until the process is killed
  session FOLDER CMD...    handshake, then one command per block; prints "REPLY <line>"
  shared FOLDER            one block of its own slot with bytes behind its NULs and a second
                           connection's slot; prints the lines of the answer in its slot
"""
import json
import os
import re
import struct
import sys
import time

IN, OUT = "Korv4Batch.In", "Korv4Batch.Out"
SLOT = 1048576
NULS = "\0\0\0\0"


def now_ms():
    # CLOCK_MONOTONIC, which the test that started this script reads too.
    return int(time.monotonic() * 1000)


def header(sign, number):
    return "%s%08d\n" % (sign, number)


def write_block(path, number, messages):
    with open(path, "r+" if os.path.exists(path) else "w+", encoding="latin-1", newline="") as f:
        f.truncate(0)
        f.seek(0)
        f.write(header("-", number) + "".join(m + "\n" for m in messages))
        f.flush()
        f.seek(0)
        f.write(header("+", number))
        f.flush()


def read_block(path, offset=0, shared=False):
    """(number, lines) of a complete block at offset; None when there is none yet."""
    try:
        with open(path, "r", encoding="latin-1", newline="") as f:
            f.seek(offset)
            text = f.read(SLOT if shared else -1)
    except FileNotFoundError:
        return None
    first, _, rest = text.partition("\n")
    first = first.strip()
    if len(first) < 2 or first[0] != "+":
        return None
    try:
        number = int(first[1:])
    except ValueError:
        return None
    if shared:
        end = rest.find("\0")
        if end < 0:
            return None
        rest = rest[:end]
    return number, [l.strip() for l in rest.split("\n") if l.strip()]


class Sender:
    def __init__(self, folder):
        self.out = os.path.join(folder, IN)
        self.inp = os.path.join(folder, OUT)
        self.number = 0
        self.last_sent = -1

    def transmit(self, messages):
        write_block(self.out, self.number, messages)
        self.last_sent = self.number
        self.number += 2

    def changed(self):
        try:
            return os.stat(self.inp).st_mtime_ns
        except FileNotFoundError:
            return None

    def answer(self, timeout, newer_than=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            block = read_block(self.inp)
            if block and block[0] >= self.last_sent and (newer_than is None or (self.changed() or 0) > newer_than):
                return block[1]
            time.sleep(0.002)
        return None

    def handshake(self, timeout=120.0):
        # A partner before this one may have left its answer to the same block 0 in the file:
        # the handshake is answered only by a file written after it.
        before = self.changed()
        self.transmit(["Started"])
        lines = self.answer(timeout, before)
        if lines is None or "acknowledged" not in lines:
            print("NOHANDSHAKE", lines, flush=True)
            sys.exit(2)
        print("HANDSHAKE", ",".join(lines), flush=True)
        return lines

    def command(self, text, timeout=60.0):
        """(reply line of the command's word or None, all lines, round trip in ms)."""
        t0 = time.perf_counter()
        self.transmit([text])
        lines = self.answer(timeout)
        ms = (time.perf_counter() - t0) * 1000.0
        word = "Reply_" + text.split(" ", 1)[0]
        reply = None
        for l in lines or []:
            if l == word or l.startswith(word + " "):
                reply = l
        return reply, lines, ms


class Record:
    def __init__(self, config):
        self.c = config
        self.fails = 0
        self.trips = {}

    def fail(self, what):
        self.fails += 1
        print("FAIL", what, flush=True)

    def step(self, s, name, text, timeout=60.0):
        reply, lines, ms = s.command(text, timeout)
        self.trips.setdefault(name, []).append(ms)
        print("STEP %s %.1f %s" % (name, ms, reply if reply is not None else "|".join(lines or ["<none>"])),
              flush=True)
        if reply is None:
            self.fail("%s: no reply to %r, got %r" % (name, text, lines))
            return ""
        return reply[len("Reply_" + text.split(" ", 1)[0]):].strip()

    def expect_done(self, name, rest):
        if rest != "Done":
            self.fail("%s: %r instead of Done" % (name, rest))

    def stimulus(self, sweep):
        """The loop-back channel's stimulus of a sweep (1-based) in volts, point by point."""
        values = []
        for v, duration, increment in self.c["segments"]:
            points = int(round(duration / self.c["interval"]))
            values += [v + (sweep - 1) * increment] * points
        return values

    def check_samples(self, infos):
        sweeps = []
        size = os.path.getsize(self.c["file"])
        step = self.c["daStep"]
        with open(self.c["file"], "rb") as f:
            for n, (traces, points, interval, factor, offset) in enumerate(infos, 1):
                if offset + 2 * points > size:
                    self.fail("sweep %d: samples beyond the end of the file (%d + %d > %d)"
                              % (n, offset, 2 * points, size))
                    sweeps.append([])
                    continue
                f.seek(offset)
                raw = list(struct.unpack("<%dh" % points, f.read(2 * points)))
                sweeps.append(raw)
                expected = self.stimulus(n)
                if abs(interval - self.c["interval"]) > 1e-12:
                    self.fail("sweep %d: x interval %r" % (n, interval))
                if len(expected) != points:
                    self.fail("sweep %d: %d points, the sequence gives %d" % (n, points, len(expected)))
                    continue
                worst = max(abs(r * factor - e) for r, e in zip(raw, expected))
                # The level in the middle of each segment, as read and as computed.
                middles, at = [], 0
                for _, duration, _ in self.c["segments"]:
                    count = int(round(duration / self.c["interval"]))
                    middles.append("%.4g/%.4g" % (raw[at + count // 2] * factor, expected[at + count // 2]))
                    at += count
                print("SWEEP %d points %d worst %.6g step %.6g levels %s" % (n, points, worst, step, " ".join(middles)),
                      flush=True)
                if worst > step * 1.000001:
                    self.fail("sweep %d: a sample %.6g V off the stimulus, more than one DA step" % (n, worst))
        return sweeps

    def run(self):
        c = self.c
        # The program must have its sequence before the first command comes.
        deadline = time.monotonic() + 180
        while not os.path.exists(c["go"]) and time.monotonic() < deadline:
            time.sleep(0.01)
        if not os.path.exists(c["go"]):
            self.fail("the program never got ready")
            return 1
        with open(c["go"]) as f:
            c.update(json.load(f))
        s = Sender(c["folder"])
        t0 = time.perf_counter()
        lines = s.handshake()
        self.trips.setdefault("Started", []).append((time.perf_counter() - t0) * 1000.0)
        print("STEP Started %s" % "|".join(lines), flush=True)

        rest = self.step(s, "GetVersion", "GetVersion")
        if not re.fullmatch(r"\d+\.\d+\.\d+ \[Build \d+\]", rest):
            self.fail("GetVersion: %r is no version text" % rest)
        self.expect_done("OpenFile", self.step(s, "OpenFile", "OpenFile " + c["file"]))
        self.expect_done("SelectSequence", self.step(s, "SelectSequence", "SelectSequence " + c["sequence"]))
        self.expect_done("ExecuteSequence", self.step(s, "ExecuteSequence", "ExecuteSequence", 120.0))

        rest = self.step(s, "SweepInfo", "SweepInfo")
        infos = []
        for part in [p for p in rest.split(";") if p]:
            f = [x for x in part.split(",") if x]
            if len(f) != 5:
                self.fail("SweepInfo: %r is no sweep description" % part)
                continue
            infos.append((int(f[0]), int(f[1]), float(f[2]), float(f[3]), int(f[4])))
        if len(infos) != c["sweeps"]:
            self.fail("SweepInfo: %d sweeps, the sequence has %d" % (len(infos), c["sweeps"]))
        sweeps = self.check_samples(infos)
        with open(c["samples"], "w") as out:
            json.dump({"sweeps": sweeps, "factors": [i[3] for i in infos], "offsets": [i[4] for i in infos]}, out)

        target = self.step(s, "GetTarget", "GetTarget")
        t = [x for x in target.split(",") if x]
        if len(t) != 5 or not all(x.isdigit() for x in t):
            self.fail("GetTarget: %r" % target)
        elif (int(t[0]), int(t[1])) != (1, 1):
            self.fail("GetTarget: group %s series %s, not the one just recorded" % (t[0], t[1]))

        self.expect_done("WriteToNotebook",
                         self.step(s, "WriteToNotebook", 'WriteToNotebook "%s"' % c["note"]))

        rest = self.step(s, "SelectMissing", "SelectSequence " + c["missing"])
        if "Done" in rest:
            self.fail("SelectSequence of a name the pool lacks: %r" % rest)
        rest = self.step(s, "ExecuteRefused", "ExecuteSequence", 120.0)
        if "Done" in rest:
            self.fail("ExecuteSequence without a selected sequence: %r" % rest)
        again = self.step(s, "GetTargetAgain", "GetTarget")
        if again != target:
            self.fail("the refused run moved the target from %r to %r" % (target, again))

        print("SHUTDOWN_SENT %d" % now_ms(), flush=True)
        # "Done" comes once the run has ended and the data file is closed; the time is a guard.
        rest = self.step(s, "Shutdown", "Shutdown", 120.0)
        self.expect_done("Shutdown", rest)
        print("SHUTDOWN_REPLY %d" % now_ms(), flush=True)

        # What the controlling program can see of the end: the program removes both files.
        deadline = time.monotonic() + 120
        while (os.path.exists(s.out) or os.path.exists(s.inp)) and time.monotonic() < deadline:
            time.sleep(0.01)
        if os.path.exists(s.inp) or os.path.exists(s.out):
            self.fail("the link files are still there after the shutdown")
        print("LINK_GONE %d" % now_ms(), flush=True)

        others = [ms for name, trips in self.trips.items() if name not in ("ExecuteSequence", "ExecuteRefused")
                  for ms in trips]
        others.sort()
        print("TIMES execute %.1f sweeps %.1f median %.2f min %.2f max %.2f" % (
            self.trips["ExecuteSequence"][0], c["sweeps"] * sum(d for _, d, _ in c["segments"]) * 1000.0,
            others[len(others) // 2], others[0], others[-1]), flush=True)
        print("RESULT", "ok" if self.fails == 0 else "failed %d" % self.fails, flush=True)
        return 0 if self.fails == 0 else 1


def hang(folder):
    s = Sender(folder)
    s.handshake()
    with open(s.out, "r+", encoding="latin-1", newline="") as f:
        f.truncate(0)
        f.seek(0)
        f.write(header("-", s.number) + "Echo late\n")
        f.flush()
    print("PARTIAL", flush=True)
    while True:
        time.sleep(1)


def session(folder, commands):
    s = Sender(folder)
    s.handshake()
    for c in commands:
        reply, lines, _ = s.command(c)
        if lines is None:
            print("NOREPLY", c, flush=True)
            continue
        for l in lines:
            print("REPLY", l, flush=True)
    print("END", flush=True)


def shared(folder):
    out = os.path.join(folder, IN)
    inp = os.path.join(folder, OUT)
    own = header("+", 0) + "Started\nGetVersion\n" + NULS + 'WriteToNotebook "behind the nuls"\nShutdown\n'
    other = header("+", 0) + 'Started\nWriteToNotebook "the other slot"\nShutdown\n' + NULS
    with open(out, "w", encoding="latin-1", newline="") as f:
        f.write(own)
        f.write("\0" * (SLOT - len(own)))
        f.write(other)
    deadline = time.monotonic() + 60
    block = None
    while time.monotonic() < deadline:
        block = read_block(inp, 0, True)
        if block and "acknowledged" in block[1]:
            break
        block = None
        time.sleep(0.002)
    if block is None:
        print("NOREPLY", flush=True)
        return
    for l in block[1]:
        print("REPLY", l, flush=True)
    print("END", flush=True)


def main(argv):
    mode = argv[1]
    if mode == "record":
        with open(argv[2]) as f:
            return Record(json.load(f)).run()
    if mode == "hang":
        hang(argv[2])
    elif mode == "session":
        session(argv[2], argv[3:])
    elif mode == "shared":
        shared(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
