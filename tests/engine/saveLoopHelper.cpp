// Saves a document again and again until it is killed; the save-crash test
// kills it at random moments. Each round adds the FreeText annotation
// "step N" to page 0 and saves. Before a save it prints "saving N", after it
// "saved N" (flushed), so the test knows which states the file may hold.
//   saveLoopHelper incremental FILE       appends to FILE itself
//   saveLoopHelper sidefile FILE          FILE is refused as incremental: FILE_m
//   saveLoopHelper saveas SOURCE TARGET   rewrites TARGET from SOURCE each round
#include "muLayer.h"
#include "pdfEngine.h"

#include <QString>
#include <cstdio>
#include <cstring>

namespace {

void addStep(pdfEngine& engine, int step) {
    const PdfPage page = engine.getPage(0);
    MuHandle<pdf_annot> annot = EngineAccess::createAnnot(page, PDF_ANNOT_FREE_TEXT);
    const QByteArray text = "step " + QByteArray::number(step);
    const float y = float(20 + (step % 30) * 25);
    mu([&] {
        fz_context* ctx = muContext();
        pdf_set_annot_rect(ctx, annot.get(), fz_make_rect(40, y, 240, y + 20));
        pdf_set_annot_contents(ctx, annot.get(), text.constData());
        pdf_update_annot(ctx, annot.get());
    });
}

int stepsOnFirstPage(pdfEngine& engine) {
    return int(engine.annotations(engine.getPage(0)).size());
}

void say(const char* what, int step) {
    printf("%s %d\n", what, step);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const QString mode = argv[1];
    const QString file = QString::fromLocal8Bit(argv[2]);
    try {
        pdfEngine engine;
        if (mode == "saveas") {
            if (argc < 4)
                return 2;
            const QString target = QString::fromLocal8Bit(argv[3]);
            int step = 0;
            {
                pdfEngine current;
                current.openPdf(target);
                step = stepsOnFirstPage(current);
            }
            engine.openPdf(file);
            for (int i = 1; i <= step; ++i)
                addStep(engine, i);
            say("ready", step);
            for (;;) {
                addStep(engine, ++step);
                say("saving", step);
                engine.savePdfAs(target);
                say("saved", step);
            }
        }
        engine.openPdf(file);
        int step = 0;
        if (mode == "sidefile") {
            const QString side = pdfEngine::sideFileName(file);
            pdfEngine current;
            try {
                current.openPdf(side);
                step = stepsOnFirstPage(current);
            } catch (const std::exception&) {
            }
            for (int i = 1; i <= step; ++i)
                addStep(engine, i);
        } else {
            step = stepsOnFirstPage(engine);
        }
        say("ready", step);
        for (;;) {
            addStep(engine, ++step);
            say("saving", step);
            const std::optional<QString> saved = engine.savePdf();
            if (!saved || (mode == "sidefile") != (*saved != file)) {
                fprintf(stderr, "unexpected save result\n");
                return 3;
            }
            say("saved", step);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
