// Times the recovery copy after one new annotation:
//   bench_recovery [--benchmark_filter=...]
// Snapshot: the part on the GUI thread (MuPDF writes the update into memory;
// the file's bytes are shared, not copied). Write: the part on the worker
// thread (the copy written, flushed and renamed). The corpus comes from
// make-corpus.sh (bench/corpus, or the folder named by QUIRN_BENCH_CORPUS);
// it is only read.

#include "corpusBench.h"
#include "muLayer.h"
#include "pdfEngine.h"
#include "recoveryCopy.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::CORPUS_FILES;
using bench::corpusFile;
using bench::fileArgs;
using bench::requireFile;

// The document open with one unsaved annotation on a middle page.
bool openChanged(benchmark::State& state, pdfEngine& engine) {
    const QString file = corpusFile(int(state.range(0)));
    if (!requireFile(state, file))
        return false;
    state.SetLabel(CORPUS_FILES[state.range(0)]);
    engine.openPdf(file);
    bench::addFreeText(engine.getPage(std::min(499, engine.pageCount() / 2)), 0,
                       "Benchmark note for the recovery copy.");
    return true;
}

void BM_SnapshotOnGuiThread(benchmark::State& state) {
    bench::Quiet quiet;
    pdfEngine engine;
    if (!openChanged(state, engine))
        return;
    size_t tail = 0;
    for (auto _ : state) {
        const RecoverySnapshot snapshot = snapshotDocument(engine);
        tail = size_t(snapshot.update().size());
        benchmark::DoNotOptimize(snapshot.update().constData());
    }
    state.counters["update_bytes"] = double(tail);
}

void BM_WriteOnWorker(benchmark::State& state) {
    bench::Quiet quiet;
    pdfEngine engine;
    if (!openChanged(state, engine))
        return;
    QTemporaryDir dir(QDir::currentPath() + "/.bench-recovery-XXXXXX");
    const RecoverySnapshot snapshot = snapshotDocument(engine);
    const QString copy = dir.filePath("copy.pdf");
    for (auto _ : state)
        snapshot.writeFile(copy);
    state.counters["copy_MB"] = double(snapshot.bytes().size()) / 1e6;
}

} // namespace

BENCHMARK(BM_SnapshotOnGuiThread)->Apply(fileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnWorker)->Apply(fileArgs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
