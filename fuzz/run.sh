#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/, or FUZZ_BUILD_DIR) and runs each for
# SECONDS (default 60): every fuzz/<Name>Fuzz.cpp is the target <Name>, so a new file is fuzzed
# without touching this script. The XML parser starts from its regression corpus; the XML
# parser and the configuration-file reader have dictionaries. A second argument runs only the
# target of that name (KOV_FUZZ_DRIVER names MbusDriver's driver, else the input does);
# `run.sh --list` names the targets and ends.
# Each target is built and run on its own: one that does not build or finds a fault does not
# keep the others from running, and the script fails at the end when any did. New inputs go to
# build-fuzz/corpus/<target>/, findings to build-fuzz/artifacts/, each run's output to
# build-fuzz/logs/<target>.log; a table of inputs run, coverage and outcome ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for file in fuzz/*Fuzz.cpp; do
  name=${file#fuzz/}
  targets+=("${name%Fuzz.cpp}")
done
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

seconds=${1:-60}
only=${2:-}
if [ -n "$only" ] && [[ ! " ${targets[*]} " =~ " $only " ]]; then
  echo "error: no fuzz target $only (targets: ${targets[*]})" >&2
  exit 2
fi
# The machine is shared: at most four compile jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
build=${FUZZ_BUILD_DIR:-build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

packages=(clang libclang-rt-dev cmake ninja-build libssl-dev)
source .ci/install-missing
install_missing "${packages[@]}"

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKOV_FUZZ=ON -DKOV_GUI=OFF \
  "${launcher[@]}" >/dev/null

mkdir -p "$build/artifacts" "$build/logs"
failed=()
summary=()
for t in "${targets[@]}"; do
  [ -n "$only" ] && [ "$only" != "$t" ] && continue
  echo "== $t"
  if ! cmake --build "$build" --target "fuzz_${t}Fuzz"; then
    failed+=("$t")
    summary+=("$(printf '%-18s %12s %17s  %s' "$t" - - "DOES NOT BUILD")")
    continue
  fi
  # Each runs in a folder of its own: what the code under test writes to its working folder
  # (the library's config.txt) stays out of the source tree.
  mkdir -p "$build/corpus/$t" "$build/work/$t"
  extra=()
  if [ "$t" = XmlParser ]; then
    extra=("$PWD/tests/kov/runtime/xml_corpus" -dict="$PWD/fuzz/XmlParserFuzz.dict" -max_len=8192)
  elif [ "$t" = ConfigurationFile ]; then
    extra=(-dict="$PWD/fuzz/ConfigurationFileFuzz.dict" -max_len=16384)
  else
    extra=(-max_len=4096)
  fi
  log="$build/logs/$t.log"
  outcome="no finding"
  if ! (cd "$build/work/$t" && "$build/fuzz/fuzz_${t}Fuzz" "$build/corpus/$t" "${extra[@]}" -timeout=10 \
    -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-") \
    2>&1 | tee "$log"; then
    failed+=("$t")
    outcome="FINDING: see $log and $build/artifacts/$t-*"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -oE '(cov|ft): [0-9]+' "$log" | tail -n 2 | tr -d ' ' | paste -sd ' ' -) || true
  summary+=("$(printf '%-18s %12s %17s  %s' "$t" "${runs:--}" "${cov:--}" "$outcome")")
done

echo "== summary ($seconds s a target)"
printf '%-18s %12s %17s  %s\n' target inputs coverage outcome
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "error: fuzz targets that failed to build or found a fault: ${failed[*]}" >&2
  exit 1
fi
