// Saves a document again and again until it is killed; the save-crash test
// kills it at random moments. Each round adds the FreeText annotation
// "step N" to page 0 and saves. Before a save it prints "saving N", after it
// "saved N" (flushed), so the test knows which states the file may hold.
//   saveLoopHelper incremental FILE       appends to FILE itself
//   saveLoopHelper repaired FILE          FILE is repaired: written whole, then appended to
//   saveLoopHelper saveas SOURCE TARGET   rewrites TARGET from SOURCE each round
//   saveLoopHelper cut AT FILE            one large edit saved into FILE, where the
//       process dies (exit 9) as its writing reaches byte AT, as a kill stops a
//       write at a page boundary; AT "truncate" dies when the file is first cut.
//       Prints "saved 1" when the save completes without reaching AT.
#include "engineAccess.h"
#include "pdfEngine.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the cut mode ends the process: a file offset, or the first truncation.
off_t cutAt = -1;
bool cutAtTruncate = false;

} // namespace

// These replace the C library's functions for the engine linked into this
// program, so that the cut mode can stop a save exactly where a kill can.
extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
    using Real = ssize_t (*)(int, const void*, size_t, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
    if (cutAt >= 0 && at < cutAt && at + off_t(size) > cutAt) {
        real(fd, data, size_t(cutAt - at), at);
        _exit(9);
    }
    return real(fd, data, size, at);
}

extern "C" int ftruncate(int fd, off_t length) {
    using Real = int (*)(int, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
    if (cutAtTruncate)
        _exit(9);
    return real(fd, length);
}

namespace {

// A long pen stroke on the second page: an update of several pages of bytes.
void addLongStroke(pdfEngine& engine) {
    const PdfPage page = engine.getPage(1);
    MuHandle<pdf_annot> annot = EngineAccess::createAnnot(page, PDF_ANNOT_INK);
    std::vector<fz_point> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back(fz_make_point(50 + (i % 500) * 0.9f, 100 + i * 0.2f + (i % 7)));
    mu([&] {
        fz_context* ctx = muContext();
        pdf_add_annot_ink_list(ctx, annot.get(), int(points.size()), points.data());
        pdf_update_annot(ctx, annot.get());
    });
}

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
        if (mode == "cut") {
            if (argc < 4)
                return 2;
            const QString target = QString::fromLocal8Bit(argv[3]);
            engine.openPdf(target);
            addStep(engine, stepsOnFirstPage(engine) + 1);
            addLongStroke(engine);
            if (file == "truncate")
                cutAtTruncate = true;
            else
                cutAt = off_t(file.toLongLong());
            engine.savePdf();
            say("saved", 1);
            return 0;
        }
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
        step = stepsOnFirstPage(engine);
        say("ready", step);
        for (;;) {
            addStep(engine, ++step);
            say("saving", step);
            const std::optional<QString> saved = engine.savePdf();
            if (!saved || *saved != file) {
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
