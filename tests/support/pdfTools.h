#pragma once

// Small PDF fixtures and the independent readers (qpdf, poppler) for tests
// outside the engine.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quirn::test {

// Writes a PDF of `pages` empty pages of `width` x `height` points, each with
// the given /Rotate, and returns `path`.
inline QString writeRawPdf(const QString& path, int pages = 1, int rotate = 0, int width = 595,
                           int height = 842) {
    QList<QByteArray> objects;
    objects << QByteArray(); // catalog, filled below
    objects << QByteArray(); // page tree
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
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = QString("<< /Type /Pages /Count %1 /Kids [%2] >>")
                     .arg(pages)
                     .arg(kids.join(' '))
                     .toLatin1();
    QByteArray out = "%PDF-1.7\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        out += QString("%1 00000 n \n").arg(offset, 10, 10, QChar('0')).toLatin1();
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
        return QString();
    return path;
}

inline QString runTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (exitCode)
        *exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// qpdf --check finds nothing wrong.
inline bool qpdfAccepts(const QString& path) {
    int code = -1;
    runTool("qpdf", {"--check", path}, &code);
    return code == 0;
}

// A page rendered by poppler, one pixel per point at 72 dpi.
inline QImage popplerPage(const QString& pdf, int page = 1, int dpi = 72) {
    const QString prefix = pdf + "-render";
    runTool("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l",
                         QString::number(page), "-singlefile", "-png", pdf, prefix});
    QImage image(prefix + ".png");
    QFile::remove(prefix + ".png");
    return image;
}

// Whether some pixel of `area` (points, at `scale` pixels per point) is dark.
inline bool darkIn(const QImage& image, const QRectF& area, double scale = 1) {
    const QRect px = QRectF(area.topLeft() * scale, area.bottomRight() * scale).toAlignedRect();
    for (int y = std::max(0, px.top()); y <= std::min(image.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(image.width() - 1, px.right()); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return true;
    return false;
}

} // namespace quirn::test
