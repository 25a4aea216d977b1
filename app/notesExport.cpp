/*
 * Renders a document's notes as Markdown and sends the UTF-8 bytes to standard output or to a
 * file.
 */
#include "notesExport.h"

#include "notesMarkdown.h"
#include "pdfEngine.h"

#include <QFileInfo>
#include <QSaveFile>
#include <exception>
#include <iostream>

namespace notesExport {

int printNotes(const QString& path) {
    pdfEngine engine;
    try {
        engine.openPdf(path);
    } catch (const std::exception& e) {
        std::cout << "Cannot read the notes of " << path.toStdString() << ": " << e.what()
                  << std::endl;
        return 1;
    }
    const QByteArray text = notesMarkdown::document(engine, QFileInfo(path).fileName()).toUtf8();
    std::cout.write(text.constData(), text.size());
    std::cout.flush();
    // Checked after the flush, so output that could not be written gives exit code 1.
    return std::cout ? 0 : 1;
}

bool writeNotes(pdfEngine& engine, const QString& title, const QString& target, QString* error) {
    const QByteArray text = notesMarkdown::document(engine, title).toUtf8();
    QSaveFile file(target);
    // QSaveFile replaces the target only in commit(), so a failed or short write leaves an
    // existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        if (error)
            *error = file.errorString();

        return false;
    }
    return true;
}

} // namespace notesExport
