#pragma once

// Documents, page items and independent readers for the editor tests.

#include "QPdfView.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <memory>

namespace editorFixtures {

// A document of `pages` empty pages, opened from its file, and one page item
// per page placed at (0, 0) as the view would.
struct Document {
    pdfEngine engine;
    std::vector<std::unique_ptr<QPdfView>> items;

    explicit Document(const QString& file, int pages = 1) {
        {
            pdfEngine maker;
            maker.newPdf(file);
            for (int i = 1; i < pages; ++i)
                maker.insertPage(i);
            maker.savePdfAs(file);
        }
        engine.openPdf(file);
        for (int i = 0; i < pages; ++i) {
            auto item = std::make_unique<QPdfView>();
            item->setPage(engine.getPage(i), i);
            item->setPixmap(QPixmap(1, 1));
            item->setAsOrigin();
            items.push_back(std::move(item));
        }
    }
    QPdfView& item(int i = 0) { return *items.at(size_t(i)); }
    std::vector<pdfAnnot::Placed> annots(int page = 0) {
        return pdfAnnot::annotationsOn(engine.getPage(page));
    }
};

inline int runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline bool qpdfAccepts(const QString& path) {
    return runTool("qpdf", {"--check", path}) == 0;
}

// Page 1 as poppler renders it at `dpi`.
inline QImage popplerImage(const QString& pdf, int dpi) {
    const QString prefix = pdf + "-render";
    runTool("pdftoppm",
            {"-r", QString::number(dpi), "-f", "1", "-l", "1", "-singlefile", "-png", pdf, prefix});
    QImage img(prefix + ".png");
    QFile::remove(prefix + ".png");
    return img;
}

inline QImage mupdfImage(pdfEngine& engine, double zoom) {
    return pdfEngine::getQImage(engine.renderPixmap(0, QTransform::fromScale(zoom, zoom)));
}

inline bool isDark(QRgb c) {
    return qGray(c) < 110;
}

inline bool isBlueish(QRgb c) {
    return qBlue(c) > qRed(c) + 40 && qBlue(c) > 90;
}

// Whether any pixel of the area (page points, `scale` pixels per point) matches.
template <class Pred> bool anyIn(const QImage& img, const QRectF& area, double scale, Pred pred) {
    const QRect px = QRectF(area.topLeft() * scale, area.bottomRight() * scale).toAlignedRect();
    for (int y = std::max(0, px.top()); y <= std::min(img.height() - 1, px.bottom()); ++y)
        for (int x = std::max(0, px.left()); x <= std::min(img.width() - 1, px.right()); ++x)
            if (pred(img.pixel(x, y)))
                return true;
    return false;
}

} // namespace editorFixtures
