// When the disk keeps the screen saver away: only while its show is on
// screen and music plays. Someone who left the launcher up, stopped or
// paused the music, or minimised the window gets the desktop's screen
// saver and its lock as with any other program.
#pragma once

#include "presentation/show.h"

namespace app {

// `phase`: the show's phase (None before the show, while the launcher is
// up); `musicPlays`: the current track's song is heard (not stopped, paused
// or ended); `onScreen`: the main window is shown, not minimised.
constexpr bool HoldsScreenSaver(presentation::Phase phase, bool musicPlays, bool onScreen) {
    return phase != presentation::Phase::None && musicPlays && onScreen;
}

}  // namespace app
