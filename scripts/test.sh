#!/usr/bin/env bash
# Builds everything and runs every test: the Release build, the same tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, and a short run of the
# archive fuzzers (clang + libFuzzer): the reader over the fixture archives,
# then the writer's round trip over arbitrary bytes; last the web build,
# checked in Chromium, Firefox ESR and WebKitGTK one after another
# (tests/web; the test starts its own sound server and, for WebKit, its own
# Xvfb), then its Media Session and, in Chromium, its sound.
# FUZZ_SECONDS sets the total fuzzing time, shared by the two (default 60;
# 0 skips it).
# The tests are switched on here whatever an earlier configure left in the
# cache, and ctest fails when it finds no test, so this command cannot pass
# without testing. scripts/run.sh builds in build-run/ and leaves build/ alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}

step() { printf '\n=== %s ===\n' "$*"; }

step "Release build"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=ON
cmake --build "$root/build" -j"$jobs"

step "Tests (Release)"
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 900)

step "Installed tree and Debian package"
bash "$root/scripts/check-install.sh" "$root/build"

step "Sanitizer build (ASan + UBSan)"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DNIMBRA_SANITIZE=ON -DNIMBRA_TESTS=ON -DNIMBRA_BENCH=OFF
cmake --build "$root/build-asan" -j"$jobs"

step "Tests (ASan + UBSan)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
(cd "$root/build-asan" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 1800)

if [ "$fuzz_seconds" -gt 0 ]; then
  reader_seconds=$(( (fuzz_seconds + 1) / 2 ))
  writer_seconds=$(( fuzz_seconds - reader_seconds ))
  CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNIMBRA_FUZZ=ON -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF
  cmake --build "$root/build-fuzz" -j"$jobs" --target archive_fuzz writer_fuzz
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/reader" "$work/writer"

  step "Archive reader fuzzer, ${reader_seconds}s"
  cp "$root"/../shared/fixtures/rar/*.rar "$root"/../shared/fixtures/rar/hostile/*.rar "$work/reader"/
  cp "$root"/fuzz/regressions/* "$work/reader"/ 2>/dev/null || true
  "$root/build-fuzz/fuzz/archive_fuzz" "$work/reader" -max_total_time="$reader_seconds" -timeout=10 \
    -rss_limit_mb=4096 -max_len=100000 -artifact_prefix="$work/reader/" -print_final_stats=1

  if [ "$writer_seconds" -gt 0 ]; then
    step "Archive writer fuzzer, ${writer_seconds}s"
    # Seeds: a program's bytes and recorded sound, each behind three option bytes.
    for seed in "$root"/../shared/fixtures/rar/zxtune-etalon.bin "$root"/../shared/fixtures/rar/BoatModernEnglish.wav; do
      for options in 01 06 1a; do
        { printf "\\x$options\\x50\\xa0"; head -c 12000 "$seed"; } > "$work/writer/$(basename "$seed").$options"
      done
    done
    "$root/build-fuzz/fuzz/writer_fuzz" "$work/writer" -max_total_time="$writer_seconds" -timeout=10 \
      -rss_limit_mb=4096 -max_len=20000 -artifact_prefix="$work/writer/" -print_final_stats=1
  fi
fi

step "Web build and browser test"
# The web build reuses the Release build's nbtool for its nb.dat; its
# libraries are built once into build-web-deps/ and taken from there on
# later runs.
web_started=$(date +%s)
NIMBRA_HOST_BUILD="$root/build" bash "$root/scripts/web.sh"
web_built=$(date +%s)
echo "web build: $(( web_built - web_started )) s"
(cd "$root/tests/web" && npm ci --no-audit --no-fund)
node --test "$root/tests/web/browser_test.mjs" "$root/tests/web/media_session_test.mjs"
echo "browser test: $(( $(date +%s) - web_built )) s"
# The sound: the worklet's queue against a busy page, the notice and the
# resume; it reads the songs' lengths with the Release build's nbtool.
audio_started=$(date +%s)
NIMBRA_HOST_BUILD="$root/build" node --test "$root/tests/web/audio_test.mjs"
echo "audio test: $(( $(date +%s) - audio_started )) s"

step "All tests passed"
