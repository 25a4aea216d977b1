/*
 * Builds, moves and edits text boxes with their optional arrows, and handles the round trip of
 * asking for text. A release only emits a TextRequest; textInputReceived later takes the typed
 * text, calls insert or editText and ends the edit mode. A box finds its arrow through the arrow's
 * object number, stored as the box's subject, so the arrow has to exist before that subject is
 * written. insert and addArrow remove what they made when a step throws and pass the exception on;
 * the page item's code catches and prints it.
 */
#include "QPdfView.h"
#include "editMode.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "styledef.h"
#include "textBox.h"

#include <QStringList>
#include <exception>
#include <iostream>

namespace pa = pdfAnnot;
using namespace style;

namespace textBox {

namespace {

pa::Color color(const NormRgb& c) {
    return {c[0], c[1], c[2]};
}

bool isTextKind(pa::Type t) {
    return t == pa::Type::FreeText || t == pa::Type::Text;
}

} // namespace

double sizeFactor() {
    const auto size = Preferences::intValue(QStringLiteral("textSize"));
    return size ? *size / 100.0 : 1.0;
}

std::pair<double, double> calculateTextRectBounds(const QString& content, double s) {
    const QStringList lines = content.split('\n');
    const double fw = pdf_annots::defaultTextSize * s;
    const double w = pdf_annots::defaultBoxWidth * s;
    // Lines at full size; scaled once below, so a small text size gets a box
    // its text fits into.
    double h = pdf_annots::defaultBoxHeight * lines.size();
    for (const QString& line : lines) {
        const double d = line.size() * fw - w;
        if (d > 0)
            h += d / w * pdf_annots::defaultBoxHeight;
    }
    return {h * s, w};
}

// The right and bottom edges are tested first, and the else keeps the opposite edge from being
// corrected as well. On a page 600 wide, a box from 580 to 630 moves left by 30 and ends at 550 to
// 600.
QRectF calculateTextRectPos(QRectF frect, const QSizeF& pageSize) {
    if (frect.right() > pageSize.width())
        frect.translate(-(frect.right() - pageSize.width()), 0);
    else if (frect.left() < 0)
        frect.translate(-frect.left(), 0);
    if (frect.bottom() > pageSize.height())
        frect.translate(0, -(frect.bottom() - pageSize.height()));
    else if (frect.top() < 0)
        frect.translate(0, -frect.top());
    return frect;
}

// Each axis is decided alone: beyond the box gives the nearer edge, within its range gives the
// middle. For a box from (100, 50) to (200, 70), a start at (20, 60) ends at (100, 60), the middle
// of the left edge, and a start at (20, 10) ends at the corner (100, 50). A start inside the box
// ends at its centre.
std::pair<QPointF, QPointF> recalculateLinePoints(const QRectF& rect, const QPointF& startPoint) {
    double x = (rect.left() + rect.right()) / 2;
    if (startPoint.x() > rect.right())
        x = rect.right();
    else if (startPoint.x() < rect.left())
        x = rect.left();
    double y = (rect.top() + rect.bottom()) / 2;
    if (startPoint.y() > rect.bottom())
        y = rect.bottom();
    else if (startPoint.y() < rect.top())
        y = rect.top();
    return {startPoint, QPointF(x, y)};
}

void applyBoxLook(const AnnotRef& box) {
    pa::writeBoxAppearance(box, color(norm_rgb::main));
}

// The border colour read from the box is passed back, so a rewrite keeps the colour it has instead
// of resetting it to the standard one.
void refreshLook(const AnnotRef& annot) {
    if (pa::type(annot) == pa::Type::FreeText && !pa::boxBorder(annot).isEmpty())
        pa::writeBoxAppearance(annot, pa::boxBorder(annot));
    else
        pa::update(annot);
}

AnnotRef addArrow(const PdfPage& page, const QPointF& fStart, const QPointF& fEnd,
                  const QString& subj) {
    const AnnotRef arrow = pa::createLine(page, fStart, fEnd);
    try {
        pa::setSubject(arrow, subj);
        pa::setBorderWidth(arrow, pdf_annots::borderWidth);
        pa::setLineEndings(arrow, pa::LineEnding::Circle, pa::LineEnding::Circle);
        pa::setColor(arrow, color(norm_rgb::main));
        pa::setInteriorColor(arrow, color(norm_rgb::main));
        pa::update(arrow);
    } catch (...) {
        // The caller gets no reference when a step throws, so the line can only be removed here.
        pa::remove(arrow);
        throw;
    }
    return arrow;
}

AnnotRef insert(const PdfPage& page, const PagePoint& pos, const QString& content,
                std::optional<PagePoint> arrowStart) {
    if (content.isEmpty())
        return AnnotRef();
    const double s = sizeFactor();
    const auto [h, w] = calculateTextRectBounds(content, s);
    const QRectF rect =
        calculateTextRectPos(QRectF(pos.x, pos.y - h / 2, w, h), page.bounds().size());
    const AnnotRef box = pa::createFreeText(page, rect, content);
    // Declared outside the try so that the handler can see it. It stays invalid until addArrow
    // returns, and addArrow cleans up after its own failures.
    AnnotRef arrow;
    try {
        pa::setBorderWidth(box, pdf_annots::lineWidth);
        pa::setBorderDashes(box, {pdf_annots::dashLevel});
        pa::setTextStyle(box, float(pdf_annots::defaultTextSize * s), color(norm_rgb::black));
        // FreeText readers take /C as the fill; the border colour lives in the look.
        pa::setColor(box, color(norm_rgb::white));
        if (arrowStart) {
            // Aimed at rect after it was shifted onto the page, so the arrow meets the box where
            // it really lies.
            const auto [start, end] = recalculateLinePoints(rect, arrowStart->toPointF());
            arrow = addArrow(page, start, end, QString());
            pa::setSubject(box, QString::number(arrow.objectNumber()));
        }
        // Comes last because the look is drawn from the entries set above.
        applyBoxLook(box);
    } catch (...) {
        if (arrow.isValid())
            pa::remove(arrow);
        pa::remove(box);
        throw;
    }
    return box;
}

// The annotation moves first, since the arrow is then aimed at the rectangle read back from it.
// The arrow's end may change to another edge or corner when the box passes the spot.
void moveWithArrow(const AnnotRef& annot, const QPointF& delta) {
    pa::move(annot, delta);
    const AnnotRef arrow = annotEdit::correspondingAnnot(annot);
    if (!arrow.isValid())
        return;
    const QPointF spot = pa::lineStart(arrow);
    const auto [start, end] = recalculateLinePoints(pa::rect(annot), spot);
    pa::setLine(arrow, start, end);
    pa::update(arrow);
}

void setText(const AnnotRef& box, const QString& content) {
    const QRectF old = pa::rect(box);
    pa::setContents(box, content);
    // A sticky note's rectangle is its icon: sized to the text, the icon
    // would jump to the middle of that size.
    if (pa::type(box) == pa::Type::FreeText) {
        const auto [h, w] = calculateTextRectBounds(content, sizeFactor());
        pa::setRect(box, QRectF(old.left(), old.top(), w, h));
    }
    // Follows the new contents and rectangle, which the redrawn look depends on.
    refreshLook(box);
}

void editText(History& history, const AnnotRef& box, const QString& content) {
    try {
        if (content.isEmpty()) {
            // Fetched while the box still exists; the removal record needs the page after the
            // deletion.
            const PdfPage boxPage = box.page();
            historyEntries::recordRemoval(history, boxPage, annotEdit::deleteAnnot(box));
            return;
        }
        const QString before = pa::contents(box);
        // Unchanged text leaves no step in the history.
        if (before == content)
            return;
        // Read before setText resizes the box, so the record holds the rectangles of both states.
        const QRectF oldRect = pa::rect(box);
        textBox::setText(box, content);
        historyEntries::recordTextChange(history, box, before, oldRect, content, pa::rect(box));
    } catch (const RejectedValueError&) {
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

// An error while reading the page is printed and counts as no box at the point.
AnnotRef boxAt(const PdfPage& page, const PagePoint& pos) {
    try {
        for (const pa::Placed& a : pa::annotationsOn(page))
            if (isTextKind(a.type) && annotEdit::pointInArea(pos, a.rect))
                return a.ref;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    return AnnotRef();
}

} // namespace textBox

// ---------------------------------------------------------------- gesture

TextBoxGesture::TextBoxGesture(QPdfView& item, const PagePoint& start, TextRequest::Kind kind)
    : item_(item), page_(item.page), start_(start), kind_(kind) {}

// A press and release at the same point asks for a box without an arrow, and a markdown box never
// gets one here.
bool TextBoxGesture::finish(const PageInput& input) {
    TextRequest request;
    request.kind = kind_;
    request.page = page_;
    request.pos = input.pos;
    // Recorded now: the box gets the arrow of its own gesture, whatever
    // gestures happen while the text is typed.
    if (kind_ == TextRequest::Kind::NewBox && start_ != input.pos)
        request.arrowStart = start_;
    emit item_.eh->requestTextInput(request);
    return false;
}

// ---------------------------------------------------------------- page item

void QPdfView::textInputReceived(const TextRequest& request, const QString& content) {
    switch (request.kind) {
    case TextRequest::Kind::NewBox: {
        AnnotRef box;
        try {
            box = textBox::insert(request.page, request.pos, content, request.arrowStart);
        } catch (const RejectedValueError&) {
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
        // Empty text or a failed insert leaves the box invalid: nothing is recorded, but the
        // indicator points and the mode are still cleared below.
        if (box.isValid()) {
            const PagePoint pos = request.pos;
            const std::optional<PagePoint> arrowStart = request.arrowStart;
            // The closure holds plain values and not the box, so it can build the box anew on the
            // page it is handed.
            historyEntries::recordCreation(history(), box, [pos, content, arrowStart](const PdfPage& p) {
                return textBox::insert(p, pos, content, arrowStart);
            });
        }
        // The press and the release each showed a point.
        emit eh->deleteLastIndicatorPoint();
        emit eh->deleteLastIndicatorPoint();
        break;
    }
    case TextRequest::Kind::EditBox:
        textBox::editText(history(), request.box, content);
        removeVisualCorners();
        break;
    case TextRequest::Kind::NewMarkdown:
    case TextRequest::Kind::EditMarkdown:
        markdownInputReceived(request, content);
        break;
    }
    // Reached for every kind, also when the text was empty or an error was caught above.
    mode->setMode(EditMode::None);
}

// Returns true only when an entry was opened. Markdown boxes are tried first, so one at the point
// wins over a plain text box there.
bool QPdfView::openTextBoxForEdit(const PagePoint& pos) {
    if (openMarkdownBoxForEdit(pos))
        return true;
    // One look-up: the box marked is the box the text goes to.
    TextRequest request;
    request.kind = TextRequest::Kind::EditBox;
    request.page = page;
    request.box = textBox::boxAt(page, pos);
    request.pos = pos;
    if (!request.box.isValid())
        return false;
    try {
        request.content = pa::contents(request.box);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
    if (request.content.isEmpty())
        return false;
    // Marks and mode are set before the emit: a directly connected slot may answer at once, and
    // textInputReceived then clears both. Set afterwards, they would stay on.
    visualizeCorners(request.box);
    mode->setMode(EditMode::EditTextBox);
    emit eh->requestTextInput(request);
    return true;
}
