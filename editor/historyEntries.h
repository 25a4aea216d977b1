#pragma once

#include "annotEdit.h"
#include "pdfPage.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

class History;

// Undo and redo entries, recorded into the history of the document they
// act on, that refer to the document only through engine
// references (page handles, annotation references), never page items. An
// entry whose page or annotation is gone (erased, page deleted, another
// document loaded) does nothing and prints one line; references survive
// saves, so entries keep working after them.
namespace historyEntries {

// True when the reference still names an annotation; otherwise prints
// "Cannot <action>: the annotation is no longer there" and returns false.
bool stillThere(const AnnotRef& ref, const char* action);

// A creation: undo deletes the annotation (with its arrow); redo calls
// `recreate` on the page, and the next undo deletes what it made. `recreate`
// runs only while the page is valid.
void recordCreation(History& history, const AnnotRef& created,
                    std::function<AnnotRef(const PdfPage& page)> recreate);

// A removal (eraser, deletion of a text box): undo puts the annotations back
// with their look and box-arrow link; redo removes them again.
void recordRemoval(History& history, const PdfPage& page,
                   const QVector<annotEdit::Removed>& removed);

// A move by `delta` (textBox::moveWithArrow): undo moves back, redo moves
// again, a box's arrow following each time.
void recordMove(History& history, const AnnotRef& ref, const QPointF& delta);

// A text box's text change: undo and redo set the text and the box's
// rectangle to those before or after.
void recordTextChange(History& history, const AnnotRef& box, const QString& textBefore,
                      const QRectF& rectBefore, const QString& textAfter, const QRectF& rectAfter);

} // namespace historyEntries
