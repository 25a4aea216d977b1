// Times the document engine on the benchmark corpus:
//   bench_engine [--benchmark_filter=...]
// The corpus comes from make-corpus.sh; its folder is bench/corpus in the
// source tree unless QUIRN_BENCH_CORPUS names another one. Saves work on
// copies in a temporary folder; the corpus is never written.

#include "muLayer.h"
#include "pdfEngine.h"

#include <QDir>
#include <QFile>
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

// The page the annotation goes on, as in the MuPDF-only baseline (page 500,
// or the middle page of the smaller file).
int notePage(const pdfEngine& engine) {
    return std::min(499, engine.pageCount() / 2);
}

// The engine prints its diagnostics; the benchmark output stays readable.
struct QuietStdout {
    std::stringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~QuietStdout() { std::cout.rdbuf(old); }
};

bool requireFile(benchmark::State& state, const QString& file) {
    if (QFileInfo::exists(file))
        return true;
    state.SkipWithError(("missing " + file.toStdString() + " (run make-corpus.sh)").c_str());
    return false;
}

void addFreeText(const PdfPage& page, int i) {
    pdf_page* p = EngineAccess::page(page);
    MuHandle<pdf_annot> annot(
        mu([&] { return pdf_create_annot(muContext(), p, PDF_ANNOT_FREE_TEXT); }));
    mu([&] {
        fz_context* ctx = muContext();
        const float y = 100.0f + float(i % 10) * 60.0f;
        pdf_set_annot_rect(ctx, annot.get(), fz_make_rect(72, y, 300, y + 50));
        pdf_set_annot_contents(ctx, annot.get(),
                               "Benchmark note: one FreeText annotation added on this page.");
        pdf_update_annot(ctx, annot.get());
    });
}

void BM_Open(benchmark::State& state) {
    const QString file = corpusFile(int(state.range(0)));
    if (!requireFile(state, file))
        return;
    state.SetLabel(FILES[state.range(0)]);
    for (auto _ : state) {
        pdfEngine engine;
        engine.openPdf(file);
        benchmark::DoNotOptimize(engine.pageCount());
    }
}

// MuPDF opening the file itself, for comparison: it reads lazily, while the
// engine reads the whole file into memory.
void BM_OpenMuPdfAlone(benchmark::State& state) {
    const QString file = corpusFile(int(state.range(0)));
    if (!requireFile(state, file))
        return;
    state.SetLabel(FILES[state.range(0)]);
    const QByteArray name = QFile::encodeName(file);
    for (auto _ : state) {
        MuHandle<pdf_document> doc(
            mu([&] { return pdf_open_document(muContext(), name.constData()); }));
        benchmark::DoNotOptimize(mu([&] { return pdf_count_pages(muContext(), doc.get()); }));
    }
}

// One page to a QImage, as the renderer does; a different page each time.
void BM_Render(benchmark::State& state) {
    const QString file = corpusFile(int(state.range(0)));
    if (!requireFile(state, file))
        return;
    const double zoom = double(state.range(1));
    state.SetLabel(std::string(FILES[state.range(0)]) + " zoom " + std::to_string(int(zoom)));
    pdfEngine engine;
    engine.openPdf(file);
    int page = 0;
    for (auto _ : state) {
        const QImage image =
            pdfEngine::getQImage(engine.renderPixmap(page, QTransform::fromScale(zoom, zoom)));
        benchmark::DoNotOptimize(image.constBits());
        page = (page + 7) % engine.pageCount();
    }
}

// Saving after one new FreeText annotation. Incremental saves append to a
// copy of the file; full saves go to the side file (clean-up as the third
// argument: garbage collection, compression and clean content streams).
void BM_Save(benchmark::State& state) {
    const QString source = corpusFile(int(state.range(0)));
    if (!requireFile(state, source))
        return;
    const bool incremental = state.range(1) != 0;
    const bool cleanup = state.range(2) != 0;
    state.SetLabel(std::string(FILES[state.range(0)]) + (incremental ? " incremental"
                                                         : cleanup   ? " full+cleanup"
                                                                     : " full"));
    QuietStdout quiet;
    QTemporaryDir dir(QDir::currentPath() + "/.bench-save-XXXXXX");
    const QString file = dir.filePath("doc.pdf");
    QFile::copy(source, file);
    pdfEngine engine;
    engine.openPdf(file);
    if (!incremental) {
        // A save-as leaves the document reading the earlier file, so saves
        // switch to full saves into the side file.
        engine.savePdfAs(dir.filePath("copy.pdf"));
        addFreeText(engine.getPage(notePage(engine)), 0);
        engine.savePdf(cleanup);
    }
    const QString target = incremental ? file : pdfEngine::sideFileName(engine.filename());
    int i = 1;
    qint64 growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        addFreeText(engine.getPage(notePage(engine)), i++);
        const qint64 before = QFileInfo(target).size();
        state.ResumeTiming();
        const std::optional<QString> saved = engine.savePdf(cleanup);
        state.PauseTiming();
        if (!saved || *saved != target || engine.incremental() != incremental) {
            state.SkipWithError("save went elsewhere or failed");
            break;
        }
        growth = QFileInfo(target).size() - before;
        state.ResumeTiming();
    }
    state.counters["growth_bytes"] = double(growth);
    state.counters["file_MB"] = double(QFileInfo(target).size()) / 1e6;
}

void fileArgs(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < 3; ++f)
        b->Arg(f);
}

} // namespace

BENCHMARK(BM_Open)->Apply(fileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMuPdfAlone)->Apply(fileArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render)->ArgsProduct({{0, 1, 2}, {1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

BENCHMARK_MAIN();
