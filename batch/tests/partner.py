#!/usr/bin/env python3
"""A partner program of the batch link, written from the block format alone.

Blocks: a header line of a sign ("-" while written, "+" when complete) and an 8-digit
sequence number, then one message per line. The sender writes Korv4Batch.In and reads
Korv4Batch.Out; the receiver the other way round.

  partner.py send FOLDER ROLE CMD...   sender (role 0 or 2): "Started", then each command
                                       ("a|b": two messages in one block); prints
                                       "REPLY <line>" for every line of every answer
  partner.py bench FOLDER ROLE N       sender: N round trips of "GetVersion", prints timings
  partner.py slow FOLDER MS            sender: handshake, then a block left "-" for MS ms
  partner.py die FOLDER                sender: handshake, then a block left "-" for good
  partner.py receive FOLDER ROLE N     receiver (role 1 or 3): answers N blocks, prints them
  partner.py samples DAT OFFSET N FORMAT FACTOR  prints N samples read at OFFSET of DAT
"""
import os
import struct
import sys
import time

IN, OUT = "Korv4Batch.In", "Korv4Batch.Out"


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


def read_block(path):
    """(number, lines) of a complete block, None while there is none or it is being written."""
    try:
        with open(path, "r", encoding="latin-1", newline="") as f:
            text = f.read()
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
    return number, [l.strip() for l in rest.split("\n") if l.strip()]


class Sender:
    def __init__(self, folder, role):
        self.out = os.path.join(folder, IN)
        self.inp = os.path.join(folder, OUT)
        self.polling = role == 2
        self.send_number = 0
        self.last_sent = -1

    def transmit(self, messages):
        if not self.polling and self.send_number == self.last_sent:
            self.send_number += 2
        write_block(self.out, self.send_number, messages)
        self.last_sent = self.send_number
        if self.polling:
            self.send_number += 2

    def answer(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            block = read_block(self.inp)
            if block and block[0] >= self.last_sent:
                number = block[0]
                if not self.polling:
                    if self.send_number == number:
                        self.send_number = number + 2
                    elif self.send_number < number:
                        self.send_number = number
                return block[1]
            time.sleep(0.002)
        return None

    def handshake(self):
        self.transmit(["Started"])
        # A program that is still starting answers late, and the file may still hold the
        # last block of the partner before: the answer is the block that acknowledges.
        deadline = time.monotonic() + 120.0
        lines = None
        while time.monotonic() < deadline:
            lines = self.answer(max(0.0, deadline - time.monotonic()))
            if lines is None or "acknowledged" in lines:
                break
            time.sleep(0.002)
        if lines is None or "acknowledged" not in lines:
            print("NOHANDSHAKE", lines, flush=True)
            sys.exit(2)
        print("HANDSHAKE", ",".join(lines), flush=True)


def send(folder, role, commands):
    s = Sender(folder, role)
    s.handshake()
    for c in commands:
        # "a|b" sends the messages a and b in one block; the answer is the last one's.
        s.transmit(c.split("|"))
        c = c.split("|")[-1]
        if c in ("Terminate", "Shutdown") or c.startswith("Reply_") or c.startswith("Heartbeat"):
            lines = s.answer(5.0)
        else:
            lines = s.answer()
        if lines is None:
            print("NOREPLY", c, flush=True)
            continue
        for l in lines:
            print("REPLY", l, flush=True)
    print("END", flush=True)


def bench(folder, role, n):
    s = Sender(folder, role)
    s.handshake()
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        s.transmit(["GetVersion"])
        if s.answer() is None:
            print("NOREPLY", flush=True)
            return
        times.append((time.perf_counter() - t0) * 1000.0)
    times.sort()
    print("ROUNDTRIP median %.2f p99 %.2f min %.2f max %.2f ms" % (
        times[len(times) // 2], times[int(len(times) * 0.99) - 1], times[0], times[-1]), flush=True)


def partial(folder, ms):
    s = Sender(folder, 2)
    s.handshake()
    with open(s.out, "r+", encoding="latin-1", newline="") as f:
        f.truncate(0)
        f.seek(0)
        f.write(header("-", s.send_number) + "Echo late\n")
        f.flush()
        print("PARTIAL", flush=True)
        if ms < 0:
            os._exit(0)  # dies with the block unfinished
        time.sleep(ms / 1000.0)
        # The monotonic clock in ms, which the test's own clock shares: no complete block
        # can have been read before this moment.
        print("PLUS %d" % int(time.monotonic() * 1000), flush=True)
        f.seek(0)
        f.write(header("+", s.send_number))
        f.flush()
    print("COMPLETE", flush=True)


def receive(folder, role, n):
    out = os.path.join(folder, OUT)
    inp = os.path.join(folder, IN)
    polling = role == 3
    previous = None
    send_number = -1
    last_sent = -1
    for _ in range(n):
        deadline = time.monotonic() + 20
        block = None
        while time.monotonic() < deadline:
            block = read_block(inp)
            if block and block[0] != previous:
                break
            block = None
            time.sleep(0.002)
        if block is None:
            print("NOBLOCK", flush=True)
            return
        number, lines = block
        previous = number
        print("BLOCK %d %s" % (number, "|".join(lines)), flush=True)
        if polling or send_number < number:
            send_number = max(send_number, number)
        elif send_number == number:
            send_number = number + 2
        answers = ["acknowledged" if l == "Started" else ("Reply_" if polling else "") + l + " Done"
                   for l in lines if l != "Terminate"]
        if last_sent < 0:
            answers.insert(0, "Started")  # a first block holds the handshake
        if answers:
            write_block(out, send_number, answers)
            last_sent = send_number


def samples(path, offset, n, fmt, factor):
    code = {0: "h", 1: "i", 2: "f", 3: "d"}[fmt]
    size = struct.calcsize(code)
    with open(path, "rb") as f:
        f.seek(offset)
        raw = f.read(n * size)
    values = struct.unpack("<%d%s" % (n, code), raw)
    print("SAMPLES", " ".join("%.9g" % (v * factor if fmt < 2 else v) for v in values), flush=True)


def main(argv):
    mode = argv[1]
    if mode == "send":
        send(argv[2], int(argv[3]), argv[4:])
    elif mode == "bench":
        bench(argv[2], int(argv[3]), int(argv[4]))
    elif mode == "slow":
        partial(argv[2], int(argv[3]))
    elif mode == "die":
        partial(argv[2], -1)
    elif mode == "receive":
        receive(argv[2], int(argv[3]), int(argv[4]))
    elif mode == "samples":
        samples(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), float(argv[6]))


if __name__ == "__main__":
    main(sys.argv)
