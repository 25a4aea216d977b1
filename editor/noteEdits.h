#pragma once

#include "pdfPage.h"

#include <QString>

class History;

// Edits of notes picked in a list, whatever program wrote them, as undoable
// steps of the document's history. Engine errors are thrown; nothing is
// recorded then.
namespace noteEdits {

// Takes the note off its page (a text box with its arrow) and records the
// removal: undo puts it back whole, at its place among the page's
// annotations, redo takes it again. False when it is gone already.
bool remove(History& history, const AnnotRef& note);
// Sets the note's text (its popup's too); undo and redo set the text before
// or after.
void setText(History& history, const AnnotRef& note, const QString& text);
// Writes a reply to the note (see pdfNotes::createReply); undo removes it.
AnnotRef reply(History& history, const AnnotRef& note, const QString& text, const QString& author);

} // namespace noteEdits
