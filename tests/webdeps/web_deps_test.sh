#!/usr/bin/env bash
# scripts/web-deps.sh's own logic, without Emscripten or a network: which
# packages a run builds (stamps; a changed recipe, version, shared helper or
# toolchain; dependents; a failing recipe), where a recipe runs, Debian's
# version order for the mirror fallback, the deb-src entries derived from
# apt's two source formats, and the .pc files pkg-config reads from the
# prefix. The script is sourced (it then only defines its functions) and its
# apt, download and build steps are replaced by fakes.
# usage: web_deps_test.sh [path/to/web-deps.sh]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../../scripts/web-deps.sh}
tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

script=$(realpath "$script")
mkdir -p "$tmp/caller"
cd "$tmp/caller" || exit 1   # where a stray write from a recipe would land

# shellcheck source=../../scripts/web-deps.sh
source "$script"
eval "real_$(declare -f debian_version)"
set +e   # the script's own `set -e`; each case checks its results itself

# ---------------------------------------------------------------------------
# Stamps: a table of steps, each a change and the packages the next run must
# build, in order. c is built on b, b on a; d stands alone.

set_cache "$tmp/cache"
mkdir -p "$tmp/versions"
for p in a b c d; do echo "1.0-1" >"$tmp/versions/$p"; done
packages=("a:" "b:a" "c:b" "d:")

debian_version() { cat "$tmp/versions/$1"; }
fetch_source() {
  src=$cache/src/$1
  mkdir -p "$src"
  # the version really fetched (the mirror fallback) goes into the stamp
  echo "$(cat "$tmp/versions/$1")~fetched" >"$src/.nimbra-version"
}
emcc() { echo "emcc 3.1.6"; }
build_a() { echo a >>"$tmp/built"; }
build_b() { echo b >>"$tmp/built"; }
build_c() { echo c >>"$tmp/built"; }
build_d() { echo d >>"$tmp/built"; touch stray-file; install_source d; }

# Runs build_all as the script would (set -e) and sets $built to the
# packages built, $out to its messages and $rc to its exit code.
run() {
  rm -f "$tmp/built"
  (set -euo pipefail; build_all) >"$tmp/out" 2>&1
  rc=$?
  built=
  [ -f "$tmp/built" ] && built=$(tr '\n' ' ' <"$tmp/built")
  built=${built% }
  out=$(cat "$tmp/out")
}

change() {
  case $1 in
    none) ;;
    recipe-b) build_b() { echo b >>"$tmp/built"; echo "an edited recipe"; } ;;
    version-a) echo "1.0-2" >"$tmp/versions/a" ;;
    version-d) echo "1:1.0-1" >"$tmp/versions/d" ;;
    helper) write_pc() { echo "a shared helper edited"; } ;;
    toolchain) emcc() { echo "emcc 3.1.7"; } ;;
    own-helper) eval "$(declare -f install_source | sed 's/rm -rf -- "\$to.partial"/&; : edited/')" ;;
    *) echo "unknown change $1" >&2; exit 2 ;;
  esac
}

while IFS='|' read -r step what expect; do
  change "$what"
  run
  [ "$rc" -eq 0 ] || fail "step $step ($what): exit $rc: $out"
  [ "$built" = "$expect" ] || fail "step $step ($what): built '$built', expected '$expect'"
done <<'EOF'
1|none|a b c d
2|none|
3|recipe-b|b c
4|version-a|a b c
5|version-d|d
6|helper|a b c d
7|toolchain|a b c d
8|own-helper|d
9|none|
EOF

grep -q "done: 0 package(s) built" <<<"$out" || fail "a run with nothing to do does not say so: $out"
[ "$(grep -c "up to date" <<<"$out")" -eq 4 ] || fail "a run with nothing to do names every package as up to date: $out"
[ "$(cat "$cache/stamps/d")" = "$(printf 'version=1:1.0-1 key=%s\nsource=1:1.0-1~fetched' "$(sed -n 's/.*key=//p' "$cache/stamps/d")")" ] \
  || fail "the stamp does not hold the version asked for, its key and the source really used: $(cat "$cache/stamps/d")"
[ -f "$cache/build/d/stray-file" ] || fail "a recipe does not run in its own build folder"
[ -e "$tmp/caller/stray-file" ] && fail "a recipe wrote into the caller's folder"

# A recipe failing half-way (a failing command followed by a succeeding one)
# stops the run: no stamp for it, the packages after it not built, its name
# and the end of its log in the message; the next run starts again there.
build_c() { echo c >>"$tmp/built"; echo "the compiler said no"; false; echo "went on after a failure"; }
echo "1.0-3" >"$tmp/versions/b"
run
[ "$rc" -ne 0 ] || fail "a failing recipe: the run succeeded"
[ "$built" = "b c" ] || fail "a failing recipe: built '$built', expected 'b c' (and d not started)"
grep -q "c 1.0-1: FAILED" <<<"$out" || fail "a failing recipe: the message does not name the package: $out"
grep -q "the compiler said no" <<<"$out" || fail "a failing recipe: the end of its log is not shown: $out"
grep -q "went on after a failure" "$cache/build/c.log" && fail "a recipe went on after a failing command"
[ -e "$cache/stamps/c" ] && fail "a failing recipe left a stamp"
build_c() { echo c >>"$tmp/built"; }
run
[ "$rc" -eq 0 ] && [ "$built" = "c" ] || fail "after a failure: exit $rc, built '$built', expected 'c'"

# A package the lists do not name stops the run with its name.
debian_version() { [ "$1" = b ] || cat "$tmp/versions/$1"; }
run
[ "$rc" -ne 0 ] && grep -q "b: no source package found" <<<"$out" || fail "an unknown package: exit $rc: $out"

# A source-only recipe (ImGui's, KissFFT's) puts the unpacked source into
# prefix/src/<pkg> whole: a file the older source had is gone, the new ones
# are there, and nothing half-copied is left beside it.
src=$tmp/newsrc
mkdir -p "$src/backends" "$prefix/src/imgui"
echo new >"$src/backends/imgui_impl_sdl2.cpp"
echo old >"$prefix/src/imgui/imgui_demo.cpp"
install_source imgui
[ -f "$prefix/src/imgui/backends/imgui_impl_sdl2.cpp" ] || fail "install_source: the new source is missing"
[ -e "$prefix/src/imgui/imgui_demo.cpp" ] && fail "install_source: a file of the older source stayed"
[ -e "$prefix/src/imgui.partial" ] && fail "install_source: the partial copy stayed"

# ---------------------------------------------------------------------------
# The solo lane: e needs only a and is built beside b, c and d once a is.
# c and e each wait (up to 10 s) to see the other running, which only lanes
# side by side can give. A failure in the solo lane fails the run, and the
# other lane still finishes.
debian_version() { cat "$tmp/versions/$1"; }
set_cache "$tmp/cache-lanes"
echo "1.0-1" >"$tmp/versions/e"
packages=("a:" "b:a" "c:b" "e:a" "d:")
solo_packages=(e)
# Waits up to 10 s for the file $1; false if it never came.
await() { local i; for ((i = 0; i < 100; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }
build_c() { touch "$tmp/c-running"; await "$tmp/e-running" || echo c >>"$tmp/alone"; echo c >>"$tmp/built"; }
build_e() { touch "$tmp/e-running"; await "$tmp/c-running" || echo e >>"$tmp/alone"; echo e >>"$tmp/built"; }
run
[ "$rc" -eq 0 ] || fail "two lanes: exit $rc: $out"
[ "$(tr ' ' '\n' <<<"$built" | sort | tr '\n' ' ')" = "a b c d e " ] || fail "two lanes: built '$built', expected a to e once each"
[ "${built%% *}" = a ] || fail "two lanes: e's lane started before a, which it needs, was built: '$built'"
[ -e "$tmp/alone" ] && fail "two lanes: $(cat "$tmp/alone") ran alone, so the lanes did not run side by side"
grep -q "done: 5 package(s) built" <<<"$out" || fail "two lanes: the count leaves out a lane: $out"

build_e() { echo e >>"$tmp/built"; echo "the solo lane said no"; false; }
echo "1.0-2" >"$tmp/versions/e"
echo "1.0-2" >"$tmp/versions/d"
run
[ "$rc" -ne 0 ] || fail "a failing solo lane: the run succeeded"
grep -q "e 1.0-2: FAILED" <<<"$out" || fail "a failing solo lane: the message does not name the package: $out"
[ "$(tr ' ' '\n' <<<"$built" | sort | tr '\n' ' ')" = "d e " ] || fail "a failing solo lane: built '$built', expected d and e"
[ -e "$cache/stamps/e" ] && fail "a failing solo lane left a stamp"

# The apt set-up is derived once, before the lanes start: each version
# lookup runs in a subshell, so lanes that set it up themselves wrote the
# same list file side by side ("mv: cannot stat ...sources.list.new").
eval "$(declare -f real_debian_version | sed '1s/^real_//')"
set_cache "$tmp/cache-apt"
mkdir -p "$apt_dir/lists"
touch "$apt_dir/lists/mirror_Sources"   # lists already fetched: no update
derive_deb_src() { echo derived >>"$tmp/derived"; }
apt-get() { [[ "$*" == *--print-uris* ]] && echo "'http://mirror.example/${*: -1}_1.0-1.dsc' ${*: -1}_1.0-1.dsc 1 SHA256:0"; return 0; }
for p in a b c d e; do eval "build_$p() { echo $p >>\"\$tmp/built\"; }"; done
rm -f "$tmp/derived"
run
[ "$rc" -eq 0 ] || fail "apt set-up: exit $rc: $out"
[ "$(tr ' ' '\n' <<<"$built" | sort | tr '\n' ' ')" = "a b c d e " ] || fail "apt set-up: built '$built'"
[ "$(wc -l <"$tmp/derived")" -eq 1 ] || fail "apt set-up: the sources were derived $(wc -l <"$tmp/derived") times, not once before the lanes"
unset -f apt-get
source <(sed -n '/^derive_deb_src()/,/^}/p' "$script")
debian_version() { cat "$tmp/versions/$1"; }

# ---------------------------------------------------------------------------
# Debian's version order, for trying older sources newest first.

while IFS='|' read -r input expect; do
  got=$(tr ' ' '\n' <<<"$input" | newest_first | tr '\n' ' ')
  [ "${got% }" = "$expect" ] || fail "newest_first '$input': '${got% }', expected '$expect'"
done <<'EOF'
1.6.39-2+deb12u5 1.6.39-2+deb12u6|1.6.39-2+deb12u6 1.6.39-2+deb12u5
1:1.2.13.dfsg-1 1:1.2.13.dfsg-1+deb12u1 1:1.2.13.dfsg-1|1:1.2.13.dfsg-1+deb12u1 1:1.2.13.dfsg-1
2.0-1 1:1.0-1|1:1.0-1 2.0-1
1.0~rc1-1 1.0-1|1.0-1 1.0~rc1-1
1.10-1 1.9-1 1.9.1-1|1.10-1 1.9.1-1 1.9-1
131.1.0-4.1~deb12u1|131.1.0-4.1~deb12u1
EOF

# ---------------------------------------------------------------------------
# deb-src entries from the machine's sources, both formats.

apt_etc=$tmp/etc-apt
mkdir -p "$apt_etc/sources.list.d"
cat >"$apt_etc/sources.list" <<'EOF'
deb http://mirror.example/debian bookworm main
# deb http://commented.example/debian bookworm main
deb-src http://already-src.example/debian bookworm main
  deb [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://options.example/debian bookworm main contrib
debian-but-not-deb http://odd.example/ x
EOF
cat >"$apt_etc/sources.list.d/extra.list" <<'EOF'
deb	http://tab.example/debian bookworm-updates main
EOF
cat >"$apt_etc/sources.list.d/debian.sources" <<'EOF'
Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://deb.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
EOF
echo "Types: deb" >"$apt_etc/sources.list.d/farm.sources.disabled-by-farm"
mkdir -p "$apt_dir/sources.list.d"
echo "Types: deb-src" >"$apt_dir/sources.list.d/gone.sources"   # from an earlier run

derive_deb_src
expected_list=$'deb-src http://mirror.example/debian bookworm main\ndeb-src [signed-by=/usr/share/keyrings/k.gpg arch=amd64] http://options.example/debian bookworm main contrib\ndeb-src\thttp://tab.example/debian bookworm-updates main'
[ "$(cat "$apt_dir/sources.list")" = "$expected_list" ] \
  || fail "one-line sources: got
$(cat "$apt_dir/sources.list")"
[ "$(ls "$apt_dir/sources.list.d")" = "debian.sources" ] \
  || fail "deb822 sources: files $(ls "$apt_dir/sources.list.d" | tr '\n' ' ') (a disabled or vanished file kept?)"
diff <(sed 's/^Types:.*/Types: deb-src/' "$apt_etc/sources.list.d/debian.sources") "$apt_dir/sources.list.d/debian.sources" >/dev/null \
  && [ "$(grep -c '^Types: deb-src$' "$apt_dir/sources.list.d/debian.sources")" -eq 2 ] \
  || fail "deb822 sources: every stanza must become deb-src with the rest kept: $(cat "$apt_dir/sources.list.d/debian.sources")"

# ---------------------------------------------------------------------------
# .pc files in the prefix, read by the real pkg-config the way CMake's
# pkg_check_modules reads them (no --static): a static library's private
# dependencies must be on the plain link line.

source "$script"   # the script's own helpers again, not the edited ones above
set +e
set_cache "$tmp/pc"
mkdir -p "$prefix/lib/pkgconfig"
write_pc zlib 1.2.13 "" "-lz" "-I\${includedir}"
write_pc kissfft-float 131.1.0 "" "-lkissfft-float" "-I\${includedir}/kissfft -Dkiss_fft_scalar=float"
write_pc SDL2_image 2.6.3 "libpng16" "-lSDL2_image" "-I\${includedir}/SDL2"
cat >"$prefix/lib/pkgconfig/libpng16.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/libpng16

Name: libpng
Description: Loads and saves PNG files
Version: 1.6.39
Requires.private: zlib
Libs: -L\${libdir} -lpng16
Libs.private: -lm
Cflags: -I\${includedir}
EOF
cp "$prefix/lib/pkgconfig/zlib.pc" "$tmp/zlib.pc.before"
for pc in "$prefix"/lib/pkgconfig/*.pc; do flatten_pc "$pc"; flatten_pc "$pc"; done
cmp -s "$tmp/zlib.pc.before" "$prefix/lib/pkgconfig/zlib.pc" || fail "flatten_pc changed a .pc without private fields"

while IFS='|' read -r query expect; do
  # shellcheck disable=SC2086
  got=$(pkg-config $query 2>&1)
  got=$(echo $got)   # one space between words
  expect=${expect//@/$prefix}
  [ "$got" = "$expect" ] || fail "pkg-config $query: '$got', expected '$expect'"
done <<'EOF'
--libs libpng16|-L@/lib -lpng16 -lm -lz
--libs SDL2_image|-L@/lib -lSDL2_image -lpng16 -lm -lz
--cflags kissfft-float|-I@/include/kissfft -Dkiss_fft_scalar=float
--cflags SDL2_image|-I@/include/SDL2 -I@/include/libpng16 -I@/include
--modversion zlib|1.2.13
EOF

if [ "$failures" -ne 0 ]; then
  echo "web_deps_test: $failures failure(s)" >&2
  exit 1
fi
echo "web_deps_test: all passed"
