/*
 * Keeps copies of unsaved work on disk so that it can be offered again after the program ends
 * unexpectedly. A timer calls tick, which takes a snapshot of the open document when it has new
 * changes and passes it to a worker thread; writeFinished then records on the object's own side
 * what is on disk. Once the changes are saved or discarded, documentSettled removes the copy. When
 * a document is opened, documentOpened looks for copies whose program no longer holds its lock and
 * puts a chosen one back into the engine. A write in progress must be taken in before that state
 * is relied on, which is what waitForWrite is for.
 */
#include "recovery.h"

#include "openDocument.h"

#include "historyHandler.h"
#include "pdfEngine.h"
#include "recoveryFolder.h"
#include "util.h"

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
#include <QRandomGenerator>
#include <QtConcurrent>
#include <algorithm>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

void printLine(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// Changes as the history sees them; differs after every recorded action,
// undo and redo.
QVector<qintptr> historyMark(const History& history) {
    // An empty timeline has no first entry to take the address of, so it is marked with 0. The
    // address is only compared, never followed.
    const auto& timeline = history.timeline();
    return {history.recentChanges(), history.pointer(), qintptr(timeline.size()),
            timeline.empty() ? 0 : reinterpret_cast<qintptr>(&timeline.front())};
}

// The digest turns a path of any length into 40 hex digits without slashes or dots, so it can
// serve as a file name and be split from the instance at the first dot.
QString keyOf(const QString& document) {
    return QString::fromLatin1(
        QCryptographicHash::hash(sameFilePath(document).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Names in the folder: "<key>.<instance>.copy" and "<key>.<instance>.json"
// per copy, "<instance>.lock" per running program. Earlier versions kept
// "<key>.pdf" and "<key>.json" (instance "").
const QString COPY = QStringLiteral(".copy");
const QString INFO = QStringLiteral(".json");
const QString LOCK = QStringLiteral(".lock");

// With key "ab12" and instance "4711-k3f" the result is "ab12.4711-k3f.copy"; with an empty
// instance it is "ab12.pdf".
QString copyName(const QString& key, const QString& instance) {
    return instance.isEmpty() ? key + QStringLiteral(".pdf") : key + '.' + instance + COPY;
}

QString infoName(const QString& key, const QString& instance) {
    return instance.isEmpty() ? key + INFO : key + '.' + instance + INFO;
}

} // namespace

// The instance is the process id in decimal, a dash and a random number in base 36. The random
// part keeps a later process with a reused id from taking over the names of an earlier one. It
// must not contain a dot, because documentOpened passes over such instances.
Recovery::Recovery(std::function<OpenDocument*()> document, const QString& homeDir, QObject* parent)
    : QObject(parent), m_document(std::move(document)),
      m_folder(QDir(homeDir).filePath(QStringLiteral("recovery"))),
      m_instance(QString::number(::getpid()) + '-' +
                 QString::number(QRandomGenerator::global()->generate(), 36)) {
    m_clock.start();
    m_timer.setInterval(CHECKMS);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Recovery::tick);
    m_timer.start();
    m_retry.setSingleShot(true);
    m_retry.setInterval(RETRYMS);
    connect(&m_retry, &QTimer::timeout, this, &Recovery::tick);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &Recovery::writeFinished);
    // Any way of leaving the box other than the Restore and Discard buttons counts as Later, so
    // dismissing the question never deletes a copy.
    askRestore = [this](const QString& name) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Quirn"),
                        tr("Unsaved changes to %1 were kept when Quirn last ended "
                           "unexpectedly. Restore them?")
                            .arg(name),
                        QMessageBox::NoButton,
                        dialogParent ? dialogParent.data() : QApplication::activeWindow());
        QPushButton* restore = box.addButton(tr("Restore"), QMessageBox::AcceptRole);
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

// The wait comes first because writeFinished may still set m_copyFor, which decides below whether
// the lock file is removed. A negative m_lock means that there is no lock to give back.
Recovery::~Recovery() {
    waitForWrite();
    if (m_lock < 0)
        return;
    // Without copies the lock is no longer needed; with them, the lock
    // goes with this program and the copies are offered at the next open.
    if (m_copyFor.isEmpty()) {
        // An exception leaving a destructor would end the program, so a folder that cannot be
        // opened merely leaves the lock file behind.
        try {
            RecoveryFolder(m_folder).remove(m_instance + LOCK);
        } catch (const std::exception&) {
        }
    }
    ::close(m_lock);
}

QString Recovery::copyPath(const QString& document) const {
    return QDir(m_folder).filePath(copyName(keyOf(document), m_instance));
}

QString Recovery::infoPath(const QString& document) const {
    return QDir(m_folder).filePath(infoName(keyOf(document), m_instance));
}

// Turns the exception of a folder that cannot be used into a null pointer, which callers must
// check. The task completes the sentence "Unable to ..." on the console, while the failure text
// goes to the user.
std::shared_ptr<RecoveryFolder> Recovery::openFolder(const QString& task, const QString& failure) {
    try {
        return std::make_shared<RecoveryFolder>(m_folder);
    } catch (const std::exception& e) {
        printLine(QStringLiteral("Unable to ") + task + QStringLiteral(": ") +
                  QString::fromStdString(e.what()));
        if (report)
            report(failure);
        return nullptr;
    }
}

// Blocks until the worker is done and calls writeFinished directly, since the watcher's signal
// arrives only through the event loop. When that signal comes later, m_pending is already false
// and it has no effect.
void Recovery::waitForWrite() {
    if (!m_pending)
        return;
    m_watcher.waitForFinished();
    writeFinished();
}

// The first wait is needed because tick does nothing while a write is pending. m_now then lifts
// the interval and the busy check for this one call, and the second wait ensures that a write
// started here has ended, well or badly, on return.
void Recovery::keepNow() {
    waitForWrite();
    m_now = true;
    tick();
    m_now = false;
    waitForWrite();
}

pdfEngine* Recovery::engine() const {
    OpenDocument* document = m_document ? m_document() : nullptr;
    return document ? &document->engine() : nullptr;
}

void Recovery::tick() {
    if (m_finished || m_pending)
        return;
    pdfEngine* pdf = engine();
    if (!pdf || !pdf->hasDocument() || pdf->filename().isEmpty())
        return;
    const QString document = sameFilePath(pdf->filename());
    // A large file changed by another program: what is not read yet is
    // lost, and neither saves nor copies can build on it any more.
    if (pdf->sourceChanged() && m_changedFor != document) {
        // Remembering the document gives this message once instead of at every tick. The check
        // itself goes on, so a snapshot is still tried.
        m_changedFor = document;
        printLine(QStringLiteral("%1 was changed by another program while open: it is not "
                                 "saved in place any more")
                      .arg(document));
        if (report)
            report(tr("%1 changed on disk: nothing more is saved into it")
                       .arg(QFileInfo(document).fileName()));
    }
    // Without the callback nothing counts as unsaved, so no copies are written and an existing one
    // is removed.
    if (!unsaved || !unsaved()) {
        // Back at the saved state (saved, or every change undone).
        if (!m_copyFor.isEmpty())
            removeCopy(m_copyFor);
        m_writtenFor.clear();
        return;
    }
    const qint64 now = m_clock.elapsed();
    const QVector<qintptr> mark = historyMark(m_document()->history());
    // A failed write waits for the interval as a written one does.
    const bool written = document == m_writtenFor;
    // A first copy waits for nothing. Suppose m_gap is 10000 and the last write and check were at
    // 100000: a tick at 105000 stops here, and one at 111000 goes on. If that one finds the same
    // bytes, only m_lastCheck moves to 111000; a tick at 113000 then stops if the mark is
    // unchanged, but goes on at once after a new change.
    if (!m_now && written &&
        (now - m_lastWrite < m_gap || (mark == m_mark && now - m_lastCheck < m_gap)))
        return;
    // This returns before m_lastCheck and m_mark are updated, so the retry is not held back as if
    // the document had been looked at.
    if (!m_now && busy && busy()) {
        m_retry.start();
        return;
    }
    m_lastCheck = now;
    m_mark = mark;
    RecoverySnapshot snapshot;
    try {
        snapshot = snapshotDocument(*pdf);
    } catch (const std::exception& e) {
        // A document that cannot be captured fails again at later checks, so the failure is told
        // once until another document fails.
        if (m_reportedFor != document) {
            m_reportedFor = document;
            printLine(QStringLiteral("Unable to keep a recovery copy of %1: %2")
                          .arg(document, QString::fromStdString(e.what())));
            if (report)
                report(tr("Unsaved changes have no recovery copy"));
        }
        return;
    }
    if (document == m_copyFor && snapshot.bytes() == m_copyBytes)
        return; // nothing new since the copy on disk
    m_lastWrite = now;
    m_writtenFor = document;
    startWrite(snapshot, document);
}

// Prepares everything on the calling thread and leaves only the two file writes to the worker. The
// caller must make sure that no write is pending, since the m_writing members describe a single
// one.
void Recovery::startWrite(const RecoverySnapshot& snapshot, const QString& document) {
    const std::shared_ptr<RecoveryFolder> folder =
        openFolder(QStringLiteral("write the recovery copy"), tr("Recovery copy not written"));
    if (!folder)
        return;
    // The lock is taken before the first file appears, so that another running program does not
    // take the copy for one left behind. It is then held for all later writes.
    if (m_lock < 0)
        m_lock = folder->lock(m_instance + LOCK);
    QJsonObject info;
    // documentOpened compares only the path from this record; whether a copy still fits the file
    // is decided from the copy itself.
    info[QStringLiteral("path")] = document;
    info[QStringLiteral("size")] = double(snapshot.base().size);
    info[QStringLiteral("mtime")] = double(QFileInfo(document).lastModified().toMSecsSinceEpoch());
    const QByteArray infoBytes = QJsonDocument(info).toJson();
    const QString key = keyOf(document);
    const QString copy = copyName(key, m_instance);
    const QString infoFile = infoName(key, m_instance);

    // These become m_copyFor and m_copyBytes only when the write succeeds, so a failed write is
    // never mistaken for a copy on disk.
    m_writing = snapshot;
    m_writingFor = document;
    m_pending = true;
    // The worker gets bytes of its own and the folder, kept open until it is done.
    const QByteArray bytes = snapshot.bytes();
    m_watcher.setFuture(QtConcurrent::run([folder, bytes, copy, infoFile, infoBytes]() -> QString {
        try {
            // The copy goes first because documentOpened finds copies by their info file: a first
            // write that breaks off here leaves no info file pointing to a missing copy.
            folder->write(copy, bytes);
            folder->write(infoFile, infoBytes);
        } catch (const std::exception& e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    }));
}

// Reached both from the watcher's signal and from waitForWrite; whichever comes first does the
// work.
void Recovery::writeFinished() {
    if (!m_pending)
        return;
    m_pending = false;
    const QString error = m_watcher.result();
    if (error.isEmpty()) {
        m_copyFor = m_writingFor;
        m_copyBytes = m_writing.bytes();
    } else {
        printLine(QStringLiteral("Unable to write the recovery copy: ") + error);
        if (report)
            report(tr("Recovery copy not written"));
    }
    m_writing = RecoverySnapshot();
    // The document was settled while the worker was still writing, so the files it has just
    // produced are removed now. This applies after a failed write too, which may have left one of
    // them.
    if (m_removeAfterWrite) {
        m_removeAfterWrite = false;
        removeCopy(m_writingFor);
    }
}

// Removes one copy with its info file and, for another program's instance, the lock file once no
// copy needs it. This program's own lock file stays, as it is still held until the destructor.
void Recovery::removeFiles(RecoveryFolder& folder, const QString& copy, const QString& info,
                           const QString& instance) {
    for (const QString& file : {copy, info})
        if (!folder.remove(file))
            printLine(QStringLiteral("Unable to remove %1/%2").arg(folder.path(), file));
    if (instance.isEmpty() || instance == m_instance)
        return;
    // The leading dot leaves out the lock file itself: for "4711-k3f", the name
    // "ab12.4711-k3f.json" matches and "4711-k3f.lock" does not.
    const QString mark = '.' + instance + '.';
    for (const QString& name : folder.files())
        if (name.contains(mark))
            return;
    folder.remove(instance + LOCK);
}

// Covers this program's own copy and an adopted one, that is, the copy of an ended program whose
// changes were restored into this document. The look at the disk also catches files that the
// members no longer record.
void Recovery::removeCopy(const QString& document) {
    const QString key = keyOf(document);
    const bool adopted = !m_adopted.isEmpty() && m_adopted.first().startsWith(key);
    const bool own = document == m_copyFor || document == m_writtenFor;
    if (own || adopted || QFileInfo::exists(copyPath(document))) {
        if (const auto folder = openFolder(QStringLiteral("remove the recovery copy"),
                                           tr("Recovery copy not removed"))) {
            removeFiles(*folder, copyName(key, m_instance), infoName(key, m_instance), m_instance);
            if (adopted)
                removeFiles(*folder, m_adopted.value(0), m_adopted.value(1), m_adopted.value(2));
        }
    }
    if (adopted)
        m_adopted.clear();
    if (document == m_writtenFor)
        m_writtenFor.clear();
    // Callers pass m_copyFor itself as the document, so the reference becomes empty here. Nothing
    // after this may use it.
    if (document == m_copyFor) {
        m_copyFor.clear();
        m_copyBytes.clear();
    }
}

// Call this when the changes were saved or discarded. Clearing m_writtenFor lets the next unsaved
// change be copied without waiting for the interval, and a running write is marked for removal
// because its files may not exist yet.
void Recovery::documentSettled() {
    m_writtenFor.clear();
    if (m_pending)
        m_removeAfterWrite = true;
    if (!m_copyFor.isEmpty())
        removeCopy(m_copyFor);
}

// After this tick returns at once, so even keepNow writes nothing more. Copies already on disk
// stay.
void Recovery::finish() {
    m_finished = true;
    m_timer.stop();
    m_retry.stop();
    waitForWrite();
}

// Errors are passed on to the caller, which still has the work in memory. A name that is taken
// gets a number from 2 upwards, so earlier work is not overwritten; a negative modification time
// is read as a free name. documentOpened ignores these files, as their names do not start with a
// key.
QString Recovery::keepAside(const QByteArray& work, const QString& document) {
    // The same checks as for recovery copies: the work is the user's document.
    const RecoveryFolder folder(m_folder);
    const QString stem = QFileInfo(document).completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("%1 unsaved %2.pdf").arg(stem, stamp);
    for (int n = 2; folder.modified(name) >= 0; ++n)
        name = QStringLiteral("%1 unsaved %2-%3.pdf").arg(stem, stamp).arg(n);
    folder.write(name, work);
    return QDir(m_folder).filePath(name);
}

void Recovery::offerSideFile(const QString& path) {
    if (!pdfEngine::hasNewerSideFile(path))
        return;
    // The canonical path follows symbolic links, so the side file is looked for beside the real
    // file.
    const QString side = pdfEngine::sideFileName(QFileInfo(path).canonicalFilePath());
    const QString name = QFileInfo(path).fileName();
    const RestoreAnswer answer =
        askRestore(tr("%1 (saved in %2)").arg(name, QFileInfo(side).fileName()));

    if (answer == RestoreAnswer::Later)
        return;
    if (answer == RestoreAnswer::Discard) {
        if (!QFile::remove(side))
            printLine(QStringLiteral("Unable to remove ") + side);
        return;
    }
    pdfEngine* pdf = engine();
    // The file is restored before the engine opens it again, because what the engine has read so
    // far predates the restored work.
    try {
        pdfEngine::restoreSideFile(path);
        if (pdf)
            pdf->openPdf(path);
    } catch (const std::exception& e) {
        printLine(
            QStringLiteral("Unable to restore %1: %2").arg(side, QString::fromStdString(e.what())));
        if (report)
            report(tr("Saved work in %1 not restored").arg(QFileInfo(side).fileName()));
        return;
    }
    printLine(QStringLiteral("Restored %1 from %2").arg(path, side));
    emit reloaded(path);
}

// Returns true only when changes from a copy were put into the open document. Call it after the
// engine has opened the path, since the changes are applied to the engine's current document.
bool Recovery::documentOpened(const QString& path) {
    offerSideFile(path);
    const QString document = sameFilePath(path);
    const QString key = keyOf(document);
    if (!QFileInfo(m_folder).exists())
        return false;
    const std::shared_ptr<RecoveryFolder> folder =
        openFolder(QStringLiteral("read the recovery copies"),
                   tr("Unsaved work of an earlier session not offered"));
    if (!folder)
        return false;
    // Copies for this document left by programs that are gone, newest first.
    struct Left {
        QString copy, info, instance;
        qint64 modified;
    };
    std::vector<Left> left;
    for (const QString& name : folder->files()) {
        // For a 40-digit key, "<key>.4711-k3f.json" has 54 characters, and mid(41, 8) gives
        // "4711-k3f". The old form "<key>.json" would give a length of -1, which mid takes as the
        // whole rest, hence its separate case.
        if (!name.startsWith(key + '.') || !name.endsWith(INFO))
            continue;
        // "" for a copy of an earlier version.
        const QString instance =
            name == key + INFO
                ? QString()
                : name.mid(key.size() + 1, name.size() - key.size() - 1 - INFO.size());
        // A held lock means that the program which wrote the copy is still running and the copy is
        // its own. Old copies have no instance and therefore no lock to ask about.
        if ((name != key + INFO && instance.isEmpty()) || instance.contains('.') ||
            instance == m_instance || (!instance.isEmpty() && folder->isLocked(instance + LOCK)))
            continue;
        left.push_back({copyName(key, instance), name, instance, folder->modified(name)});
    }
    if (left.empty())
        return false;
    std::sort(left.begin(), left.end(),
              [](const Left& a, const Left& b) { return a.modified > b.modified; });
    // A write ending later would overwrite m_copyFor and m_copyBytes, which are set below after a
    // restore.
    waitForWrite();
    pdfEngine* pdf = engine();
    if (!pdf || sameFilePath(pdf->filename()) != document)
        return false;

    // Copies that cannot be used are passed over and stay on disk. The user is asked about one
    // copy at most, because every answer ends the search; older copies that are left can be
    // offered at the next open.
    for (const Left& candidate : left) {
        const QString copyFile = QDir(m_folder).filePath(candidate.copy);
        const std::optional<QByteArray> infoBytes = folder->read(candidate.info);
        const QJsonObject info =
            infoBytes ? QJsonDocument::fromJson(*infoBytes).object() : QJsonObject();
        const std::optional<QByteArray> bytes = folder->read(candidate.copy);
        const std::optional<RecoveryCopy> copy =
            bytes ? parseRecoveryCopy(*bytes, document) : std::nullopt;
        if (info.value(QStringLiteral("path")).toString() != document || !copy) {
            printLine(QStringLiteral("Unreadable recovery copy left in place: ") + copyFile);
            continue;
        }
        // The copy builds on the file as it was; if the file has changed
        // since, the work in the copy no longer fits it and is not offered.
        if (!copy->fits(document)) {
            printLine(QStringLiteral("The recovery copy of %1 was taken from an earlier state of "
                                     "the file and is left at %2")
                          .arg(document, copyFile));
            continue;
        }
        switch (askRestore(QFileInfo(document).fileName())) {
        case RestoreAnswer::Later:
            return false;
        case RestoreAnswer::Discard:
            removeFiles(*folder, candidate.copy, candidate.info, candidate.instance);
            return false;
        case RestoreAnswer::Restore:
            break;
        }
        try {
            applyRecoveredChanges(*pdf, *copy);
        } catch (const std::exception& e) {
            printLine(QStringLiteral("Unable to restore %1: %2")
                          .arg(document, QString::fromStdString(e.what())));
            if (report)
                report(tr("Unsaved changes not restored"));

            return false;
        }
        m_document()->history().addUnrecordedChange();
        // The copy stays until the restored work is saved or discarded; a
        // fresh one of this program is taken at the next check.
        m_writtenFor.clear();
        // This program has not written a copy yet, but naming the document here makes tick and
        // documentSettled call removeCopy, which then finds the old files through m_adopted. The
        // empty bytes keep tick from taking the first snapshot for one already on disk.
        m_copyFor = document;
        m_copyBytes.clear();
        m_adopted = QStringList{candidate.copy, candidate.info, candidate.instance};
        printLine(QStringLiteral("Restored unsaved changes to ") + document);
        emit restored(path);
        return true;
    }
    return false;
}
