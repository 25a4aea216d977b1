/*
 * Turns a drag across a page's text into a highlight, underline, strike-out or squiggly line, or
 * into a marker band where no text is selected. The text is read once at the press; moves and the
 * release select again from the press point to the current point. A null text_ means that nothing
 * can be selected, which sends the drag to band_. The release creates the annotation and records
 * it in the history.
 */
#include "textMarkupTool.h"

#include "QPdfView.h"
#include "historyEntries.h"
#include "preferences.h"
#include "toolAnnots.h"

#include <iostream>

namespace pa = pdfAnnot;

namespace textMarkup {

pa::Type kindAt(int index) {
    switch (index) {
    case 1:
        return pa::Type::Underline;
    case 2:
        return pa::Type::StrikeOut;
    case 3:
        return pa::Type::Squiggly;
    default:
        return pa::Type::Highlight;
    }
}

// Searches through kindAt, so the mapping is written in one place: StrikeOut gives 2. A kind not
// among the four gives 0, the index of Highlight.
int indexOf(pa::Type kind) {
    for (int i = 0; i < 4; ++i)
        if (kindAt(i) == kind)
            return i;
    return 0;
}

pa::Type kindFor(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Both keys are tested first, otherwise Shift alone would match.
    if (shift && ctrl)
        return pa::Type::Squiggly;
    if (shift)
        return pa::Type::Underline;
    if (ctrl)
        return pa::Type::StrikeOut;
    return kindAt(Preferences::intValue(kindKey, 0));
}

AnnotRef addMarkupAnnot(const PdfPage& page, pa::Type kind, const pdfText::Selection& selection) {
    return toolAnnots::created([&] { return pa::createTextMarkup(page, kind, selection.lines); },
                               [&](const AnnotRef& annot) {
                                   pa::setColor(
                                       annot, toolAnnots::toolColor(QStringLiteral("markerColor")));
                                   pa::setContents(annot, selection.text);
                                   pa::update(annot);
                               });
}

} // namespace textMarkup

namespace {

class TextHighlightTool : public StrokeTool {
public:
    std::unique_ptr<Gesture> begin(QPdfView& item, const PageInput& press) const override {
        return std::make_unique<TextMarkupGesture>(item, press);
    }
};

} // namespace

const StrokeTool& tools::textHighlight() {
    // One shared instance is enough, as the state of a drag lives in its gesture.
    static const TextHighlightTool tool;
    return tool;
}

TextMarkupGesture::TextMarkupGesture(QPdfView& item, const PageInput& press)
    : item_(item), page_(item.page), start_(press.pos), band_(item, press.pos) {
    try {
        text_ = std::make_unique<pdfText::PageText>(page_);
        // A page without text is treated like an unreadable one, so later code tests only the
        // pointer.
        if (!text_->hasText())
            text_.reset();
    } catch (const std::exception& e) {
        // The page's text cannot be read: the marker band still works.
        std::cout << e.what() << std::endl;
        text_.reset();
    }
}

TextMarkupGesture::~TextMarkupGesture() = default;

void TextMarkupGesture::move(const PageInput& input) {
    pdfText::Selection selected;
    try {
        if (text_)
            selected = text_->select(start_.toPointF(), input.pos.toPointF());
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        // After one failure the rest of the drag uses the band, and the error is not printed again
        // on later moves.
        text_.reset();
    }
    if (selected.isEmpty())
        band_.move(input);
    else
        item_.showPreviewSelection(selected.lines);
}

void TextMarkupGesture::cancel() {
    // The drag may have shown a selection and a band in turn, so both are cleared.
    item_.showPreviewSelection({});
    band_.cancel();
}

bool TextMarkupGesture::finish(const PageInput& input) {
    pdfText::Selection selected;
    try {
        if (text_)
            selected = text_->select(start_.toPointF(), input.pos.toPointF());
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    text_.reset();
    if (selected.isEmpty())
        return band_.finish(input);
    // The keys count as they are at the release, not at the press.
    const pa::Type kind = textMarkup::kindFor(input.modifiers);
    const AnnotRef annot = textMarkup::addMarkupAnnot(page_, kind, selected);
    if (!annot.isValid())
        return false;
    // Kind and selection are captured by value: the closure can outlive the gesture, and repeating
    // the creation ignores keys held then.
    historyEntries::recordCreation(item_.history(), annot, [kind, selected](const PdfPage& onPage) {
        return textMarkup::addMarkupAnnot(onPage, kind, selected);
    });
    return true;
}
