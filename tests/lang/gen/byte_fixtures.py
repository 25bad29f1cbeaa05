#!/usr/bin/env python3
"""Prints the table rows of tests/lang/types_bytes.zia: the little-endian bytes of values of every class and
the values with their bytes reversed, worked out with the struct module rather than by the engine."""
import struct

# (class, struct letter, values as the language writes them, the values for struct)
SOURCES = [
    ("double", "d", "[1 -2.5 1e300]", [1.0, -2.5, 1e300]),
    ("single", "f", "single([1 -0.5 Inf])", [1.0, -0.5, float("inf")]),
    ("int8", "b", "int8([-1 127 -128])", [-1, 127, -128]),
    ("uint8", "B", "uint8([0 255])", [0, 255]),
    ("int16", "h", "int16([-2 300])", [-2, 300]),
    ("uint16", "H", "uint16([65535 4660])", [65535, 4660]),
    ("int32", "i", "int32([-100000 16909060])", [-100000, 16909060]),
    ("uint32", "I", "uint32([4294967295 1])", [4294967295, 1]),
    ("int64", "q", "[-2int64 9007199254740993int64]", [-2, 9007199254740993]),
    ("uint64", "Q", "[18446744073709551615uint64 72623859790382856uint64]",
     [18446744073709551615, 72623859790382856]),
    ("char", "H", "['A' 233]", [65, 233]),
    ("logical", "B", "[true false]", [1, 0]),
]


def row(values):
    return "[" + " ".join(str(v) for v in values) + "]"


def lit(cls, v):
    """A literal of class cls holding v exactly."""
    if cls in ("int64", "uint64"):
        return "%d%s" % (v, cls) if v >= 0 else "-%d%s" % (-v, cls)
    return repr(v)


def main():
    print("% bytes of each source: class, value, its bytes")
    for cls, letter, text, values in SOURCES:
        data = struct.pack("<%d%s" % (len(values), letter), *values)
        print("  '%s', %s, %s; ..." % (cls, text, row(data)))
    print("% swapbytes of integer and char rows: class, value, the value with its bytes reversed")
    for cls, letter, text, values in SOURCES:
        if cls in ("double", "single", "logical"):
            continue
        width = struct.calcsize(letter)
        swapped = []
        for v in values:
            swapped.append(struct.unpack(">" + letter, struct.pack("<" + letter, v))[0])
        if cls in ("int64", "uint64"):
            want = "[" + " ".join(lit(cls, v) for v in swapped) + "]"
        else:
            want = row(swapped)
        print("  '%s', %s, %s; ...   %% width %d" % (cls, text, want, width))
    print("% floating values: the bits of the swapped value")
    for cls, letter, bits in (("single", "f", "I"), ("double", "d", "Q")):
        for v in (1.0, -2.5):
            swapped = struct.unpack("<" + bits, struct.pack(">" + letter, v))[0]
            print("  %s(%r) -> %d" % (cls, v, swapped))


if __name__ == "__main__":
    main()
