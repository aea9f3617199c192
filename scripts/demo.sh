#!/usr/bin/env bash
# Installs what is missing, builds, and runs lorvex on the bundled demo data.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
cd "$root/build"
./lorvex
