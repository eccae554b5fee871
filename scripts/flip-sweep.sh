#!/usr/bin/env bash
# Damages a bundled setup program one byte at a time over the whole region that carries its data
# (from the overlay's start to the end of the file) and counts how many of the damaged copies the
# setup's start-up check refuses ("vlsetup --check" exits 1). Every one should be.
#
#   scripts/flip-sweep.sh [SETUP] [STEP]
#
# SETUP defaults to the dev build's demo setup; STEP (default 1) tries every STEP-th byte. Each
# byte is XORed with a value that cycles through 1..255, so single-bit and multi-bit changes mix.
set -euo pipefail
setup=${1:-build/dev/demo/verbolante-demo-setup}
step=${2:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$setup" "$step" "$work" <<'PY'
import os, struct, subprocess, sys
setup, step, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(setup, 'rb').read()
start = struct.unpack_from('<Q', data, len(data) - 32)[0]
copy = os.path.join(work, 'setup')
with open(copy, 'wb') as f:
    f.write(data)
os.chmod(copy, 0o755)
tried = refused = 0
accepted = []
def put(pos, byte):
    fd = os.open(copy, os.O_WRONLY)
    os.pwrite(fd, byte, pos)
    os.close(fd)
env = {'PATH': '/usr/bin:/bin', 'ASAN_OPTIONS': 'detect_leaks=0'}
for pos in range(start, len(data), step):
    value = 1 + (pos % 255)
    put(pos, bytes([data[pos] ^ value]))
    rc = subprocess.run([copy, '--check'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        env=env).returncode
    put(pos, data[pos:pos + 1])
    tried += 1
    if rc == 1:
        refused += 1
    else:
        accepted.append(pos)
    if tried % 500 == 0:
        print(f'{tried} flips, {refused} refused', file=sys.stderr, flush=True)
print(f'{tried} single-byte flips over bytes {start}..{len(data) - 1} (every {step}): '
      f'{refused} refused, {len(accepted)} accepted')
if accepted:
    print('accepted at: ' + ' '.join(map(str, accepted[:50])))
    sys.exit(1)
PY
