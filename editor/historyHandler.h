#pragma once

#include "pdfEngine.h" // the signal's type, for moc
#include "pdfPage.h"

#include <QObject>
#include <QVariant>
#include <deque>
#include <functional>

// One recorded creation: how to take it back and how to do it again. The
// redo's result becomes the next undo's argument, so a later undo removes the
// annotation that the redo created.
struct HistoryEntry {
    std::function<void(const QVariant&)> undoFuncHandle;
    QVariant undoFuncParam;
    std::function<QVariant(const QVariant&)> redoFuncHandle;
    QVariant redoFuncParam; // several arguments travel as one QVariantList
    // The page whose annotations the entry changes; invalid for other changes.
    PdfPage page;
};

// The undo/redo timeline of one document, newest entry first, and the count
// of changes since the last save.
class History : public QObject {
    Q_OBJECT
public:
    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    static constexpr int MAXTIMELINELENGTH = 60;

    void addToHistory(std::function<void(const QVariant&)> undoFuncHandle,
                      const QVariant& undoFuncParam,
                      std::function<QVariant(const QVariant&)> redoFuncHandle,
                      const QVariant& redoFuncParam, const PdfPage& annotationsOf = PdfPage());
    void undo();
    void redo();
    void resetHistoryChanges();
    // Counts a change that no entry can take back (unsaved work restored
    // after a crash), so it is saved or asked about like any other.
    void addUnrecordedChange();
    // Drops every entry: used when the document the entries point into goes away.
    void clear();

    const std::deque<HistoryEntry>& timeline() const { return m_timeline; }
    int pointer() const { return m_pointer; }
    int recentChanges() const { return m_recentChanges; }

signals:
    // The timeline or the count of unsaved changes changed.
    void changed();
    // The annotations of the page changed: an entry naming the page was
    // recorded (after its change), undone or redone.
    void annotationsChanged(const pdfEngine* engine, int pageNumber);

private:
    void announce(const PdfPage& page);

    std::deque<HistoryEntry> m_timeline;
    int m_pointer = -1;
    int m_recentChanges = 0;
};
