#include "historyHandler.h"

std::deque<HistoryEntry> History::s_timeline;
int History::s_pointer = -1;
int History::s_recentChanges = 0;

void History::addToHistory(std::function<void(const QVariant&)> undoFuncHandle,
                           const QVariant& undoFuncParam,
                           std::function<QVariant(const QVariant&)> redoFuncHandle,
                           const QVariant& redoFuncParam) {
    // A new action ends every possibility to redo.
    if (s_pointer != -1) {
        s_timeline.erase(s_timeline.begin(), s_timeline.begin() + s_pointer + 1);
        s_pointer = -1;
    }
    s_timeline.push_front(
        {std::move(undoFuncHandle), undoFuncParam, std::move(redoFuncHandle), redoFuncParam});
    if (static_cast<int>(s_timeline.size()) > MAXTIMELINELENGTH)
        s_timeline.pop_back();
    ++s_recentChanges;
}

void History::undo() {
    if (s_pointer + 1 == static_cast<int>(s_timeline.size()))
        return;
    ++s_pointer;
    // Copy: the operation may record or clear history itself.
    const HistoryEntry entry = s_timeline[s_pointer];
    --s_recentChanges;
    if (entry.undoFuncHandle)
        entry.undoFuncHandle(entry.undoFuncParam);
}

void History::redo() {
    if (s_pointer == -1)
        return;
    const int index = s_pointer--;
    const HistoryEntry entry = s_timeline[index];
    ++s_recentChanges;
    const QVariant created =
        entry.redoFuncHandle ? entry.redoFuncHandle(entry.redoFuncParam) : QVariant();
    if (index < static_cast<int>(s_timeline.size()))
        s_timeline[index].undoFuncParam = created;
}

void History::resetHistoryChanges() {
    s_recentChanges = 0;
}

void History::addUnrecordedChange() {
    ++s_recentChanges;
}

void History::clear() {
    s_timeline.clear();
    s_pointer = -1;
}

const std::deque<HistoryEntry>& History::timeline() {
    return s_timeline;
}
int History::pointer() {
    return s_pointer;
}
int History::recentChanges() {
    return s_recentChanges;
}
