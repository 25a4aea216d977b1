// The notes panel's model on a document of 10,000 notes that the benchmark
// writes: how long listing them all takes, and how long one change (a new
// stroke, recorded as the pen records it) takes to show in the list.
// Prints figures; goals: listing under 100 ms, a change under 5 ms.

#include "benchSupport.h"
#include "historyEntries.h"
#include "notesModel.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// `pages` pages of `perPage` Text notes each, every fifth a reply to the
// note before it, with author, date and text. With `drawn`, each note has
// an appearance (one shared form), as files from other programs have; without,
// MuPDF draws one for each note as its page loads.
bool writeDocument(const QString& path, int pages, int perPage, bool drawn) {
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>" << QByteArray()
            << "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 24 >>\nstream\n"
               "1 1 0 rg 0 0 20 20 re f\nendstream";
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        const int pageNumber = objects.size() + 1;
        kids += QByteArray::number(pageNumber) + " 0 R ";
        objects << QByteArray();
        QByteArray annots;
        for (int i = 0; i < perPage; ++i) {
            const int number = objects.size() + 1;
            annots += QByteArray::number(number) + " 0 R ";
            const int x = 20 + (i % 20) * 25, y = 40 + (i / 20) * 30;
            QByteArray note = "<< /Type /Annot /Subtype /Text /Rect [" + QByteArray::number(x) +
                              " " + QByteArray::number(y) + " " + QByteArray::number(x + 20) + " " +
                              QByteArray::number(y + 20) + "] /T (Reader " +
                              QByteArray::number(i % 7) +
                              ") /M (D:20240131120000+01'00') /C [1 1 0] /Contents (Note " +
                              QByteArray::number(p) + "." + QByteArray::number(i) +
                              " about the page\nwith a second line)";
            if (drawn)
                note += " /AP << /N 3 0 R >>";
            if (i % 5 == 4)
                note += " /IRT " + QByteArray::number(number - 1) + " 0 R /RT /R";
            objects << note + " >>";
        }
        objects[pageNumber - 1] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [" + annots + "] >>";
    }
    objects[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    const QByteArray out = quirn::test::pdfFromObjects(objects);
    QFile file(path);
    return file.open(QFile::WriteOnly) && file.write(out) == out.size();
}

void measure(const char* name, int pages, int perPage, bool drawn, const QString& folder) {
    const QString path = folder + "/notes-" + QString::number(pages) + (drawn ? "d" : "") + ".pdf";
    if (!writeDocument(path, pages, perPage, drawn)) {
        std::printf("%s: the document could not be written\n", name);
        return;
    }
    bench::Quiet quiet;
    OpenDocument document;
    document.open(path);
    NotesModel model;
    std::vector<double> listing;
    for (int run = 0; run < 5; ++run) {
        model.setDocument(nullptr);
        QElapsedTimer timer;
        timer.start();
        model.setDocument(&document);
        listing.push_back(bench::msSince(timer));
    }
    const int notes = model.noteCount();

    // One stroke on the middle page, recorded as the pen records it: the
    // list shows it when the history announces the page.
    const PdfPage page = document.engine().getPage(pages / 2);
    std::vector<double> change, rereadOnly, creation;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const AnnotRef ink =
            pdfAnnot::createInk(page, {{QPointF(30, 700), QPointF(80, 760), QPointF(120, 720)}});
        creation.push_back(bench::msSince(timer));
        QElapsedTimer shown;
        shown.start();
        historyEntries::recordCreation(document.history(), ink,
                                       [](const PdfPage&) { return AnnotRef(); });
        change.push_back(bench::msSince(shown));
        QElapsedTimer reread;
        reread.start();
        model.readPage(pages / 2);
        rereadOnly.push_back(bench::msSince(reread));
    }
    const bool listed = model.noteCount() == notes + 9;
    // printf: the quiet stream only holds back the program's own lines.
    std::printf("%s: %d notes on %d pages listed in %.1f ms (median of 5)\n", name, notes, pages,
                bench::median(listing));
    std::printf("%s: one new stroke shown in the list %.2f ms after it was made (median of 9; "
                "%s), making it took %.2f ms, reading its page again %.2f ms\n",
                name, bench::median(change), listed ? "listed" : "NOT listed",
                bench::median(creation), bench::median(rereadOnly));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    measure("100 pages, notes drawn", 100, 100, true, folder.path());
    measure("100 pages, notes without appearance", 100, 100, false, folder.path());
    measure("one page, notes drawn", 1, 10000, true, folder.path());
    measure("one page, notes without appearance", 1, 10000, false, folder.path());
    return 0;
}
