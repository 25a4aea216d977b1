#pragma once

// A file with notes as other programs write them: every kind a reader lists,
// a chain of replies, a popup holding the text, non-ASCII text, dates in
// several forms, and annotations that are not notes (a link, a popup).

#include "pdfTools.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quirn::test {

// A PDF text string in UTF-16BE with its byte order mark, for any text.
inline QByteArray pdfText(const QString& text) {
    QByteArray hex = "<FEFF";
    for (const QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + ">";
}

namespace notes {
// What the fixture holds, for the checks.
const QString sticky = QString::fromUtf8("Grüße, 東京");
const QString firstReply = "First reply";
const QString secondReply = QString::fromUtf8("Réponse à la réponse");
const QString popupText = "Text kept in the popup";
const QString coveredWords = "Covered words";
const QString underlineText = "Underline note";
// Page 1 (with the replies) and page 2, in /Annots order, notes only.
const QStringList page1Kinds = {"Text",      "Text",      "Text",     "FreeText", "Highlight",
                                "Underline", "StrikeOut", "Squiggly", "Caret"};
const QStringList page2Kinds = {"Ink",     "Line",  "Square",         "Circle",
                                "Polygon", "Stamp", "FileAttachment", "Text"};
} // namespace notes

// Two pages. Page 1: "Covered words" in Helvetica 24 at the top; a sticky
// note by Ana (yellow, non-ASCII text) with a reply by Ben and a reply to that
// reply by Ana; a FreeText; a Highlight over "Covered words" with no text of
// its own; Underline, StrikeOut, Squiggly and Caret with texts; a link and
// the sticky note's popup. Page 2: Ink, Line, Square, Circle, Polygon, Stamp,
// FileAttachment, and a Text note whose text is only in its popup.
inline QByteArray notesPdf() {
    QList<QByteArray> o;
    auto add = [&o](const QByteArray& body) {
        o << body;
        return QByteArray::number(o.size()) + " 0 R";
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>");
    add(""); // page 1, filled below
    add(""); // page 2
    const QByteArray font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray content = "BT /F1 24 Tf 72 760 Td (Covered words) Tj ET";
    const QByteArray contents = add("<< /Length " + QByteArray::number(content.size()) +
                                    " >>\nstream\n" + content + "\nendstream");
    auto note = [](const QByteArray& subtype, const QByteArray& rect, const QByteArray& more) {
        return "<< /Type /Annot /Subtype /" + subtype + " /Rect [" + rect + "] " + more + " >>";
    };
    QList<QByteArray> page1, page2;
    // Objects 7 (sticky) and 8 (its popup) name each other.
    const QByteArray sticky =
        add(note("Text", "100 600 120 620",
                 "/C [1 1 0] /T (Ana) /M (D:20240131120000+01'00') /Contents " +
                     pdfText(notes::sticky) + " /Popup 8 0 R"));
    const QByteArray stickyPopup =
        add(note("Popup", "120 500 300 600", "/Parent 7 0 R /Open false"));
    const QByteArray reply1 =
        add(note("Text", "130 600 150 620",
                 "/T (Ben) /M (D:20240201) /IRT " + sticky + " /RT /R /Contents (" +
                     notes::firstReply.toLatin1() + ")"));
    const QByteArray reply2 = add(note("Text", "160 600 180 620",
                                       "/T (Ana) /M (not a date) /IRT " + reply1 +
                                           " /RT /R /Contents " + pdfText(notes::secondReply)));
    const QByteArray freeText = add(
        note("FreeText", "300 300 500 350", "/DA (/Helv 12 Tf 0 g) /T (Cy) /Contents (Box text)"));
    // "Covered words": 24 pt Helvetica from x 72 at baseline 760.
    const QByteArray highlight =
        add(note("Highlight", "70 752 240 786",
                 "/C [1 1 0] /T (Ben) /QuadPoints [70 786 240 786 70 752 240 752]"));
    const QByteArray underline =
        add(note("Underline", "70 700 200 720",
                 "/C [0 0 1] /T (Cy) /QuadPoints [70 720 200 720 70 700 200 700] /Contents (" +
                     notes::underlineText.toLatin1() + ")"));
    const QByteArray strike =
        add(note("StrikeOut", "70 650 200 670",
                 "/C [1 0 0] /QuadPoints [70 670 200 670 70 650 200 650] /Contents (Strike note)"));
    const QByteArray squiggly =
        add(note("Squiggly", "70 620 200 640",
                 "/QuadPoints [70 640 200 640 70 620 200 620] /Contents (Squiggly note)"));
    const QByteArray caret = add(note("Caret", "400 700 410 710", "/Contents (Caret note)"));
    const QByteArray link =
        add("<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (x:) >> >>");
    page1 << sticky << stickyPopup << reply1 << reply2 << freeText << highlight << underline
          << strike << squiggly << caret << link;
    page2 << add(note(
                 "Ink", "100 100 200 200",
                 "/C [0 0.5 0] /T (Dee) /InkList [[100 100 150 180 200 120]] /Contents (Ink note)"))
          << add(note("Line", "100 300 300 320", "/L [100 310 300 310] /Contents (Line note)"))
          << add(note("Square", "100 400 200 450", "/C [0.2 0.2 0.2] /Contents (Square note)"))
          << add(note("Circle", "250 400 350 450", "/Contents (Circle note)"))
          << add(note("Polygon", "100 500 200 600",
                      "/Vertices [100 500 200 500 150 600] /Contents (Polygon note)"))
          << add(note("Stamp", "300 500 400 550", "/Name /Approved /Contents (Stamp note)"))
          << add(note("FileAttachment", "450 500 470 520",
                      "/FS (a.txt) /Contents (Attachment note)"));
    // A Text note whose text only its popup holds (next object: its popup).
    const int withPopup = o.size() + 1;
    page2 << add(note("Text", "400 100 420 120",
                      "/T (Eve) /Popup " + QByteArray::number(withPopup + 1) + " 0 R"))
          << add(note("Popup", "420 100 500 150",
                      "/Parent " + QByteArray::number(withPopup) + " 0 R /Contents (" +
                          notes::popupText.toLatin1() + ")"));
    o[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
           font + " >> >> /Contents " + contents + " /Annots [" + page1.join(' ') + "] >>";
    o[3] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [" + page2.join(' ') + "] >>";
    return pdfFromObjects(o);
}

inline QString writeNotesPdf(const QString& path) {
    return writeBytes(path, notesPdf()) ? path : QString();
}

} // namespace quirn::test
