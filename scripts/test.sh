#!/usr/bin/env bash
# Builds everything and runs every test: the Release build, the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, and a short run of the
# archive fuzzer (clang + libFuzzer) over the fixture archives.
# FUZZ_SECONDS sets the fuzzing time (default 60; 0 skips it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}

step() { printf '\n=== %s ===\n' "$*"; }

step "Release build"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j"$jobs"

step "Tests (Release)"
(cd "$root/build" && ctest --output-on-failure -j"$jobs" --timeout 900)

step "Installed tree and Debian package"
bash "$root/scripts/check-install.sh" "$root/build"

step "Sanitizer build (ASan + UBSan)"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DNIMBRA_SANITIZE=ON -DNIMBRA_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"

step "Tests (ASan + UBSan)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs" --timeout 1800)

if [ "$fuzz_seconds" -gt 0 ]; then
  step "Archive fuzzer, ${fuzz_seconds}s"
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNIMBRA_FUZZ=ON -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
  cmake --build "$root/build-fuzz" -j"$jobs" --target archive_fuzz
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  cp "$root"/../shared/fixtures/rar/*.rar "$root"/../shared/fixtures/rar/hostile/*.rar "$corpus"/
  cp "$root"/fuzz/regressions/* "$corpus"/ 2>/dev/null || true
  "$root/build-fuzz/fuzz/archive_fuzz" "$corpus" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=4096 -max_len=100000 -artifact_prefix="$corpus/" -print_final_stats=1
fi

step "All tests passed"
