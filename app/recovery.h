#pragma once

#include "recoveryCopy.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

class pdfEngine;

// Keeps unsaved work safe from a crash: while the open document has unsaved
// changes, a copy of it is kept in the program's home folder (folder
// "recovery", one PDF per document named after a hash of its path, with a
// small JSON file naming the document). The copy is the document's file
// followed by an update with the changes, taken on the GUI thread and
// written to disk on a worker thread. It is removed once the changes are
// saved or discarded. When a document with a copy is opened, the user is
// asked whether to restore the work. A copy never replaces the user's file.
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

    Recovery(std::function<pdfEngine*()> engine, const QString& homeDir, QObject* parent = nullptr);
    // Waits for a copy being written.
    ~Recovery() override;

    // The copy of a document and its description.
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

    // Waits until a copy being written is on disk (or failed).
    void waitForWrite();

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
    void startWrite(const RecoverySnapshot& snapshot, const QString& document);
    void writeFinished();
    void removeCopy(const QString& document);
    void offerSideFile(const QString& path);

    std::function<pdfEngine*()> m_engine;
    QString m_folder;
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
    bool m_removeAfterWrite = false;

    // The document whose copy is on disk, and that copy's update.
    QString m_copyFor;
    size_t m_copyHead = 0;
    QByteArray m_copyTail;
    // A document whose copy cannot be taken was reported once.
    QString m_reportedFor;
};
