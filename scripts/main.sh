#!/usr/bin/env bash
# The main job on this machine: builds the command-line host of the host
# build and runs its demo on a fresh machine state: the servers registered,
# the logical consumer "log" bound to the suite's events, events of several
# classes and severities raised, and the Application event-log entries that
# evtrelay's event-log channel wrote for them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host -j "${TESSEL_JOBS:-2}" --target cimhost
state="$(mktemp -d "${TMPDIR:-/tmp}/tessel-demo.XXXXXX")"
./build/host/cimhost/cimhost --prefix "$state" demo
echo
echo "The state stays in $state; look further with, for example:"
echo "  ./build/host/cimhost/cimhost --prefix $state consumer list"
