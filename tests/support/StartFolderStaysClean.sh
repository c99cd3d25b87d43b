#!/usr/bin/env bash
# Neither the program nor the panel that ./run.sh starts writes into the folder it was started
# from (for ./run.sh: the checkout); the panel's file and log, which hold user codes, are
# private to the user.
#   StartFolderStaysClean.sh WINVYN PANELSIM RUN_SH WORK_FOLDER
set -euo pipefail
winvyn=$1 panelsim=$2 run_sh=$3 work=$4
rm -rf "$work"
mkdir -p "$work/start" "$work/data"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
cd "$work/start"
umask 022
# shellcheck source=/dev/null
source "$run_sh"
prepare_panel "$panelsim" "$work/data"
start_panel "$panelsim" "$work/data" --enc-port 0 --plain-port 0
"$winvyn" --data-folder "$work/data" --quit-after-ms 1500 {panel_input}>&-
stop_panel
status=0
left=$(ls -A "$work/start")
if [ -n "$left" ]; then
  echo "left in the start folder: $left"
  status=1
fi
for file in panel.xml panelsim.log; do
  mode=$(stat -c %a "$work/data/$file")
  if [ "$mode" != 600 ]; then
    echo "$file has mode $mode"
    status=1
  fi
done
exit "$status"
