#!/usr/bin/env bash
# Rebuilds samples/hello.prg from samples/hello.s with the GNU m68k tool chain.
# The GEMDOS header and relocation table are written here because the GNU
# linker has no GEMDOS output format.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
m68k-linux-gnu-as -m68000 -o "$tmp/hello.o" "$here/hello.s"
m68k-linux-gnu-ld -N -e start -Ttext=0 -o "$tmp/hello.elf" "$tmp/hello.o" 2>/dev/null
m68k-linux-gnu-objcopy -O binary "$tmp/hello.elf" "$tmp/image.bin"
python3 - "$tmp" "$here/hello.prg" <<'PY'
import struct, subprocess, sys
tmp, out = sys.argv[1], sys.argv[2]
image = open(f"{tmp}/image.bin", "rb").read()
heads = subprocess.run(["m68k-linux-gnu-objdump", "-h", f"{tmp}/hello.elf"],
                       capture_output=True, text=True, check=True).stdout
sec = {}
for line in heads.splitlines():
    f = line.split()
    if len(f) > 3 and f[1] in (".text", ".data"):
        sec[f[1]] = (int(f[3], 16), int(f[2], 16))
data_start, data_len = sec[".data"]
text = image[:data_start]
data = image[data_start:data_start + data_len]
relocs = subprocess.run(["m68k-linux-gnu-objdump", "-r", f"{tmp}/hello.o"],
                        capture_output=True, text=True, check=True).stdout
offsets = sorted(int(l.split()[0], 16) for l in relocs.splitlines()
                 if "R_68K_32" in l and l.split()[0].isalnum())
rel = bytearray()
if offsets:
    rel += struct.pack(">I", offsets[0])
    for a, b in zip(offsets, offsets[1:]):
        d = b - a
        while d > 254:
            rel.append(1); d -= 254
        rel.append(d)
    rel.append(0)
else:
    rel += b"\0\0\0\0"
header = struct.pack(">HIIIIIIH", 0x601A, len(text), len(data), 0, 0, 0, 0, 0)
open(out, "wb").write(header + text + data + bytes(rel))
PY
