// Times the text highlight's work on pages of growing amounts of text:
//   bench_textselect [--benchmark_filter=...]
// Reading a page's text happens once per drag (at the press), selecting on
// every move. Pages above pdfText::PageText::maxChars are read and then
// treated as having no text, so their moves cost nothing.

#include "pdfEngine.h"
#include "pdfTextSelect.h"
#include "pdfTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A one-page PDF with `lines` lines of 100 Courier characters at 4 points,
// packed (overlapping when many) so that all of them are on the page.
QByteArray textPage(int lines) {
    QByteArray content = "BT /F1 4 Tf 10 830 Td " + QByteArray::number(800.0 / lines) + " TL\n";
    const QByteArray line = "(" + QByteArray(100, 'x').replace(4, 1, " ") + ") '\n";
    for (int i = 0; i < lines; ++i)
        content += line;
    content += "ET\n";
    const QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                                    "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                                    "<< /Length " + QByteArray::number(content.size()) +
                                        " >>\nstream\n" + content + "\nendstream"};
    return quirn::test::pdfFromObjects(objects);
}

struct Fixture {
    QTemporaryDir dir;
    pdfEngine engine;
    explicit Fixture(int lines) {
        const QString path = dir.filePath("text.pdf");
        QFile f(path);
        if (f.open(QFile::WriteOnly))
            f.write(textPage(lines));
        f.close();
        engine.openPdf(path);
    }
};

void BM_ReadPageText(benchmark::State& state) {
    Fixture fx(int(state.range(0)));
    int chars = 0;
    for (auto _ : state) {
        const pdfText::PageText text(fx.engine.getPage(0));
        chars = text.charCount();
    }
    state.counters["chars"] = chars;
}

// One move of a drag across the whole page, the page text read already.
void BM_SelectOnMove(benchmark::State& state) {
    Fixture fx(int(state.range(0)));
    const pdfText::PageText text(fx.engine.getPage(0));
    // From the first character of the first line (each line is shown after
    // a step down) to the middle of the last one.
    const double first = 12 + 800.0 / double(state.range(0));
    int lines = 0;
    for (auto _ : state) {
        const pdfText::Selection s = text.select(QPointF(10.5, first - 1), QPointF(130, 811));
        lines = s.lines.size();
    }
    state.counters["chars"] = text.charCount();
    state.counters["lines"] = lines;
}

} // namespace

BENCHMARK(BM_ReadPageText)->Arg(10)->Arg(200)->Arg(1900)->Arg(2100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectOnMove)->Arg(10)->Arg(200)->Arg(1900)->Arg(2100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
