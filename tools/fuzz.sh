#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder, sharing TOTAL seconds between them.
# A crash, a sanitizer report or a hang fails the run. Usage: tools/fuzz.sh DIR [TOTAL]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
total=${2:-30}
mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
each=$(( total / ${#targets[@]} ))
[ "$each" -ge 5 ] || each=5
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzzing $name for ${each}s"
  ASAN_OPTIONS=detect_leaks=1 "$t" -max_total_time="$each" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=0 "${args[@]}" >"$dir/$name.log" 2>&1 \
    || { tail -n 60 "$dir/$name.log"; echo "fuzz target $name failed"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "$dir/$name.log" | tail -n 1 || true
done
