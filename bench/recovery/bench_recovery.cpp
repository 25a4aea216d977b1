// Times the recovery copy after one new annotation:
//   bench_recovery [--benchmark_filter=...]
// Snapshot: the part on the GUI thread (MuPDF writes the update into memory;
// the file's bytes are shared, not copied). Write: the part on the worker
// thread (the copy written, flushed and renamed). The corpus comes from
// make-corpus.sh (bench/corpus, or the folder named by QUIRN_BENCH_CORPUS);
// it is only read.

#include "muLayer.h"
#include "pdfEngine.h"
#include "recoveryCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>
#include <sstream>

namespace {

const char* const FILES[] = {"text-1000.pdf", "text-5000.pdf", "mixed-200.pdf"};

QString corpusFile(int index) {
    const QByteArray env = qgetenv("QUIRN_BENCH_CORPUS");
    const QString dir =
        env.isEmpty() ? QString(QUIRN_BENCH_CORPUS_DIR) : QString::fromLocal8Bit(env);
    return dir + "/" + FILES[index];
}

struct QuietStdout {
    std::stringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~QuietStdout() { std::cout.rdbuf(old); }
};

void addFreeText(const PdfPage& page, int i) {
    pdf_page* p = EngineAccess::page(page);
    MuHandle<pdf_annot> annot(
        mu([&] { return pdf_create_annot(muContext(), p, PDF_ANNOT_FREE_TEXT); }));
    mu([&] {
        fz_context* ctx = muContext();
        const float y = 100.0f + float(i % 10) * 60.0f;
        pdf_set_annot_rect(ctx, annot.get(), fz_make_rect(72, y, 300, y + 50));
        pdf_set_annot_contents(ctx, annot.get(), "Benchmark note for the recovery copy.");
        pdf_update_annot(ctx, annot.get());
    });
}

// The document open with one unsaved annotation on a middle page.
bool openChanged(benchmark::State& state, pdfEngine& engine) {
    const QString file = corpusFile(int(state.range(0)));
    if (!QFileInfo::exists(file)) {
        state.SkipWithError(("missing " + file.toStdString() + " (run make-corpus.sh)").c_str());
        return false;
    }
    state.SetLabel(FILES[state.range(0)]);
    engine.openPdf(file);
    addFreeText(engine.getPage(std::min(499, engine.pageCount() / 2)), 0);
    return true;
}

void BM_SnapshotOnGuiThread(benchmark::State& state) {
    QuietStdout quiet;
    pdfEngine engine;
    if (!openChanged(state, engine))
        return;
    size_t tail = 0;
    for (auto _ : state) {
        const RecoverySnapshot snapshot = snapshotDocument(engine);
        tail = size_t(snapshot.tail().size());
        benchmark::DoNotOptimize(snapshot.headData());
    }
    state.counters["update_bytes"] = double(tail);
}

void BM_WriteOnWorker(benchmark::State& state) {
    QuietStdout quiet;
    pdfEngine engine;
    if (!openChanged(state, engine))
        return;
    QTemporaryDir dir(QDir::currentPath() + "/.bench-recovery-XXXXXX");
    const RecoverySnapshot snapshot = snapshotDocument(engine);
    const QString copy = dir.filePath("copy.pdf");
    for (auto _ : state)
        snapshot.writeFile(copy);
    state.counters["copy_MB"] = double(snapshot.size()) / 1e6;
}

void fileArgs(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 3; ++f)
        b->Arg(f);
}

} // namespace

BENCHMARK(BM_SnapshotOnGuiThread)->Apply(fileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnWorker)->Apply(fileArgs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
