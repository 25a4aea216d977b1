#include "QPdfView.h"
#include "editHelper.h"
#include "preferences.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <iostream>

namespace {

// Read anew at every event: the preferences may change at any time.
bool penDrawOnly() {
    return Preferences::flag(QStringLiteral("radioButtonPenDrawOnly"));
}

bool usePenAsDefault() {
    return Preferences::flag(QStringLiteral("radioButtonUsePenAsDefault"));
}

// The tool a pen drives in a mode: the marker, eraser and shape tools in
// their modes, freehand in its own and, when the pen is the default pen, in
// the modes that have no drawing tool of their own.
const StrokeTool* penToolFor(const QString& mode) {
    if (mode == editModes::marker || mode == editModes::eraser || mode == editModes::forms ||
        mode == editModes::freehand)
        return tools::drawingToolFor(mode);
    const bool penModes = mode == editModes::none || mode == editModes::newTextBox ||
                          mode == editModes::editTextBox || mode == editModes::markdown;
    if (penModes && usePenAsDefault())
        return &tools::freehand();
    return nullptr;
}

} // namespace

const StrokeTool* tools::drawingToolFor(const QString& mode) {
    if (mode == editModes::marker)
        return &marker();
    if (mode == editModes::freehand)
        return &freehand();
    if (mode == editModes::eraser)
        return &eraser();
    if (mode == editModes::forms)
        return &forms();
    return nullptr;
}

void QPdfView::addPreviewPoint(const QPointF& itemPos, float pressure) {
    const QPointF previous = tempPoints.isEmpty() ? itemPos : tempPoints.last();
    tempPoints.append(itemPos, pressure);
    const QString& mode = core::currentEditMode();
    float width = tempPoints.hasPressure() ? tempPoints.maxWidth(freehandPreviewWidth())
                                           : freehandPreviewWidth();
    if (mode == editModes::marker)
        width = markerSize;
    else if (mode == editModes::forms)
        width = formSize;
    // Only the new segment (a straight line: the old and the new line) is
    // painted again, however long the stroke is.
    update(tempPoints.lastChange(width / 2 + 2, mode == editModes::forms, previous));
}

void QPdfView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Accepted whatever follows, so the gesture's moves and release come here.
    event->accept();
    handleMouse(event, PageInput::Phase::Press);
}

void QPdfView::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    handleMouse(event, PageInput::Phase::Move);
}

void QPdfView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    handleMouse(event, PageInput::Phase::Release);
}

void QPdfView::wheelEvent(QGraphicsSceneWheelEvent* event) {
    // Left to the view, which scrolls.
    event->ignore();
}

void QPdfView::handleMouse(QGraphicsSceneMouseEvent* event, PageInput::Phase phase) {
    PageInput input;
    input.source = PageInput::Source::Mouse;
    input.phase = phase;
    input.pos = toPdfCoordinates(event->pos());
    input.previewPos = event->pos();
    input.scenePos = toSceneCoordinates(input.pos);
    input.button = event->button();

    const QString& mode = core::currentEditMode();
    const StrokeTool* tool = penDrawOnly() ? nullptr : tools::drawingToolFor(mode);

    switch (phase) {
    case PageInput::Phase::Press:
        if (input.button == Qt::LeftButton) {
            if (mode == editModes::newTextBox) {
                emit eh->addIndicatorPoint(input.scenePos.x(), input.scenePos.y());
                startNewTextBox(input.pos);
            } else if (mode == editModes::markdown) {
                emit eh->addIndicatorPoint(input.scenePos.x(), input.scenePos.y());
                startNewMarkdownBox(input.pos);
            }
            if (tool)
                tool->press(*this, input);
        } else if (input.button == Qt::RightButton && mode == editModes::none) {
            const AnnotRef annot = getAnnotAtPos(input.pos);
            if (annot.isValid()) {
                emit eh->addIndicatorPoint(input.scenePos.x(), input.scenePos.y());
                startMoveObject(input.pos, annot);
            }
        }
        break;
    case PageInput::Phase::Move:
        if (ongoingEdit && tool)
            tool->move(*this, input);
        break;
    case PageInput::Phase::Release:
        if (input.button == Qt::LeftButton) {
            if (mode == editModes::newTextBox) {
                emit eh->addIndicatorPoint(input.scenePos.x(), input.scenePos.y());
                stopNewTextBox(input.pos);
            } else if (mode == editModes::markdown) {
                emit eh->addIndicatorPoint(input.scenePos.x(), input.scenePos.y());
                stopNewMarkdownBox(input.pos);
            }
            if (tool)
                settleMouseEdit(tool->finish(*this, input));
        } else if (input.button == Qt::RightButton) {
            rightRelease(input);
        }
        break;
    }
}

bool StrokeTool::finish(QPdfView& item, const PageInput& input) const {
    if (releaseNeedsPress() && !item.ongoingEdit)
        return false;
    return release(item, input);
}

void QPdfView::rightRelease(const PageInput& input) {
    if (moveUnderWay) {
        emit eh->deleteLastIndicatorPoint();
        settleMouseEdit(stopMoveObject(input.pos));
    }
    // A click without movement on a text box opens it for editing.
    if (startPos == endPos)
        openTextBoxForEdit(input.pos);
}

void QPdfView::settleMouseEdit(bool changed) {
    if (changed)
        emit eh->pageEdited(pageNumber);
    else
        RenderingFinished();
}

void QPdfView::tabletEvent(QEvent::Type eventType, float pressure, const QPointF& highResPos,
                           double zoom, double xOff, double yOff) {
    if (!penDrawOnly())
        return;
    if (eventType == QEvent::TabletEnterProximity) {
        std::cout << "enter prox" << std::endl;
        return;
    }
    if (eventType == QEvent::TabletLeaveProximity) {
        std::cout << "leave prox" << std::endl;
        return;
    }
    PageInput input;
    input.source = PageInput::Source::Pen;
    if (eventType == QEvent::TabletPress)
        input.phase = PageInput::Phase::Press;
    else if (eventType == QEvent::TabletMove)
        input.phase = PageInput::Phase::Move;
    else if (eventType == QEvent::TabletRelease)
        input.phase = PageInput::Phase::Release;
    else
        return;
    input.pos = fromSceneCoordinates(highResPos, zoom, xOff, yOff);
    input.previewPos = toWidgetCoordinates(highResPos, zoom, xOff, yOff);
    input.scenePos = toSceneCoordinates(input.pos);
    input.pressure = pressure;
    handlePen(input);
}

void QPdfView::handlePen(const PageInput& input) {
    const StrokeTool* tool = penToolFor(core::currentEditMode());
    if (!tool)
        return;
    switch (input.phase) {
    case PageInput::Phase::Press:
        tool->press(*this, input);
        break;
    case PageInput::Phase::Move:
        if (ongoingEdit)
            tool->move(*this, input);
        break;
    case PageInput::Phase::Release:
        // The view renders the page anew and then drops the preview.
        tool->finish(*this, input);
        break;
    }
}
