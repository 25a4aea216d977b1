/*
 * Turns a press and drag into one straight line annotation. The gesture keeps just the first and
 * last position, previews the snapped line at each move and applies the same snapping on release.
 * Creation and redo share shapes::addLine, which reads size and colour from the preferences when
 * it runs, so a redo takes the settings of that moment.
 */
#include "formsTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "styledef.h"
#include "toolAnnots.h"

namespace shapes {

// The size is a percentage: 200 doubles the standard width, 50 halves it.
float lineWidth(std::optional<int> formSize) {
    if (!formSize)
        return style::pdf_annots::lineWidth;
    return style::pdf_annots::lineWidth * float(*formSize) / 100;
}

AnnotRef addLine(const PdfPage& page, const QPointF& fStart, const QPointF& fEnd,
                 const QString& subj) {
    return toolAnnots::created(
        [&] { return pdfAnnot::createLine(page, fStart, fEnd); },
        [&](const AnnotRef& line) {
            pdfAnnot::setSubject(line, subj);
            pdfAnnot::setBorderWidth(line,
                                     lineWidth(Preferences::intValue(QStringLiteral("formSize"))));
            pdfAnnot::setColor(line, toolAnnots::toolColor(QStringLiteral("formColor")));
            pdfAnnot::update(line);
        });
}

} // namespace shapes

namespace {

class FormsTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        auto gesture = std::make_unique<FormsGesture>(item);
        // The line starts where it was pressed, not at the first move.
        gesture->move(press);
        return gesture;
    }
};

} // namespace

const StrokeTool& tools::forms() {
    static const FormsTool tool;
    return tool;
}

FormsGesture::FormsGesture(QPdfView& item) : item_(item), page_(item.page) {}

void FormsGesture::move(const PageInput& input) {
    // Page space already has the page's rotation applied.
    if (!first_)
        first_ = input.pos;
    // On the press both ends are equal, so a gesture that never moves has no length.
    last_ = input.pos;
    // The line as it would be stored now, snapped or not.
    const auto [start, end] = FormEstimator::snapped(*first_, last_);
    item_.showPreviewLine(start, end);
}

bool FormsGesture::finish(const PageInput&) {
    if (!first_)
        return false;
    const auto [start, end] = FormEstimator().estimateLine(*first_, last_);
    // Ends the stroke: a second finish returns false. The two ends above are copies and stay
    // valid.
    first_.reset();
    // A click without a drag stores nothing.
    if (start == end)
        return false;
    const QPointF from = start.toPointF();
    const QPointF to = end.toPointF();
    const AnnotRef line = shapes::addLine(page_, from, to, QString());
    if (!line.isValid())
        return false;
    // The ends are captured by value, already snapped, and the page comes as an argument, so redo
    // needs neither this gesture nor its page item.
    historyEntries::recordCreation(item_.history(), line, [from, to](const PdfPage& onPage) {
        return shapes::addLine(onPage, from, to, QString());
    });
    return true;
}
