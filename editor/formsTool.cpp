#include "formsTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "pdfAnnot.h"
#include "preferences.h"
#include "styledef.h"
#include "toolAnnots.h"

namespace shapes {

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
    void press(QPdfView& item, const PageInput& input) const override {
        item.startForms(input.pos);
    }
    void move(QPdfView& item, const PageInput& input) const override {
        item.updateFormPoints(input.pos);
        item.addPreviewPoint(input.previewPos);
    }
    bool release(QPdfView& item, const PageInput& input) const override {
        return item.stopForms(input.pos);
    }
};

} // namespace

const StrokeTool& tools::forms() {
    static const FormsTool tool;
    return tool;
}

void QPdfView::startForms(const QPointF&) {
    ongoingEdit = true;
    formPoints.clear();
}

void QPdfView::updateFormPoints(const QPointF& qpos) {
    // Page space already has the page's rotation applied.
    formPoints.append(qpos);
}

bool QPdfView::stopForms(const QPointF&) {
    const bool created = applyFormPoints();
    ongoingEdit = false;
    return created;
}

bool QPdfView::applyFormPoints() {
    if (formPoints.isEmpty())
        return false;
    const auto [start, end] = formEstimator.estimateLine(formPoints.first(), formPoints.last());
    if (start == end)
        return false;
    const AnnotRef line = addLine(start, end, QString());
    if (!line.isValid())
        return false;
    const QPointF from = start;
    const QPointF to = end;
    historyEntries::recordCreation(history(), line, [from, to](const PdfPage& onPage) {
        return shapes::addLine(onPage, from, to, QString());
    });
    return true;
}

AnnotRef QPdfView::addLine(const QPointF& fStart, const QPointF& fEnd, const QString& subj) {
    return shapes::addLine(page, fStart, fEnd, subj);
}

void QPdfView::deleteLine(const AnnotRef& annot) {
    deleteAnnot(annot);
}
