#!/usr/bin/env python3
"""Writes the hand-made seeds of the link and operations fuzz targets: inputs whose status
script is a console that answers every change at once, so that fuzzing starts from commands
that succeed rather than from noise. Run from anywhere; it writes into fuzz/corpus/."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def parity(b):
    return bin(b).count("1") & 1


def bits(data):
    """The nine bits of each byte as the console sends them: MSB first, then even parity."""
    out = []
    for b in data:
        out += [(b >> i) & 1 for i in range(7, -1, -1)] + [parity(b)]
    return out


def script(sent, reply):
    """One status run of four reads per answer: handshake-in toggles on each, and carries
    the reply's bits once the PC has turned the line around."""
    runs = []
    handshake = 0
    answers = [0] * (9 * sent)
    if reply is not None:
        answers += bits(reply) + [0]
    for data_in in answers:
        handshake ^= 1
        status = 0x4F | (0 if data_in else 0x10) | (0 if handshake else 0x20)
        runs += [status, 0x03, 0x00]
    return bytes(runs)


def crc(data):
    return struct.pack(">I", zlib.crc32(bytes(data)))


def command(kind, address, length, pause=0):
    return bytes([pause, kind]) + struct.pack(">IH", address, length)


def link_seeds():
    seeds = {}
    # ReadMemory of 4 bytes at 0x100000: the console answers with made-up data and its CRC.
    data = [0x10, 0x11, 0x12, 0x13]
    seeds["read-4"] = bytes([0]) + command(0, 0x100000, 3) + script(9, data + list(crc(data)))
    # WriteMemory of 3 bytes (the target fills them with 0x5A); the CRC of what was sent.
    seeds["write-3"] = bytes([0]) + command(1, 0x100000, 3) + script(12, crc([0x5A] * 3))
    seeds["execute"] = bytes([0]) + command(2, 0x100000, 0) + script(5, None)
    seeds["poke-2"] = bytes([0]) + command(3, 0x100000, 1) + script(8, None)
    seeds["peek-2"] = bytes([0]) + command(4, 0x100000, 1) + script(6, [0x10, 0x11])
    # Two commands: an Execute that succeeds, then a Peek that the console never answers.
    seeds["execute-then-silence"] = bytes([1]) + command(2, 0, 0) + command(4, 2, 0) + script(5, None)
    # A line that flickers for ever on an unused status bit: no sample settles.
    seeds["flicker"] = bytes([0]) + command(4, 0x100000, 0) + bytes([0x7F, 0x00, 0x01])
    return seeds


def operation(kind, address, length, file=0, flags=0, pause=0):
    return bytes([pause, kind, file, flags]) + struct.pack(">IH", address, length)


def upload_bytes(length):
    """What the operations target uploads for a length (OpsFuzz.cpp: UploadBytes)."""
    return [(0x5A + 0x1F * i) & 0xFF for i in range(length)]


def ops_seeds():
    seeds = {}
    data = [0x10, 0x11, 0x12, 0x13]
    read = script(9, data + list(crc(data)))
    # Downloads of 4 bytes into a new file, an existing one and through a symbolic link.
    for file, name in [(0, "new"), (1, "existing"), (2, "link")]:
        seeds["download-" + name] = bytes([0]) + operation(0, 0x100000, 3, file) + read
    # A download whose CRC is wrong: the existing file stays.
    seeds["download-bad-crc"] = bytes([0]) + operation(0, 0x100000, 3, 1) + script(
        9, data + [0, 0, 0, 0])
    up = upload_bytes(3)
    write_tx = script(12, crc(up))
    seeds["upload"] = bytes([0]) + operation(1, 0x100000, 3) + write_tx
    # Upload with verify: the write, then the read-back of the same bytes.
    seeds["upload-verify"] = bytes([0]) + operation(1, 0x100000, 3, 0, 8) + write_tx + script(
        9, up + list(crc(up)))
    seeds["upload-empty"] = bytes([0]) + operation(1, 0x100000, 0, 1) + script(9, crc([]))
    seeds["execute"] = bytes([0]) + operation(2, 0x100000, 0) + script(5, None)
    seeds["poke-16"] = bytes([0]) + operation(3, 0x100000, 0, 0, 1) + script(8, None)
    seeds["peek-32"] = bytes([0]) + operation(4, 0x100000, 0, 0, 2) + script(6, data)
    # Four operations in a row: peek, poke, execute, download.
    seeds["four"] = (bytes([3]) + operation(4, 0x100000, 0, 0, 1) + operation(3, 0x100000, 0, 0, 1)
                     + operation(2, 0x100000, 0) + operation(0, 0x100000, 3) + script(6, data[:2])
                     + script(8, None) + script(5, None) + read)
    return seeds


def frame(pick, address, n, data=b"", cut=0xFFFF, bad_parity=0xFF, rush_at=0xFFFF):
    """One frame of the simulated console's target (SimFuzz.cpp: MakeFrame, then the cut,
    the byte with a wrong parity bit and the change sent without waiting)."""
    return (bytes([pick]) + struct.pack(">IB", address, n) + bytes(data)
            + struct.pack(">HBH", cut, bad_parity, rush_at))


def sim_seeds():
    probe = struct.pack(">I", 0x100000)
    seeds = {}
    seeds["write-4"] = bytes([0]) + frame(1, 0x100000, 4, b"\xaa\xbb\xcc\xdd") + probe
    seeds["poke-2"] = bytes([0]) + frame(3, 0x200000, 2, b"\x12\x34") + probe
    seeds["read-peek-execute"] = (bytes([2]) + frame(0, 0x100000, 16) + frame(4, 0x100001, 3)
                                  + frame(2, 0x100000, 0) + probe)
    # A write cut off in its data, one with a wrong parity bit, one that rushes a change.
    seeds["write-cut"] = bytes([0]) + frame(1, 0xFFFFFE, 8, bytes(range(8)), cut=120) + probe
    seeds["write-bad-parity"] = bytes([0]) + frame(1, 0x100000, 8, bytes(8), bad_parity=10) + probe
    seeds["poke-rushed"] = bytes([0]) + frame(3, 0x100000, 4, b"\x01\x02\x03\x04", rush_at=60) + probe
    # 1 + 8 * 255 Executes: more than the console keeps a record of.
    seeds["execute-many"] = bytes([0]) + frame(2, 0x100000, 255) + probe
    # A code the console does not know, then a healthy write.
    seeds["unknown-then-write"] = (bytes([1]) + frame(0xF3, 0, 3, b"\x09\x00\x10")
                                   + frame(1, 0x100000, 2, b"\x55\x66") + probe)
    return seeds


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("link", link_seeds())
    write("ops", ops_seeds())
    write("sim", sim_seeds())
