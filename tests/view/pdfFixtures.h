#pragma once

// Documents made by the engine or written byte by byte, for the tests of the
// engine, the view and the program.

#include "pdfEngine.h"
#include "pdfTools.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace quirn::test {

// Writes a PDF of `pages` empty A4 pages to `path` (".pdf" appended when
// missing) and returns the name written. `edit` may change the document
// before it is saved.
inline QString makePdf(const QString& path, int pages,
                       const std::function<void(pdfEngine&)>& edit = {}) {
    pdfEngine engine;
    engine.newPdf(path);
    engine.openPdf(engine.filename());
    for (int p = 1; p < pages; ++p)
        engine.insertPage(p);
    if (edit)
        edit(engine);
    engine.savePdf();
    return engine.filename();
}

// A PDF written byte by byte: `pages` are content streams (Helvetica as /F1),
// `kidsAttrs` extra entries of each page dictionary. With `twoNodes` the
// pages hang under two intermediate page-tree nodes, the first half under one
// with a 300 x 300 /MediaBox, the rest under one with a 500 x 400 /MediaBox,
// and the pages have no /MediaBox of their own.
inline QByteArray rawPdf(const QStringList& pages, bool twoNodes = false) {
    QList<QByteArray> objects;
    auto add = [&](const QByteArray& body) {
        objects << body;
        return objects.size();
    };
    const int catalog = add({});
    const int root = add({});
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int nodeA = 0, nodeB = 0;
    if (twoNodes) {
        nodeA = add({});
        nodeB = add({});
    }
    QList<int> kidsA, kidsB;
    for (int i = 0; i < pages.size(); ++i) {
        const QByteArray stream = pages[i].toLatin1();
        const int content = add("<< /Length " + QByteArray::number(stream.size()) +
                                " >>\nstream\n" + stream + "\nendstream");
        const bool first = !twoNodes || i < pages.size() / 2;
        const int parent = twoNodes ? (first ? nodeA : nodeB) : root;
        QByteArray dict = "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R ";
        if (!twoNodes)
            dict += "/MediaBox [0 0 595 842] ";
        dict += "/Resources << /Font << /F1 " + QByteArray::number(font) + " 0 R >> >> /Contents " +
                QByteArray::number(content) + " 0 R >>";
        (first ? kidsA : kidsB) << add(dict);
    }
    auto refs = [](const QList<int>& ids) {
        QByteArray r;
        for (int id : ids)
            r += QByteArray::number(id) + " 0 R ";
        return r;
    };
    // pdfFromObjects() takes object 1 for the catalog.
    objects[catalog - 1] = "<< /Type /Catalog /Pages " + QByteArray::number(root) + " 0 R >>";
    if (twoNodes) {
        objects[nodeA - 1] = "<< /Type /Pages /Parent " + QByteArray::number(root) +
                             " 0 R /MediaBox [0 0 300 300] /Count " +
                             QByteArray::number(kidsA.size()) + " /Kids [" + refs(kidsA) + "] >>";
        objects[nodeB - 1] = "<< /Type /Pages /Parent " + QByteArray::number(root) +
                             " 0 R /MediaBox [0 0 500 400] /Count " +
                             QByteArray::number(kidsB.size()) + " /Kids [" + refs(kidsB) + "] >>";
        objects[root - 1] = "<< /Type /Pages /Count " + QByteArray::number(pages.size()) +
                            " /Kids [" + refs({nodeA, nodeB}) + "] >>";
    } else {
        objects[root - 1] = "<< /Type /Pages /Count " + QByteArray::number(pages.size()) +
                            " /Kids [" + refs(kidsA) + "] >>";
    }
    return pdfFromObjects(objects);
}

inline QString textLine(const QString& text, int yFromTop = 100) {
    return QString("BT /F1 12 Tf 72 %1 Td (%2) Tj ET\n").arg(842 - yFromTop).arg(text);
}

// Writes rawPdf(pages) to `path` and returns the path, or an empty text.
inline QString writeRawPdf(const QString& path, const QStringList& pages) {
    return writeBytes(path, rawPdf(pages)) ? path : QString();
}

// The page count of the file as the engine reads it.
inline int pagesIn(const QString& path) {
    pdfEngine engine;
    engine.openPdf(path);
    return engine.pageCount();
}

// Page 1 as the engine renders it, `zoom` pixels per point.
inline QImage mupdfImage(pdfEngine& engine, double zoom) {
    return pdfEngine::getQImage(engine.renderPixmap(0, QTransform::fromScale(zoom, zoom)));
}

} // namespace quirn::test
