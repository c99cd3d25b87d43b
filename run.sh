#!/usr/bin/env bash
# Installs what is missing, builds WinVyn and the simulated panel and starts both.
#   ./run.sh                      data folder ./run-data in the checkout
#   ./run.sh --data-folder DIR    another data folder (Customers.db and Data/ live there)
#   ./run.sh --smoke              start under Xvfb when there is no display, show the window for a
#                                 few seconds and close it again (exit 0 when all went well)
# The simulated panel (panelsim) listens on 127.0.0.1 ports 20000 (enciphered) and 20001 (plain)
# with the configuration in DIR/panel.xml (a small sample made at the first run); it writes what
# an upload changed back there, logs to DIR/panelsim.log and stops when WinVyn ends.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev qt6-base-dev xvfb xauth)
source .ci/install-missing
install_missing "${packages[@]}"

data="$PWD/run-data"
smoke=0
while [ $# -gt 0 ]; do
  case "$1" in
    --data-folder) data="$2"; shift 2 ;;
    --smoke) smoke=1; shift ;;
    *) echo "unknown argument: $1 (see the top of run.sh)" >&2; exit 2 ;;
  esac
done

build=${BUILD_DIR:-build}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja "${launcher[@]}" >/dev/null
cmake --build "$build" --target WinVyn panelsim

mkdir -p "$data"
panelsim="$build/tools/panelsim"
panel_config="$data/panel.xml"
if [ ! -f "$panel_config" ]; then
  "$panelsim" --write-sample "$panel_config"
fi
panel_pid=
start_panel() {
  "$panelsim" --config "$panel_config" --save "$panel_config" </dev/null >"$data/panelsim.log" 2>&1 &
  panel_pid=$!
}
stop_panel() {
  if [ -n "$panel_pid" ]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
    panel_pid=
  fi
}
trap stop_panel EXIT
program=("$build/winvyn/WinVyn" --data-folder "$data")
if [ "$smoke" -eq 1 ]; then
  program+=(--quit-after-ms 3000)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$smoke" -ne 1 ]; then
    echo "There is no display to show WinVyn on. On a machine without one, run it under Xvfb:" >&2
    echo "  xvfb-run -a ./run.sh            (nothing to see, but it runs)" >&2
    echo "  Xvfb :99 & DISPLAY=:99 ./run.sh  (and look with a VNC server such as x11vnc on :99)" >&2
    exit 1
  fi
  program=(xvfb-run -a "${program[@]}")
fi
start_panel
status=0
"${program[@]}" || status=$?
stop_panel
exit "$status"
