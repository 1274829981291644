#!/usr/bin/env bash
# Checks formatting and layering, builds the host, sanitizer and Windows builds and runs every test: the
# unit and conformance tests, the fuzzers' short runs, the benchmarks' smoke
# runs, and under Wine the Windows build's whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=${TESSEL_PRESETS:-"host host-asan host-tsan windows"}
jobs=${TESSEL_JOBS:-2}
failed=()
# Formatting and layering first: they take seconds and name every file
# that strays.
echo "=== formatting and layers ==="
if ! bash scripts/check-format.sh; then
  failed+=("formatting")
fi
if ! bash scripts/check-layers.sh; then
  failed+=("layers")
fi
for preset in $presets; do
  echo "=== $preset ==="
  if cmake --preset "$preset" >/dev/null &&
     cmake --build --preset "$preset" -j "$jobs" &&
     ctest --preset "$preset"; then
    echo "=== $preset: passed ==="
  else
    echo "=== $preset: FAILED ==="
    failed+=("$preset")
  fi
done
# Under a virtual display the Windows build's message boxes are shown, and
# the tests read and close them (without one, Wine's MessageBoxW fails).
if [[ " $presets " == *" windows "* ]] && command -v xvfb-run >/dev/null; then
  echo "=== windows with a display (xvfb-run) ==="
  if ! xvfb-run -a ctest --preset windows -R "message_box_notifier|platform_conformance"; then
    failed+=("windows-display")
  fi
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed presets: ${failed[*]}"
  exit 1
fi
echo "all presets passed: $presets"
