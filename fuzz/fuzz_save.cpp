// Fuzz target: open arbitrary bytes, write annotations, save every way, reopen.
#include "fuzzWork.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzwork::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzwork::runSave(data, size);
    return 0;
}
