#include "QPdfView.h"
#include "moveTool.h"
#include "preferences.h"
#include "textBox.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

using penRule::penDrawOnly;

bool usePenAsDefault() {
    return Preferences::flag(QStringLiteral("radioButtonUsePenAsDefault"));
}

// The tool a pen drives in a mode: the marker, eraser and shape tools in
// their modes, freehand in its own and, when the pen is the default pen, in
// the modes that have no drawing tool of their own.
const StrokeTool* penToolFor(EditMode mode) {
    switch (mode) {
    case EditMode::Marker:
    case EditMode::Eraser:
    case EditMode::Forms:
    case EditMode::Freehand:
    case EditMode::TextHighlight:
    case EditMode::Select:
        return tools::drawingToolFor(mode);
    case EditMode::None:
    case EditMode::NewTextBox:
    case EditMode::EditTextBox:
    case EditMode::Markdown:
        return usePenAsDefault() ? &tools::freehand() : nullptr;
    }
    return nullptr;
}

// A press starts the tool's gesture, unless the one still open carries on.
void press(std::unique_ptr<Gesture>& slot, const StrokeTool& tool, QPdfView& item,
           const PageInput& input) {
    if (slot && slot->resumesOnPress())
        return;
    slot = tool.begin(item, input);
}

// The release finishes the gesture pressed on this item; without one (a pen
// that comes from another page) it acts on nothing.
bool release(std::unique_ptr<Gesture>& slot, const PageInput& input) {
    if (!slot)
        return false;
    const std::unique_ptr<Gesture> gesture = std::move(slot);
    return gesture->finish(input);
}

} // namespace

// Read anew at every event: the preferences may change at any time.
bool penRule::penDrawOnly() {
    return Preferences::flag(QStringLiteral("radioButtonPenDrawOnly")) &&
           Preferences::flag(seenKey);
}

bool penRule::notePenSeen() {
    if (Preferences::flag(seenKey))
        return false;
    Preferences::updateKeyValue(seenKey, QStringLiteral("True"));
    return true;
}

float penRule::pressureCurve(float pressure, PressureFeel feel) {
    switch (feel) {
    case PressureFeel::Soft:
        return std::pow(pressure, 0.6f);
    case PressureFeel::Firm:
        return std::pow(pressure, 1.6f);
    case PressureFeel::Normal:
        break;
    }
    // Untouched, so strokes stay exactly what they were before the choice.
    return pressure;
}

float penRule::feltPressure(float pressure) {
    const int index = Preferences::intValue(pressureKey, int(PressureFeel::Normal));
    if (index != int(PressureFeel::Soft) && index != int(PressureFeel::Firm))
        return pressure;
    return pressureCurve(std::clamp(pressure, 0.f, 1.f), PressureFeel(index));
}

PageInput PageInput::at(const PagePoint& pos, float pressure, Phase phase) {
    PageInput input;
    input.source = pressure > 0 ? Source::Pen : Source::Mouse;
    input.phase = phase;
    input.pos = pos;
    input.previewPos = pos.toPointF();
    input.pressure = penRule::feltPressure(pressure);
    input.button = Qt::LeftButton;
    return input;
}

const StrokeTool* tools::drawingToolFor(EditMode mode) {
    switch (mode) {
    case EditMode::Marker:
        return &marker();
    case EditMode::Freehand:
        return &freehand();
    case EditMode::Eraser:
        return &eraser();
    case EditMode::Forms:
        return &forms();
    case EditMode::TextHighlight:
        return &textHighlight();
    case EditMode::Select:
        return &lasso();
    default:
        return nullptr;
    }
}

PagePoint QPdfView::pagePointFromItem(const QPointF& itemPos) const {
    // Item space is page space where the item was placed; an item moved
    // since (a page inserted above) keeps its page points.
    return PagePoint(itemPos.x() + (pos().x() - xOrigin), itemPos.y() + (pos().y() - yOrigin));
}

PagePoint QPdfView::pagePointFromScene(const QPointF& scenePos) const {
    return PagePoint(scenePos.x() - xOrigin, scenePos.y() - yOrigin);
}

QPointF QPdfView::itemPointFromPage(const PagePoint& pagePos) const {
    return QPointF(pagePos.x - (pos().x() - xOrigin), pagePos.y - (pos().y() - yOrigin));
}

void QPdfView::showPreviewLine(const PagePoint& from, const PagePoint& to) {
    const double margin = style.formSize / 2 + 2;
    auto area = [margin](const QPointF& a, const QPointF& b) {
        return QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin);
    };
    if (!tempPoints.isEmpty())
        update(area(tempPoints.first(), tempPoints.last()));
    tempPoints = {itemPointFromPage(from), itemPointFromPage(to)};
    update(area(tempPoints.first(), tempPoints.last()));
}

void QPdfView::showPreviewSelection(const QVector<QPolygonF>& quads) {
    auto area = [this] {
        QRectF r;
        for (const QPolygonF& q : qAsConst(textSelection))
            r |= q.boundingRect();
        return r.adjusted(-1, -1, 1, 1);
    };
    update(area());
    update(band.adjusted(-1, -1, 1, 1));
    band = QRectF();
    const QPointF shift = itemPointFromPage(PagePoint(0, 0));
    textSelection.clear();
    for (const QPolygonF& q : quads)
        if (q.size() == 4)
            textSelection << q.translated(shift);
    update(area());
}

void QPdfView::showPreviewBand(const QRectF& pageBand) {
    if (!textSelection.isEmpty()) {
        QRectF r;
        for (const QPolygonF& q : qAsConst(textSelection))
            r |= q.boundingRect();
        update(r.adjusted(-1, -1, 1, 1));
        textSelection.clear();
    }
    update(band.adjusted(-1, -1, 1, 1));
    band = pageBand.translated(itemPointFromPage(PagePoint(0, 0)));
    update(band.adjusted(-1, -1, 1, 1));
}

void QPdfView::showIndicatorAt(const PagePoint& at) {
    // The dot is drawn on whole scene pixels; the position stays as it is.
    emit eh->addIndicatorPoint(int(at.x + xOrigin), int(at.y + yOrigin));
}

void QPdfView::addPreviewPoint(const QPointF& itemPos, float pressure) {
    const QPointF previous = tempPoints.isEmpty() ? itemPos : tempPoints.last();
    tempPoints.append(itemPos, pressure);
    const EditMode current = mode->mode();
    float width = tempPoints.hasPressure() ? tempPoints.maxWidth(freehandPreviewWidth())
                                           : freehandPreviewWidth();
    if (current == EditMode::Marker)
        width = style.markerSize;
    else if (current == EditMode::Select)
        width = 2;
    else if (current == EditMode::Forms)
        width = style.formSize;
    // Only the new segment (a straight line: the old and the new line) is
    // painted again, however long the stroke is.
    update(tempPoints.lastChange(width / 2 + 2, current == EditMode::Forms, previous));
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
    input.previewPos = event->pos();
    if (const auto& exact = eh->exactPointer; exact && exact->wholeScenePos == event->scenePos())
        input.previewPos = mapFromScene(exact->scenePos);
    input.pos = pagePointFromItem(input.previewPos);
    input.button = event->button();
    input.modifiers = event->modifiers();

    const EditMode current = mode->mode();
    const bool boxMode = current == EditMode::NewTextBox || current == EditMode::Markdown;
    // Selecting draws nothing: the mouse may always do it.
    const bool mouseRefused =
        penDrawOnly() && tools::drawingToolFor(current) && current != EditMode::Select;
    const StrokeTool* tool = mouseRefused ? nullptr : tools::drawingToolFor(current);
    // Another entry would take the place of the text typed so far.
    const bool entryWaits = mode->textEntryOpen() && (boxMode || !tools::drawingToolFor(current));

    switch (phase) {
    case PageInput::Phase::Press:
        if (entryWaits && input.button != Qt::NoButton) {
            emit eh->textEntryWaits();
        } else if (input.button == Qt::LeftButton) {
            if (mouseRefused) {
                emit eh->mouseDrawingRefused();
            } else if (boxMode) {
                showIndicatorAt(input.pos);
                leftGesture = std::make_unique<TextBoxGesture>(*this, input.pos,
                                                               current == EditMode::Markdown
                                                                   ? TextRequest::Kind::NewMarkdown
                                                                   : TextRequest::Kind::NewBox);
            } else if (tool) {
                press(leftGesture, *tool, *this, input);
            }
        } else if (input.button == Qt::RightButton && !tools::drawingToolFor(current)) {
            // Moving needs the mode without a tool; a click opens a box in
            // every mode that has no drawing tool.
            const AnnotRef annot =
                current == EditMode::None ? annotEdit::annotAtPos(page, input.pos) : AnnotRef();
            if (annot.isValid())
                showIndicatorAt(input.pos);
            rightGesture = std::make_unique<MoveGesture>(*this, input.pos, annot);
        }
        break;
    case PageInput::Phase::Move:
        // Moves of the left button only: a right drag moves by its release.
        if (leftGesture && tool)
            leftGesture->move(input);
        break;
    case PageInput::Phase::Release:
        if (input.button == Qt::LeftButton) {
            if (dynamic_cast<const TextBoxGesture*>(leftGesture.get()))
                showIndicatorAt(input.pos);
            const bool changed = release(leftGesture, input);
            // A stroke finished after its tool was put away still shows.
            if (tool || changed)
                settleMouseEdit(changed);
        } else if (input.button == Qt::RightButton && rightGesture) {
            const std::unique_ptr<MoveGesture> gesture = std::move(rightGesture);
            const bool moves = gesture->moves();
            const bool changed = gesture->finish(input);
            if (moves)
                settleMouseEdit(changed);
        }
        break;
    }
}

void QPdfView::settleMouseEdit(bool changed) {
    if (changed)
        emit eh->pageEdited(pageNumber);
    else
        RenderingFinished();
}

void QPdfView::cancelGestures() {
    for (std::unique_ptr<Gesture>* slot : {&leftGesture, &penGesture}) {
        if (*slot)
            (*slot)->cancel();
        slot->reset();
    }
    penMoves = false;
    if (rightGesture)
        rightGesture->cancel();
    rightGesture.reset();
}

void QPdfView::penEvent(QEvent::Type eventType, float pressure, const QPointF& scenePos,
                        bool eraserEnd, bool barrel) {
    // A press decides: a release on another page left the flag standing.
    const bool moving = eventType == QEvent::TabletPress ? barrel : penMoves;
    // The eraser end erases also where the mouse draws: it never draws. The
    // barrel button moves wherever the pen goes.
    if (!penDrawOnly() && !eraserEnd && !moving)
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
    input.pos = pagePointFromScene(scenePos);
    input.previewPos = mapFromScene(scenePos);
    input.pressure = penRule::feltPressure(pressure);
    input.button = Qt::LeftButton;
    input.modifiers = QGuiApplication::queryKeyboardModifiers();
    if (moving)
        movePen(input);
    else
        handlePen(input, eraserEnd);
}

void QPdfView::movePen(const PageInput& input) {
    switch (input.phase) {
    case PageInput::Phase::Press: {
        if (penGesture)
            penGesture->cancel();
        const AnnotRef annot = annotEdit::annotAtPos(page, input.pos);
        if (annot.isValid())
            showIndicatorAt(input.pos);
        penGesture = std::make_unique<MoveGesture>(*this, input.pos, annot);
        penMoves = true;
        break;
    }
    case PageInput::Phase::Move:
        break;
    case PageInput::Phase::Release: {
        penMoves = false;
        if (!penGesture)
            break;
        const std::unique_ptr<Gesture> gesture = std::move(penGesture);
        const bool moves = static_cast<const MoveGesture&>(*gesture).moves();
        const bool changed = gesture->finish(input);
        if (moves)
            settleMouseEdit(changed);
        break;
    }
    }
}

void QPdfView::handlePen(const PageInput& input, bool eraserEnd) {
    // The chosen tool stays: lifting the eraser end gives the tip its tool.
    const StrokeTool* tool = eraserEnd ? &tools::eraser() : penToolFor(mode->mode());
    if (!tool)
        return;
    switch (input.phase) {
    case PageInput::Phase::Press:
        press(penGesture, *tool, *this, input);
        break;
    case PageInput::Phase::Move:
        if (penGesture)
            penGesture->move(input);
        break;
    case PageInput::Phase::Release:
        // The view renders the page anew and then drops the preview.
        release(penGesture, input);
        break;
    }
}
