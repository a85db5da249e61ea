#!/usr/bin/env bash
# What the full-window floor is made of: beside it on one X server, the same program waking
# sixty times a second without painting (timer only), repainting a 64 x 64 window whole, and
# repainting windows of the given sizes whole (the parts of a window a live view repaints
# every frame). Each is printed as a share of one core and of the floor in the same span:
# the timer's share is what a 60 Hz tick costs before anything is drawn, the small window's
# what any window repainting at 60 Hz pays besides its pixels.
#
#   bash tools/floor-parts.sh [BUILD_DIR] [SECONDS] [FLOOR_SIZE] [SIZE ...]
#
# BUILD_DIR (default build) holds bench/full_window_floor; SECONDS (default 30) is the
# measured span; FLOOR_SIZE (default 1200x820, the main window's default size) is the
# floor's; each SIZE (default 1130x150, about the default window's RTA plot) adds a window.
# Everything it started is stopped, by PID, when it ends.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
floor_size=${3:-1200x820}
shift $(($# < 3 ? $# : 3))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1130x150)
floor=$build/bench/full_window_floor
[ -x "$floor" ] || { echo "floor-parts: $floor is missing; build it first" >&2; exit 1; }
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "floor-parts: $tool is missing" >&2; exit 1; }
done
for size in "$floor_size" "${sizes[@]}"; do
  [[ $size =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "floor-parts: a size is WIDTHxHEIGHT, not $size" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/tv-floor-parts.XXXXXX)
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# shellcheck source=tools/live-session.sh
source "$(dirname "$0")/live-session.sh"

floor_width=${floor_size%x*}
floor_height=${floor_size#*x}
start_desktop floor-parts "$((floor_width + 40 + 1800))x$((floor_height > 1000 ? floor_height : 1000))" "$scratch" || exit 1
sleep 1

# One program per window, each placed where no other covers it: the floor at the left, the
# others in a column beside it.
names=() pids=()
y=0
open_window() { # NAME WIDTH HEIGHT [timer-only]
  local window
  QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$scratch "$floor" "$2" "$3" "$1" ${4:+"$4"} >"$scratch/${#pids[@]}.log" 2>&1 &
  started+=($!)
  names+=("$1")
  pids+=($!)
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$!" --name "^$1\$" | head -n1)
  [ -n "$window" ] || { echo "floor-parts: the window \"$1\" did not appear" >&2; exit 1; }
  if [ "${#pids[@]}" -eq 1 ]; then
    xdotool windowmove --sync "$window" 0 0
  else
    xdotool windowmove --sync "$window" $((floor_width + 40)) "$y"
    y=$((y + $3 + 40))
  fi
}
open_window "floor ${floor_size}" "$floor_width" "$floor_height"
open_window "timer only" 64 64 timer-only
open_window "window 64x64" 64 64
for size in "${sizes[@]}"; do open_window "window $size" "${size%x*}" "${size#*x}"; done
sleep 3 # warm-up

before=()
for pid in "${pids[@]}"; do before+=("$(ticks "$pid")"); done
sleep "$seconds"
after=()
for pid in "${pids[@]}"; do after+=("$(ticks "$pid")"); done

hz=$(getconf CLK_TCK)
floor_ticks=$((after[0] - before[0]))
[ "$floor_ticks" -gt 0 ] || { echo "floor-parts: the floor used no measurable time" >&2; exit 1; }
for i in "${!pids[@]}"; do
  used=$((after[i] - before[i]))
  python3 -c 'import sys; n, t, f, hz, s = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
print(f"{n:<22} {100 * t / hz / s:6.2f} % of a core  {t / f:5.2f} x the floor")' \
    "${names[i]}" "$used" "$floor_ticks" "$hz" "$seconds"
done
