#!/usr/bin/env bash
# Builds the fuzz targets with clang (in build-fuzz/, or FUZZ_BUILD_DIR) and runs each named
# target (default: all) for SECONDS (default 60), starting from its regression corpus:
#   fuzz/run.sh [SECONDS] [XmlParser] [ConfigurationFile]
# New inputs go to build-fuzz/corpus/<target>/, findings to build-fuzz/artifacts/. Exits
# non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(XmlParser ConfigurationFile)
build=${FUZZ_BUILD_DIR:-build-fuzz}

packages=(clang libclang-rt-dev cmake ninja-build libssl-dev)
source .ci/install-missing
install_missing "${packages[@]}"

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKOV_FUZZ=ON -DKOV_GUI=OFF \
  "${launcher[@]}" >/dev/null
binaries=()
for target in "${targets[@]}"; do binaries+=("fuzz_${target}Fuzz"); done
cmake --build "$build" --target "${binaries[@]}" -j "${JOBS:-4}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  case $target in
    XmlParser) extra=(tests/kov/runtime/xml_corpus -dict=fuzz/XmlParserFuzz.dict -max_len=8192) ;;
    ConfigurationFile) extra=(-dict=fuzz/ConfigurationFileFuzz.dict -max_len=16384) ;;
    *) echo "unknown fuzz target $target" >&2; exit 2 ;;
  esac
  "$build/fuzz/fuzz_${target}Fuzz" "$build/corpus/$target" "${extra[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/"
done
