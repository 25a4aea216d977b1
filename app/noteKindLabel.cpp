/*
 * Turns a kind of note into a translated label, using its number as the index into a table of
 * source strings.
 */
#include "noteKindLabel.h"

#include <QCoreApplication>

QString noteKindLabel(pdfNotes::Kind kind) {
    // Same order as pdfNotes::Kind.
    static const char* const labels[pdfNotes::KINDCOUNT] = {
        QT_TRANSLATE_NOOP("NoteKind", "Text"),
        QT_TRANSLATE_NOOP("NoteKind", "FreeText"),
        QT_TRANSLATE_NOOP("NoteKind", "Ink"),
        QT_TRANSLATE_NOOP("NoteKind", "Line"),
        QT_TRANSLATE_NOOP("NoteKind", "Square"),
        QT_TRANSLATE_NOOP("NoteKind", "Circle"),
        QT_TRANSLATE_NOOP("NoteKind", "Polygon"),
        QT_TRANSLATE_NOOP("NoteKind", "Highlight"),
        QT_TRANSLATE_NOOP("NoteKind", "Underline"),
        QT_TRANSLATE_NOOP("NoteKind", "StrikeOut"),
        QT_TRANSLATE_NOOP("NoteKind", "Squiggly"),
        QT_TRANSLATE_NOOP("NoteKind", "Stamp"),
        QT_TRANSLATE_NOOP("NoteKind", "FileAttachment"),
        QT_TRANSLATE_NOOP("NoteKind", "Caret")};
    const int index = int(kind);
    // A value outside the table, negative or from KINDCOUNT up, gets the engine's untranslated
    // name instead of reading past the array.
    if (index < 0 || index >= pdfNotes::KINDCOUNT)
        return pdfNotes::kindName(kind);
    // Translated on each call; without a translation the source string comes back.
    return QCoreApplication::translate("NoteKind", labels[index]);
}
