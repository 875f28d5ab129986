#!/usr/bin/env bash
# Builds the plug-in bundles, the test host and the library (native x86-64 Release).
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
echo "Built everything under build/. The plug-ins cannot render yet, so there is no main job to run."
