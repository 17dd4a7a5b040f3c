#!/usr/bin/env bash
# Decodes one recording with pass2png and with a peer decoder (aptdec, built from its
# source archive in a temporary folder) and prints how closely the pictures agree.
#   tools/pass2png/compare_with_peer.sh PEER.tar.gz RECORDING.wav
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
[ $# -eq 2 ] || { echo "usage: $0 PEER.tar.gz RECORDING.wav" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tar -xzf "$1" -C "$work"
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
ninja -C "$work/build" > /dev/null
"$work/build/aptdec" -i r -d "$work" -o peer.png "$2" > /dev/null 2>&1
"$root/build/bin/pass2png" "$2" "$work/ours.png"
/usr/bin/python3 "$root/tools/pass2png/peer_compare.py" "$work/ours.png" "$work/peer.png"
