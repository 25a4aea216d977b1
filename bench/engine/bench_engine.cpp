// Times the document engine on the benchmark corpus:
//   bench_engine [--benchmark_filter=...]
// The corpus comes from make-corpus.sh; its folder is bench/corpus in the
// source tree unless QUIRN_BENCH_CORPUS names another one. Saves work on
// copies in a temporary folder; the corpus is never written. The large-file
// runs write a file of about 1 GB once (or take the one QUIRN_BENCH_LARGE
// names).

#include "corpusBench.h"
#include "muLayer.h"
#include "pdfEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

using bench::CORPUS_FILES;
using bench::corpusFile;
using bench::fileArgs;
using bench::requireFile;

// The page the annotation goes on, as in the MuPDF-only baseline (page 500,
// or the middle page of the smaller file).
int notePage(const pdfEngine& engine) {
    return std::min(499, engine.pageCount() / 2);
}

void addFreeText(const PdfPage& page, int i) {
    bench::addFreeText(page, i, "Benchmark note: one FreeText annotation added on this page.");
}

void BM_Open(benchmark::State& state) {
    const QString file = corpusFile(int(state.range(0)));
    if (!requireFile(state, file))
        return;
    state.SetLabel(CORPUS_FILES[state.range(0)]);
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
    state.SetLabel(CORPUS_FILES[state.range(0)]);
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
    state.SetLabel(std::string(CORPUS_FILES[state.range(0)]) + " zoom " +
                   std::to_string(int(zoom)));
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
// copy of the file; full saves write the whole copy over itself (clean-up as the third
// argument: garbage collection, compression and clean content streams).
void BM_Save(benchmark::State& state) {
    const QString source = corpusFile(int(state.range(0)));
    if (!requireFile(state, source))
        return;
    const bool incremental = state.range(1) != 0;
    const bool cleanup = state.range(2) != 0;
    state.SetLabel(std::string(CORPUS_FILES[state.range(0)]) + (incremental ? " incremental"
                                                                : cleanup   ? " full+cleanup"
                                                                            : " full"));
    // The engine prints its diagnostics; the benchmark output stays readable.
    bench::Quiet quiet;
    QTemporaryDir dir(QDir::currentPath() + "/.bench-save-XXXXXX");
    const QString file = dir.filePath("doc.pdf");
    QFile::copy(source, file);
    pdfEngine engine;
    engine.openPdf(file);
    const QString target = file;
    int i = 1;
    qint64 growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        addFreeText(engine.getPage(notePage(engine)), i++);
        const qint64 before = QFileInfo(target).size();
        state.ResumeTiming();
        // Whole-file saves: what a document that takes no appended update gets.
        std::optional<QString> saved;
        if (incremental) {
            saved = engine.savePdf(cleanup);
        } else {
            engine.overwritePdf(cleanup);
            saved = engine.filename();
        }
        state.PauseTiming();
        if (!saved || *saved != target || !engine.incremental()) {
            state.SkipWithError("save went elsewhere or failed");
            break;
        }
        growth = QFileInfo(target).size() - before;
        state.ResumeTiming();
    }
    state.counters["growth_bytes"] = double(growth);
    state.counters["file_MB"] = double(QFileInfo(target).size()) / 1e6;
}

// A file of about 1 GB (1000 pages, each showing its own image of 1 MB of
// raw samples), written once per run beside the working folder unless
// QUIRN_BENCH_LARGE names one. Empty when it cannot be written.
QString largeFile() {
    const QString named = qEnvironmentVariable("QUIRN_BENCH_LARGE");
    if (!named.isEmpty())
        return named;
    static QTemporaryDir dir(QDir::currentPath() + "/.bench-large-XXXXXX");
    static QString made;
    if (!made.isEmpty() || !dir.isValid())
        return made;
    const QString path = dir.filePath("large.pdf");
    QFile file(path);
    if (!file.open(QFile::WriteOnly))
        return QString();
    constexpr int PAGES = 1000;
    constexpr int SIDE = 592; // 592 x 592 RGB: 1 MiB of samples a page
    QList<qint64> offsets;
    auto object = [&](const QByteArray& body) {
        offsets << file.pos();
        file.write(QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    file.write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < PAGES; ++i)
        kids += QByteArray::number(3 + 3 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(PAGES) + " /Kids [" + kids + "] >>");
    QByteArray samples(SIDE * SIDE * 3, Qt::Uninitialized);
    quint32 seed = 2463534242u;
    for (int i = 0; i < PAGES; ++i) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
               QByteArray::number(4 + 3 * i) + " 0 R /Resources << /XObject << /Im0 " +
               QByteArray::number(5 + 3 * i) + " 0 R >> >> >>");
        const QByteArray content = "q 500 0 0 500 47 171 cm /Im0 Do Q";
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "\nendstream");
        for (char& c : samples) { // xorshift: samples that do not compress
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            c = char(seed);
        }
        offsets << file.pos();
        file.write(QByteArray::number(offsets.size()) +
                   " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(SIDE) +
                   " /Height " + QByteArray::number(SIDE) +
                   " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                   QByteArray::number(samples.size()) + " >>\nstream\n");
        file.write(samples);
        file.write("\nendstream\nendobj\n");
    }
    const qint64 xref = file.pos();
    file.write("xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n");
    for (qint64 offset : offsets)
        file.write(QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n");
    file.write("trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    if (!file.flush() || file.error() != QFile::NoError)
        return QString();
    file.close();
    made = path;
    return made;
}

// Copies a file and puts the copy on the disk, so that a timed save does not
// also write out the copy.
bool copyToDisk(const QString& from, const QString& to) {
    if (!QFile::copy(from, to))
        return false;
    QFile copy(to);
    return copy.open(QFile::ReadWrite) && ::fsync(copy.handle()) == 0;
}

// The large file: opened, then its last page rendered and an annotation
// saved into a copy (incremental save). Memory is the growth of the
// resident set during the open.
void BM_OpenLarge(benchmark::State& state) {
    const QString file = largeFile();
    if (file.isEmpty() || !requireFile(state, file))
        return;
    state.SetLabel(QFileInfo(file).fileName().toStdString());
    long grown = 0;
    for (auto _ : state) {
        const long before = bench::statusKb("VmRSS");
        pdfEngine engine;
        engine.openPdf(file);
        benchmark::DoNotOptimize(engine.pageCount());
        grown = std::max(grown, bench::statusKb("VmRSS") - before);
    }
    state.counters["rss_growth_MB"] = double(grown) / 1024;
    state.counters["file_MB"] = double(QFileInfo(file).size()) / 1e6;
}

void BM_SaveLarge(benchmark::State& state) {
    const QString source = largeFile();
    if (source.isEmpty() || !requireFile(state, source))
        return;
    bench::Quiet quiet;
    QTemporaryDir dir(QFileInfo(source).absolutePath() + "/.bench-save-XXXXXX");
    const QString file = dir.filePath("doc.pdf");
    if (!copyToDisk(source, file)) {
        state.SkipWithError("cannot copy the large file");
        return;
    }
    pdfEngine engine;
    engine.openPdf(file);
    engine.getQImage(engine.renderPixmap(engine.pageCount() - 1));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        addFreeText(engine.getPage(notePage(engine)), i++);
        state.ResumeTiming();
        if (engine.savePdf() != std::optional<QString>(file)) {
            state.SkipWithError("save went elsewhere or failed");
            break;
        }
    }
    state.counters["file_MB"] = double(QFileInfo(file).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_OpenLarge)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveLarge)->Unit(benchmark::kMillisecond)->Iterations(5);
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
