#pragma once

// What the engine and recovery-copy benchmarks share: the corpus documents
// as benchmark arguments, and a FreeText annotation written straight through
// MuPDF.

#include "benchSupport.h"
#include "engineAccess.h"
#include "pdfEngine.h"

#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <iterator>

namespace bench {

// One run per corpus document; the argument is its index in CORPUS_FILES.
inline void fileArgs(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < int(std::size(CORPUS_FILES)); ++f)
        b->Arg(f);
}

// Whether `file` exists; the benchmark is skipped with a hint if not.
inline bool requireFile(benchmark::State& state, const QString& file) {
    if (QFileInfo::exists(file))
        return true;
    state.SkipWithError(("missing " + file.toStdString() + " (run make-corpus.sh)").c_str());
    return false;
}

// The i-th note of a page: 10 places down the page, then again from the top.
inline void addFreeText(const PdfPage& page, int i, const char* text) {
    pdf_page* p = EngineAccess::page(page);
    MuHandle<pdf_annot> annot(
        mu([&] { return pdf_create_annot(muContext(), p, PDF_ANNOT_FREE_TEXT); }));
    mu([&] {
        fz_context* ctx = muContext();
        const float y = 100.0f + float(i % 10) * 60.0f;
        pdf_set_annot_rect(ctx, annot.get(), fz_make_rect(72, y, 300, y + 50));
        pdf_set_annot_contents(ctx, annot.get(), text);
        pdf_update_annot(ctx, annot.get());
    });
}

} // namespace bench
