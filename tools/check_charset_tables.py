#!/usr/bin/env python3
"""Checks the two 128-entry code tables of engine/zia_charset.cpp against Python's own codecs.

Bytes that Windows-1252 leaves unassigned must map to U+F702. Exit 0 when every entry matches.
"""
import re
import sys


def table(source, name):
    body = source.split(name + "[128] = {", 1)[1].split("};", 1)[0]
    return [int(x, 16) for x in re.findall(r"0x[0-9A-F]{4}", body)]


def main():
    source = open(sys.argv[1], encoding="utf-8").read()
    bad = 0
    for name, codec in (("CharsetTable_Windows_1252", "cp1252"), ("CharsetTable_MacOSRoman", "mac_roman")):
        entries = table(source, name)
        if len(entries) != 128:
            print(f"{name}: {len(entries)} entries")
            bad += 1
            continue
        for k, got in enumerate(entries):
            try:
                want = ord(bytes([0x80 + k]).decode(codec))
            except UnicodeDecodeError:
                want = 0xF702
            if got != want:
                print(f"{name}[0x{0x80 + k:02X}] is U+{got:04X}, expected U+{want:04X}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
