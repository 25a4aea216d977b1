/*
 * Writes one input of bytes to a scratch file and takes it through the PDF engine in one of two
 * runs. runOpen() opens it, draws its first pages and reads their annotations. runSave() adds
 * annotations and page edits, saves incrementally, in full and under another name, and opens what
 * was saved in a second engine to compare page and annotation counts. A refused input ends a run
 * quietly, while a failed comparison aborts the process through finding(). The runs use fixed file
 * names in one folder per process, so two runs of the same kind must not overlap within a process.
 */
#include "fuzzWork.h"

#include "engineAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace fuzzwork {

namespace {

// Loops over counts read from the file stop here: a hostile count must not
// turn one input into a hang of the harness itself.
constexpr int MAXITEMS = 200;

// The stream is static because std::cout keeps only a pointer to its buffer after quiet() and goes
// on writing to it.
std::ostringstream& sink() {
    static std::ostringstream s;
    return s;
}

// With QUIRN_FUZZ_VERBOSE set, each step of the save run is named on stderr.
void step(const char* what) {
    // The variable is looked up at the first call only; setting it later in the process has no
    // effect here.
    static const bool verbose = qEnvironmentVariableIsSet("QUIRN_FUZZ_VERBOSE");
    if (verbose)
        fprintf(stderr, "STEP: %s\n", what);
}

// Aborts instead of throwing: an exception could be caught as an ordinary refusal of a damaged
// input, while an abort ends the process as a crash would. Exit handlers do not run, so the
// scratch folder with the saved files stays behind.
[[noreturn]] void finding(const std::string& what) {
    fprintf(stderr, "FINDING: %s\n", what.c_str());
    fflush(stderr);
    abort();
}

// The values are thrown away; the reading itself is what gets exercised. An exception out of one
// block skips the blocks after it, and inspect() then goes on with the next annotation.
void readEntries(pdf_annot* a) {
    fz_context* ctx = muContext();
    mu([&] {
        const enum pdf_annot_type type = pdf_annot_type(ctx, a);
        pdf_string_from_annot_type(ctx, type);
        pdf_bound_annot(ctx, a);
        pdf_annot_contents(ctx, a);
        pdf_annot_flags(ctx, a);
        pdf_annot_border(ctx, a);
        int n = 0;
        // Room for four components, the most MuPDF writes (CMYK); n receives how many it wrote.
        float color[4];
        pdf_annot_color(ctx, a, &n, color);
        pdf_obj* obj = pdf_annot_obj(ctx, a);
        pdf_to_text_string(ctx, pdf_dict_gets(ctx, obj, "Subj"));
        pdf_to_num(ctx, obj);
    });
    mu([&] {
        pdf_annot_popup(ctx, a);
        // MuPDF raises an error when a property is asked of an annotation type that lacks it, so
        // each has_ test comes first. Without them most annotations would leave this function
        // early.
        if (pdf_annot_has_line_ending_styles(ctx, a)) {
            enum pdf_line_ending s, e;
            pdf_annot_line_ending_styles(ctx, a, &s, &e);
        }
        if (pdf_annot_has_interior_color(ctx, a)) {
            int n = 0;
            float color[4];
            pdf_annot_interior_color(ctx, a, &n, color);
        }
        if (pdf_annot_has_line(ctx, a)) {
            fz_point p, q;
            pdf_annot_line(ctx, a, &p, &q);
        }
    });
    mu([&] {
        if (!pdf_annot_has_ink_list(ctx, a))
            return;
        // Both levels are capped, so one annotation costs at most 200 x 200 = 40,000 vertex reads
        // whatever counts the file claims.
        const int strokes = std::min(pdf_annot_ink_list_count(ctx, a), MAXITEMS);
        for (int i = 0; i < strokes; ++i) {
            const int points = std::min(pdf_annot_ink_list_stroke_count(ctx, a, i), MAXITEMS);
            for (int k = 0; k < points; ++k)
                pdf_annot_ink_list_stroke_vertex(ctx, a, i, k);
        }
    });
    mu([&] {
        if (!pdf_annot_has_quad_points(ctx, a))
            return;
        const int quads = std::min(pdf_annot_quad_point_count(ctx, a), MAXITEMS);
        for (int i = 0; i < quads; ++i)
            pdf_annot_quad_point(ctx, a, i);
    });
    mu([&] {
        if (!pdf_annot_has_vertices(ctx, a))
            return;
        const int count = std::min(pdf_annot_vertex_count(ctx, a), MAXITEMS);
        for (int i = 0; i < count; ++i)
            pdf_annot_vertex(ctx, a, i);
    });
    mu([&] {
        // This return leaves only the lambda, as do the ones in the blocks above.
        if (pdf_annot_type(ctx, a) != PDF_ANNOT_FREE_TEXT)
            return;
        const char* font = nullptr;
        float size = 0;
        int n = 0;
        float color[4];
        pdf_annot_default_appearance(ctx, a, &font, &size, &n, color);
    });
}

// The number of annotations on a page, or -1 when they cannot be listed.
int annotationCount(pdfEngine& engine, int pageNumber) {
    try {
        return int(engine.annotations(engine.getPage(pageNumber)).size());
    } catch (const std::exception&) {
        return -1;
    }
}

// A saved file must open again with the pages and annotations it was saved with.
void checkReopens(const QString& file, int pages, int annotsOnFirst) {
    // A separate engine reads the file from disk, so nothing the saving engine still holds in
    // memory can hide a damaged save.
    pdfEngine other;
    try {
        other.openPdf(file);
    } catch (const std::exception& e) {
        finding("a saved file does not open again: " + std::string(e.what()));
    }
    if (other.pageCount() != pages)
        finding("a saved file has " + std::to_string(other.pageCount()) + " pages instead of " +
                std::to_string(pages));
    // An expected count of -1 means the saving engine could not list the annotations, so nothing
    // is compared. The reverse does count: with 4 expected, a reopened page that cannot be listed
    // gives -1, which differs and is a finding.
    if (annotsOnFirst >= 0 && pages > 0 && annotationCount(other, 0) != annotsOnFirst)
        finding("a saved file lost annotations of its first page");
}

} // namespace

void quiet() {
    // The setting that names the steps also leaves std::cout and MuPDF's messages alone.
    if (qEnvironmentVariableIsSet("QUIRN_FUZZ_VERBOSE"))
        return; // to read what happened with one input
    std::cout.rdbuf(sink().rdbuf());
    // Without callbacks MuPDF drops its warnings and errors; findings still show, as they go
    // straight to stderr.
    fz_set_warning_callback(muContext(), nullptr, nullptr);
    fz_set_error_callback(muContext(), nullptr, nullptr);
}

QString scratchFolder() {
    // The initializer runs once, so the folder is made and its removal registered a single time,
    // at the first call.
    static const QString folder = [] {
        const QString base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
        // The process number keeps fuzzers running side by side out of each other's files.
        const QString f = base + "/quirn-fuzz-" + QString::number(::getpid());
        QDir().mkpath(f);
        // The exit handler cannot capture, so it needs a static. It cannot use `folder`: that one
        // is complete only after the handler is registered and is therefore destroyed before the
        // handler runs. `keep` is complete before the registration and outlives it.
        static const QByteArray keep = QFile::encodeName(f);
        std::atexit([] { QDir(QFile::decodeName(keep)).removeRecursively(); });
        return f;
    }();
    return folder;
}

bool writeFile(const QString& path, const uint8_t* data, size_t size) {
    // Removing first gives the input a new file instead of overwriting one left by an earlier
    // input.
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QFile::WriteOnly))
        return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

void inspect(pdfEngine& engine, int maxPages) {
    const int count = std::min(engine.pageCount(), maxPages);
    for (int i = 0; i < count; ++i) {
        // Drawing and annotations have separate try blocks, so a page that cannot be drawn still
        // gets its annotations read.
        try {
            const QSizeF size = engine.getPageSize(i);
            // Small renderings: the point is the drawing code, not the pixels.
            double zoom = 0.3;
            const double longest = std::max(size.width(), size.height());
            // Limits the longer side to about 300 pixels: a side of 792 stays at 0.3 (238 pixels),
            // one of 2000 gets 0.15. A size that is not finite keeps 0.3, as no usable factor
            // could be derived from it.
            if (std::isfinite(longest) && longest * zoom > 300)
                zoom = 300 / longest;
            const Pixmap pix = engine.renderPixmap(i, QTransform::fromScale(zoom, zoom));
            pdfEngine::getQImage(pix);
        } catch (const std::exception&) {
        }
        try {
            for (const AnnotRef& ref : engine.annotations(engine.getPage(i))) {
                // One unreadable annotation does not end the loop over the others.
                try {
                    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
                    if (a)
                        readEntries(a.get());
                } catch (const std::exception&) {
                }
            }
        } catch (const std::exception&) {
        }
    }
}

// Adds one annotation of each kind at a place derived from the seed and returns how many were
// completed. A kind that fails is skipped, possibly after its annotation was created, so the
// result is no count of what the page holds; runSave() asks annotationCount() for that.
int annotate(pdfEngine& engine, int pageNumber, unsigned seed) {
    const PdfPage page = engine.getPage(pageNumber);
    if (!page.isValid())
        return 0;
    // Stands in when the page's own bounds are not finite, at most 1 or at least 1e6 in either
    // direction, so the coordinates below stay usable.
    QRectF b(0, 0, 595, 842);
    try {
        const QRectF bounds = page.bounds();
        if (std::isfinite(bounds.width()) && std::isfinite(bounds.height()) && bounds.width() > 1 &&
            bounds.height() > 1 && bounds.width() < 1e6 && bounds.height() < 1e6)
            b = bounds;
    } catch (const std::exception&) {
        return 0;
    }
    // Two digits of the seed in base 89 give fractions from 0 to 0.88. Seed 1000 gives 1000 % 89 =
    // 21 and 1000 / 89 = 11, so x is 0.21 of the width and y 0.11 of the height.
    const float x = float(b.width() * ((seed % 89) / 100.0));
    const float y = float(b.height() * (((seed / 89) % 89) / 100.0));
    const float w = float(b.width() / 10), h = float(b.height() / 20);
    // The line must come before the free text, which stores the line's object number.
    static const enum pdf_annot_type kinds[] = {PDF_ANNOT_LINE, PDF_ANNOT_FREE_TEXT, PDF_ANNOT_INK,
                                                PDF_ANNOT_HIGHLIGHT};
    int made = 0;
    // Stays 0 when the line could not be made; the free text then gets "0" as its Subj.
    int lineNumber = 0;
    for (enum pdf_annot_type kind : kinds) {
        try {
            MuHandle<pdf_annot> a = EngineAccess::createAnnot(page, kind);
            pdf_annot* annot = a.get();
            mu([&] {
                fz_context* ctx = muContext();
                const float red[3] = {1, 0, 0};
                const float yellow[3] = {1, 1, 0};
                switch (kind) {
                case PDF_ANNOT_LINE:
                    pdf_set_annot_line(ctx, annot, fz_make_point(x, y),
                                       fz_make_point(x + w, y + h));
                    pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_CIRCLE,
                                                     PDF_ANNOT_LE_CIRCLE);
                    pdf_set_annot_border(ctx, annot, 2);
                    pdf_set_annot_color(ctx, annot, 3, red);
                    break;
                case PDF_ANNOT_FREE_TEXT:
                    pdf_set_annot_rect(ctx, annot,
                                       fz_make_rect(x + w, y + h, x + 3 * w, y + 2 * h));
                    // The text holds a two-byte and a three-byte UTF-8 sequence, so the conversion
                    // to a PDF string sees more than ASCII.
                    pdf_set_annot_contents(ctx, annot, "Fuzz \xc3\xa4\xe2\x82\xac text");
                    pdf_set_annot_default_appearance(ctx, annot, "Helv", 12, 3, red);
                    pdf_set_annot_color(ctx, annot, 3, yellow);
                    break;
                case PDF_ANNOT_INK: {
                    // MuPDF walks pts by these counts, so their sum must stay equal to the number
                    // of points, here 3 + 2 = 5.
                    const int counts[2] = {3, 2};
                    const fz_point pts[5] = {fz_make_point(x, y), fz_make_point(x + w, y + h),
                                             fz_make_point(x + 2 * w, y), fz_make_point(x, y + h),
                                             fz_make_point(x + w, y + 2 * h)};
                    pdf_set_annot_ink_list(ctx, annot, 2, counts, pts);
                    pdf_set_annot_border(ctx, annot, 3);
                    break;
                }
                default: {
                    const fz_quad q = fz_quad_from_rect(fz_make_rect(x, y, x + 2 * w, y + h));
                    pdf_set_annot_quad_points(ctx, annot, 1, &q);
                    pdf_set_annot_color(ctx, annot, 3, yellow);
                    break;
                }
                }
                // Comes after the setters, so the appearance is built from the finished
                // properties.
                pdf_update_annot(ctx, annot);
            });
            const AnnotRef ref = EngineAccess::refFor(page, annot);
            if (kind == PDF_ANNOT_LINE)
                lineNumber = ref.objectNumber();
            if (kind == PDF_ANNOT_FREE_TEXT) {
                const QByteArray subj = QByteArray::number(lineNumber);
                mu([&] {
                    fz_context* ctx = muContext();
                    // The _drop form takes over the new string's reference, so it must not be
                    // dropped here as well.
                    pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, annot), "Subj",
                                       pdf_new_text_string(ctx, subj.constData()));
                });
            }
            ++made;
        } catch (const std::exception&) {
        }
    }
    return made;
}

void runOpen(const uint8_t* data, size_t size) {
    const QString file = scratchFolder() + "/open.pdf";
    if (!writeFile(file, data, size))
        return;
    pdfEngine engine;
    try {
        engine.openPdf(file);
    } catch (const std::exception&) {
        // Refusing a damaged file is a valid outcome, not a finding.
        return;
    }
    inspect(engine, 3);
}

void runSave(const uint8_t* data, size_t size) {
    const QString folder = scratchFolder();
    const QString file = folder + "/save.pdf";
    // The folder serves every input of the process; clearing these names keeps a file from an
    // earlier input from being taken for a result of this one.
    for (const QString& old : {file, folder + "/save_m.pdf", folder + "/copy.pdf"})
        QFile::remove(old);
    if (!writeFile(file, data, size))
        return;
    // The seed depends on the input alone, so a finding repeats with the same bytes. Only every
    // 97th byte is mixed in: 1000 bytes contribute 11, at offsets 0 to 970. The unsigned product
    // wraps around by design.
    unsigned seed = 2166136261u;
    for (size_t i = 0; i < size; i += 97)
        seed = (seed ^ data[i]) * 16777619u;

    pdfEngine engine;
    try {
        engine.openPdf(file);
    } catch (const std::exception&) {
        return;
    }
    try {
        // A document without pages gets one, so that there is a page 0 to annotate.
        if (engine.pageCount() == 0)
            engine.insertPage(0);
    } catch (const std::exception&) {
        return;
    }
    annotate(engine, 0, seed);
    step("incremental save");
    // Without a returned path there is nothing to check. The expected counts are taken from the
    // open document after the save.
    if (const std::optional<QString> saved = engine.savePdf())
        checkReopens(*saved, engine.pageCount(), annotationCount(engine, 0));

    // A page edit and more annotations, then a full save with cleanup.
    try {
        // If no page can be added, the annotations below go onto the last existing page.
        engine.insertPage(engine.pageCount());
    } catch (const std::exception&) {
    }
    annotate(engine, engine.pageCount() - 1, seed / 7);
    try {
        // Odd seeds delete the first page, and only when another one remains. The later checks
        // then compare the page that has moved to the front.
        if (engine.pageCount() > 1 && (seed & 1))
            engine.deletePage(0);
    } catch (const std::exception&) {
        // A page tree MuPDF cannot edit: the view reports it and goes on.
    }
    inspect(engine, 2);
    step(engine.pageCount() > 1 ? "full save" : "full save of one page");
    if (const std::optional<QString> saved = engine.savePdf(true))
        checkReopens(*saved, engine.pageCount(), annotationCount(engine, 0));

    const QString copy = folder + "/copy.pdf";
    step("save as");
    try {
        // The same engine continues after both earlier saves, so the copy must carry the edits of
        // all the steps above.
        engine.savePdfAs(copy);
    } catch (const std::exception&) {
        return;
    }
    checkReopens(copy, engine.pageCount(), annotationCount(engine, 0));
}

} // namespace fuzzwork
