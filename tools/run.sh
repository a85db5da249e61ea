#!/usr/bin/env bash
# Installs what is missing, builds the application (only it and the libraries it links: the
# tests and benchmarks are tools/test.sh's) and starts it (Space starts and stops measuring).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
bash tools/build.sh build --target tonvista
if [ -x build/app/tonvista ]; then
  exec build/app/tonvista "$@"
fi
echo "The build made no application: build/app/tonvista is missing." >&2
exit 1
