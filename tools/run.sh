#!/usr/bin/env bash
# Installs what is missing, builds Tonvista and starts it (Space starts and stops measuring).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh build
if [ -x build/app/tonvista ]; then
  exec build/app/tonvista "$@"
fi
echo "The build made no application: build/app/tonvista is missing." >&2
exit 1
