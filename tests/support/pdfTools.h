#pragma once

// Small PDF fixtures, file and pixel helpers, and the independent readers
// (qpdf, poppler) the tests share. Qt only: no engine.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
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
