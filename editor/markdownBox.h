#pragma once

#include "pdfPage.h"
#include "pdfTypes.h"

#include <QPointF>
#include <QRectF>
#include <QString>

// Markdown boxes: FreeText annotations whose /Contents is the markdown source
// and whose appearance is that source rendered (see markdownHelper), marked
// with markdown::PRIVATEKEY. Page space, PDF points.
namespace markdownBox {

// True for an annotation that carries the markdown mark.
bool isMarkdownBox(const AnnotRef& annot);
// The first FreeText, in page order, whose rectangle holds the point, when it
// is a markdown box; otherwise an invalid reference (a plain text box there
// is the text box tool's).
AnnotRef boxAt(const PdfPage& page, const PagePoint& pos);
// A box for the source at text size factor `scale`, its left edge at qpos x,
// centred on qpos y and kept on the page. An invalid reference for a blank
// source. Engine errors go to the caller; a half-made box is removed.
AnnotRef insert(const PdfPage& page, const PagePoint& pos, const QString& source, double scale);
// The same with the box's top-left corner at `topLeft`, not moved.
AnnotRef insertAt(const PdfPage& page, const QPointF& topLeft, const QString& source, double scale);
// New source: rendered again, the top-left corner kept.
void setSource(const AnnotRef& box, const QString& source, double scale);

// Makes a FreeText (a restored markdown box) a markdown box again, rendered
// from its /Contents with the body text at `fontSize`, top-left corner kept.
void renderAgain(const AnnotRef& box, float fontSize);

} // namespace markdownBox
