#!/usr/bin/env bash
# Makes the seed corpora in fuzz/corpus/ with our own compressors (vlarc create), from small inputs
# made here. Usage: fuzz/make-corpus.sh [path/to/vlarc]   (default: build/dev/src/tools/vlarc/vlarc)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
vlarc="$(realpath "${1:-$here/../build/dev/src/tools/vlarc/vlarc}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The inputs: short text, longer text, runs, every byte value, a pseudo-random block, near-empty.
mkdir -p "$work/in"
printf 'abc' > "$work/in/abc.txt"
python3 - "$work/in" <<'PY'
import random, sys
d = sys.argv[1]
text = ''.join(f'Line {i}: the quick brown fox jumps over the lazy dog {i*i % 97}.\n' for i in range(60))
open(f'{d}/text.txt', 'w').write(text)
open(f'{d}/runs.bin', 'wb').write(b''.join(bytes([i % 7]) * (3 + i * 5 % 40) for i in range(60)))
open(f'{d}/bytes.bin', 'wb').write(bytes(range(256)) * 2)
rng = random.Random(1)
open(f'{d}/random.bin', 'wb').write(bytes(rng.randrange(256) for _ in range(600)))
open(f'{d}/one.bin', 'wb').write(b'A')
PY

rm -rf "$here/corpus"
mkdir -p "$here/corpus"
for method in stored rle lzh lh5; do
  mkdir -p "$here/corpus/${method}_roundtrip"
  cp "$work/in/"* "$here/corpus/${method}_roundtrip/"
done

# Archives of each method; the expander seeds are their entries' data behind the 4-byte size.
mkdir -p "$here/corpus/archive_walk"
for method in store rle lzh lh5; do
  (cd "$work/in" && "$vlarc" create "$work/$method.vla" -m "$method" . >/dev/null)
done
(cd "$work/in" && "$vlarc" create "$work/mixed.vla" -m lh5 text.txt -m lzh abc.txt -m rle runs.bin \
  -m store one.bin >/dev/null)
(cd "$work/in" && "$vlarc" create "$work/locked.vla" --key 0x01234567 -m lh5 text.txt -m lzh bytes.bin \
  -m rle runs.bin >/dev/null)
python3 - "$work" "$here/corpus" <<'PY'
import struct, sys, shutil
work, corpus = sys.argv[1], sys.argv[2]
names = {1: 'rle_expand', 2: 'lzh_expand', 4: 'lh5_expand'}
import os
for n in names.values():
    os.makedirs(f'{corpus}/{n}', exist_ok=True)
for archive in ['store', 'rle', 'lzh', 'lh5', 'mixed', 'locked']:
    data = open(f'{work}/{archive}.vla', 'rb').read()
    # The walk takes its key from the last four bytes when the last one is odd: append it.
    extra = struct.pack('<I', 0x01234567) if archive == 'locked' else b''
    open(f'{corpus}/archive_walk/{archive}.vla', 'wb').write(data + extra)
    if archive == 'locked':
        continue
    pos = 21
    while pos + 25 <= len(data):
        nlen, date, attr, usize, csize, method, csum, lock = struct.unpack('<hihiiBii', data[pos:pos + 25])
        name = data[pos + 25:pos + 25 + nlen].decode('latin-1').replace('\\', '_')
        body = data[pos + 25 + nlen:pos + 25 + nlen + csize]
        pos += 25 + nlen + csize
        if method in names and usize > 0:
            open(f'{corpus}/{names[method]}/{archive}-{name}', 'wb').write(struct.pack('<I', usize) + body)
PY
find "$here/corpus" -type f | sort | sed "s|$here/||"
