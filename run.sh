#!/usr/bin/env bash
# Installs what is missing, builds WinVyn and the simulated panel and starts both.
#   ./run.sh                      data folder ./run-data in the checkout
#   ./run.sh --data-folder DIR    another data folder (Customers.db and Data/ live there)
#   ./run.sh --smoke              start under Xvfb when there is no display, show the window for a
#                                 few seconds and close it again (exit 0 when all went well)
# BUILD_DIR (default build) is the build folder, JOBS the parallel build jobs.
# The simulated panel (panelsim) listens on 127.0.0.1 ports 20000 (enciphered) and 20001 (plain)
# with the configuration in DIR/panel.xml (a small sample made at the first run); it writes every
# change back there as it applies it, adds its log to the end of DIR/panelsim.log (both private to
# the user; each start begins with its "listening" line) and stops when WinVyn ends. Neither
# program writes into the folder it was started from.
# Sourced, the script only defines its functions (the tests start the panel with them).

panel_pid=
panel_input=

# prepare_panel PANELSIM DIR: the sample configuration in DIR/panel.xml at the first run.
prepare_panel() {
  local panelsim=$1 data=$2
  mkdir -p "$data"
  if [ ! -f "$data/panel.xml" ]; then
    "$panelsim" --write-sample "$data/panel.xml"
  fi
}

# start_panel PANELSIM DIR [OPTION...]: panelsim in the background on DIR/panel.xml, logging to
# the end of DIR/panelsim.log, after the lines of the runs before. It serves until its standard
# input ends: that is a pipe this shell holds open, so it serves until stop_panel, or until this
# shell ends in any way.
start_panel() {
  local panelsim=$1 data=$2
  shift 2
  # The log names the panel's entities and users: private to the user, as panel.xml is.
  (umask 077 && : >>"$data/panelsim.log") && chmod 600 "$data/panelsim.log"
  exec {panel_input}> >(exec "$panelsim" --config "$data/panel.xml" --save "$data/panel.xml" "$@" \
    >>"$data/panelsim.log" 2>&1)
  panel_pid=$!
}

# stop_panel: ends panelsim's input, so that it stops as it would at the end of this shell.
stop_panel() {
  if [ -n "$panel_input" ]; then
    exec {panel_input}>&-
    panel_input=
  fi
  if [ -n "$panel_pid" ]; then
    local tenths=0
    while kill -0 "$panel_pid" 2>/dev/null && [ "$tenths" -lt 50 ]; do
      sleep 0.1
      tenths=$((tenths + 1))
    done
    kill "$panel_pid" 2>/dev/null || true
    panel_pid=
  fi
}

main() {
  set -euo pipefail
  cd "$(dirname "$0")"

  local packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev qt6-base-dev
    qt6-translations-l10n xvfb xauth)
  source .ci/install-missing
  install_missing "${packages[@]}"

  local data="$PWD/run-data" smoke=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --data-folder) data="$2"; shift 2 ;;
      --smoke) smoke=1; shift ;;
      *) echo "unknown argument: $1 (see the top of run.sh)" >&2; exit 2 ;;
    esac
  done

  local build=${BUILD_DIR:-build}
  local jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -G Ninja "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs" --target WinVyn panelsim

  local panelsim="$build/tools/panelsim"
  prepare_panel "$panelsim" "$data"
  local program=("$build/winvyn/WinVyn" --data-folder "$data")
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
  trap stop_panel EXIT
  start_panel "$panelsim" "$data"
  local status=0
  # WinVyn does not hold the panel's input: the panel stops with this script.
  "${program[@]}" {panel_input}>&- || status=$?
  stop_panel
  exit "$status"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
