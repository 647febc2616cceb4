#!/usr/bin/env python3
"""Validates picdump's JSON against the published schema.

    picdump_schema.py SCHEMA PICDUMP CORPUS MANUAL

Every corpus file is described with --json and with --check --json, and so are
a few hand-made files holding the blocks the corpus lacks; each line must
parse as JSON and validate against SCHEMA. The problem names the schema lists
must be those the manual page lists.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

import jsonschema

schema_path, picdump, corpus, manual = sys.argv[1:5]
schema = json.loads(pathlib.Path(schema_path).read_text())
jsonschema.Draft7Validator.check_schema(schema)
validator = jsonschema.Draft7Validator(schema)


def le16(n):
    return bytes([n & 0xFF, n >> 8])


def chain(data):
    out = b""
    for i in range(0, len(data), 255):
        piece = data[i:i + 255]
        out += bytes([len(piece)]) + piece
    return out + b"\0"


screen = b"GIF89a" + le16(2) + le16(2) + bytes([0x80, 0, 0]) + bytes(6)
image = b"\x2c" + le16(0) * 2 + le16(1) * 2 + b"\0" + bytes([2, 2, 0x44, 0x01, 0])
odd = {
    "blocks.gif": screen + b"\x21\x01\x0c" + le16(0) * 2 + le16(8) * 2 + bytes([8, 8, 1, 0]) + chain(b"plain")
    + b"\x21\xfe" + chain("comment \u00e9 \xff".encode("latin-1")) + b"\x21\x02" + chain(b"unknown")
    + b"\x00\x07" + b"\x21\xf9\x04\x01\x00\x00\x09\x00" + image + b"\x3b" + b"after",
    "cut-image.gif": screen + image[:-3],
    "not-a-gif.gif": b"hello",
    "missing.gif": None,
}

lines = 0
with tempfile.TemporaryDirectory() as folder:
    names = []
    for name, data in odd.items():
        path = pathlib.Path(folder) / name
        if data is not None:
            path.write_bytes(data)
        names.append(str(path))
    names += sorted(str(p) for p in pathlib.Path(corpus).rglob("*.gif"))
    for options in (["--json"], ["--check", "--json"]):
        run = subprocess.run([picdump, *options, *names], capture_output=True, check=False)
        # Without --check, the file that cannot be opened is named on standard error.
        missing = next(n for n in names if n.endswith("/missing.gif"))
        expected = b"" if "--check" in options else f"ERROR: cannot open {missing}: No such file or directory\n".encode()
        if run.stderr != expected:
            sys.exit(f"picdump {' '.join(options)} wrote on standard error: {run.stderr!r}")
        out = run.stdout.decode("utf-8").splitlines()
        if len(out) != len(names):
            sys.exit(f"{len(out)} lines for {len(names)} files")
        for name, line in zip(names, out):
            value = json.loads(line)
            errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
            if errors:
                sys.exit(f"{name} ({' '.join(options)}): {errors[0].message} at {list(errors[0].path)}")
            if value["file"] != name:
                sys.exit(f"{name}: file is {value['file']!r}")
            lines += 1

# The manual lists each problem name as a tagged paragraph of its own.
listed = set(re.findall(r"^\.TP\n\\fB([a-z0-9-]+)\\fR \((?:error|warning)\)$", pathlib.Path(manual).read_text(), re.M))
named = set(schema["properties"]["problems"]["items"]["properties"]["name"]["enum"])
if listed != named:
    sys.exit(f"problem names: the manual lacks {sorted(named - listed)}, the schema lacks {sorted(listed - named)}")
print(f"{lines} lines valid; {len(named)} problem names in the schema and the manual")
