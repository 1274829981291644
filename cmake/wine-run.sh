#!/usr/bin/env bash
# Runs one Windows program under Wine.  The prefix is WINEPREFIX when set,
# otherwise a prefix beside the program's build tree; it is initialised once
# (under a lock, since ctest may start several tests at once) and the wine
# server is kept alive for the whole run so that each test starts quickly.
set -euo pipefail

wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

if [ -z "${WINEPREFIX:-}" ]; then
  exe_dir=$(cd "$(dirname "$1")" && pwd)
  build_dir=$exe_dir
  while [ "$build_dir" != / ] && [ ! -f "$build_dir/CMakeCache.txt" ]; do
    build_dir=$(dirname "$build_dir")
  done
  [ "$build_dir" = / ] && build_dir=$exe_dir
  export WINEPREFIX=$build_dir/wineprefix
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64

mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tessel-ready" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 9>&- || true
    "$(dirname "$wine")/wineserver" -w || true
    touch "$WINEPREFIX/.tessel-ready"
  fi
  # The desktop (and with it every window) belongs to the server and keeps
  # the display it was first made under: a server started without one still
  # fails every message box after DISPLAY is set.  When the display differs
  # from the one the running server was started under, that server is ended
  # and a new one starts with the caller's display.
  display_file=$WINEPREFIX/.tessel-display
  if [ "$(cat "$display_file" 2>/dev/null || true)" != "display=${DISPLAY:-}" ]; then
    "$(dirname "$wine")/wineserver" -k >/dev/null 2>&1 9>&- || true
    "$(dirname "$wine")/wineserver" -w >/dev/null 2>&1 9>&- || true
    echo "display=${DISPLAY:-}" >"$display_file"
  fi
  # A persistent server: it stays up between test programs, and ends by
  # itself 30 seconds after the last one, so no server outlives the run.
  # The server outlives this script: it must not inherit the lock descriptor,
  # or every later test would wait for the lock until the server exits.
  "$(dirname "$wine")/wineserver" -p30 >/dev/null 2>&1 9>&- || true
  # Wine's own background processes (services, device and plug-and-play
  # managers) start with the first program a new server runs and live as
  # long as the server.  Started here, away from the test's output, they
  # hold none of its descriptors; otherwise the test runner would wait for
  # the test's output to close until the server ends.
  "$wine" wineboot >/dev/null 2>&1 9>&- </dev/null || true
) 9>"$WINEPREFIX/.tessel-lock"

exec "$wine" "$@"
