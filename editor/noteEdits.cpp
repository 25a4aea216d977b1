#include "noteEdits.h"

#include "annotEdit.h"
#include "historyEntries.h"
#include "historyHandler.h"
#include "pdfEngine.h"
#include "pdfNotes.h"

#include <iostream>
#include <memory>
#include <vector>

namespace noteEdits {

namespace {

// What one removal took, in the order taken, and what its undo put back.
struct Taken {
    std::vector<pdfNotes::TakenNote> notes;
    std::vector<AnnotRef> back;
};

void takeAll(Taken& taken, const std::vector<AnnotRef>& refs) {
    taken.notes.clear();
    for (const AnnotRef& ref : refs)
        taken.notes.push_back(pdfNotes::takeNote(ref));
}

} // namespace

bool remove(History& history, const AnnotRef& note) {
    pdfEngine* engine = note.isValid() ? note.page().engine() : nullptr;
    if (!engine || !engine->annotExists(note))
        return false;
    const PdfPage page = note.page();
    std::vector<AnnotRef> refs;
    // A text box goes with its arrow, as erasing it does.
    const AnnotRef arrow = annotEdit::correspondingAnnot(note);
    if (arrow.isValid())
        refs.push_back(arrow);
    refs.push_back(note);
    auto taken = std::make_shared<Taken>();
    takeAll(*taken, refs);
    history.addToHistory(
        [taken](const QVariant&) {
            taken->back.clear();
            // In reverse: each goes back to the place it was taken from.
            for (auto it = taken->notes.rbegin(); it != taken->notes.rend(); ++it) {
                try {
                    taken->back.insert(taken->back.begin(), pdfNotes::putBack(*it));
                } catch (const std::exception& e) {
                    std::cout << "Cannot undo: " << e.what() << std::endl;
                }
            }
        },
        QVariant(),
        [taken](const QVariant&) -> QVariant {
            std::vector<AnnotRef> there;
            for (const AnnotRef& ref : taken->back)
                if (historyEntries::stillThere(ref, "redo"))
                    there.push_back(ref);
            try {
                takeAll(*taken, there);
            } catch (const std::exception& e) {
                std::cout << "Cannot redo: " << e.what() << std::endl;
            }
            return QVariant();
        },
        QVariant(), page);
    return true;
}

void setText(History& history, const AnnotRef& note, const QString& text) {
    const QString old = pdfNotes::text(note);
    pdfNotes::setText(note, text);
    auto setTo = [note](const QString& value, const char* action) {
        if (!historyEntries::stillThere(note, action))
            return;
        try {
            pdfNotes::setText(note, value);
        } catch (const std::exception& e) {
            std::cout << e.what() << std::endl;
        }
    };
    history.addToHistory([setTo, old](const QVariant&) { setTo(old, "undo"); }, QVariant(),
                         [setTo, text](const QVariant&) -> QVariant {
                             setTo(text, "redo");
                             return QVariant();
                         },
                         QVariant(), note.page());
}

AnnotRef reply(History& history, const AnnotRef& note, const QString& text, const QString& author) {
    const AnnotRef created = pdfNotes::createReply(note, text, author);
    historyEntries::recordCreation(history, created, [note, text, author](const PdfPage&) {
        return pdfNotes::createReply(note, text, author);
    });
    return created;
}

} // namespace noteEdits
