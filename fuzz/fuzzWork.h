#pragma once

// What the fuzz targets do with a document, shared by the libFuzzer targets
// and the replay tests of the regular build. Every MuPDF error is an expected
// outcome for hostile input; only crashes, hangs, leaks and broken saves are
// findings.

#include "pdfEngine.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace fuzzwork {

// Silences the engine's printed lines and MuPDF's warnings (hundreds of
// thousands of runs would otherwise flood the terminal), unless the
// environment variable QUIRN_FUZZ_VERBOSE is set. Call once.
void quiet();

// A scratch folder of this process, on a memory file system when there is one.
QString scratchFolder();

// Writes bytes to a file; false when that failed.
bool writeFile(const QString& path, const uint8_t* data, size_t size);

// Reads what a viewer reads: the page count, the size and a small rendering of
// the first `maxPages` pages, every annotation and its entries.
void inspect(pdfEngine& engine, int maxPages);

// Creates one annotation of each kind the program writes (text box with its
// arrow, ink, line, highlight) on `pageNumber`, with coordinates derived from
// `seed`. Returns how many were made.
int annotate(pdfEngine& engine, int pageNumber, unsigned seed);

// Runs the open target on one input: open, inspect.
void runOpen(const uint8_t* data, size_t size);
// Runs the save target on one input: open, annotate, save incrementally, save
// in full, save as, and reopen every file written. A saved file that the
// engine cannot open again aborts the process (a finding).
void runSave(const uint8_t* data, size_t size);

} // namespace fuzzwork
