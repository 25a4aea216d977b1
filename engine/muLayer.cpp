#include "muLayer.h"

#include <cstdio>
#include <stdexcept>

namespace {

// MuPDF's diagnostics go to standard error: standard output is the
// program's own diagnostic channel.
void printWarning(void*, const char* message) {
    fprintf(stderr, "warning: %s\n", message);
}

void printError(void*, const char* message) {
    fprintf(stderr, "error: %s\n", message);
}

fz_context* createContext() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("Unable to create the MuPDF context");
    fz_set_warning_callback(ctx, printWarning, nullptr);
    fz_set_error_callback(ctx, printError, nullptr);
    return ctx;
}

} // namespace

// Created on first use and kept for the life of the process: pixel maps and
// other MuPDF objects may be released during static destruction.
fz_context* muContext() {
    static fz_context* const ctx = createContext();
    return ctx;
}

namespace mu_detail {
void throwCaught(int code, const char* message) {
    throw MuPdfError(code, message);
}
} // namespace mu_detail
