/* Watches the real program from outside, for the hand-run figures of the
 * show: preloaded (LD_PRELOAD), it wraps three library calls and leaves the
 * program itself unchanged.
 *  - SDL_RenderPresent: appends "<frames> <seconds since the epoch>" to the
 *    file named by NB_FRAME_PROBE for each of the first three presents and
 *    then once a second.
 *  - openmpt_module_create_from_memory2: numbers the modules in load order,
 *    which is the playlist's order.
 *  - openmpt_module_set_position_seconds: a module sent back to its start is
 *    a track being started from the top; appends "<track> <seconds>" to the
 *    file named by NB_TRACK_PROBE.
 *  - SDL_CreateRenderer: appends the name of each renderer made (SDL's
 *    "opengl", "software", ...) to the file named by NB_RENDERER_PROBE. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static void Append(const char* variable, const char* format, unsigned long long n, double t) {
    const char* path = getenv(variable);
    FILE* f = path ? fopen(path, "a") : NULL;
    if (!f) return;
    fprintf(f, format, n, t);
    fclose(f);
}

void SDL_RenderPresent(void* renderer) {
    static void (*real)(void*);
    static unsigned long long frames;
    static double lastReport;
    if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    ++frames;
    const double now = Now();
    if (frames > 3 && now - lastReport < 1.0) return;
    lastReport = now;
    Append("NB_FRAME_PROBE", "%llu %.6f\n", frames, now);
}

enum { kMaxModules = 64 };
static void* modules[kMaxModules];
static int moduleCount;

typedef void* (*CreateFn)(const void*, size_t, void*, void*, void*, void*, int*, const char**, const void*);

void* openmpt_module_create_from_memory2(const void* data, size_t size, void* log, void* logUser, void* error,
                                         void* errorUser, int* code, const char** message, const void* ctls) {
    static CreateFn real;
    if (!real) real = (CreateFn)dlsym(RTLD_NEXT, "openmpt_module_create_from_memory2");
    void* module = real(data, size, log, logUser, error, errorUser, code, message, ctls);
    if (module && moduleCount < kMaxModules) modules[moduleCount++] = module;
    return module;
}

double openmpt_module_set_position_seconds(void* module, double seconds) {
    static double (*real)(void*, double);
    if (!real) real = (double (*)(void*, double))dlsym(RTLD_NEXT, "openmpt_module_set_position_seconds");
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i] == module && seconds == 0.0) Append("NB_TRACK_PROBE", "%llu %.6f\n", (unsigned long long)i, Now());
    return real(module, seconds);
}

/* Only the name's field of SDL_RendererInfo is read: it comes first. */
struct RendererInfoHead {
    const char* name;
    unsigned char rest[128];
};

void* SDL_CreateRenderer(void* window, int index, unsigned flags) {
    static void* (*real)(void*, int, unsigned);
    static int (*info)(void*, struct RendererInfoHead*);
    if (!real) real = (void* (*)(void*, int, unsigned))dlsym(RTLD_NEXT, "SDL_CreateRenderer");
    if (!info) info = (int (*)(void*, struct RendererInfoHead*))dlsym(RTLD_NEXT, "SDL_GetRendererInfo");
    void* renderer = real(window, index, flags);
    struct RendererInfoHead head = {0};
    const char* path = getenv("NB_RENDERER_PROBE");
    if (renderer && info && info(renderer, &head) == 0 && head.name && path) {
        FILE* f = fopen(path, "a");
        if (f) {
            fprintf(f, "%s\n", head.name);
            fclose(f);
        }
    }
    return renderer;
}
