#pragma once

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
};

// The process-wide undo/redo timeline, newest entry first, and the count of
// changes since the last save.
class History {
public:
    History() = delete;

    static constexpr int MAXTIMELINELENGTH = 60;

    static void addToHistory(std::function<void(const QVariant&)> undoFuncHandle,
                             const QVariant& undoFuncParam,
                             std::function<QVariant(const QVariant&)> redoFuncHandle,
                             const QVariant& redoFuncParam);
    static void undo();
    static void redo();
    static void resetHistoryChanges();
    // Counts a change that no entry can take back (unsaved work restored
    // after a crash), so it is saved or asked about like any other.
    static void addUnrecordedChange();
    // Drops every entry: used when the document the entries point into goes away.
    static void clear();

    static const std::deque<HistoryEntry>& timeline();
    static int pointer();
    static int recentChanges();

private:
    static std::deque<HistoryEntry> s_timeline;
    static int s_pointer;
    static int s_recentChanges;
};
