#pragma once

#include "pdfNotes.h"

#include <QString>
#include <vector>

class pdfEngine;

// The notes of a document as Markdown: a heading per page with notes, then
// per note its kind, author, date and text; a text mark also quotes the text
// it covers. Replies are list items under the note they answer.
namespace notesMarkdown {

// Replies deeper than this are shown at this depth: a long chain of replies
// does not make lines of endless indentation.
constexpr int MAXDEPTH = 8;

// One page's part ("## Page n" and its notes); empty when it has none.
QString pagePart(int pageNumber, const std::vector<pdfNotes::Note>& notes);
// The whole document under a title line naming `title`. A page that cannot
// be read gets a line saying so; the other pages are still written.
QString document(pdfEngine& engine, const QString& title);

} // namespace notesMarkdown
