#!/usr/bin/env bash
# fuzz/run.sh with stand-ins for cmake and the fuzzers: every target of fuzz/ is built and run,
# one that does not build keeps none of the others from running, the script still fails, and CI
# runs it.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# dpkg: every package is there. cmake: configuring works; building makes a fuzzer that reports
# 42 inputs, except for the target named in BROKEN.
cat >"$work/bin/dpkg" <<'SHIM'
#!/bin/sh
exit 0
SHIM
cat >"$work/bin/cmake" <<'SHIM'
#!/usr/bin/env bash
[ "$1" = --build ] || exit 0
build=$2
target=$4
[ "$target" = "fuzz_${BROKEN}Fuzz" ] && { echo "error: $target does not compile" >&2; exit 1; }
mkdir -p "$build/fuzz"
printf '#!/bin/sh\necho "#42\tDONE   cov: 7 ft: 9 corp: 1/1b"\necho "stat::number_of_executed_units: 42"\n' \
  >"$build/fuzz/$target"
chmod +x "$build/fuzz/$target"
SHIM
chmod +x "$work/bin/dpkg" "$work/bin/cmake"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

output=$(cd "$source_dir" && PATH="$work/bin:$PATH" BROKEN=ConfigurationFile FUZZ_BUILD_DIR="$work/build" \
  fuzz/run.sh 1 2>&1)
status=$?
echo "$output"
[ $status -ne 0 ] || fail "a target that does not build must fail the script"
count=0
for file in "$source_dir"/fuzz/*Fuzz.cpp; do
  name=$(basename "$file" Fuzz.cpp)
  count=$((count + 1))
  if [ "$name" = ConfigurationFile ]; then
    grep -qE "^ConfigurationFile +- +- +DOES NOT BUILD" <<<"$output" || fail "$name not reported as not building"
  else
    grep -qE "^$name +42 +cov:7 ft:9 +no finding" <<<"$output" || fail "$name did not run"
  fi
done
[ $count -ge 15 ] || fail "only $count fuzz targets found"
grep -q "Keypad" <<<"$output" || fail "the Keypad target is not run"

# CI builds and runs every target.
grep -qE '^[^#]*fuzz/run\.sh' "$source_dir/.ci/run" || fail ".ci/run does not run fuzz/run.sh"
echo "ok: $count targets"
