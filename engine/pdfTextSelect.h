#pragma once

#include "pdfAnnot.h"
#include "pdfPage.h"

#include <QPointF>
#include <QString>
#include <memory>

// Selecting a page's text the way a reader does: whole characters from one
// point to another in reading order. Page space, as pdfAnnot.
namespace pdfText {

struct Selection {
    // One quad per line of text, in reading order.
    pdfAnnot::Quads lines;
    QString text;
    bool isEmpty() const { return lines.isEmpty(); }
};

// Joins pieces of lines (character runs, in reading order) into one quad per
// line: neighbours with the same direction and baseline become one quad that
// covers both. Works for text in any direction, so for rotated pages too.
pdfAnnot::Quads joinLines(const pdfAnnot::Quads& pieces);

// The text of one page, read once when a drag starts and kept until it ends,
// so every move selects without reading the page again.
class PageText {
public:
    // Pages with more characters are treated as having none: selecting on
    // them would cost too much on every move.
    static constexpr int maxChars = 200000;

    // Reads the page's text within the engine's render time limit. A page
    // that takes longer, or holds too much text, gives no text. Throws
    // StaleHandleError for an invalid page, MuPdfError when it cannot be read.
    explicit PageText(const PdfPage& page);
    ~PageText();
    PageText(const PageText&) = delete;
    PageText& operator=(const PageText&) = delete;

    // Characters found (0 when the page gave none or too many).
    int charCount() const { return chars_; }
    bool hasText() const { return chars_ > 0; }
    // The characters from the one at `from` to the one at `to`; empty when
    // none lies between them, or when neither point is on the selected text
    // (a drag through the margin).
    Selection select(const QPointF& from, const QPointF& to) const;

private:
    struct Data;
    std::unique_ptr<Data> d_;
    int chars_ = 0;
};

} // namespace pdfText
