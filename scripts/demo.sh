#!/usr/bin/env bash
# Builds everything and asks the simulated switch every question.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build >/dev/null
build/examples/sysmgr_example
