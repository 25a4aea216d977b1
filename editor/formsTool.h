#pragma once

#include "pdfPage.h"

#include <QPointF>
#include <QString>
#include <optional>

// Straight lines from strokes, on a page handle so that undo and redo never
// need the page item.
namespace shapes {

// Stored line width at the shape size `formSize` (0.6 when unreadable).
float lineWidth(std::optional<int> formSize);
// Creates the line in the shape colour and size from the preferences.
AnnotRef addLine(const PdfPage& page, const QPointF& fStart, const QPointF& fEnd,
                 const QString& subj);

} // namespace shapes
