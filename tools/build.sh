#!/usr/bin/env bash
# Configures and builds one build folder.
#   Usage: tools/build.sh DIR [--target NAME]... [cmake options...]
# Without --target everything is built. Quick when nothing changed: the folder is configured
# once, and ninja rebuilds only what changed. Options given for a folder that exists already
# reach its cache when they differ from it (a later call without options keeps them).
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

# The cached value of NAME in DIR's cache ("" when it has none).
cached() { # DIR NAME
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n 1
}

if [ ! -f "$dir/build.ninja" ]; then
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
else
  # Only -DNAME=VALUE options whose value differs from the cache: an unchanged folder is not
  # configured again. The compilers stay as the first configure found them (changing them
  # needs a new folder).
  changed=()
  for option in "$@"; do
    case $option in
      -DCMAKE_C_COMPILER=* | -DCMAKE_CXX_COMPILER=*) ;;
      -D*=*)
        assignment=${option#-D}
        name=${assignment%%=*}
        name=${name%%:*}
        if [ "$(cached "$dir" "$name")" != "${assignment#*=}" ]; then
          changed+=("$option")
        fi
        ;;
    esac
  done
  if [ ${#changed[@]} -gt 0 ]; then
    cmake -B "$dir" "${changed[@]}" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
  fi
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
