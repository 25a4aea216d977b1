/*
 * Records named actions in a History and compares the log of their callbacks with the expected
 * order. The pointer is -1 while nothing is undone and goes up by one with each undo, so it gives
 * the place of the last undone entry counted from the newest. The count of recent changes moves
 * separately: up with a record or redo, down with an undo.
 */
#include "historyHandler.h"
#include "testmain.h"

#include <QStringList>

// Each recorded action logs its undo and redo calls, so the order in which
// the timeline hands them out can be checked.
class TestHistory : public QObject {
    Q_OBJECT

    QStringList calls;
    History history;

    // The first undo receives the name with "0" added. A redo returns the name with the number of
    // calls logged so far, and that value is the argument of the next undo: B redone as the third
    // call gives "B3".
    void record(const QString& name) {
        history.addToHistory(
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
        // Clearing the entries and zeroing the change count are separate calls, and the one
        // History serves all the tests.
        history.clear();
        history.resetHistoryChanges();
        calls.clear();
    }

    void exampleSequence() {
        record("A");
        record("B");
        record("C");
        QCOMPARE(history.timeline().size(), size_t(3));
        QCOMPARE(history.pointer(), -1);
        QCOMPARE(history.recentChanges(), 3);

        history.undo();
        QCOMPARE(history.pointer(), 0);
        history.undo();
        QCOMPARE(history.pointer(), 1);
        QCOMPARE(calls, QStringList({"undo C C0", "undo B B0"}));
        QCOMPARE(history.recentChanges(), 1);

        history.redo();
        QCOMPARE(history.pointer(), 0);
        QCOMPARE(calls.last(), QString("redo B 2"));
        QCOMPARE(history.recentChanges(), 2);

        // C is still undone here, so D takes its place and the timeline holds A, B and D.
        record("D");
        QCOMPARE(history.timeline().size(), size_t(3));
        QCOMPARE(history.pointer(), -1);
        QCOMPARE(history.recentChanges(), 3);

        calls.clear();
        history.undo();
        history.undo();
        // B's undo now gets what its redo created, not its original argument.
        QCOMPARE(calls, QStringList({"undo D D0", "undo B B3"}));
    }

    void nothingToUndoOrRedo() {
        history.undo();
        history.redo();
        QCOMPARE(history.recentChanges(), 0);
        QCOMPARE(history.pointer(), -1);

        record("A");
        history.redo();
        QCOMPARE(history.recentChanges(), 1);
        history.undo();
        history.undo();
        QCOMPARE(history.recentChanges(), 0);
        QCOMPARE(calls, QStringList({"undo A A0"}));
    }

    void newActionEndsRedo() {
        record("A");
        history.undo();
        record("B");
        QCOMPARE(history.timeline().size(), size_t(1));
        calls.clear();
        history.undo();
        history.undo();
        history.redo();
        history.redo();
        // The second undo and the second redo find nothing to do, and A is not reachable any more.
        QCOMPARE(calls, QStringList({"undo B B0", "redo B 2"}));
    }

    void timelineKeepsSixtyEntries() {
        // The loop includes its limit and records 61 actions, 0 to 60, so the oldest, 0, falls
        // out.
        for (int i = 0; i <= History::MAXTIMELINELENGTH; ++i)
            record(QString::number(i));
        QCOMPARE(int(history.timeline().size()), History::MAXTIMELINELENGTH);
        QCOMPARE(history.recentChanges(), 61);

        for (int i = 0; i <= History::MAXTIMELINELENGTH; ++i)
            history.undo();
        QCOMPARE(calls.size(), 60);
        QCOMPARE(calls.first(), QString("undo 60 600"));
        QCOMPARE(calls.last(), QString("undo 1 10"));
        // Of the 61 undos only 60 find an entry, and 61 - 60 leaves 1: the dropped action still
        // counts as a change.
        QCOMPARE(history.recentChanges(), 1);
    }

    void savedThenUndoneCountsNegative() {
        record("A");
        history.resetHistoryChanges();
        history.undo();
        // Below zero means the state is one step behind the saved one, which is a change too.
        QCOMPARE(history.recentChanges(), -1);
        // The timeline survives a save.
        history.redo();
        QCOMPARE(history.recentChanges(), 0);
    }
};

QUIRN_TEST_MAIN(TestHistory)
#include "test_history.moc"
