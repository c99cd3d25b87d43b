#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/, or FUZZ_BUILD_DIR) and runs each for
# SECONDS (default 60): the XML parser from its regression corpus, then the module-bus frame
# decoder, every protocol analyser, the configuration-file reader, the alarm envelope reader
# and arcsim's answers as the panel reads them. A second argument runs
# only the target of that name (XmlParser, MbusFrame, Hostpad, DorviBus, Rtmon, Sia, Telnet,
# ComportEcho, ConfigurationFile, MbusRs485, MbusTunnel, MbusDriver, AlarmEnvelope, ArcAnswer;
# KOV_FUZZ_DRIVER names MbusDriver's driver, else the input does). New inputs go to
# build-fuzz/corpus/<target>/, findings to build-fuzz/artifacts/. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
only=${2:-}
# The machine is shared: at most four compile jobs unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
targets=(XmlParser MbusFrame Hostpad DorviBus Rtmon Sia Telnet ComportEcho ConfigurationFile MbusRs485 MbusTunnel MbusDriver AlarmEnvelope ArcAnswer)
build=${FUZZ_BUILD_DIR:-build-fuzz}

packages=(clang libclang-rt-dev cmake ninja-build libssl-dev)
source .ci/install-missing
install_missing "${packages[@]}"

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKOV_FUZZ=ON -DKOV_GUI=OFF \
  "${launcher[@]}" >/dev/null
for t in "${targets[@]}"; do
  [ -n "$only" ] && [ "$only" != "$t" ] && continue
  cmake --build "$build" --target "fuzz_${t}Fuzz"
done

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  [ -n "$only" ] && [ "$only" != "$t" ] && continue
  mkdir -p "$build/corpus/$t"
  extra=()
  if [ "$t" = XmlParser ]; then
    extra=(tests/kov/runtime/xml_corpus -dict=fuzz/XmlParserFuzz.dict -max_len=8192)
  elif [ "$t" = ConfigurationFile ]; then
    extra=(-dict=fuzz/ConfigurationFileFuzz.dict -max_len=16384)
  else
    extra=(-max_len=4096)
  fi
  echo "== $t"
  "$build/fuzz/fuzz_${t}Fuzz" "$build/corpus/$t" "${extra[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-"
done
