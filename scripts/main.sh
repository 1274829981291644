#!/usr/bin/env bash
# The main job on this machine: builds the host build and shows the platform
# layer at work (the conformance suite's summary and the conversion
# benchmark's side-by-side figures).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host -j "${TESSEL_JOBS:-2}"
./build/host/tests/platform_conformance --gtest_brief=1
./build/host/bench/utf8_bench --benchmark_min_time=0.2
