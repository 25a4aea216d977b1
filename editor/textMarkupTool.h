#pragma once

#include "markerTool.h"
#include "pageInput.h"
#include "pdfAnnot.h"
#include "pdfPage.h"
#include "pdfTextSelect.h"

#include <memory>

class QPdfView;

// Text markup from a drag across a page's text: the characters from the press
// to the release, one quad per line.
namespace textMarkup {

// The kind the tool writes when no key is held, remembered by the tool box.
inline const QString kindKey = QStringLiteral("textMarkupKind");
// The kinds by their stored index.
pdfAnnot::Type kindAt(int index);
int indexOf(pdfAnnot::Type kind);
// The kind of a drag: Shift underlines, Ctrl strikes out, both draw a
// squiggly line; without them the stored kind (Highlight when unreadable).
pdfAnnot::Type kindFor(Qt::KeyboardModifiers modifiers);
// Creates the markup over the selection in the marker colour, with the
// selected text as its contents.
AnnotRef addMarkupAnnot(const PdfPage& page, pdfAnnot::Type kind,
                        const pdfText::Selection& selection);

} // namespace textMarkup

// A drag of the text highlight tool. The page's text is read at the press and
// dropped with the gesture. Where the drag selects no text (a scanned page,
// the margin) it is a marker stroke, so the tool always leaves a mark.
class TextMarkupGesture : public Gesture {
public:
    TextMarkupGesture(QPdfView& item, const PageInput& press);
    ~TextMarkupGesture() override;
    void move(const PageInput& input) override;
    bool finish(const PageInput& input) override;
    void cancel() override;

private:
    QPdfView& item_;
    PdfPage page_;
    PagePoint start_;
    std::unique_ptr<pdfText::PageText> text_;
    MarkerGesture band_;
};
