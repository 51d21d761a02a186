// Collects the program's log lines in place of standard error, through the
// log's own sink, for as long as it runs: a test can then compare what was
// logged, or keep set-up chatter out of its output. Text() has each line
// ended by a line feed, as standard error would have shown it.
#pragma once

#include <mutex>
#include <string>

#include "log/log.h"

namespace testing_support {

class LogCapture {
public:
    LogCapture() { Start(); }
    ~LogCapture() { Stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Starts collecting afresh (what was collected before is dropped). A
    // capture started while another runs takes the lines until it stops,
    // then hands back to the other.
    void Start() {
        Stop();
        std::lock_guard lock(Mutex());
        text_.clear();
        previous_ = Active();
        Active() = this;
        running_ = true;
        logging::SetSink(&Collect);
    }

    // Stops collecting and returns what was logged since Start.
    std::string Stop() {
        std::lock_guard lock(Mutex());
        if (running_) {
            running_ = false;
            Active() = previous_;
            if (!previous_) logging::SetSink(nullptr);
        }
        return text_;
    }

    std::string Text() const {
        std::lock_guard lock(Mutex());
        return text_;
    }

private:
    static void Collect(const char* line) {
        std::lock_guard lock(Mutex());
        if (LogCapture* capture = Active()) capture->text_.append(line).push_back('\n');
    }
    static LogCapture*& Active() {
        static LogCapture* active = nullptr;
        return active;
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }

    std::string text_;
    LogCapture* previous_ = nullptr;
    bool running_ = false;
};

}  // namespace testing_support
