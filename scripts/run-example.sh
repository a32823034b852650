#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the bundled example
# (adiabatic H2/air ignition) in run/h2o2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)" --target oska
rm -rf "$root/run/h2o2"
mkdir -p "$root/run"
cp -r "$root/examples/h2o2" "$root/run/h2o2"
cd "$root/run/h2o2"
"$root/build/programs/oska/oska"
