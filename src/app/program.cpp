// The program's entry point: start-up in its fixed order, the show, the
// teardown. Every way out returns 0.
#include <memory>
#include <string>

#include <cstdio>

#include "app/application.h"
#include "app/archive_check.h"
#include "app/archive_lookup.h"
#include "app/application_choices.h"
#include "app/launcher.h"
#include "app/launcher_view.h"
#include "log/log.h"
#include "app/memory_status.h"
#include "app/platform.h"
#include "app/program.h"
#include "archive/archive.h"

namespace app {

using logging::Log;

namespace {

// The launcher strip, with the setup dialog that may change the choices.
// Exit ends the program here: teardown, then code 0, before any main window.
void ShowLauncher(std::unique_ptr<Application>& application) {
    SetupChoices choices = ChoicesOf(*application);
    if (platform::RunLauncher(application->caps, choices) == LauncherAction::Exit) {
        application.reset();
        platform::ExitProcess(0);
    }
    StoreChoices(*application, choices);
}

// The one line a user sees on a terminal when the sound output failed at
// start-up (the log says only "FAILED!").
void ReportSoundFailure(const Application& application) {
    const bool soundFailed = application.GetDevice() && !application.sound.output().IsOpen();
    if (!soundFailed) return;
    std::fputs("nimbra: the sound output could not be opened, so the disk ends here; "
               "start it with --no-sound to play without sound\n", stderr);
}

}  // namespace

int RunProgram(const Options& options) {
    platform::RegisterWindowClass();                                   // 1
    auto application = std::make_unique<Application>();                // 2
    application->archivePath = options.archivePath.empty() ? FindArchive(LookupPlacesOfProcess()) : options.archivePath;
    Log();                                                           // 3
    Log("PreInit:");
    LogMemoryStatus(ReadMemoryStatus());                               // 4
    std::string whyNoD3d;
    application->d3d = graphics::Direct3D::Create(&whyNoD3d);         // 5
    if (!application->d3d) {
        Log("Setup::DX");
        Log("Setup::DX:reason(%s)", whyNoD3d.c_str());
        // No teardown on this path: the object is left to the process end,
        // still reachable so that leak checkers do not count it.
        static const Application* const leftToProcessEnd = application.release();
        (void)leftToProcessEnd;
        return 0;
    }
    Log("Setup::Adapter(%s)", application->d3d->GetAdapterIdentifier().description.c_str());   // 6
    application->caps = application->d3d->GetDeviceCaps(application->deviceType);               // 7
    if (!options.noLauncher) ShowLauncher(application);                // 8
    if (options.noSound) application->soundDevice = sound::output::kSilentDevice;
    std::unique_ptr<platform::MainWindow> window = platform::MainWindow::Create(
        options.window ? platform::WindowMode::Window : platform::WindowMode::FullScreen);   // 9
    application->hWnd = window->Handle();
    window->Show();
    window->Update();
    platform::ShowCursor(false);
    // Said once, before the loads that would each fail on their own line.
    ReportArchiveProblem(application->archivePath,
                         CheckArchive(application->archivePath, archive::ArchivePassword()));
    if (application->Init(application->hWnd)) {                        // 10
        application->ConnectMediaControls();
        application->BeginShow();
    } else {
        ReportSoundFailure(*application);
    }
    application.reset();                                               // 11
    // The window vanishes last, as with the process end.
    window.reset();
    platform::Shutdown();
    return 0;
}

}  // namespace app
