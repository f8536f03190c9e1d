"""The byte layout of a HAR file, field by field, for the damage and size checks.

Walks a file of either record layout as src/recordfile/record_format.h and
src/har/har_format.h describe them and names the field every byte belongs to,
with the kind of that field:

  frame     record markers (the 0xFD byte, lengths and their checks)
  padding   bytes every reader skips unchecked (record heads, SPSE padding)
  count     counts, sizes, ranges, counters, widths, type and storage codes
  value     a data value (real or integer)
  position  an SPSE position (1-based, column-major)
  text      names, long names, strings, labels, labelling flags

Only version-1 headers are mapped (the files these checks build hold no
others). Usable as a module (fields(), records()) or from the command line:

  scripts/har_fields.py FILE      one line per field: offset, size, kind, what
"""

import struct
import sys


class Field:
    __slots__ = ("offset", "size", "kind", "what")

    def __init__(self, offset, size, kind, what):
        self.offset = offset
        self.size = size
        self.kind = kind
        self.what = what

    def __repr__(self):
        return f"{self.offset:8d} {self.size:3d} {self.kind:9s} {self.what}"


def _lahey_marker(data, at):
    """Value and byte count of the Lahey leading marker at data[at]."""
    first = data[at]
    extra = first & 3
    value = first >> 2
    for i in range(extra):
        value += data[at + 1 + i] << (6 + 8 * i)
    return value, 1 + extra


def _marker_bytes(value):
    return 1 if value < 64 else 2 if value < 16384 else 3 if value < 4194304 else 4


def records(data):
    """(payload offset, payload length) of every record, and the frame fields."""
    frames = []
    out = []
    at = 0
    if data[:1] == b"\xfd":
        frames.append(Field(0, 1, "frame", "Lahey file mark"))
        at = 1
        while at < len(data):
            length, lead = _lahey_marker(data, at)
            frames.append(Field(at, lead, "frame", "record length"))
            out.append((at + lead, length))
            trail = _marker_bytes(length + lead)
            frames.append(Field(at + lead + length, trail, "frame", "record length check"))
            at += lead + length + trail
    else:
        while at + 4 <= len(data):
            (length,) = struct.unpack_from("<i", data, at)
            frames.append(Field(at, 4, "frame", "record length"))
            out.append((at + 4, length))
            frames.append(Field(at + 4 + length, 4, "frame", "record length check"))
            at += 8 + length
    return out, frames


class _Walker:
    def __init__(self, data):
        self.data = data
        self.recs, self.fields = records(data)
        self.i = 0
        self.header = "?"

    def next(self):
        rec = self.recs[self.i]
        self.i += 1
        return rec

    def add(self, at, size, kind, what):
        self.fields.append(Field(at, size, kind, f"{self.header}: {what}"))

    def int32(self, at):
        return struct.unpack_from("<i", self.data, at)[0]

    def ints(self, at, names, kind="count"):
        values = []
        for k, name in enumerate(names):
            self.add(at + 4 * k, 4, kind, name)
            values.append(self.int32(at + 4 * k))
        return values

    def head(self, at):
        self.add(at, 4, "padding", "record head")
        return at + 4

    def string_list(self, count, width, what):
        got = 0
        while got < count or got == 0:
            at, length = self.next()
            at = self.head(at)
            counter, _, here = self.ints(at, [f"{what} counter", f"{what} total",
                                              f"{what} here"])
            at += 12
            for s in range(here):
                self.add(at + s * width, width, "text", f"{what} string {got + s + 1}")
            got += here
            if counter == 1:
                break

    def labelling(self, dims):
        at, length = self.next()
        at = self.head(at)
        self.ints(at, ["sets to read"])
        self.add(at + 4, 4, "text", "dims known flag")
        (ac_dim,) = self.ints(at + 8, ["AcDim"])
        at += 12
        self.add(at, 12, "text", "coefficient name")
        at += 12
        self.add(at, 4, "text", "sets known flag")
        at += 4
        names = []
        for d in range(ac_dim):
            self.add(at, 12, "text", f"set name {d + 1}")
            names.append(self.data[at:at + 12])
            at += 12
        status = self.data[at:at + ac_dim].decode("latin-1")
        for d in range(ac_dim):
            self.add(at + d, 1, "text", f"status {d + 1}")
        at += ac_dim
        for d in range(ac_dim):
            self.add(at, 4, "text", f"element number {d + 1}")
            at += 4
        (n_eltrd,) = self.ints(at, ["NEltrd"])
        at += 4
        for j in range(n_eltrd):
            self.add(at, 12, "text", f"element name {j + 1}")
            at += 12
        seen = []
        for d in range(min(ac_dim, 7)):
            if status[d] == "k" and names[d] not in seen:
                seen.append(names[d])
                self.string_list(dims[d], 12, f"set list {d + 1}")

    def full(self, dims, value_size):
        at, _ = self.next()
        at = self.head(at)
        self.ints(at, ["start counter", "start 7"] + [f"start d{k}" for k in range(1, 8)])
        while True:
            at, _ = self.next()
            at = self.head(at)
            names = ["range counter"]
            for k in range(1, 8):
                names += [f"range first d{k}", f"range last d{k}"]
            self.ints(at, names)
            at, length = self.next()
            at = self.head(at)
            (counter,) = self.ints(at, ["value counter"])
            at += 4
            for v in range((length - 8) // value_size):
                self.add(at + v * value_size, value_size, "value", "value")
            if counter == 1:
                break

    def sparse(self, value_size):
        at, length = self.next()
        at = self.head(at)
        self.ints(at, ["NNZ", "integer width", "real width"])
        for b in range(at + 12, at - 4 + length, 4):
            self.add(b, min(4, at - 4 + length - b), "padding", "start padding")
        while True:
            at, length = self.next()
            at = self.head(at)
            counter, _, here = self.ints(at, ["sparse counter", "sparse NNZ", "sparse here"])
            at += 12
            for v in range(here):
                self.add(at + 4 * v, 4, "position", "position")
            at += 4 * here
            for v in range(here):
                self.add(at + value_size * v, value_size, "value", "value")
            if counter == 1:
                break

    def matrix(self, value_kind):
        while True:
            at, length = self.next()
            at = self.head(at)
            counter, *_ = self.ints(at, ["matrix counter", "rows", "columns", "first row",
                                         "last row", "first column", "last column"])
            at += 28
            for v in range((length - 32) // 4):
                self.add(at + 4 * v, 4, "value", "value")
            if counter == 1:
                break

    def walk(self):
        while self.i < len(self.recs):
            at, length = self.next()
            if length != 4:
                raise ValueError(f"record at {at} is no header name")
            self.header = self.data[at:at + 4].decode("latin-1")
            self.add(at, 4, "text", "header name")
            at, length = self.next()
            at = self.head(at)
            htype = self.data[at:at + 2].decode("latin-1")
            storage = self.data[at + 2:at + 6].decode("latin-1")
            self.add(at, 2, "count", "type")
            self.add(at + 2, 4, "count", "storage")
            self.add(at + 6, 70, "text", "long name")
            at += 76
            n = (length - 80) // 4
            ints = self.ints(at, ["description first integer"] +
                             [f"description integer {k}" for k in range(1, n)])
            if htype == "1C":
                self.string_list(ints[1], ints[2], "strings")
            elif htype in ("2I", "2R"):
                self.matrix("value")
            elif htype in ("RE", "RL", "DE", "DL"):
                dims = ints[1:8]
                if htype[1] == "E":
                    self.labelling(dims)
                value_size = 8 if htype[0] == "D" else 4
                if storage == "SPSE":
                    self.sparse(value_size)
                else:
                    self.full(dims, value_size)
            else:
                raise ValueError(f"type {htype!r} not mapped")
        return sorted(self.fields, key=lambda f: f.offset)


def fields(data):
    """Every field of the file, in file order."""
    return _Walker(data).walk()


def main(argv):
    with open(argv[1], "rb") as f:
        for field in fields(f.read()):
            print(field)


if __name__ == "__main__":
    main(sys.argv)
