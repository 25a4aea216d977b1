// Fuzz target: open a document from arbitrary bytes and read it as a viewer does.
#include "fuzzWork.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzwork::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzwork::runOpen(data, size);
    return 0;
}
