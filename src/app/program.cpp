// The program's entry point: start-up in its fixed order, the show, the
// teardown. Every way out returns 0.
#include <memory>
#include <string>

#include "app/application.h"
#include "log/log.h"
#include "app/memory_status.h"
#include "app/platform.h"
#include "app/program.h"
#include "log/log.h"

namespace app {

using logging::Log;

namespace {

void ShowLauncher() {
    // The launcher strip and the setup dialog run here once they exist; until
    // then start-up goes on as if Run had been chosen.
}

}  // namespace

int RunProgram() {
    platform::RegisterWindowClass();                                   // 1
    auto application = std::make_unique<Application>();                // 2
    Log();                                                           // 3
    Log("PreInit:");
    LogMemoryStatus(ReadMemoryStatus());                               // 4
    application->d3d = graphics::Direct3D::Create();                   // 5
    if (!application->d3d) {
        Log("Setup::DX");
        Log("Setup::DX:reason(%s)", graphics::Direct3D::LastError().c_str());
        // No teardown on this path: the object is left to the process end,
        // still reachable so that leak checkers do not count it.
        static const Application* const leftToProcessEnd = application.release();
        (void)leftToProcessEnd;
        return 0;
    }
    Log("Setup::Adapter(%s)", application->d3d->GetAdapterIdentifier().description.c_str());   // 6
    application->caps = application->d3d->GetDeviceCaps(application->deviceType);               // 7
    ShowLauncher();                                                    // 8
    std::unique_ptr<platform::MainWindow> window = platform::MainWindow::Create();   // 9
    application->hWnd = window->Handle();
    window->Show();
    window->Update();
    platform::ShowCursor(false);
    if (application->Init(application->hWnd)) {                        // 10
        application->SetMasterVolume(100);
        application->mediaControls = MediaControls::Connect();
        application->Play();
    }
    application.reset();                                               // 11
    // The window vanishes last, as with the process end.
    window.reset();
    platform::Shutdown();
    return 0;
}

}  // namespace app
