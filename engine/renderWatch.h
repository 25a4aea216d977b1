#pragma once

// For code inside engine/ and its tests.

#include "muLayer.h"

#include <chrono>
#include <map>

namespace engine_detail {

// Sets the cookie's abort flag once the time limit has passed, unless the
// run of the page ended first. MuPDF checks the flag between the operators
// it runs, so a page of endless content ends in time. One watching thread
// serves every run: a thread of its own for each cost a tile render about
// as much as drawing it.
class RenderWatch {
public:
    RenderWatch(fz_cookie& cookie, int milliseconds);
    ~RenderWatch();
    RenderWatch(const RenderWatch&) = delete;
    RenderWatch& operator=(const RenderWatch&) = delete;

    using Deadlines = std::multimap<std::chrono::steady_clock::time_point, fz_cookie*>;

private:
    Deadlines::iterator entry;
};

} // namespace engine_detail
