#!/bin/sh
# Kills the alarm store at random moments for a while and prints what came back. Not part of
# the tests: run it by hand after a change to the store.
#   tools/alarmsoak/soak.sh <build folder> [rounds] [seed]
set -e
build=${1:-build}
rounds=${2:-2000}
seed=${3:-1}
folder=$(mktemp -d "${TMPDIR:-/tmp}/alarmsoak-XXXXXX")
trap 'rm -rf "$folder"' EXIT
"$build/tools/alarmsoak" "$folder" "$rounds" "$seed"
