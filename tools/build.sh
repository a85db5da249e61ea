#!/usr/bin/env bash
# Configures and builds one build folder.
#   Usage: tools/build.sh DIR [--target NAME]... [cmake options...]
# Without --target everything is built. Quick when nothing changed: configure runs once per
# folder, ninja rebuilds only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
targets=()
while [ $# -ge 2 ] && [ "$1" = --target ]; do
  targets+=(--target "$2")
  shift 2
done
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/build.ninja" ]; then
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
