#!/usr/bin/env bash
# Checks that the object manager's internals stay its own: outside cim/,
# only its tests and its fuzzers include cim/internal/ headers.  Everything
# else uses the public headers at the top of cim/.
set -euo pipefail
cd "$(dirname "$0")/.."
offenders=$(git grep -l '#include "cim/internal/' -- '*.cpp' '*.h' ':!cim/' ':!tests/cim/' ':!fuzz/' || true)
if [ -n "$offenders" ]; then
  echo "these files include the object manager's internals (use the public cim/ headers):"
  printf '  %s\n' $offenders
  exit 1
fi
echo "layers: only cim/, its tests and fuzzers include cim/internal/"
