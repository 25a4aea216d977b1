#pragma once

#include <system_error>
#include <thread>
#include <utility>

// Start-up work run on a thread of its own ahead of the code that needs it,
// joined at the latest when this goes out of scope. With no thread to spare
// nothing runs: the code that needs the work does it itself, only later.
class HeadStart {
public:
    HeadStart() = default;
    template <class Work> explicit HeadStart(Work&& work) {
        try {
            thread = std::thread(std::forward<Work>(work));
        } catch (const std::system_error&) {
        }
    }
    HeadStart(HeadStart&&) = default;
    HeadStart& operator=(HeadStart&&) = delete;
    HeadStart(const HeadStart&) = delete;
    HeadStart& operator=(const HeadStart&) = delete;
    ~HeadStart() { join(); }

    void join() {
        if (thread.joinable())
            thread.join();
    }

private:
    std::thread thread;
};
