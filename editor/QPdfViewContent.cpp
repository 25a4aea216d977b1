#include "QPdfView.h"

#include "pageEdits.h"
#include "pdfEngine.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <iostream>

bool QPdfView::insertContent(const QPoint& pos, double zoom, double xOff, double yOff,
                             bool* scaledDown) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime && mime->hasImage()) {
        std::cout << "Image in clipboard" << std::endl;
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            return false;
        const bool scaled =
            insertImage(fromSceneCoordinates(QPointF(pos), zoom, xOff, yOff), zoom, image);
        if (scaledDown)
            *scaledDown = scaled;
        return true;
    }
    if (mime && mime->hasHtml())
        std::cout << "Html in clipboard" << std::endl;
    else if (mime && mime->hasText())
        std::cout << "Text in clipboard" << std::endl;
    else
        std::cout << "Unknown format in clipboard" << std::endl;
    return false;
}

bool QPdfView::insertImage(const QPointF& qPos, double zoom, const QImage& image) {
    if (zoom <= 0)
        throw std::invalid_argument("Invalid zoom for the image");
    const QRectF rect(qPos, QSizeF(image.width() / zoom, image.height() / zoom));
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page of this item is gone");
    // Scaled before anything else copies it.
    const double pixels = double(image.width()) * image.height();
    if (pixels <= MAXPASTEPIXELS) {
        pageEdits::pasteImage(edits(), page, rect, qPixmapTofPixmap(image));
        return false;
    }
    const double factor = std::sqrt(MAXPASTEPIXELS / pixels);
    const QSize size(std::max(1, int(image.width() * factor)),
                     std::max(1, int(image.height() * factor)));
    std::cout << "Pasted image of " << image.width() << " x " << image.height()
              << " pixels scaled down to " << size.width() << " x " << size.height() << std::endl;
    pageEdits::pasteImage(
        edits(), page, rect,
        qPixmapTofPixmap(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return true;
}

QImage QPdfView::qPixmapTofPixmap(const QImage& image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                         : QImage::Format_RGB888);
}
