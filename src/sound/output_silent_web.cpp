// The silent output in the browser: there are no threads to mix on there,
// and a page that cannot play sound does not start the disk at all, so the
// silent output is refused like a device that cannot be opened.
#include "log/log.h"
#include "sound/output_impl.h"

namespace sound::output::silent {

bool Start(Impl& /*impl*/) {
    logging::Log("Output::Silent:unavailable(no threads in the browser)");
    return false;
}

void Stop(Impl& impl) { impl.silent.reset(); }

}  // namespace sound::output::silent
