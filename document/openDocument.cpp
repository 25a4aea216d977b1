#include "openDocument.h"

#include "pdfEngine.h"

#include <iostream>

OpenDocument::OpenDocument() : m_engine(std::make_shared<pdfEngine>()) {
    followHistory();
}

OpenDocument::~OpenDocument() {
    // Undo entries may hold engine references: they go before the engine.
    m_edits.history.blockSignals(true);
    m_edits.history.clear();
}

void OpenDocument::followHistory() {
    connect(&m_edits.history, &History::changed, this, [this] {
        const bool modified = isModified();
        if (modified == m_reportedModified)
            return;
        m_reportedModified = modified;
        emit modifiedChanged(modified);
    });
}

QString OpenDocument::fileName() const {
    return m_engine->filename();
}

bool OpenDocument::isModified() const {
    return m_edits.history.recentChanges() != 0;
}

void OpenDocument::open(const QString& path) {
    m_engine->openPdf(path);
    m_edits.history.clear();
    m_edits.history.resetHistoryChanges();
    emit replaced();
}

void OpenDocument::create(const QString& path) {
    // A failed write leaves the engine with the document it had.
    m_engine->newPdf(path);
    try {
        open(m_engine->filename());
    } catch (...) {
        // The engine holds the new document already; the undo entries of
        // the previous one must not be used any more.
        m_edits.history.clear();
        m_edits.history.resetHistoryChanges();
        emit replaced();
        throw;
    }
}

std::optional<QString> OpenDocument::save(bool cleanup) {
    if (m_engine->filename().isEmpty())
        return std::nullopt;
    if (isModified() || !cleanup)
        return m_engine->savePdf();
    std::cout << "Cleaning up pdf" << std::endl;
    return m_engine->savePdf(true);
}

void OpenDocument::saveAs(const QString& path) {
    m_engine->savePdfAs(path);
    std::cout << "PDF saved as\t" << m_engine->filename().toStdString() << std::endl;
}

void OpenDocument::overwrite() {
    m_engine->overwritePdf();
}

void OpenDocument::markSaved() {
    m_edits.history.resetHistoryChanges();
}
