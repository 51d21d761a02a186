# The start and end of the by-hand runs of the whole program under Xvfb on
# the demo archive with show_probe.c preloaded (show_figures.sh,
# scripts/long_run.sh). Source it with root set to the project folder.
source "$root/tests/app/e2e_lib.sh"

# probe_run_begin: sets build (NIMBRA_BUILD, default build/), makes the demo
# archive when missing, builds the probe into WORK/show_probe.so, starts
# Xvfb and enters the demo folder.
probe_run_begin() {
  build=${NIMBRA_BUILD:-$root/build}
  [ -x "$build/src/app/nimbra" ] || { echo "build the program in $build first (bash scripts/test.sh or cmake), or set NIMBRA_BUILD=build-run after bash scripts/run.sh"; exit 1; }
  [ -f "$build/demo/nb.dat" ] || bash "$root/scripts/make-demo-archive.sh" "$build/demo"
  e2e_begin
  gcc -shared -fPIC -O2 -o "$WORK/show_probe.so" "$root/bench/show/show_probe.c" -ldl
  e2e_start_xvfb "$WORK"
  cd "$build/demo"
}

# probe_run_end: ends the program with the X key.
probe_run_end() {
  WINDOW=$(xdotool search --name "^Nimbra DuzAdar$" | head -1)
  e2e_key x
  e2e_wait_exit 10
}
