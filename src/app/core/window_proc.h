// The rules by which window messages become fields of the Application.
#pragma once

#include "app/platform/message.h"

namespace app {

class Application;

// 0 where a message is handled here; otherwise what the default handling gives.
int64_t WindowProc(Application& app, const Message& msg);

}  // namespace app
