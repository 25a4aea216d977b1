/*
 * Checks the recent files list and the remembered reading positions of RecentDocuments against
 * real files and an INI store. init() gives each test an emptied store, while the temporary folder
 * is shared, so files made by one test are still there for the next. Results are read through the
 * public calls and, for stored positions, also from the store itself.
 */
#include "recentDocuments.h"
#include "testmain.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestRecentDocuments : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<QSettings> store;

    // WriteOnly truncates, so a repeated name starts over. The QFile closes on return, which
    // flushes the bytes before the caller uses the path.
    QString makeFile(const QString& name, const QByteArray& bytes = "%PDF-1.7\n") {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

private slots:
    void init() {
        store = std::make_unique<QSettings>(dir.filePath("store.conf"), QSettings::IniFormat);
        // store.conf outlives each test, so entries of the previous one would otherwise still be
        // listed.
        store->clear();
    }

    void listIsMostRecentFirstWithoutDuplicatesAndBounded() {
        RecentDocuments recent(store.get());
        for (int i = 0; i < 12; ++i)
            recent.add(makeFile(QString("doc%1.pdf").arg(i)));
        // Adding doc5 again moves it to the front: the order is 5, 11, 10 and so on, and doc0, the
        // oldest, has dropped off.
        recent.add(dir.filePath("doc5.pdf"));
        const QStringList files = recent.files();
        QCOMPARE(files.size(), RecentDocuments::MAXRECENTFILES);
        QCOMPARE(files.first(), QFileInfo(dir.filePath("doc5.pdf")).canonicalFilePath());
        QCOMPARE(files.count(files.first()), 1);
        QCOMPARE(files.at(1), QFileInfo(dir.filePath("doc11.pdf")).canonicalFilePath());
        QVERIFY(!files.contains(QFileInfo(dir.filePath("doc0.pdf")).canonicalFilePath()));
    }

    void sameFileByAnotherPathIsOneEntry() {
        RecentDocuments recent(store.get());
        const QString path = makeFile("a.pdf");
        QDir().mkpath(dir.filePath("sub"));
        recent.add(path);
        // Needs the folder sub to exist, or the path would not resolve to a.pdf.
        recent.add(dir.filePath("sub/../a.pdf"));
        QFile::link(path, dir.filePath("link.pdf"));
        recent.add(dir.filePath("link.pdf"));
        QCOMPARE(recent.files(), QStringList{QFileInfo(path).canonicalFilePath()});
    }

    void listSurvivesAReopenedStoreAndClears() {
        const QString path = makeFile("kept.pdf");
        RecentDocuments(store.get()).add(path);
        // Writes pending entries to the file that the second QSettings opens.
        store->sync();
        QSettings reopened(dir.filePath("store.conf"), QSettings::IniFormat);
        RecentDocuments recent(&reopened);
        QCOMPARE(recent.files().size(), 1);
        recent.clear();
        QVERIFY(recent.files().isEmpty());
    }

    void positionRoundTripsAndFollowsTheFile() {
        RecentDocuments recent(store.get());
        const QString path = makeFile("pos.pdf");
        QVERIFY(!recent.position(path));
        recent.setPosition(path, {41, 1.75});
        auto pos = recent.position(path);
        QVERIFY(pos);
        QCOMPARE(pos->page, 41);
        QCOMPARE(pos->zoom, 1.75);

        recent.setPosition(path, {3, 0.5});
        QCOMPARE(recent.position(path)->page, 3);

        // Changed by another program: its old place means nothing any more.
        QFile file(path);
        file.open(QIODevice::Append);
        file.write("more bytes");
        // Closing flushes the appended bytes, so position() meets the changed file.
        file.close();
        QVERIFY(!recent.position(path));
        recent.setPosition(path, {7, 2});
        QCOMPARE(recent.position(path)->page, 7);
        // The entry for the changed file replaced the outdated one instead of joining it.
        QCOMPARE(store->value("recentDocuments/positions").toStringList().size(), 1);
    }

    void positionsAreBoundedAndIgnoreBadValues() {
        RecentDocuments recent(store.get());
        const QString first = makeFile("first.pdf");
        recent.setPosition(first, {1, 1});
        // With first.pdf this makes MAXPOSITIONS + 1 entries, so exactly the oldest has to go.
        for (int i = 0; i < RecentDocuments::MAXPOSITIONS; ++i)
            recent.setPosition(makeFile(QString("p%1.pdf").arg(i)), {i, 1});
        QVERIFY(!recent.position(first));
        QCOMPARE(store->value("recentDocuments/positions").toStringList().size(),
                 RecentDocuments::MAXPOSITIONS);

        // A negative page, a zero zoom and NaN are each ignored, so first.pdf stays without a
        // position.
        recent.setPosition(first, {-1, 1});
        recent.setPosition(first, {2, 0});
        recent.setPosition(first, {2, std::nan("")});
        QVERIFY(!recent.position(first));
        QVERIFY(!recent.position(dir.filePath("missing.pdf")));
    }

    void handEditedEntriesAreRejected() {
        RecentDocuments recent(store.get());
        const QString path = makeFile("edited.pdf");
        const QString key = RecentDocuments::documentKey(path);
        // Entries are page, zoom and key separated by tabs. The real key is used so that the bad
        // page "x" and the infinite zoom cause the rejection, not a key that fails to match;
        // "garbage" has no fields at all.
        store->setValue("recentDocuments/positions",
                        QStringList{"x\t1\t" + key, "2\tinf\t" + key, "garbage"});
        QVERIFY(!recent.position(path));
    }
};

QUIRN_TEST_MAIN(TestRecentDocuments)
#include "test_recentdocuments.moc"
