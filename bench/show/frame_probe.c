/* Counts the frames a program presents, for the hand-run figures of the
 * show: preloaded (LD_PRELOAD) into the real program, it wraps
 * SDL_RenderPresent and appends "<frames> <seconds since the epoch>" to the
 * file named by NB_FRAME_PROBE for each of the first three presents and then
 * once a second. Nothing of the program itself is changed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef void (*PresentFn)(void*);

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void SDL_RenderPresent(void* renderer) {
    static PresentFn real;
    static unsigned long long frames;
    static double lastReport;
    if (!real) real = (PresentFn)dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    ++frames;
    const double now = Now();
    if (frames > 3 && now - lastReport < 1.0) return;
    lastReport = now;
    const char* path = getenv("NB_FRAME_PROBE");
    FILE* f = path ? fopen(path, "a") : NULL;
    if (!f) return;
    fprintf(f, "%llu %.6f\n", frames, now);
    fclose(f);
}
