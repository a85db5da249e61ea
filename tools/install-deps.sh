#!/usr/bin/env bash
# Installs the Debian packages Tonvista needs to build, run and test.
# Quick when everything is present: apt-get runs only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libpulse-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev fonts-dejavu-core
  libebur128-dev
  pulseaudio pulseaudio-utils
  pipewire pipewire-pulse pipewire-bin wireplumber
  sox
  poppler-utils
  xvfb xauth
  desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# Another apt-get or the desktop's automatic updates may hold the package lock (a fresh
# machine runs them at boot): wait for it, up to ten minutes, instead of failing.
lock_wait_seconds=${TONVISTA_APT_LOCK_WAIT:-600}
apt_get() {
  local deadline=$((SECONDS + lock_wait_seconds)) log status
  log=$(mktemp)
  while true; do
    status=0
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait_seconds" "$@" 2>"$log" || status=$?
    cat "$log" >&2
    if [ "$status" -eq 0 ]; then
      rm -f "$log"
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to (acquire the dpkg frontend lock|lock)' "$log" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$log"
      return "$status"
    fi
    echo "Waiting for the package lock held by another program..." >&2
    sleep 5
  done
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
