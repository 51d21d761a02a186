// The setup choices as the Application holds them, and back: the launcher
// starts from the first and, when start-up goes on, writes the second.
#pragma once

#include "app/setup_dialog.h"

namespace app {

class Application;

SetupChoices ChoicesOf(const Application& application);
void StoreChoices(Application& application, const SetupChoices& choices);

}  // namespace app
