#!/usr/bin/env bash
# Installs what is missing, builds Tonvista and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh build
if [ -x build/app/tonvista ]; then
  exec build/app/tonvista "$@"
fi
echo "Built the measuring library, its tests and benchmarks in build/."
echo "The application window does not exist yet: there is nothing to start."
