// For tests of the program's loop and of what it drives: the Application's
// parts themselves, to put a state in place without the frames that lead
// there. The program never includes this.
#pragma once

#include "app/core/application.h"

namespace app {

struct ApplicationTesting {
    static WindowInput& Input(Application& app) { return app.input; }
    static sound::SoundSystem& Sound(Application& app) { return app.sound; }
    static presentation::Show& Show(Application& app) { return app.show; }
};

}  // namespace app
