#include "historyHandler.h"
#include "testmain.h"

#include <QStringList>

// Each recorded action logs its undo and redo calls, so the order in which
// the timeline hands them out can be checked.
class TestHistory : public QObject {
    Q_OBJECT

    QStringList calls;

    void record(const QString& name) {
        History::addToHistory(
            [this, name](const QVariant& param) {
                calls << "undo " + name + " " + param.toString();
            },
            name + "0",
            [this, name](const QVariant& param) {
                const QVariantList args = param.toList();
                calls << "redo " + name + " " + QString::number(args.size());
                return QVariant(name + QString::number(calls.size()));
            },
            QVariantList{1, 2});
    }

private slots:
    void init() {
        History::clear();
        History::resetHistoryChanges();
        calls.clear();
    }

    void exampleSequence() {
        record("A");
        record("B");
        record("C");
        QCOMPARE(History::timeline().size(), size_t(3));
        QCOMPARE(History::pointer(), -1);
        QCOMPARE(History::recentChanges(), 3);

        History::undo();
        QCOMPARE(History::pointer(), 0);
        History::undo();
        QCOMPARE(History::pointer(), 1);
        QCOMPARE(calls, QStringList({"undo C C0", "undo B B0"}));
        QCOMPARE(History::recentChanges(), 1);

        History::redo();
        QCOMPARE(History::pointer(), 0);
        QCOMPARE(calls.last(), QString("redo B 2"));
        QCOMPARE(History::recentChanges(), 2);

        record("D");
        QCOMPARE(History::timeline().size(), size_t(3));
        QCOMPARE(History::pointer(), -1);
        QCOMPARE(History::recentChanges(), 3);

        calls.clear();
        History::undo();
        History::undo();
        // B's undo now gets what its redo created, not its original argument.
        QCOMPARE(calls, QStringList({"undo D D0", "undo B B3"}));
    }

    void nothingToUndoOrRedo() {
        History::undo();
        History::redo();
        QCOMPARE(History::recentChanges(), 0);
        QCOMPARE(History::pointer(), -1);

        record("A");
        History::redo();
        QCOMPARE(History::recentChanges(), 1);
        History::undo();
        History::undo();
        QCOMPARE(History::recentChanges(), 0);
        QCOMPARE(calls, QStringList({"undo A A0"}));
    }

    void newActionEndsRedo() {
        record("A");
        History::undo();
        record("B");
        QCOMPARE(History::timeline().size(), size_t(1));
        calls.clear();
        History::undo();
        History::undo();
        History::redo();
        History::redo();
        QCOMPARE(calls, QStringList({"undo B B0", "redo B 2"}));
    }

    void timelineKeepsSixtyEntries() {
        for (int i = 0; i <= History::MAXTIMELINELENGTH; ++i)
            record(QString::number(i));
        QCOMPARE(int(History::timeline().size()), History::MAXTIMELINELENGTH);
        QCOMPARE(History::recentChanges(), 61);

        for (int i = 0; i <= History::MAXTIMELINELENGTH; ++i)
            History::undo();
        QCOMPARE(calls.size(), 60);
        QCOMPARE(calls.first(), QString("undo 60 600"));
        QCOMPARE(calls.last(), QString("undo 1 10"));
        QCOMPARE(History::recentChanges(), 1);
    }

    void savedThenUndoneCountsNegative() {
        record("A");
        History::resetHistoryChanges();
        History::undo();
        QCOMPARE(History::recentChanges(), -1);
        // The timeline survives a save.
        History::redo();
        QCOMPARE(History::recentChanges(), 0);
    }
};

QUIRN_TEST_MAIN(TestHistory)
#include "test_history.moc"
