#!/usr/bin/env bash
# Sourced by the live measurements (tools/live-cpu.sh, tools/floor-parts.sh).

# ticks PID: the process's user + system CPU time so far, in clock ticks (/proc/PID/stat).
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat")
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo $((${12} + ${13}))
}
