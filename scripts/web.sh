#!/usr/bin/env bash
# Builds the music disk for the browser. The page is put in build-web/site/,
# which holds the page's files and nothing else:
#   index.html, nimbra.js, nimbra.wasm   the page and the program
#   nb.dat                               the project's demo archive
#   fonts/LiberationSans-Regular.ttf     the face every text is drawn in
# Serve that folder as it is (python3 -m http.server -d build-web/site 8000)
# or copy it whole to any static web host; a group's own nb.dat replaces the
# demo's without a rebuild.
#
# The libraries come from scripts/web-deps.sh, built for wasm from Debian's
# sources into $NIMBRA_WEB_CACHE (default build-web-deps/). The build files
# stay beside the site, in build-web/cmake/ (the browser test's screenshots
# go to build-web/test-shots/); the demo archive is made by a host nbtool,
# from $NIMBRA_HOST_BUILD/tools/ when that names a built tree, else built
# here in build-web/host/. Nothing of build/ or build-run/ is touched, so
# this and the other two commands run in any order.
#
# NIMBRA_WEB_BENCH=1 builds the page scripts/web-budgets.sh measures instead,
# into build-web-bench/site/: the same page, which also publishes its own
# figure of a frame's cost and the loads' stage marks (the shipped page
# does neither), with the decoder's benchmark beside the site in
# build-web-bench/decoder/ (for bench/web/decoder.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
bench=OFF
out="$root/build-web"
if [ "${NIMBRA_WEB_BENCH:-0}" = 1 ]; then
  bench=ON
  out="$root/build-web-bench"
fi
cache=${NIMBRA_WEB_CACHE:-$root/build-web-deps}
export NIMBRA_WEB_CACHE=$cache
prefix="$cache/prefix"

# Debian's emcc runs on the node it finds, which needs Debian's acorn.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

if [ -f "$root/scripts/web-deps.sh" ]; then
  bash "$root/scripts/web-deps.sh"
elif [ ! -d "$prefix/lib/pkgconfig" ]; then
  echo "web.sh: no scripts/web-deps.sh and no libraries in $prefix" >&2
  exit 1
fi

font=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
if [ ! -f "$font" ]; then
  echo "web.sh: $font is missing (Debian package fonts-liberation; scripts/install-deps.sh installs it)" >&2
  exit 1
fi

# The host's nbtool makes the archive, so the page must be built with the
# password the host's tools were built with: both builds take the build's
# default, or both $NIMBRA_ARCHIVE_PASSWORD when it is set (a tree named by
# $NIMBRA_HOST_BUILD must have been built with that same setting).
password=()
if [ -n "${NIMBRA_ARCHIVE_PASSWORD+set}" ]; then
  password=(-DNIMBRA_ARCHIVE_PASSWORD="$NIMBRA_ARCHIVE_PASSWORD")
fi
host=${NIMBRA_HOST_BUILD:-}
if [ -n "$host" ] && [ -x "$host/tools/nbtool" ] && [ -x "$host/tools/nbtool-media" ]; then
  host=$(cd "$host" && pwd)
else
  host="$out/host"
  cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF \
    "${password[@]}" > /dev/null
  cmake --build "$host" -j"$jobs" --target nbtool
fi

launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" emcmake cmake -S "$root" -B "$out/cmake" \
  -DCMAKE_BUILD_TYPE=Release -DNIMBRA_TESTS=OFF -DNIMBRA_BENCH=OFF -DNIMBRA_WEB_BENCH="$bench" \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
  "${password[@]}" "${launcher[@]}"
targets=(nimbra)
[ "$bench" = OFF ] || targets+=(decoder_bench)
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" cmake --build "$out/cmake" -j"$jobs" --target "${targets[@]}"

demo="$out/cmake/demo"
if [ ! -f "$demo/nb.dat" ]; then
  NIMBRA_BUILD="$host" bash "$root/scripts/make-demo-archive.sh" "$demo"
fi

# The site's files, as they are served; nothing else belongs in $site (a
# file left there by hand would be published with the page).
site="$out/site"
site_files=(index.html nimbra.js nimbra.wasm nb.dat fonts/LiberationSans-Regular.ttf)

# Each file is put in place whole, so that a page served meanwhile never
# gets half of one.
place() {
  local from=$1 to=$2
  mkdir -p "$(dirname "$to")"
  cp "$from" "$to.partial"
  mv -f "$to.partial" "$to"
}
place "$out/cmake/src/app/nimbra.html" "$site/index.html"
place "$out/cmake/src/app/nimbra.js" "$site/nimbra.js"
place "$out/cmake/src/app/nimbra.wasm" "$site/nimbra.wasm"
place "$demo/nb.dat" "$site/nb.dat"
place "$font" "$site/fonts/LiberationSans-Regular.ttf"
if [ "$bench" = ON ]; then
  place "$out/cmake/bench/web/decoder_bench.js" "$out/decoder/decoder_bench.js"
  place "$out/cmake/bench/web/decoder_bench.wasm" "$out/decoder/decoder_bench.wasm"
  place "$root/bench/web/decoder.html" "$out/decoder/index.html"
fi

# The site holds exactly its files: anything else there is named and the
# build fails, rather than the stray file going out with the page.
stray=$(cd "$site" && find . -mindepth 1 \( -type f -o -type l -o -type d -empty \) -printf '%P\n' | sort |
  grep -vxF -f <(printf '%s\n' "${site_files[@]}") || true)
if [ -n "$stray" ]; then
  echo "web.sh: $site holds more than the page's files:" >&2
  sed 's/^/  /' <<< "$stray" >&2
  exit 1
fi

echo
echo "The disk for the browser is in $site:"
for f in "${site_files[@]}"; do
  printf '  %-36s %9d bytes\n' "$f" "$(stat -c %s "$site/$f")"
done
echo "Serve it with: python3 -m http.server -d ${site#"$root"/} 8000   (then open http://localhost:8000)"
