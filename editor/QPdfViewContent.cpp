/*
 * Pastes the clipboard's image onto the page as an undoable edit. insertContent fetches the image
 * and converts the scene position to page space; insertImage works out the area in points, reduces
 * an oversized image and hands it to pageEdits. The item needs a live page and its document's
 * edits, or an exception is thrown.
 */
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

// scaledDown is written only after an image went in, so the caller sets its starting value.
bool QPdfView::insertContent(const QPointF& scenePos, double zoom, bool* scaledDown) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime && mime->hasImage()) {
        std::cout << "Image in clipboard" << std::endl;
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        // The clipboard can announce an image and still deliver none that converts.
        if (image.isNull())
            return false;
        const bool scaled = insertImage(pagePointFromScene(scenePos), zoom, image);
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

namespace {

// The image in the form the document engine stores.
QImage storedForm(const QImage& image) {
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                         : QImage::Format_RGB888);
}

} // namespace

bool QPdfView::insertImage(const PagePoint& topLeft, double zoom, const QImage& image) {
    if (zoom <= 0)
        throw std::invalid_argument("Invalid zoom for the image");
    // Taken from the full pixel size before any reduction: 800 x 600 pixels at zoom 2 cover 400 x
    // 300 points.
    const QRectF rect(topLeft.toPointF(), QSizeF(image.width() / zoom, image.height() / zoom));
    pdfEngine* engine = page.engine();
    if (!engine)
        throw StaleHandleError("The page of this item is gone");
    // Scaled before anything else copies it.
    const double pixels = double(image.width()) * image.height();
    if (pixels <= MAXPASTEPIXELS) {
        pageEdits::pasteImage(edits(), page, rect, storedForm(image));
        return false;
    }
    // The root spreads the reduction over both sides: 8192 x 8192 is four times the limit, so the
    // factor is 0.5 and 4096 x 4096 remain.
    const double factor = std::sqrt(MAXPASTEPIXELS / pixels);
    // A very thin image could round down to a side of 0, which would leave no image at all.
    const QSize size(std::max(1, int(image.width() * factor)),
                     std::max(1, int(image.height() * factor)));
    std::cout << "Pasted image of " << image.width() << " x " << image.height()
              << " pixels scaled down to " << size.width() << " x " << size.height() << std::endl;
    pageEdits::pasteImage(
        edits(), page, rect,
        storedForm(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return true;
}
