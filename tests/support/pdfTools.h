#pragma once

// Small PDF fixtures, file and pixel helpers, and the independent readers
// (qpdf, poppler) the tests share. Qt only: no engine.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace quirn::test {

// The bytes of a PDF whose objects are `objects`, numbered from 1; object 1
// is the catalog.
inline QByteArray pdfFromObjects(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// A one-page file as a common word processor writes it: a cross-reference
// table whose trailer also names a cross-reference stream (/XRefStm), which
// alone lists the page's font, kept in an object stream.
inline QByteArray hybridPdf() {
    QByteArray out("%PDF-1.5\n%\xe2\xe3\xcf\xd3\n");
    QMap<int, int> at;
    auto object = [&](int number, const QByteArray& body) {
        at[number] = out.size();
        out += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<</Type/Catalog/Pages 2 0 R>>");
    object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R"
              "/Resources<</Font<</F1 5 0 R>>>>>>");
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Hybrid page) Tj ET";
    object(4, "<</Length " + QByteArray::number(content.size()) + ">>\nstream\n" + content +
                  "\nendstream");
    const QByteArray index = "5 0 ";
    const QByteArray font = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";
    object(6, "<</Type/ObjStm/N 1/First " + QByteArray::number(index.size()) + "/Length " +
                  QByteArray::number(index.size() + font.size()) + ">>\nstream\n" + index + font +
                  "\nendstream");
    // Entries of 1 + 4 + 2 bytes: object 5 in object stream 6, object 7 (this stream) at its
    // offset.
    at[7] = out.size();
    auto entry = [](int type, int field2, int field3) {
        QByteArray e(7, '\0');
        e[0] = char(type);
        for (int i = 0; i < 4; ++i)
            e[1 + i] = char((field2 >> (8 * (3 - i))) & 0xff);
        e[5] = char((field3 >> 8) & 0xff);
        e[6] = char(field3 & 0xff);
        return e;
    };
    const QByteArray entries = entry(2, 6, 0) + entry(1, at[7], 0);
    out += "7 0 obj\n<</Type/XRef/Size 8/W[1 4 2]/Index[5 1 7 1]/Length " +
           QByteArray::number(entries.size()) + ">>\nstream\n" + entries + "\nendstream\nendobj\n";
    const int xref = out.size();
    auto row = [&](int number) {
        return QByteArray::number(at[number]).rightJustified(10, '0') + " 00000 n \n";
    };
    out += "xref\n0 5\n0000000000 65535 f \n" + row(1) + row(2) + row(3) + row(4) + "6 2\n" +
           row(6) + row(7);
    out += "trailer\n<</Size 8/Root 1 0 R/XRefStm " + QByteArray::number(at[7]) +
           ">>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// The file with its startxref pointing nowhere: MuPDF repairs it on opening.
inline QByteArray withBadStartxref(const QByteArray& bytes) {
    return bytes.left(bytes.lastIndexOf("startxref")) + "startxref\n17\n%%EOF\n";
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QFile::WriteOnly | QFile::Truncate) && f.write(bytes) == bytes.size();
}

// The SHA-1 of the file's bytes, or an empty array when it cannot be read.
inline QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QFile::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// Writes a PDF of `pages` empty pages of `width` x `height` points, each with
// the given /Rotate, and returns `path`.
inline QString writeRawPdf(const QString& path, int pages = 1, int rotate = 0, int width = 595,
                           int height = 842) {
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << QByteArray(); // page tree, filled below
    QStringList kids;
    for (int n = 0; n < pages; ++n) {
        kids << QString("%1 0 R").arg(objects.size() + 1);
        objects << QString("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] /Rotate %3 "
                           "/Resources << >> >>")
                       .arg(width)
                       .arg(height)
                       .arg(rotate)
                       .toLatin1();
    }
    objects[1] = QString("<< /Type /Pages /Count %1 /Kids [%2] >>")
                     .arg(pages)
                     .arg(kids.join(' '))
                     .toLatin1();
    return writeBytes(path, pdfFromObjects(objects)) ? path : QString();
}

// Runs a command-line tool and returns what it printed (standard output and
// errors); `exitCode` is -1 when it did not end normally.
inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (exitCode)
        *exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The tools write UTF-8 whatever the locale.
    return QString::fromUtf8(p.readAll());
}

// qpdf --check finds nothing wrong.
inline bool qpdfAccepts(const QString& path) {
    int code = -1;
    runTool("qpdf", {"--check", path}, &code);
    return code == 0;
}

// pdfinfo's "Pages:" and "Page size:" fields.
inline QString pdfinfoField(const QString& path, const QString& field) {
    const QString info = runTool("pdfinfo", {path});
    for (const QString& line : info.split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed();
    return QString();
}

// Poppler can render every page.
inline bool popplerRenders(const QString& path) {
    QDir dir(QFileInfo(path).absolutePath());
    const QString prefix = dir.filePath(".render-check");
    int code = -1;
    const QString output = runTool("pdftoppm", {"-r", "20", "-png", path, prefix}, &code);
    for (const QString& f : dir.entryList({".render-check*"}, QDir::Files | QDir::Hidden))
        dir.remove(f);
    return code == 0 && !output.contains("Error");
}

// Page `page` (from 1) as poppler renders it at `dpi` (72: one pixel per point).
inline QImage popplerPage(const QString& pdf, int page = 1, int dpi = 72) {
    const QString prefix = pdf + "-render";
    runTool("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                         QString::number(page), "-singlefile", "-png", pdf, prefix});
    QImage image(prefix + ".png");
    QFile::remove(prefix + ".png");
    return image;
}

inline bool isDark(QRgb c) {
    return qGray(c) < 110;
}

inline bool isBlueish(QRgb c) {
    return qBlue(c) > qRed(c) + 40 && qBlue(c) > 90;
}

// Whether any pixel of `area` (page points, at `scale` pixels per point) matches.
template <class Pred> bool anyIn(const QImage& img, const QRectF& area, double scale, Pred pred) {
    const QRect px = QRectF(area.topLeft() * scale, area.bottomRight() * scale).toAlignedRect();
    for (int y = std::max(0, px.top()); y <= std::min(img.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(img.width() - 1, px.right()); ++x)
            if (pred(img.pixel(x, y)))
                return true;
    return false;
}

// Whether some pixel of `area` (points, at `scale` pixels per point) is dark.
inline bool darkIn(const QImage& image, const QRectF& area, double scale = 1) {
    return anyIn(image, area, scale, [](QRgb c) { return qGray(c) < 160; });
}

// The bands of rows with dark pixels inside `area`, top to bottom: (first
// row, height).
inline QList<QPair<int, int>> inkBands(const QImage& image, const QRect& area) {
    QList<QPair<int, int>> bands;
    int start = -1;
    for (int y = area.top(); y <= area.bottom() + 1; ++y) {
        bool ink = false;
        for (int x = area.left(); y <= area.bottom() && x <= area.right() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            bands.append({start, y - start});
            start = -1;
        }
    }
    return bands;
}

// The heights of inkBands().
inline QList<int> inkBandHeights(const QImage& image, const QRect& area) {
    QList<int> heights;
    for (const auto& band : inkBands(image, area))
        heights << band.second;
    return heights;
}

} // namespace quirn::test
