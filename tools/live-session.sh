#!/usr/bin/env bash
# Sourced by the live measurements (tools/live-cpu.sh, tools/floor-parts.sh): a private
# desktop to run windows on, and a process's CPU time.

# start_desktop NAME SCREEN SCRATCH: a private Xvfb of SCREEN (WIDTHxHEIGHT) with openbox,
# their logs and the display's number in SCRATCH; DISPLAY is exported and both processes'
# PIDs are added to the caller's `started` array. NAME prefixes the error when Xvfb does
# not start (the caller exits).
start_desktop() {
  local name=$1 screen=$2 scratch=$3
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  started+=($!)
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
  [ -s "$scratch/display" ] || { echo "$name: Xvfb did not start" >&2; return 1; }
  DISPLAY=:$(head -n1 "$scratch/display")
  export DISPLAY
  openbox >"$scratch/openbox.log" 2>&1 &
  started+=($!)
}

# ticks PID: the process's user + system CPU time so far, in clock ticks (/proc/PID/stat).
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo $((${12} + ${13}))
}
