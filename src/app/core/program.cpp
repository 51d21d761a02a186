// The program's entry point: start-up in its fixed order, the show, the
// teardown. Every way out returns 0.
#include <memory>
#include <string>

#include <cstdio>

#include "app/core/application.h"
#include "app/core/archive_check.h"
#include "app/core/archive_lookup.h"
#include "app/dialogs/launcher.h"
#include "app/platform/launcher_view.h"
#include "log/log.h"
#include "app/core/memory_status.h"
#include "app/platform/platform.h"
#include "app/core/program.h"
#include "archive/archive.h"

namespace app {

using logging::Log;

namespace {

// What the setup dialog asks of the sound layer and of the window system.
// Built here, where both are known, so that the dialogs stand on neither.
SetupServices SetupServicesOfProgram() {
    SetupServices services;
    services.deviceDescriptions = [] { return sound::SoundSystem::DeviceDescriptions(); };
    services.probeReverb = [] { return sound::SoundSystem::ProbeReverb(); };
    services.showRefusal = platform::ShowRefusal;
    return services;
}

// The launcher strip, with the setup dialog that may change the choices.
// Exit ends the program here: teardown, then code 0, before any main window.
SetupChoices ShowLauncher(std::unique_ptr<Application>& application) {
    platform::LauncherOutcome outcome = platform::RunLauncher(application->Caps(), SetupServicesOfProgram());
    if (outcome.action == LauncherAction::Exit) {
        application.reset();
        platform::ExitProcess(0);
    }
    return outcome.choices;
}

// The one line a user sees on a terminal when the sound output failed at
// start-up (the log says only "FAILED!").
void ReportSoundFailure(const Application& application) {
    const bool soundFailed = application.GetDevice() && !application.GetSound().output().IsOpen();
    if (!soundFailed) return;
    std::fputs("nimbra: the sound output could not be opened, so the disk ends here; "
               "start it with --no-sound to play without sound\n", stderr);
}

}  // namespace

bool OpenAdapter(Application& application, std::string& whyNot) {
    Log();
    Log("PreInit:");
    LogMemoryStatus(ReadMemoryStatus());
    application.SetDirect3D(
        graphics::Direct3D::Create(&whyNot, graphics::HostTraits{.glProbe = platform::PlatformTraits().glProbe}));
    if (!application.GetDirect3D()) return false;
    Log("Setup::Adapter(%s)", application.GetDirect3D()->GetAdapterIdentifier().description.c_str());
    return true;
}

// Start-up runs in a fixed order that the log shows line for line: the
// window settings before the video system opens, the memory figures and the
// adapter before the launcher (whose setup dialog tests its capabilities),
// the launcher before the main window (its choices shape the device and the
// sound output), and the archive checked once before the loads.
int RunProgram(const Options& options) {
    logging::SetNoticeSink(platform::PlatformTraits().notices);
    logging::SetStageSink(platform::PlatformTraits().stages);
    platform::RegisterWindowClass();
    auto application = std::make_unique<Application>();
    application->SetArchivePath(options.archivePath.empty() ? FindArchive(LookupPlacesOfProcess())
                                                            : options.archivePath);
    std::string whyNoD3d;
    if (!OpenAdapter(*application, whyNoD3d)) {
        Log("Setup::DX");
        Log("Setup::DX:reason(%s)", whyNoD3d.c_str());
        // No teardown on this path: the object is left to the process end,
        // still reachable so that leak checkers do not count it.
        static const Application* const leftToProcessEnd = application.release();
        (void)leftToProcessEnd;
        return 0;
    }
    application->ReadCaps();
    // The defaults, unless the launcher's setup dialog changed them; the
    // Application takes them whole once the launcher is done.
    SetupChoices choices;
    if (!options.noLauncher) choices = ShowLauncher(application);
    if (options.noSound) choices.sound.device = sound::output::kSilentDevice;
    application->TakeChoices(choices);
    std::unique_ptr<platform::MainWindow> window = platform::MainWindow::Create(
        options.window ? platform::WindowMode::Window : platform::WindowMode::FullScreen);
    application->SetWindow(window->Handle());
    window->Show();
    window->Update();
    platform::ShowCursor(false);
    // Said once, before the loads that would each fail on their own line.
    ReportArchiveProblem(application->ArchivePath(), application->CheckArchive());
    if (application->Init(application->Window())) {
        application->ConnectMediaControls();
        application->BeginShow();
    } else {
        ReportSoundFailure(*application);
    }
    // The teardown; the window vanishes last, as with the process end.
    application.reset();
    window.reset();
    platform::Shutdown();
    return 0;
}

}  // namespace app
