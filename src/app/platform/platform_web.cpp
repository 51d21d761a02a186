// The browser's side of the platform layer: the main window is the page's
// 640x480 canvas (the page letterboxes it), full screen is the Fullscreen
// API, the limiter's sleep follows the browser's frame callback, and the
// process exit ends the runtime so that the page can show its end.
//
// The loop: the program keeps its blocking loops (start-up, launcher strip,
// setup dialog, main loop) as they are, built with ASYNCIFY (see
// src/app/CMakeLists.txt): every wait in them (SDL_Delay, SDL_WaitEvent and
// the limiter's sleep here) hands control back to the browser and resumes
// from where it was. emscripten_set_main_loop would have meant turning each
// of those loops inside out into a per-frame callback, in code the desktop
// shares, for the sake of one platform.
#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <memory>

#include "app/platform/platform.h"
#include "app/platform/host_clock.h"
#include "app/web/audio_worklet.h"
#include "app/web/frame_pacing.h"
#include "app/web/page_notices.h"
#if NIMBRA_WEB_BENCH
#include "app/web/frame_cost.h"
#endif

namespace app::platform {

namespace {

// Resumes the program at the browser's next frame callback, so that a frame
// of the show is drawn from it. A timer stands in where the page is hidden
// and frame callbacks stop (the music goes on; the show waits in small steps).
EM_JS(void, nb_wait_animation_frame, (), {
    Asyncify.handleSleep(function(wakeUp) {
        var woken = false;
        function wake() {
            if (woken) return;
            woken = true;
            wakeUp();
        }
        requestAnimationFrame(wake);
        setTimeout(wake, 100);
    });
});

#if NIMBRA_WEB_BENCH
// The figures' hook: the mean cost of a frame's own work so far, for
// scripts/web-budgets.sh to read beside the desktop build's. Only in the
// page built for it: the shipped page does no bookkeeping for it.
EM_JS(void, nb_publish_frame_cost, (double frames, double meanMs), {
    window.nimbraFrameStats = {frames: frames, meanMs: meanMs};
});

// The clock with the frame's cost measured around the limiter's waits.
LimiterClock WithFrameFigures(LimiterClock clock) {
    auto cost = std::make_shared<web::FrameCost>();
    // A wait of the limiter starts with this question: the frame's work ends.
    clock.queryFrequency = [cost, query = std::move(clock.queryFrequency)](uint64_t& f) {
        cost->WaitStarts(emscripten_get_now() * 1000.0);
        if (cost->Frames() > 0) nb_publish_frame_cost(double(cost->Frames()), cost->MeanMs());
        return query(f);
    };
    clock.readCounter = [cost, read = std::move(clock.readCounter)] {
        const uint64_t counter = read();
        cost->ClockRead(emscripten_get_now() * 1000.0);
        return counter;
    };
    return clock;
}
#endif

#if NIMBRA_WEB_BENCH
// The loads' stage marks, stamped with the page's clock: bench/web/ reads
// window.nimbraStageMarks ([name, begins, ms] each) and sums each stage's
// own time between Run and the first intro frame.
EM_JS(void, nb_publish_stage_mark, (const char* name, int begins), {
    (window.nimbraStageMarks = window.nimbraStageMarks || []).push([UTF8ToString(name), begins, performance.now()]);
});

void PublishStageMark(logging::Stage stage, bool begins) {
    nb_publish_stage_mark(logging::StageName(stage), begins ? 1 : 0);
}
#endif

// Where the page has no threads, a wait hands the one thread back to the
// browser (ASYNCIFY unwinds to it and resumes here).
void HandBack(uint32_t ms) { emscripten_sleep(ms); }

EM_JS(void, nb_request_fullscreen, (int on), {
    // The whole page goes full screen, so that its own letterboxing keeps the
    // picture's shape and the pointer's mapping stays the page's.
    var page = document.documentElement;
    if (on) {
        if (!document.fullscreenElement && page.requestFullscreen)
            page.requestFullscreen().catch(function(e) { console.log('nimbra: full screen refused: ' + e); });
    } else if (document.fullscreenElement && document.exitFullscreen) {
        document.exitFullscreen().catch(function() {});
    }
});

EM_JS(int, nb_is_fullscreen, (), { return document.fullscreenElement ? 1 : 0; });

}  // namespace

// The page: one canvas for every window, no threads (see scripts/web-deps.sh),
// no OpenGL probe (the canvas would keep the probe's context), and notices
// shown on the page. The sound plays through the page's own AudioWorklet
// (app/web/audio_worklet.h); where the browser has none, SDL's audio node
// takes over, which takes only powers of two and calls back on the page's
// one thread between the show's frames: its block must outlast a frame and
// its jitter (2048 frames: about 43 ms at 48 kHz).
const Traits& PlatformTraits() {
    static constexpr Traits kPage{.oneCanvas = true,
                                  .threads = false,
                                  .handBack = HandBack,
                                  .audioBlockFrames = 2048,
                                  .audioTransport = web::MakeWorkletTransport,
                                  .glProbe = false,
                                  .notices = web::ShowOnPage,
#if NIMBRA_WEB_BENCH
                                  .stages = PublishStageMark,
#endif
    };
    return kPage;
}

// The canvas keeps the picture's own size; the page scales it. The page
// cannot start full screen (browsers allow that only on a key or a click),
// so the mode asked for waits for F11 or Alt+Enter.
std::unique_ptr<MainWindow> MainWindow::Create(WindowMode /*mode*/) {
    std::unique_ptr<MainWindow> w(new MainWindow());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return w;
    w->videoRef_ = true;
    w->window_ = SDL_CreateWindow(kWindowTitle, 0, 0, graphics::kScreenWidth, graphics::kScreenHeight,
                                  SDL_WINDOW_HIDDEN);
    return w;
}

// F11 and Alt+Enter arrive as a key, which gives the page the user's
// activation the Fullscreen API needs for a few seconds: the request made in
// the frame that handles the key is inside it.
void SetWindowMode(graphics::WindowHandle window, WindowMode mode) {
    if (!window) return;
    nb_request_fullscreen(mode == WindowMode::FullScreen ? 1 : 0);
}

WindowMode WindowModeOf(graphics::WindowHandle window) {
    return window && nb_is_fullscreen() ? WindowMode::FullScreen : WindowMode::Window;
}

// A page cannot bring its own tab to the front.
void RaiseWindow(graphics::WindowHandle /*window*/) {}

LimiterClock SystemClock() {
    auto planner = std::make_shared<web::SleepPlanner>();
    LimiterClock clock = SdlClock([planner](uint32_t us) {
        const web::Wait wait = planner->Plan(us);
        switch (wait.kind) {
        case web::WaitKind::AnimationFrame: nb_wait_animation_frame(); break;
        case web::WaitKind::Timer: {
            const double start = emscripten_get_now();
            emscripten_sleep(wait.ms);
            planner->TimerFired(wait.ms, (emscripten_get_now() - start) * 1000.0);
            break;
        }
        case web::WaitKind::None: break;   // the limiter spins what is left
        }
    });
#if NIMBRA_WEB_BENCH
    return WithFrameFigures(std::move(clock));
#else
    return clock;
#endif
}

// Ends the runtime at once, so that the page's onExit shows the end.
void ExitProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    emscripten_force_exit(code);
}

}  // namespace app::platform
