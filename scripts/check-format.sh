#!/usr/bin/env bash
# Checks every C++ source of the tree against the checked-in .clang-format;
# lists the files that differ and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
# One version formats the tree: later versions move some constructs.
formatter=$(command -v clang-format-14 || command -v clang-format)
differ=()
while IFS= read -r -d '' file; do
  if ! "$formatter" --style=file "$file" | cmp -s - "$file"; then
    differ+=("$file")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h' '*.cc')
if [ ${#differ[@]} -gt 0 ]; then
  echo "these files differ from the checked-in .clang-format style (run clang-format-14 -i on them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "formatting: every source follows .clang-format"
