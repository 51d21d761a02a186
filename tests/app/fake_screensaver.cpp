// A stand-in for the desktop's screen saver on a test's private session bus:
// takes the name org.freedesktop.ScreenSaver and writes every Inhibit (with
// the program's name and its reason) and UnInhibit it is asked, one line
// each, to standard output, flushed at once, so that a test can read who held
// the screen saver, why, and when it was let go.
// usage: fake_screensaver   (ends on SIGTERM or when the bus goes away)
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

int main() {
    try {
        auto connection = sdbus::createSessionBusConnection("org.freedesktop.ScreenSaver");
        auto object = sdbus::createObject(*connection, "/org/freedesktop/ScreenSaver");
        uint32_t nextCookie = 1;
        const char* iface = "org.freedesktop.ScreenSaver";
        object->registerMethod("Inhibit")
            .onInterface(iface)
            .withInputParamNames("application_name", "reason_for_inhibit")
            .withOutputParamNames("cookie")
            .implementedAs([&](const std::string& application, const std::string& reason) {
                std::printf("Inhibit %u application=%s reason=%s\n", nextCookie, application.c_str(), reason.c_str());
                std::fflush(stdout);
                return nextCookie++;
            });
        object->registerMethod("UnInhibit").onInterface(iface).withInputParamNames("cookie").implementedAs([](uint32_t cookie) {
            std::printf("UnInhibit %u\n", cookie);
            std::fflush(stdout);
        });
        object->finishRegistration();
        std::printf("ready\n");
        std::fflush(stdout);
        connection->enterEventLoop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake_screensaver: %s\n", e.what());
        return 1;
    }
    return 0;
}
