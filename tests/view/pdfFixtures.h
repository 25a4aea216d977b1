#pragma once

#include "pdfEngine.h"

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
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root " +
           QByteArray::number(catalog) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) +
           "\n%%EOF\n";
    return out;
}

inline QString textLine(const QString& text, int yFromTop = 100) {
    return QString("BT /F1 12 Tf 72 %1 Td (%2) Tj ET\n").arg(842 - yFromTop).arg(text);
}

// Writes rawPdf(pages) to `path` and returns the path, or an empty text.
inline QString writeRawPdf(const QString& path, const QStringList& pages) {
    QFile file(path);
    if (!file.open(QFile::WriteOnly | QFile::Truncate))
        return QString();
    const QByteArray bytes = rawPdf(pages);
    return file.write(bytes) == bytes.size() ? path : QString();
}

} // namespace quirn::test
