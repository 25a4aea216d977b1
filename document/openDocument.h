#pragma once

#include "pageEdits.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class pdfEngine;

// One open document: its engine, its undo history with the count of unsaved
// changes, and the page changes that every view of it follows. The window
// opens, saves and replaces documents; views only show them.
class OpenDocument : public QObject {
    Q_OBJECT
public:
    OpenDocument();
    ~OpenDocument() override;
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    pdfEngine& engine() const { return *m_engine; }
    // For work that may outlive a replacement of the document (a find).
    std::shared_ptr<pdfEngine> sharedEngine() const { return m_engine; }
    DocumentEdits& edits() { return m_edits; }
    History& history() { return m_edits.history; }
    PageChanges& pageChanges() { return m_edits.pages; }

    // The file the document belongs to; empty before one is opened.
    QString fileName() const;
    // Changes since the document was read or last saved (undone ones not
    // counted).
    bool isModified() const;

    // Reads a file in place of the document. Engine errors are thrown; the
    // document then stays as it was. On success the undo entries (which
    // point into the old document) are dropped and `replaced` is emitted.
    void open(const QString& path);
    // Writes a one-page document to path (".pdf" appended) and opens it.
    // When the write fails (thrown) the document stays as it was; when the
    // file was written but cannot be read again, the engine holds the new
    // document and `replaced` is emitted before the error is thrown.
    void create(const QString& path);
    // Saves into the document's file: the file written, or nothing when
    // nothing was (the reason printed). A save with no change left cleans
    // the file up. Throws FileChangedError as pdfEngine::savePdf.
    std::optional<QString> save(bool cleanup = true);
    // Writes the document to another file, which it then belongs to. Throws.
    void saveAs(const QString& path);
    // Writes the document over its file whatever the file holds. Throws.
    void overwrite();
    // The changes are saved, or given up: the document counts as unmodified.
    void markSaved();

signals:
    // The engine holds another document now: the old pages and the undo
    // entries that pointed into them are gone.
    void replaced();
    // isModified() changed.
    void modifiedChanged(bool modified);

private:
    void followHistory();

    std::shared_ptr<pdfEngine> m_engine;
    DocumentEdits m_edits;
    bool m_reportedModified = false;
};
