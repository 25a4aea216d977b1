#include "renderWatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine_detail {

namespace {

// The runs being watched, by deadline. An entry whose time has passed
// stays, without its cookie, until its run ends: the flag is only ever set
// under the lock, so never after the run's watch has gone.
struct Watchdog {
    std::mutex mutex;
    std::condition_variable changed;
    RenderWatch::Deadlines watched;

    Watchdog() {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            auto wake = std::chrono::steady_clock::time_point::max();
            for (auto& [deadline, cookie] : watched) {
                if (!cookie)
                    continue;
                if (deadline > now) {
                    wake = deadline;
                    break;
                }
                // Read by MuPDF on the drawing thread.
                __atomic_store_n(&cookie->abort, 1, __ATOMIC_RELAXED);
                cookie = nullptr;
            }
            if (wake == std::chrono::steady_clock::time_point::max())
                changed.wait(lock);
            else
                changed.wait_until(lock, wake);
        }
    }
};

// Started on first use and kept for the life of the process: a run may end
// on some thread while the program exits.
Watchdog& watchdog() {
    static Watchdog* const dog = new Watchdog;
    return *dog;
}

} // namespace

RenderWatch::RenderWatch(fz_cookie& cookie, int milliseconds) {
    Watchdog& dog = watchdog();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const std::lock_guard<std::mutex> lock(dog.mutex);
    entry = dog.watched.emplace(deadline, &cookie);
    // The watchdog sleeps until the earliest deadline of a run it still
    // watches, or for good when it watches none: runs past their time that
    // have yet to end come first without a cookie and do not count.
    const bool earliest = std::none_of(dog.watched.begin(), entry,
                                       [](const auto& watched) { return watched.second; });
    if (earliest)
        dog.changed.notify_one();
}

RenderWatch::~RenderWatch() {
    Watchdog& dog = watchdog();
    const std::lock_guard<std::mutex> lock(dog.mutex);
    dog.watched.erase(entry);
}

} // namespace engine_detail
