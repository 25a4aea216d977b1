#pragma once

#include "pdfPage.h"
#include "pdfTypes.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <optional>

class pdfEngine;

// One text entry a page item asks for: what the text is for and where it
// goes back to. It holds engine references, so the text lands on the page
// the entry was opened for (also after the page moved) and on the box that
// was opened, never on whatever now has that page number or lies at the
// point.
struct TextRequest {
    enum class Kind { NewBox, EditBox, NewMarkdown, EditMarkdown };

    Kind kind = Kind::NewBox;
    PdfPage page;
    // The box opened for editing; invalid for a new box.
    AnnotRef box;
    // Page space: where a new box goes (left edge, vertical middle).
    PagePoint pos;
    // A new text box's arrow starts here.
    std::optional<PagePoint> arrowStart;
    // The text the entry starts with: a box's text, empty for a new box.
    QString content;
    // The view that asked; its page items show the entry's marks, so the
    // answer goes back to it alone.
    QPointer<QObject> askedBy;

    bool editsBox() const { return kind == Kind::EditBox || kind == Kind::EditMarkdown; }
    bool markdown() const { return kind == Kind::NewMarkdown || kind == Kind::EditMarkdown; }
    // Why the text can no longer go where it was asked for by a view showing
    // `engine`'s document ("its page is gone", "its box is gone"); empty when
    // it can.
    QString staleReason(const pdfEngine* engine) const;

    // Makes the type known to queued signals and signal spies; once is enough.
    static void registerType();
};

Q_DECLARE_METATYPE(TextRequest)
