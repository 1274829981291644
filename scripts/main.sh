#!/usr/bin/env bash
# The main job on this machine: builds the command-line host of the host
# build and runs its demo on a fresh machine state: the servers registered,
# the outside components' stand-ins and the Alert on LAN agent's installed,
# the logical consumers "log", "lumen", "sms", "ovr" and "gui" bound to the
# suite's events, events of several classes and severities raised; then the
# component-health channel and the event raisers at work (a lease and a
# warranty expiring at a clock tick, an adapter team switching over, two fan
# events of one component); the agent's tether report last; and the
# Application event-log entries, the health records and the stand-ins'
# journals that evtrelay's channels produced.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset host >/dev/null
cmake --build --preset host -j "${TESSEL_JOBS:-2}" --target cimhost
state="$(mktemp -d "${TMPDIR:-/tmp}/tessel-demo.XXXXXX")"
./build/host/cimhost/cimhost --prefix "$state" demo
echo
echo "The state stays in $state; look further with, for example:"
echo "  ./build/host/cimhost/cimhost --prefix $state consumer list"
