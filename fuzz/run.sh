#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/, or FUZZ_BUILD_DIR) and runs the XML
# parser fuzzer for SECONDS (default 60), starting from the regression corpus. New inputs
# go to build-fuzz/corpus/, findings to build-fuzz/artifacts/. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}

packages=(clang libclang-rt-dev cmake ninja-build libssl-dev)
source .ci/install-missing
install_missing "${packages[@]}"

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKOV_FUZZ=ON -DKOV_GUI=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzz_XmlParserFuzz

mkdir -p "$build/corpus/XmlParser" "$build/artifacts"
"$build/fuzz/fuzz_XmlParserFuzz" "$build/corpus/XmlParser" tests/kov/runtime/xml_corpus \
  -dict=fuzz/XmlParserFuzz.dict -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/"
