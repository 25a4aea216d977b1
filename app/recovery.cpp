#include "recovery.h"

#include "historyHandler.h"
#include "pdfEngine.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QtConcurrent>
#include <iostream>

namespace {

void printLine(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// The same document under any spelling of its path.
QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

// Changes as the history sees them; differs after every recorded action,
// undo and redo.
QVector<qintptr> historyMark() {
    const auto& timeline = History::timeline();
    return {History::recentChanges(), History::pointer(), qintptr(timeline.size()),
            timeline.empty() ? 0 : reinterpret_cast<qintptr>(&timeline.front())};
}

QString keyOf(const QString& document) {
    return QString::fromLatin1(
        QCryptographicHash::hash(canonical(document).toUtf8(), QCryptographicHash::Sha1).toHex());
}

} // namespace

Recovery::Recovery(std::function<pdfEngine*()> engine, const QString& homeDir, QObject* parent)
    : QObject(parent), m_engine(std::move(engine)),
      m_folder(QDir(homeDir).filePath(QStringLiteral("recovery"))) {
    m_clock.start();
    m_timer.setInterval(CHECKMS);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Recovery::tick);
    m_timer.start();
    m_retry.setSingleShot(true);
    m_retry.setInterval(RETRYMS);
    connect(&m_retry, &QTimer::timeout, this, &Recovery::tick);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &Recovery::writeFinished);
    askRestore = [](const QString& name) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Quirn"),
                        QStringLiteral("Unsaved changes to %1 were kept when Quirn last ended "
                                       "unexpectedly. Restore them?")
                            .arg(name),
                        QMessageBox::NoButton, QApplication::activeWindow());
        QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QMessageBox::Discard);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(restore);
        box.exec();
        if (box.clickedButton() == restore)
            return RestoreAnswer::Restore;
        if (box.clickedButton() == discard)
            return RestoreAnswer::Discard;
        return RestoreAnswer::Later;
    };
}

Recovery::~Recovery() {
    waitForWrite();
}

QString Recovery::copyPath(const QString& document) const {
    return QDir(m_folder).filePath(keyOf(document) + QStringLiteral(".pdf"));
}

QString Recovery::infoPath(const QString& document) const {
    return QDir(m_folder).filePath(keyOf(document) + QStringLiteral(".json"));
}

void Recovery::waitForWrite() {
    if (!m_pending)
        return;
    m_watcher.waitForFinished();
    writeFinished();
}

void Recovery::tick() {
    if (m_finished || m_pending)
        return;
    pdfEngine* pdf = m_engine ? m_engine() : nullptr;
    if (!pdf || !pdf->hasDocument() || pdf->filename().isEmpty())
        return;
    const QString document = canonical(pdf->filename());
    if (!unsaved || !unsaved()) {
        // Back at the saved state (saved, or every change undone).
        if (!m_copyFor.isEmpty())
            removeCopy(m_copyFor);
        m_writtenFor.clear();
        return;
    }
    const qint64 now = m_clock.elapsed();
    const QVector<qintptr> mark = historyMark();
    // A failed write waits for the interval as a written one does.
    const bool written = document == m_writtenFor;
    if (written && (now - m_lastWrite < m_gap || (mark == m_mark && now - m_lastCheck < m_gap)))
        return;
    if (busy && busy()) {
        m_retry.start();
        return;
    }
    m_lastCheck = now;
    m_mark = mark;
    RecoverySnapshot snapshot;
    try {
        snapshot = snapshotDocument(*pdf);
    } catch (const std::exception& e) {
        if (m_reportedFor != document) {
            m_reportedFor = document;
            printLine(QStringLiteral("Unable to keep a recovery copy of %1: %2")
                          .arg(document, QString::fromStdString(e.what())));
            if (report)
                report(QStringLiteral("Unsaved changes have no recovery copy"));
        }
        return;
    }
    if (document == m_copyFor && snapshot.headSize() == m_copyHead && snapshot.tail() == m_copyTail)
        return; // nothing new since the copy on disk
    m_lastWrite = now;
    m_writtenFor = document;
    startWrite(snapshot, document);
}

void Recovery::startWrite(const RecoverySnapshot& snapshot, const QString& document) {
    // Copies hold the user's documents: the folder is for the user alone.
    if (!QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        printLine(QStringLiteral("Unable to write the recovery copy: cannot create folder ") +
                  m_folder);
        if (report)
            report(QStringLiteral("Recovery copy not written"));
        return;
    }
    QJsonObject info;
    info[QStringLiteral("path")] = document;
    info[QStringLiteral("size")] = double(snapshot.headSize());
    info[QStringLiteral("mtime")] = double(QFileInfo(document).lastModified().toMSecsSinceEpoch());
    const QByteArray infoBytes = QJsonDocument(info).toJson();
    const QString copy = copyPath(document);
    const QString infoFile = infoPath(document);

    m_writing = snapshot;
    m_writingFor = document;
    m_pending = true;
    // The worker reads the snapshot kept here, which is released on this
    // thread once the write is over; it makes no MuPDF call.
    const RecoverySnapshot* bytes = &m_writing;
    m_watcher.setFuture(QtConcurrent::run([bytes, copy, infoFile, infoBytes]() -> QString {
        try {
            bytes->writeFile(copy);
            writeFileAtomically(infoFile, infoBytes.constData(), size_t(infoBytes.size()));
        } catch (const std::exception& e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    }));
}

void Recovery::writeFinished() {
    if (!m_pending)
        return;
    m_pending = false;
    const QString error = m_watcher.result();
    if (error.isEmpty()) {
        m_copyFor = m_writingFor;
        m_copyHead = m_writing.headSize();
        m_copyTail = m_writing.tail();
    } else {
        printLine(QStringLiteral("Unable to write the recovery copy: ") + error);
        if (report)
            report(QStringLiteral("Recovery copy not written"));
    }
    m_writing = RecoverySnapshot();
    if (m_removeAfterWrite) {
        m_removeAfterWrite = false;
        removeCopy(m_writingFor);
    }
}

void Recovery::removeCopy(const QString& document) {
    for (const QString& file : {copyPath(document), infoPath(document)}) {
        QFile f(file);
        if (f.exists() && !f.remove())
            printLine(QStringLiteral("Unable to remove %1: %2").arg(file, f.errorString()));
    }
    if (document == m_writtenFor)
        m_writtenFor.clear();
    if (document == m_copyFor) {
        m_copyFor.clear();
        m_copyHead = 0;
        m_copyTail.clear();
    }
}

void Recovery::documentSettled() {
    m_writtenFor.clear();
    if (m_pending)
        m_removeAfterWrite = true;
    if (!m_copyFor.isEmpty())
        removeCopy(m_copyFor);
}

void Recovery::finish() {
    m_finished = true;
    m_timer.stop();
    m_retry.stop();
    waitForWrite();
}

QString Recovery::keepAside(const QByteArray& work, const QString& document) {
    if (!QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error(("Cannot create folder " + m_folder).toStdString());
    const QString stem = QFileInfo(document).completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(m_folder).filePath(QStringLiteral("%1 unsaved %2.pdf").arg(stem, stamp));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path =
            QDir(m_folder).filePath(QStringLiteral("%1 unsaved %2-%3.pdf").arg(stem, stamp).arg(n));
    writeFileAtomically(path, work.constData(), size_t(work.size()));
    return path;
}

void Recovery::offerSideFile(const QString& path) {
    if (!pdfEngine::hasNewerSideFile(path))
        return;
    const QString side = pdfEngine::sideFileName(QFileInfo(path).canonicalFilePath());
    const QString name = QFileInfo(path).fileName();
    const RestoreAnswer answer =
        askRestore(QStringLiteral("%1 (saved in %2)").arg(name, QFileInfo(side).fileName()));
    if (answer == RestoreAnswer::Later)
        return;
    if (answer == RestoreAnswer::Discard) {
        if (!QFile::remove(side))
            printLine(QStringLiteral("Unable to remove ") + side);
        return;
    }
    pdfEngine* pdf = m_engine ? m_engine() : nullptr;
    try {
        pdfEngine::restoreSideFile(path);
        if (pdf)
            pdf->openPdf(path);
    } catch (const std::exception& e) {
        printLine(
            QStringLiteral("Unable to restore %1: %2").arg(side, QString::fromStdString(e.what())));
        if (report)
            report(QStringLiteral("Saved work in %1 not restored").arg(QFileInfo(side).fileName()));
        return;
    }
    printLine(QStringLiteral("Restored %1 from %2").arg(path, side));
    emit reloaded(path);
}

bool Recovery::documentOpened(const QString& path) {
    offerSideFile(path);
    const QString document = canonical(path);
    const QString copy = copyPath(document);
    if (!QFileInfo::exists(copy))
        return false;
    waitForWrite();
    pdfEngine* pdf = m_engine ? m_engine() : nullptr;
    if (!pdf || canonical(pdf->filename()) != document)
        return false;

    QFile infoFile(infoPath(document));
    const QJsonObject info = infoFile.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(infoFile.readAll()).object()
                                 : QJsonObject();
    QFile copyFile(copy);
    QByteArray bytes;
    if (info.value(QStringLiteral("path")).toString() != document ||
        !copyFile.open(QIODevice::ReadOnly) || (bytes = copyFile.readAll()).isEmpty()) {
        printLine(QStringLiteral("Unreadable recovery copy left in place: ") + copy);
        return false;
    }
    // The copy builds on the file as it was; if the file has changed since,
    // the work in the copy no longer fits it and is not offered.
    if (!continuesFile(bytes, document)) {
        printLine(QStringLiteral("The recovery copy of %1 was taken from an earlier state of the "
                                 "file and is left at %2")
                      .arg(document, copy));
        return false;
    }
    switch (askRestore(QFileInfo(document).fileName())) {
    case RestoreAnswer::Later:
        return false;
    case RestoreAnswer::Discard:
        removeCopy(document);
        return false;
    case RestoreAnswer::Restore:
        break;
    }
    try {
        applyRecoveredChanges(*pdf, bytes);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("Unable to restore %1: %2")
                      .arg(document, QString::fromStdString(e.what())));
        if (report)
            report(QStringLiteral("Unsaved changes not restored"));
        return false;
    }
    History::addUnrecordedChange();
    // The copy stays until the restored work is saved or discarded; a fresh
    // one is taken at the next check.
    m_writtenFor.clear();
    m_copyFor = document;
    m_copyHead = 0;
    m_copyTail.clear();
    printLine(QStringLiteral("Restored unsaved changes to ") + document);
    emit restored(path);
    return true;
}
