#!/usr/bin/env bash
# Builds the web build's libraries for WebAssembly from Debian's own source
# packages, with Emscripten, into a cache folder:
#
#   $NIMBRA_WEB_CACHE            (default: build-web-deps/ in the repository)
#     prefix/                    what the web build links against:
#       include/ lib/*.a lib/pkgconfig/*.pc lib/cmake/
#       src/imgui/ src/kissfft/  Debian's sources the project's CMake compiles
#                                (cmake/debian_sources.cmake)
#     src/<pkg>/                 the unpacked Debian source
#     build/<pkg>/               the out-of-tree build, build/<pkg>.log its log
#     stamps/<pkg>               what was built: Debian version and recipe key
#     apt/                       a private apt state with deb-src entries
#
# Emscripten's own cache is frozen on Debian, so its "ports" (-sUSE_SDL=2 and
# friends) cannot be used: every library is built here. Each one is installed
# into prefix/ as soon as it is built, so a web build can start on what is
# there. A package is skipped when its stamp matches: the Debian version, the
# text of its recipe and of the shared helpers and flags below, the emcc
# version, and the stamps of the packages it is built against. A second run
# with nothing changed does nothing; editing one recipe rebuilds that package
# and the ones built on it.
#
# Usage: scripts/web-deps.sh            (NIMBRA_WEB_CACHE=DIR to move the cache)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The machine's apt configuration, which the deb-src entries are derived from.
apt_etc=/etc/apt

# ---------------------------------------------------------------------------
# Shared flags. Every recipe's key includes these, so changing one rebuilds
# everything.
#
# -O2: the mixer and the picture decoders run every frame or at every scene
#   change; -Os would shave little off the page (the program's own code and
#   libopenmpt dominate) and cost frame time.
# No -pthread: the page is served by any static host, and threads in the
#   browser need cross-origin isolation headers such a host may not send.
# -fexceptions: Emscripten turns exception catching off by default, but
#   libopenmpt reports a damaged module by throwing inside and catching at its
#   C interface, and the program uses exceptions internally; the program must
#   be compiled and linked with -fexceptions too (Emscripten's JS-based
#   exceptions: the frozen cache has no native wasm-exception libraries).
web_opt="-O2"
web_cflags="$web_opt -DNDEBUG"
web_cxxflags="$web_opt -DNDEBUG -fexceptions"

# ---------------------------------------------------------------------------
# Helpers

# To stderr: some helpers print their result on stdout.
log() { printf 'web-deps: %s\n' "$*" >&2; }

# Points every setting that lives in the cache at DIR (made absolute, since
# the builds change folders): the prefix, pkg-config's search path, and a
# private apt configuration with deb-src entries derived from the machine's
# own sources, so the machine's apt setup is left as it is.
set_cache() {
  mkdir -p -- "$1"
  cache=$(cd -- "$1" && pwd)
  prefix=$cache/prefix
  # Only the prefix's .pc files: the host's /usr/lib/*/pkgconfig describe
  # x86 libraries. emcmake passes these on; emconfigure replaces
  # PKG_CONFIG_LIBDIR with Emscripten's sysroot and takes PKG_CONFIG_PATH
  # from EM_PKG_CONFIG_PATH.
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
  export PKG_CONFIG_PATH=
  export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  apt_dir=$cache/apt
  apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=true"
  )
  # As root apt hands downloads to the _apt user, which cannot write into a
  # cache folder made by root.
  if [ "$(id -u)" -eq 0 ]; then apt_opts+=(-o "APT::Sandbox::User=root"); fi
  apt_ready=0
}

# Writes apt_dir/sources.list and apt_dir/sources.list.d/ with a deb-src
# entry for every deb entry of $apt_etc, in both of apt's formats. Comments
# and disabled files (other endings) stay out.
derive_deb_src() {
  mkdir -p "$apt_dir/sources.list.d"
  local f new
  new=$(mktemp "$apt_dir/sources.list.XXXXXX")
  # One-line format: each "deb" line as "deb-src", options kept.
  for f in "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$f" >>"$new"
  done
  mv "$new" "$apt_dir/sources.list"
  # deb822 format: the same stanzas with their type changed.
  rm -f "$apt_dir/sources.list.d/"*.sources
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
}

# Called once by the parent shell before the lanes start: every
# debian_version runs in a command substitution, a subshell whose apt_ready
# would be lost, so a lane that set up apt itself would write the lists
# while the other lane reads them.
apt_setup() {
  [ "$apt_ready" -eq 1 ] && return 0
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  derive_deb_src
  if ! ls "$apt_dir/lists/"*Sources* >/dev/null 2>&1; then
    log "fetching the source package lists"
    apt-get "${apt_opts[@]}" -qq update
  fi
  apt_ready=1
}

# The Debian version apt would fetch for source package $1, from the file
# name of its .dsc (no download).
debian_version() {
  local uris
  apt_setup
  if ! uris=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$1" 2>/dev/null) || [ -z "$uris" ]; then
    # The lists may predate a point release; fetch them once more. Both
    # lanes may find that at once, and apt's own locking is off.
    flock "$apt_dir/.update-lock" apt-get "${apt_opts[@]}" -qq update
    uris=$(apt-get "${apt_opts[@]}" -qq source --print-uris "$1")
  fi
  printf '%s\n' "$uris" | sed -n "s/^'[^']*' $1_\([^ ]*\)\.dsc .*/\1/p" | head -n1
}

# Debian versions from stdin, one a line, newest first (dpkg's order, which
# sort -V does not follow for ~ and epochs).
newest_first() {
  local -a vs
  local i j t
  mapfile -t vs < <(sort -u)
  for ((i = 1; i < ${#vs[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${vs[j]}" gt "${vs[j - 1]}" || break
      t=${vs[j]}; vs[j]=${vs[j - 1]}; vs[j - 1]=$t
    done
  done
  [ ${#vs[@]} -eq 0 ] || printf '%s\n' "${vs[@]}"
}

# Unpacks Debian's source for $1 (with Debian's patches applied) into
# $cache/src/$1 and sets $src to it. When the mirror lacks the newest
# version's files (security updates are not always mirrored with their
# sources), the older versions the lists name are tried, newest first; the
# version actually used is written to build/<pkg>.log and src/<pkg>/.nimbra-version.
fetch_source() {
  local pkg=$1 dl=$cache/src/.download-$1 want
  want=$(debian_version "$pkg")
  src=$cache/src/$pkg
  if [ -f "$src/.nimbra-wanted" ] && [ "$(cat "$src/.nimbra-wanted")" = "$want" ]; then
    return 0
  fi
  rm -rf -- "$src" "$dl"
  mkdir -p "$dl"
  local v got=""
  for v in $(apt-cache "${apt_opts[@]}" showsrc --only-source "$pkg" | sed -n 's/^Version: //p' | newest_first); do
    if (cd "$dl" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg=$v"); then
      got=$v
      break
    fi
    log "$pkg $v: not on the mirror, trying an older version"
    rm -f "$dl"/*
  done
  if [ -z "$got" ]; then
    log "$pkg: no version of the source could be downloaded"
    return 1
  fi
  local dsc
  dsc=$(ls "$dl"/*.dsc | head -n1)
  # --no-copy: the tarballs stay in the download folder, removed below.
  # --no-check: apt already checked the files against the signed lists.
  dpkg-source --no-check --no-copy -x "$dsc" "$src"
  printf '%s\n' "$got" >"$src/.nimbra-version"
  printf '%s\n' "$want" >"$src/.nimbra-wanted"
  log "$pkg: using Debian source $got"
  rm -rf -- "$dl"
}

# A CMake project for wasm, built out of tree and installed into the prefix.
# The prefix is added to the find root, since Emscripten's toolchain file
# restricts find_package and find_library to its own sysroot.
# The emulator runs CMake's test programs (Emscripten's check_type_size
# returns the size as the exit code). emcmake's default passes node a flag
# (--experimental-wasm-threads) that node 20 rejects with exit code 9, and
# node 18 and later fetch() the .wasm as a URL, which fails (exit code 7)
# unless their fetch is turned off: either way libjpeg-turbo's sizeof(size_t)
# came out as 9 or 7.
# The install folders carry their type: CMake turns an untyped relative value
# that a project later declares as a PATH into an absolute one against the
# current folder (libjpeg-turbo then installed into the caller's folder).
cmake_build() {
  local srcdir=$1 bld=$2
  shift 2
  emcmake cmake -S "$srcdir" -B "$bld" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$web_cflags" \
    -DCMAKE_CXX_FLAGS_RELEASE="$web_cxxflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR:PATH=lib \
    -DCMAKE_INSTALL_INCLUDEDIR:PATH=include \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  cmake --build "$bld" -j"$jobs"
  cmake --install "$bld"
}

# Compiles sources into the static library LIB, $jobs at a time.
# Usage: compile_lib LIB COMPILER FLAG... -- SOURCE...
compile_lib() {
  local lib=$1 cc=$2
  shift 2
  local -a flags=() objs=() pids=()
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$bld/obj"
  local s o p
  for s in "$@"; do
    o=$bld/obj/$(basename "${s%.*}").o
    objs+=("$o")
    "$cc" "${flags[@]}" -c "$s" -o "$o" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  done
  for p in "${pids[@]}"; do wait "$p"; done
  rm -f "$lib"
  emar rcs "$lib" "${objs[@]}"
}

# The prefix holds static libraries only, so a library's private
# dependencies are needed by everyone who links it: they move into Requires
# and Libs, and a plain `pkg-config --libs` (what CMake's pkg_check_modules
# uses) gives a complete link line.
flatten_pc() {
  local pc=$1 req priv libs libspriv
  req=$(sed -n 's/^Requires:[[:space:]]*//p' "$pc")
  priv=$(sed -n 's/^Requires\.private:[[:space:]]*//p' "$pc")
  libs=$(sed -n 's/^Libs:[[:space:]]*//p' "$pc")
  libspriv=$(sed -n 's/^Libs\.private:[[:space:]]*//p' "$pc")
  [ -n "$priv$libspriv" ] || return 0
  sed -i -e '/^Requires\.private:/d' -e '/^Libs\.private:/d' -e '/^Requires:/d' -e '/^Libs:/d' "$pc"
  printf 'Requires: %s\nLibs: %s\n' "$(echo $req $priv)" "$(echo $libs $libspriv)" >>"$pc"
}

# Writes a .pc file for a library built here without one.
# Usage: write_pc NAME VERSION REQUIRES LIBS CFLAGS (paths relative to the prefix)
write_pc() {
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for WebAssembly, built by scripts/web-deps.sh
Version: $2
Requires: $3
Libs: -L\${libdir} $4
Cflags: $5
PC
}

# ---------------------------------------------------------------------------
# Recipes. Each runs in a subshell with `set -e`, its output in
# build/<pkg>.log; $src is the unpacked source, $bld an empty build folder.

build_libsdl2() {
  # SDL_STATIC only: wasm has no shared libraries to load.
  # SDL_TEST off: the test library is not linked by the disk.
  # SDL_PTHREADS/SDL_THREADS off: no threads (see the shared flags); SDL's
  #   audio then runs from the browser's audio callback.
  cmake_build "$src" "$bld" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF \
    -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF
  flatten_pc "$prefix/lib/pkgconfig/sdl2.pc"
}

build_zlib() {
  # Compiled directly: zlib's CMake build renames zconf.h inside the source
  # tree and makes its shared and static targets both write libz.a, which
  # collide when Emscripten turns shared libraries into static ones.
  # zconf.h is set up as zlib's configure does on a POSIX system, so that
  # z_off_t is off_t (64 bits here) for zlib and for everyone including it.
  # The sources are copied beside it: zlib.h includes "zconf.h" from its own
  # folder.
  mkdir -p "$bld/src"
  cp "$src"/*.c "$src"/*.h "$bld/src/"
  sed -e 's/^#ifdef HAVE_UNISTD_H\(.*\)may be/#if 1\1was/' \
      -e 's/^#ifdef HAVE_STDARG_H\(.*\)may be/#if 1\1was/' \
      "$src/zconf.h" >"$bld/src/zconf.h"
  [ "$(grep -c '^#if 1 .*was set to #if 1 by ./configure' "$bld/src/zconf.h")" -eq 2 ]
  local f srcs=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
           inffast inflate inftrees trees uncompr zutil; do
    srcs+=("$bld/src/$f.c")
  done
  compile_lib "$bld/libz.a" emcc $web_cflags -- "${srcs[@]}"
  install -m 644 "$bld/src/zconf.h" "$bld/src/zlib.h" "$prefix/include/"
  install -m 644 "$bld/libz.a" "$prefix/lib/"
  local version
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
  write_pc zlib "$version" "" "-lz" "-I\${includedir}"
}

build_libpng1_6() {
  # PNG_SHARED off, PNG_STATIC on: static only.
  # PNG_TESTS/PNG_EXECUTABLES off: pngtest and the tools are not needed.
  # PNG_HARDWARE_OPTIMIZATIONS off: the SIMD code is for x86/ARM/MIPS/PowerPC.
  # ZLIB_ROOT: the prefix's zlib, not the host's.
  cmake_build "$src" "$bld" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_ROOT="$prefix"
  local pc
  for pc in "$prefix"/lib/pkgconfig/libpng*.pc; do
    [ -L "$pc" ] || flatten_pc "$pc"
  done
}

build_libjpeg_turbo() {
  # ENABLE_SHARED off: static only.
  # WITH_SIMD off: the SIMD code is x86/ARM assembly.
  # WITH_TURBOJPEG off: SDL_image uses the libjpeg API only.
  # Only the library is built and installed: its CMake always builds cjpeg,
  # djpeg, jpegtran and their test programs too, and each of those is a
  # full wasm link that reaches no page (it raises -O2 to -O3 for Release on
  # its own, which only the library's speed sees).
  emcmake cmake -S "$src" -B "$bld" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node);--no-experimental-fetch" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$web_cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR:PATH=lib \
    -DCMAKE_INSTALL_INCLUDEDIR:PATH=include \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF
  cmake --build "$bld" -j"$jobs" --target jpeg-static
  install -m 644 "$bld/libjpeg.a" "$prefix/lib/"
  install -m 644 "$src/jpeglib.h" "$src/jerror.h" "$src/jmorecfg.h" "$bld/jconfig.h" "$prefix/include/"
  install -m 644 "$bld/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/"
}

build_freetype() {
  # FT_DISABLE_HARFBUZZ/BROTLI/BZIP2: not needed for a TrueType font, and
  #   each would be one more library to build.
  # FT_DISABLE_PNG: PNG only matters for colour bitmap (emoji) fonts.
  # FT_REQUIRE_ZLIB: the prefix's zlib for compressed fonts, failing loudly
  #   rather than silently falling back.
  cmake_build "$src" "$bld" \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON \
    -DFT_REQUIRE_ZLIB=ON
  flatten_pc "$prefix/lib/pkgconfig/freetype2.pc"
}

build_libsdl2_image() {
  # SDL2IMAGE_BACKEND_STB off: libpng and libjpeg decode, as on the desktop.
  # SDL2IMAGE_DEPS_SHARED/VENDORED off: link the prefix's libraries
  #   statically; there is nothing to load at run time in wasm.
  # Only PNG and JPG: the disk's pictures are PNG and JPEG; every other
  #   format would only grow the page.
  # Samples off: not needed.
  cmake_build "$src" "$bld" \
    -DSDL2IMAGE_BACKEND_STB=OFF \
    -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_VENDORED=OFF \
    -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_TESTS=OFF \
    -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON \
    -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_BMP=OFF -DSDL2IMAGE_GIF=OFF \
    -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF \
    -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF \
    -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
    -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF
  # Its CMake writes a .pc for shared builds only.
  local version
  version=$(cd "$src" && dpkg-parsechangelog -S Version | sed 's/[+-].*//')
  write_pc SDL2_image "$version" "sdl2 libpng libjpeg" "-lSDL2_image" "-I\${includedir}/SDL2"
}

build_libsdl2_ttf() {
  # SDL2TTF_HARFBUZZ off: the disk draws left-to-right Latin text.
  # SDL2TTF_VENDORED off: the prefix's FreeType.
  cmake_build "$src" "$bld" \
    -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_VENDORED=OFF \
    -DSDL2TTF_SAMPLES=OFF
  # Its CMake writes a .pc for shared builds only.
  local version
  version=$(cd "$src" && dpkg-parsechangelog -S Version | sed 's/[+-].*//')
  write_pc SDL2_ttf "$version" "sdl2 freetype2" "-lSDL2_ttf" "-I\${includedir}/SDL2"
}

# ImGui and KissFFT are sources only: the project's CMake compiles the files
# the program uses (cmake/debian_sources.cmake), so nothing here names them.
# The unpacked source goes into prefix/src/<pkg> whole, replacing the old
# one at once, so that a web build never sees half of it.
install_source() {
  local to=$prefix/src/$1
  mkdir -p "$prefix/src"
  rm -rf -- "$to.partial"
  cp -a -- "$src" "$to.partial"
  rm -rf -- "$to"
  mv -- "$to.partial" "$to"
}

build_kissfft() {
  install_source kissfft
}

build_imgui() {
  install_source imgui
}

build_libopenmpt() {
  # The library only, static: no openmpt123 player, examples or tests, and
  # none of the optional decoders (mpg123, ogg, vorbis, flac, sndfile) or
  # audio outputs (portaudio, pulseaudio, SDL2); libopenmpt then uses its
  # built-in decoders for MP3 and Vorbis samples in modules.
  # zlib from the prefix, as Debian's build links it.
  # --host: configure cannot run what emcc makes, so it must be told it is
  #   cross-compiling; this config.sub (2018) does not know "emscripten",
  #   and "none" is what it makes of plain wasm32.
  emconfigure "$src/configure" \
    --host=wasm32-unknown-none \
    --prefix="$prefix" --libdir="$prefix/lib" \
    --disable-shared --enable-static \
    --disable-openmpt123 --disable-examples --disable-tests \
    --disable-doxygen-doc \
    --with-zlib \
    --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
    --without-pulseaudio --without-portaudio --without-portaudiocpp \
    --without-sdl2 --without-sndfile --without-flac \
    CFLAGS="$web_cflags" CXXFLAGS="$web_cxxflags"
  emmake make -j"$jobs"
  emmake make install
  rm -f "$prefix"/lib/libopenmpt.la
  flatten_pc "$prefix/lib/pkgconfig/libopenmpt.pc"
}

# ---------------------------------------------------------------------------
# Driver

# package:dependencies (packages whose stamps go into its key), in build order.
# SDL2 comes first: it is the slowest and the program's platform layer needs
# it before anything else.
packages=(
  "libsdl2:"
  "zlib:"
  "libpng1.6:zlib"
  "libjpeg-turbo:"
  "freetype:zlib"
  "libsdl2-image:libsdl2,libpng1.6,libjpeg-turbo"
  "libsdl2-ttf:libsdl2,freetype"
  "kissfft:"
  "imgui:"
  "libopenmpt:zlib"
)

# Helpers only some recipes call: each goes into the key of the recipes that
# name it, so that editing it rebuilds those and no others.
recipe_helpers=(install_source)

# The text of the helpers of recipe_helpers that the recipe $1 names.
recipe_helper_text() {
  local body helper
  body=$(declare -f "$1")
  for helper in "${recipe_helpers[@]}"; do
    if [[ $body == *"$helper"* ]]; then declare -f "$helper"; fi
  done
}

# The text every recipe shares: helpers, flags, toolchain.
common_key_text() {
  declare -f cmake_build compile_lib flatten_pc write_pc
  printf '%s\n' "$web_cflags" "$web_cxxflags"
  emcc --version 2>/dev/null | head -n1
}

require_tools() {
  local tool
  for tool in emcc em++ emar emcmake emconfigure apt-get apt-cache dpkg-source dpkg \
              dpkg-parsechangelog flock sha256sum pkg-config make cmake node; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      log "'$tool' is missing; run scripts/install-deps.sh"
      exit 1
    fi
  done
}

# The packages built in a lane of their own, beside the others. A package's
# configure step runs its checks one at a time, and under Emscripten each is
# a compile and a wasm link of more than a second: SDL2's 160 checks keep
# one core busy for minutes while the other waits. libopenmpt needs only
# zlib and nothing needs it, so its long compile fills that core instead.
solo_packages=(libopenmpt)

# Builds one "package:dependencies" entry unless its stamp matches; on a
# failure, exits with the package's name and the end of its log.
build_one() {
  local entry=$1 pkg deps version d dep_stamps key stamp start logfile rc used recipe
  pkg=${entry%%:*}
  deps=${entry#*:}
  version=$(debian_version "$pkg")
  if [ -z "$version" ]; then
    log "$pkg: no source package found in the deb-src lists"
    exit 1
  fi
  dep_stamps=""
  for d in ${deps//,/ }; do
    dep_stamps+=$(cat "$cache/stamps/$d")
  done
  recipe=build_${pkg//[.-]/_}
  key=$( { printf '%s\n' "$version" "$common" "$dep_stamps"; declare -f "$recipe"; recipe_helper_text "$recipe"; } | sha256sum | cut -c1-16)
  stamp="version=$version key=$key"
  if [ -f "$cache/stamps/$pkg" ] && [ "$(head -n1 "$cache/stamps/$pkg")" = "$stamp" ]; then
    log "$pkg $version: up to date"
    return 0
  fi
  start=$SECONDS
  log "$pkg $version: building"
  rm -f "$cache/stamps/$pkg"
  logfile=$cache/build/$pkg.log
  # set -e holds inside the subshell only when its status is not tested
  # directly, hence the set +e around it.
  set +e
  (
    set -euo pipefail
    fetch_source "$pkg"
    bld=$cache/build/$pkg
    rm -rf -- "$bld"
    mkdir -p "$bld"
    cd "$bld"   # whatever a build writes to its current folder stays here
    "build_${pkg//[.-]/_}"
  ) >"$logfile" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    log "$pkg $version: FAILED (exit $rc); the end of $logfile:"
    tail -n 40 "$logfile" | LC_ALL=C tr -c '\n[:print:]' '?' >&2
    exit 1
  fi
  used=$(cat "$cache/src/$pkg/.nimbra-version")
  printf '%s\nsource=%s\n' "$stamp" "$used" >"$cache/stamps/$pkg"
  echo "$pkg" >>"$cache/build/.built"
  log "$pkg $version: built from Debian source $used in $((SECONDS - start)) s"
}

# Builds the entries given, in order, stopping at the first failure.
build_lane() {
  local entry
  for entry in "$@"; do build_one "$entry"; done
}

# Builds every package of $packages whose stamp does not match: the solo
# packages in a lane of their own once what they need is built, the rest in
# order. A failure stops its lane; the run fails once both have ended.
build_all() {
  mkdir -p "$cache/stamps" "$cache/build" "$cache/src" "$prefix/lib/pkgconfig" "$prefix/include"

  # One run at a time per cache: several build trees may share one.
  exec 9>"$cache/.lock"
  if ! flock -n 9; then
    log "waiting for another web-deps run on $cache"
    flock 9
  fi

  local common entry pkg deps d total_start=$SECONDS built solo_rc=0 main_rc=0 solo_pid=
  local -a early=() solo=() rest=() needed=()
  common=$(common_key_text | sha256sum | cut -c1-16)
  rm -f "$cache/build/.built"
  # What the solo packages depend on is built first, in the main order.
  for entry in "${packages[@]}"; do
    pkg=${entry%%:*}
    if [[ " ${solo_packages[*]} " == *" $pkg "* ]]; then
      solo+=("$entry")
      deps=${entry#*:}
      for d in ${deps//,/ }; do needed+=("$d"); done
    fi
  done
  for entry in "${packages[@]}"; do
    pkg=${entry%%:*}
    if [[ " ${solo_packages[*]} " == *" $pkg "* ]]; then continue; fi
    if [[ " ${needed[*]} " == *" $pkg "* ]]; then early+=("$entry"); else rest+=("$entry"); fi
  done

  apt_setup
  build_lane "${early[@]}"
  if [ ${#solo[@]} -gt 0 ]; then
    set +e
    (build_lane "${solo[@]}") &
    solo_pid=$!
    set -e
  fi
  set +e
  (build_lane "${rest[@]}")
  main_rc=$?
  if [ -n "$solo_pid" ]; then
    wait "$solo_pid"
    solo_rc=$?
  fi
  set -e
  if [ $main_rc -ne 0 ] || [ $solo_rc -ne 0 ]; then exit 1; fi
  built=0
  [ -f "$cache/build/.built" ] && built=$(wc -l <"$cache/build/.built")
  log "done: $built package(s) built in $((SECONDS - total_start)) s; prefix $prefix"
}

main() {
  if [ $# -gt 0 ]; then
    echo "usage: [NIMBRA_WEB_CACHE=DIR] $0" >&2
    exit 2
  fi
  # Debian's emcc runs its tools under node; when the node on PATH is not
  # Debian's, it does not see Debian's node modules (acorn) without this.
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  require_tools
  set_cache "${NIMBRA_WEB_CACHE:-$repo/build-web-deps}"
  build_all
}

# Sourced (by its test) it only defines its functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
