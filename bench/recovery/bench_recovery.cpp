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

// The same for a file that is read from the disk as needed (about 1 GB,
// named by QUIRN_BENCH_LARGE): the copy holds only the update.
void BM_SnapshotLarge(benchmark::State& state) {
    const QString file = qEnvironmentVariable("QUIRN_BENCH_LARGE");
    if (file.isEmpty() || !requireFile(state, file))
        return;
    bench::Quiet quiet;
    pdfEngine engine;
    engine.openPdf(file);
    bench::addFreeText(engine.getPage(engine.pageCount() / 2), 0, "Benchmark note.");
    QTemporaryDir dir(QDir::currentPath() + "/.bench-recovery-XXXXXX");
    size_t copy = 0;
    for (auto _ : state) {
        const RecoverySnapshot snapshot = snapshotDocument(engine);
        snapshot.writeFile(dir.filePath("copy"));
        copy = size_t(snapshot.bytes().size());
    }
    state.counters["copy_bytes"] = double(copy);
}

} // namespace

BENCHMARK(BM_SnapshotLarge)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SnapshotOnGuiThread)->Apply(fileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnWorker)->Apply(fileArgs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
