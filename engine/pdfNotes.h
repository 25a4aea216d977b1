#pragma once

#include "pdfPage.h"

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class pdfEngine;

// The notes of a page as a reader lists them: every annotation a person
// writes (whatever program wrote it), with who wrote it, when, its text and
// the note it answers. Links, form fields, popups and kinds not named below
// are not notes.
namespace pdfNotes {

enum class Kind {
    Text,
    FreeText,
    Ink,
    Line,
    Square,
    Circle,
    Polygon,
    Highlight,
    Underline,
    StrikeOut,
    Squiggly,
    Stamp,
    FileAttachment,
    Caret
};
constexpr int KINDCOUNT = int(Kind::Caret) + 1;

// The /Subtype name of a kind ("StrikeOut").
QString kindName(Kind kind);
// Kinds that mark text of the page.
bool marksText(Kind kind);

// Texts from a file are cut to this many characters for listing: a note of a
// megabyte is not shown whole in a row.
constexpr int MAXTEXT = 4000;
constexpr int MAXAUTHOR = 200;
// Quads of a text mark read for the text it covers.
constexpr int MAXQUADS = 256;

struct Note {
    AnnotRef ref;
    Kind kind = Kind::Text;
    QRectF rect;        // page space
    QColor color;       // /C; invalid when the note has none
    QString author;     // /T
    QDateTime modified; // /M; invalid when missing or unreadable
    // /Contents, or its popup's when empty.
    QString text;
    // Text marks: the page's text under the quads.
    QString coveredText;
    // Index (in the page's list) of the note it answers (/IRT), or -1.
    int replyTo = -1;
    // Object number /IRT names (0 for none), whatever it names.
    int replyToNumber = 0;
    // The entries the note is listed by, as one number (see Listed).
    quint64 digest = 0;
    // A text mark whose covered text was not read (Covered::Later).
    bool coveredUnread = false;
};

// Whether listing reads the page's text under text marks at once, or leaves
// it for coveredTexts (reading a page's text costs far more than its notes).
enum class Covered { Now, Later };

// One note of a page as a quick look sees it: its object number and a digest
// of the entries a note is listed by (kind, box, colour, author, date, texts,
// popup, reply, quads, and the page's rotation). Another digest for the same
// number means the note changed.
struct Listed {
    int number = 0;
    quint64 digest = 0;
};

// The page's notes in their order in /Annots. Replies name their target by
// index; a reply to something that is not a note of this page, or one that
// would close a circle of replies, answers nothing. Time and memory grow
// linearly with the page's annotations; the covered text costs one reading
// of the page's text, bounded as renders are. Throws for an invalid page.
// The annotations are read from their objects; the page is only loaded for
// its text.
std::vector<Note> notesOn(const PdfPage& page, Covered covered = Covered::Now);
// The page's notes in their order, without reading them. Linear in the
// page's annotations. Throws for an invalid page.
std::vector<Listed> listedOn(const PdfPage& page);
// The notes at these places (ascending) of `listed`, as listedOn just gave
// it, read as notesOn reads them, but replyTo stays -1 (replyToNumber names
// the note answered) and digest 0 (listedOn's is the one). Notes are found
// by their object numbers, without going through the page's list. Fewer
// notes than places when the page changed since.
std::vector<Note> notesAt(const PdfPage& page, const std::vector<Listed>& listed,
                          const std::vector<int>& places, Covered covered);
// The text under each of these text marks of the page, one reading of the
// page's text for all; empty for a mark that is gone or covers nothing.
std::vector<QString> coveredTexts(const PdfPage& page, const std::vector<AnnotRef>& marks);

// The note each note answers, by index: numbers[i] is the object number of
// the i-th note, replyToNumbers[i] the one its /IRT names. -1 where that is
// no note of the list, and for the reply that would close a circle.
std::vector<int> replyTargets(const std::vector<int>& numbers,
                              const std::vector<int>& replyToNumbers);

// The notes of every page with notes, for a whole document at once.
struct PageNotes {
    PdfPage page;
    std::vector<Note> notes;
};
// A page that cannot be read is left out; `failed` gets one line for each.
std::vector<PageNotes> notesOfDocument(pdfEngine& engine, Covered covered,
                                       QStringList* failed = nullptr);

// A PDF date ("D:20240131120000+01'00'", also without seconds, minutes ...,
// or without time zone, which is read as UTC). Invalid for anything else.
QDateTime parseDate(const QString& text);

// The note's whole text (/Contents, or its popup's when empty), uncut.
// Throws StaleHandleError when the note is gone.
QString text(const AnnotRef& ref);
// Sets the text a reader shows for the note: /Contents, and its popup's
// /Contents when it has one; /M becomes now. The look is regenerated where
// the text is part of it (FreeText). Throws StaleHandleError when the note is
// gone.
void setText(const AnnotRef& ref, const QString& text);

// A reply to `to`: a Text note at the corner of its box with /IRT naming it,
// /RT /R, the text and the author (when not empty). Throws when `to` is gone.
AnnotRef createReply(const AnnotRef& to, const QString& text, const QString& author);

// A note taken off its page whole, with its popup, so that it can come back
// as it was (any kind, every entry kept). Its objects stay in the document
// meanwhile: a cleanup save keeps them while the token lives and is out.
class TakenNote {
public:
    TakenNote() = default;
    bool isValid() const;
    struct Data;

private:
    friend TakenNote takeNote(const AnnotRef& ref);
    friend AnnotRef putBack(const TakenNote& taken);
    explicit TakenNote(std::shared_ptr<Data> d) : d_(std::move(d)) {}
    std::shared_ptr<Data> d_;
};

// Takes the note off its page; every reference to it becomes invalid.
// Throws StaleHandleError when it is gone already.
TakenNote takeNote(const AnnotRef& ref);
// Puts a taken note back at its place in the page's order and returns a
// reference to it. Throws StaleHandleError when its page or document is
// gone, or it is back already.
AnnotRef putBack(const TakenNote& taken);

} // namespace pdfNotes
