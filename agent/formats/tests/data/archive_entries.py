#!/usr/bin/env python3
# Reads or writes the archive entry stream independently of the agent's code.
#   archive_entries.py list FILE        one line per entry: name|date|size|sha256 ("end" last)
#   archive_entries.py write FILE SPEC  SPEC is JSON: [[name, date, content-or-null, type?], ...]
import hashlib, json, sys, zlib

def entries(data):
    if data[:8] == b"##SC001\x00":
        data = zlib.decompress(data[12:])
    i = 0
    while True:
        utf8 = data[i:i+1] == b"2"
        if utf8:
            i += 1
        kind = data[i:i+1]; i += 1
        n = data[i]; i += 1
        if n == 0:
            yield ("end",)
            return
        name = data[i:i+n]; i += n
        assert name.endswith(b"\x00")
        d = data[i]; i += 1
        date = data[i:i+d].decode(); i += d
        width = 8 if kind == b"1" else 4
        assert kind in (b"1", b"_")
        size = int.from_bytes(data[i:i+width], "little"); i += width
        body = data[i:i+size]; i += size
        yield (name[:-1].decode("utf-8"), date, size, hashlib.sha256(body).hexdigest(), "u" if utf8 else "a")

if sys.argv[1] == "list":
    for e in entries(open(sys.argv[2], "rb").read()):
        print("|".join(str(x) for x in e))
else:
    out = b""
    for item in json.loads(sys.argv[3]):
        name, date, content = item[0].encode(), item[1].encode(), item[2]
        kind = item[3].encode() if len(item) > 3 else b"_"
        body = content.encode() if content is not None else b""
        size = int(item[4]) if len(item) > 4 else len(body)
        if any(b >= 0x80 for b in name):
            out += b"2"
        out += kind + bytes([len(name) + 1]) + name + b"\x00" + bytes([len(date)]) + date
        out += size.to_bytes(8 if kind == b"1" else 4, "little") + body
    out += b"_\x00"
    if len(sys.argv) > 4 and sys.argv[4] == "compress":
        out = b"##SC001\x00\x00\x00\x00\x00" + zlib.compress(out)
    open(sys.argv[2], "wb").write(out)
