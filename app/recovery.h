#pragma once

#include "recoveryCopy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>

class OpenDocument;

class pdfEngine;
class RecoveryFolder;

// Keeps unsaved work safe from a crash: while the open document has unsaved
// changes, a copy of them is kept in the program's home folder (folder
// "recovery"; per document and running program a copy named after a hash of
// the document's path and the program's instance, with a small JSON file
// naming the document). The copy is an update of the document's file with
// the changes, taken on the GUI thread and written to disk on a worker
// thread. It is removed once the changes are saved or discarded. Each
// running program holds a lock in the folder: its copies are neither
// offered to nor removed by another one while it runs. When a document is
// opened that a program which is gone left a copy for, the user is asked
// whether to restore the work. A copy never replaces the user's file.
class Recovery : public QObject {
    Q_OBJECT
public:
    // The user's answer to the offer of kept work: Later keeps the copy.
    enum class RestoreAnswer { Restore, Discard, Later };

    // Least time between two copies of one document. The first copy after
    // the changes begin is taken at the next check.
    static constexpr int INTERVALMS = 30000;
    // How often the changes are looked at.
    static constexpr int CHECKMS = 2000;
    // How often a gesture in progress is looked at again.
    static constexpr int RETRYMS = 1000;

    Recovery(std::function<OpenDocument*()> document, const QString& homeDir,
             QObject* parent = nullptr);
    // Waits for a copy being written.
    ~Recovery() override;

    // This program's copy of a document and its description.
    QString copyPath(const QString& document) const;
    QString infoPath(const QString& document) const;
    QString folder() const { return m_folder; }

    void setInterval(int ms) { m_gap = ms; }
    int interval() const { return m_gap; }

    // A gesture is in progress: no copy is taken until it ends.
    std::function<bool()> busy;
    // The document has unsaved changes.
    std::function<bool()> unsaved;
    // Asks whether to restore the unsaved work on a document (its file name).
    std::function<RestoreAnswer(const QString& name)> askRestore;
    // Tells the user that unsaved work is not protected or was not restored.
    std::function<void(const QString&)> report;
    // The window the question belongs to, which the window manager centres
    // it on; the active window when none is given.
    QPointer<QWidget> dialogParent;

    // Waits until a copy being written is on disk (or failed).
    void waitForWrite();
    // The program is told to end (the session ends): the unsaved work of
    // this moment is copied, whatever the interval or a gesture in
    // progress, and is on disk (or failed) on return.
    void keepNow();

    // Writes unsaved work that no longer fits its document's file into the
    // recovery folder under a name of its own, which the program never
    // removes. Returns the path. Throws.
    QString keepAside(const QByteArray& work, const QString& document);

public slots:
    // One timer expiry: takes a copy when there are new changes.
    void tick();
    // The changes were saved or discarded: the copy goes.
    void documentSettled();
    // A document was opened: offers the work kept for it. True when restored.
    // A side file newer than the document (saved work an earlier version
    // left there) is offered first.
    bool documentOpened(const QString& path);
    // The program ends after the changes were settled: no more copies.
    void finish();

signals:
    // Unsaved work was restored into the open document.
    void restored(const QString& path);
    // The open document was read again from its file (a side file was put in place).
    void reloaded(const QString& path);

private:
    // The folder, checked; null when it cannot be used for `task` (the
    // reason printed, `failure` reported to the user).
    std::shared_ptr<RecoveryFolder> openFolder(const QString& task, const QString& failure);
    void startWrite(const RecoverySnapshot& snapshot, const QString& document);
    void writeFinished();
    void removeCopy(const QString& document);
    void offerSideFile(const QString& path);
    // Removes a copy (and the lock of the program that left it, when it was its last).
    void removeFiles(RecoveryFolder& folder, const QString& copy, const QString& info,
                     const QString& instance);

    std::function<OpenDocument*()> m_document;
    pdfEngine* engine() const;
    QString m_folder;
    // This running program, in the names of its copies and of its lock.
    QString m_instance;
    int m_lock = -1;
    QTimer m_timer;
    QTimer m_retry;
    QElapsedTimer m_clock;
    int m_gap = INTERVALMS;
    bool m_finished = false;
    // When the last copy was started and the changes last compared, and the
    // state of the history then (a cheap sign of new changes).
    qint64 m_lastWrite = 0;
    QString m_writtenFor; // the document of the last write, done or failed
    qint64 m_lastCheck = 0;
    QVector<qintptr> m_mark;

    // The copy being written and what it is for.
    QFutureWatcher<QString> m_watcher;
    RecoverySnapshot m_writing;
    QString m_writingFor;
    bool m_pending = false;
    bool m_now = false;
    bool m_removeAfterWrite = false;

    // The document whose copy is on disk, and that copy's update.
    QString m_copyFor;
    QByteArray m_copyBytes;
    // A copy left by a program that is gone, restored into the open
    // document: removed with this program's copy. Names of copy, description
    // and the instance that wrote them.
    QStringList m_adopted;
    // A document whose copy cannot be taken was reported once.
    QString m_reportedFor;
    // A document whose file was changed under it was reported once.
    QString m_changedFor;
};
