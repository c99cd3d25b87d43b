#!/bin/sh
# Kills the alarm store at random moments, on a disk that fails calls at random, for a while and
# prints what came back against what the caller was told; exits 1 on any finding. Run it by hand
# after a change to the store; ctest runs a short soak of each mode.
#   tools/alarmsoak/soak.sh <build folder> [rounds] [seed] [failing steps, percent] [writes|names|reads] [trace]
# The store's files go to a new folder in /dev/shm where there is one (a kill leaves what the
# page cache holds, so a disk adds only the syncs' time), else in TMPDIR or /tmp.
# ALARMSOAK_CAPACITY, ALARMSOAK_STEPS, ALARMSOAK_IDLE, ALARMSOAK_FIRSTREF, ALARMSOAK_TEAR,
# ALARMSOAK_CLOSE, ALARMSOAK_ANYTHREAD and ALARMSOAK_SHORT shape the runs (see Main.cpp), e.g.
# ALARMSOAK_CAPACITY=16 ALARMSOAK_STEPS=60 for many short runs on small queues; ALARMSOAK_STOP
# and ALARMSOAK_EVENTS help to look into a finding.
set -e
build=${1:-build}
rounds=${2:-2000}
seed=${3:-1}
percent=${4:-20}
calls=${5:-writes}
trace=${6:-}
base=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
folder=$(mktemp -d "$base/alarmsoak-XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/tools/alarmsoak" "$folder" "$rounds" "$seed" "$percent" "$calls" $trace
