#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
  libpng-dev libjpeg-dev
  libfontconfig-dev fonts-liberation
  libopenmpt-dev libkissfft-dev
  libimgui-dev
  libsdbus-c++-dev libsystemd-dev
  # nimbra --record: FFmpeg's libraries encode the show to a video file, and
  # the tests read the files back with Debian's ffmpeg and ffprobe
  libavcodec-dev libavformat-dev libavutil-dev ffmpeg
  xvfb xdotool x11-utils python3
  # Mesa's OpenGL and OpenGL ES drawn on the processor (llvmpipe) under Xvfb,
  # for the tests and figures of the accelerated path
  libgl1-mesa-dri libgl1 libegl1 libgles2
  dbus-daemon dbus-bin
  # the X fonts SDL's message box draws with under Xvfb
  xfonts-base
  desktop-file-utils appstream man-db dpkg-dev file lintian
  # a real MPRIS client for the media controls' end-to-end test
  playerctl
  # the web build: Emscripten (its tools need node's acorn), dpkg-source to
  # unpack the Debian sources scripts/web-deps.sh builds for wasm, and the
  # browser the page is tested in
  emscripten node-acorn chromium
  # the benchmarks' peers and clock (bench/archive/nbtool_vs_peers.sh): zip,
  # unzip, gzip, libdeflate's gunzip and GNU time
  zip unzip gzip libdeflate-tools time
)

# The web build's browser test, in three engines: Debian's Chromium and
# Firefox ESR, driven by puppeteer-core from npm, and WebKitGTK's MiniBrowser
# (in libwebkit2gtk-4.1-0) through its WebDriver (webkit2gtk-driver) under
# Xvfb, with webdriverio from npm; WebKit plays its sound through GStreamer's
# PulseAudio sink (gstreamer1.0-plugins-good). The test starts a PulseAudio
# daemon of its own with a null sink for all three (pactl lists its streams).
# npm only where there is none: a node installed from elsewhere brings its
# own, and Debian's npm would pull Debian's nodejs in beside it.
packages+=(chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 gstreamer1.0-plugins-good
  pulseaudio pulseaudio-utils)
command -v npm > /dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is already installed"
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
