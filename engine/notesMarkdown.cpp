/*
 * Turns the notes of a document into Markdown text, page by page. document() walks the pages,
 * hands each page's notes to pagePart() and joins the results. pagePart() rebuilds the reply trees
 * from the flat list, in which a reply names its parent by index, and walks them depth first, so a
 * note is followed directly by its replies. writeNote() turns one note into a list item whose
 * nesting follows its depth.
 */
#include "notesMarkdown.h"

#include "pdfEngine.h"

#include <QStringList>
#include <exception>

namespace notesMarkdown {

namespace {

QString headline(const pdfNotes::Note& note) {
    QString line = "**" + pdfNotes::kindName(note.kind) + "**";
    if (!note.author.isEmpty())
        line += " by " + note.author.simplified();
    if (note.modified.isValid())
        line += ", " + note.modified.toString(Qt::ISODate);
    return line;
}

void writeNote(QStringList& out, const pdfNotes::Note& note, int depth) {
    const QString indent(2 * depth, ' ');
    out << indent + "- " + headline(note);
    // Two spaces per level plus two more put the quote and text under the item's own words, so
    // Markdown keeps them in the item: at depth 2 the dash follows four spaces and the text six.
    const QString body = indent + "  ";
    if (!note.coveredText.isEmpty())
        out << body + "> " + note.coveredText.simplified();
    for (const QString& line : note.text.split('\n')) {
        const QString trimmed = QString(line).remove('\r');
        if (!trimmed.trimmed().isEmpty())
            out << body + trimmed;
    }
}

} // namespace

QString pagePart(int pageNumber, const std::vector<pdfNotes::Note>& notes) {
    if (notes.empty())
        return QString();
    std::vector<std::vector<int>> replies(notes.size());
    std::vector<int> roots;
    for (size_t i = 0; i < notes.size(); ++i) {
        // replyTo is an index into this same vector, so it must be below notes.size(); a negative
        // value marks a note that answers nothing.
        if (notes[i].replyTo >= 0)
            replies[size_t(notes[i].replyTo)].push_back(int(i));
        else
            roots.push_back(int(i));
    }
    QStringList out;
    out << QString("## Page %1").arg(pageNumber + 1) << QString();
    // Depth first without recursion: a chain of replies can be long.
    std::vector<std::pair<int, int>> stack; // note, depth
    // Pushed in reverse because the stack pops from its end: roots 0, 3, 5 go in as 5, 3, 0 and
    // come out in page order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        // The cap applies to the indentation alone; the stack keeps the true depth.
        writeNote(out, notes[size_t(index)], std::min(depth, MAXDEPTH));
        const std::vector<int>& answers = replies[size_t(index)];
        for (auto it = answers.rbegin(); it != answers.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
    out << QString();
    return out.join('\n') + '\n';
}

QString document(pdfEngine& engine, const QString& title) {
    QString text = "# Notes: " + title + "\n\n";
    bool any = false;
    for (int n = 0; n < engine.pageCount(); ++n) {
        try {
            // The part is built completely before text is touched, so a page that throws leaves
            // nothing half written ahead of its error section.
            const QString part = pagePart(n, pdfNotes::notesOn(engine.getPage(n)));
            any = any || !part.isEmpty();
            text += part;
        } catch (const std::exception& e) {
            text += QString("## Page %1\n\nThe notes of this page could not be read: %2\n\n")
                        .arg(n + 1)
                        .arg(QString::fromUtf8(e.what()));
        }
    }
    if (!any)
        text += "No notes.\n";
    return text;
}

} // namespace notesMarkdown
