#include "historyHandler.h"

void History::addToHistory(std::function<void(const QVariant&)> undoFuncHandle,
                           const QVariant& undoFuncParam,
                           std::function<QVariant(const QVariant&)> redoFuncHandle,
                           const QVariant& redoFuncParam, const PdfPage& annotationsOf) {
    // A new action ends every possibility to redo.
    if (m_pointer != -1) {
        m_timeline.erase(m_timeline.begin(), m_timeline.begin() + m_pointer + 1);
        m_pointer = -1;
    }
    m_timeline.push_front({std::move(undoFuncHandle), undoFuncParam, std::move(redoFuncHandle),
                           redoFuncParam, annotationsOf});
    if (static_cast<int>(m_timeline.size()) > MAXTIMELINELENGTH)
        m_timeline.pop_back();
    ++m_recentChanges;
    announce(annotationsOf);
    emit changed();
}

void History::undo() {
    if (m_pointer + 1 == static_cast<int>(m_timeline.size()))
        return;
    ++m_pointer;
    // Copy: the operation may record or clear history itself.
    const HistoryEntry entry = m_timeline[m_pointer];
    --m_recentChanges;
    if (entry.undoFuncHandle)
        entry.undoFuncHandle(entry.undoFuncParam);
    announce(entry.page);
    emit changed();
}

void History::redo() {
    if (m_pointer == -1)
        return;
    const int index = m_pointer--;
    const HistoryEntry entry = m_timeline[index];
    ++m_recentChanges;
    const QVariant created =
        entry.redoFuncHandle ? entry.redoFuncHandle(entry.redoFuncParam) : QVariant();
    if (index < static_cast<int>(m_timeline.size()))
        m_timeline[index].undoFuncParam = created;
    announce(entry.page);
    emit changed();
}

void History::resetHistoryChanges() {
    m_recentChanges = 0;
    emit changed();
}

void History::addUnrecordedChange() {
    ++m_recentChanges;
    emit changed();
}

void History::clear() {
    m_timeline.clear();
    m_pointer = -1;
    emit changed();
}

void History::announce(const PdfPage& page) {
    if (page.isValid())
        emit annotationsChanged(page.engine(), page.number());
}
