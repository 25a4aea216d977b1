#include "commandLine.h"
#include "notesFixture.h"
#include "testmain.h"

#include <QProcess>
#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>

// Lets the enum travel through QVariant, which addColumn and QFETCH use for table values.
Q_DECLARE_METATYPE(CommandLine::Action)

namespace {

struct Run {
    // Stays -1 for a run that crashed or was killed, so it passes neither the "== 0" nor the "> 0"
    // checks below.
    int exitCode = -1;
    QString out;
};

// Runs the real program; `display` false leaves it no display to open a window on.
// `platform` empty leaves no platform chosen either.
Run runQuirn(const QStringList& arguments, bool display, const QString& platform = "xcb") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a display the child inherits the environment unchanged and `platform` is ignored.
    if (!display) {
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (!platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", platform);
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUIRN_BUILD_DIR "/quirn"), arguments);
    // A child still running after 30 seconds is killed. The second wait lets QProcess collect its
    // end, so the exit status read below is that of the killed run.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    Run run;
    // exitCode() means something only after a normal exit.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Standard error is a separate channel and is not part of `out`.
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName("Quirn");
        // Used by the parse() rows that expect "Quirn 1.8". A child process does not see these
        // values, yet its rows expect the same text, so a new version number has to be changed in
        // both places.
        QCoreApplication::setApplicationVersion("1.8");
    }

    // The file the window opens for a file argument, relative to the
    // current folder: "notes" opens notes.pdf when only that exists.
    void existingDocument_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("opened");
        QTest::newRow("the file") << QStringList{"a.pdf"} << "a.pdf" << "a.pdf";
        QTest::newRow("name without .pdf") << QStringList{"notes.pdf"} << "notes" << "notes.pdf";
        QTest::newRow("both exist") << QStringList{"notes", "notes.pdf"} << "notes" << "notes";
        QTest::newRow("in a subfolder") << QStringList{"sub/b.pdf"} << "sub/../sub/b" << "sub/b.pdf";
        QTest::newRow("neither") << QStringList{"other.pdf"} << "new" << "";
        QTest::newRow("a folder") << QStringList{"sub/c.pdf"} << "sub" << "";
    }
    void existingDocument() {
        QFETCH(QStringList, files);
        QFETCH(QString, argument);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        for (const QString& file : files) {
            QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(file)).path()));
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString found = ::existingDocument(argument);
        QDir::setCurrent(before);
        QCOMPARE(found, opened.isEmpty() ? QString() : dir.filePath(opened));
    }

    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QStringList>("files");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << A::Run << QStringList{};
        QTest::newRow("one file") << QStringList{"a.pdf"} << A::Run << QStringList{"a.pdf"};
        QTest::newRow("several files, in order")
            << QStringList{"b.pdf", "a.pdf", "c"} << A::Run << QStringList{"b.pdf", "a.pdf", "c"};
        // After "--" a leading dash no longer makes an option, so "-dash.pdf" is a file.
        QTest::newRow("file after --")
            << QStringList{"--", "-dash.pdf"} << A::Run << QStringList{"-dash.pdf"};
        QTest::newRow("file with spaces")
            << QStringList{"my notes.pdf"} << A::Run << QStringList{"my notes.pdf"};
        QTest::newRow("--help") << QStringList{"--help"} << A::Help << QStringList{};
        QTest::newRow("-h with a file") << QStringList{"a.pdf", "-h"} << A::Help << QStringList{};
        QTest::newRow("--version") << QStringList{"--version"} << A::Version << QStringList{};
        QTest::newRow("-v") << QStringList{"-v"} << A::Version << QStringList{};
        QTest::newRow("help wins over unknown")
            << QStringList{"--bogus", "--help"} << A::Help << QStringList{};
        QTest::newRow("unknown option")
            << QStringList{"--bogus", "a.pdf"} << A::Error << QStringList{};
        // The file belongs to the option: it is expected in exportNotes, and `files` stays empty.
        QTest::newRow("--export-notes")
            << QStringList{"--export-notes", "a.pdf"} << A::ExportNotes << QStringList{};
        QTest::newRow("help wins over --export-notes")
            << QStringList{"--export-notes", "a.pdf", "-h"} << A::Help << QStringList{};
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QStringList, files);
        // The parser gets the program name as first element, as in argv; the table rows leave it
        // out.
        const CommandLine result = parseCommandLine(QStringList{"quirn"} + arguments);
        QCOMPARE(result.action, action);
        // Without files, value(0) below gives an empty string instead of failing, so rows with an
        // empty list also check that `file` is empty.
        QCOMPARE(result.files, files);
        // The window opens the first.
        QCOMPARE(result.file, files.value(0));
        if (action == CommandLine::Action::Error)
            QCOMPARE(result.output, "Unknown option 'bogus'.");
        if (action == CommandLine::Action::Version)
            QCOMPARE(result.output, "Quirn 1.8\n");
        if (action == CommandLine::Action::ExportNotes)
            QCOMPARE(result.exportNotes, "a.pdf");
    }

    void unknownOptionsAllowedBeforeQtTookItsOwn() {
        // The flag set to true keeps "-platform" from ending in Action::Error. Only the action is
        // checked, not what became of "offscreen".
        const CommandLine result =
            parseCommandLine({"quirn", "-platform", "offscreen", "a.pdf"}, true);
        QCOMPARE(result.action, CommandLine::Action::Run);
    }

    // Help and version answer and exit without a display, so no window is opened.
    void helpAndVersionWithoutWindow_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("start");
        QTest::newRow("--help") << "--help"
                                << "Usage: ";
        QTest::newRow("-h") << "-h"
                            << "Usage: ";
        QTest::newRow("--version") << "--version"
                                   << "Quirn 1.8\n";
        QTest::newRow("-v") << "-v"
                            << "Quirn 1.8\n";
    }
    void helpAndVersionWithoutWindow() {
        QFETCH(QString, option);
        QFETCH(QString, start);
        // The platform defaults to xcb here while DISPLAY is removed, so a program that tried to
        // connect to a display first could not exit with 0.
        const Run run = runQuirn({option}, false);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(start), qPrintable(run.out));
        QVERIFY(!run.out.contains("Dependencies loaded"));
        // Help is checked by its start and two parts, version output as a whole: one extra line
        // printed before or after it fails the row.
        if (start.startsWith("Usage"))
            QVERIFY(run.out.contains("[file]") && run.out.contains("--version"));
        else
            QCOMPARE(run.out, start);
    }

    // Printing into a pipe nobody reads fails quietly: the program goes on
    // (here: to its normal end) rather than being killed by the signal.
    void outputNobodyReads() {
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        ::close(pipeFds[0]);
        const QByteArray program = QByteArrayLiteral(QUIRN_BUILD_DIR "/quirn");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::execl(program.constData(), program.constData(), "--version", nullptr);
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(!WIFSIGNALED(status), qPrintable(QString::number(WTERMSIG(status))));
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // What cannot be started is one line naming it and a non-zero exit.
    void unusableCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("lastLine");
        const QString missing = QDir::tempPath() + "/quirn-no-such-folder/notes.pdf";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("file in a missing folder")
            << QStringList{missing} << "Unable to open " + missing;
    }
    void unusableCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, lastLine);
        // The platform comes as an argument, ahead of the arguments under test.
        const Run run = runQuirn(QStringList{"-platform", "offscreen"} + arguments, true);
        QVERIFY(run.exitCode > 0);
        // Other output may come first; only the last non-empty line has to match.
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.last() == lastLine, qPrintable(run.out));
    }

    void unreadableFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.pdf");
        QFile f(path);
        QVERIFY(f.open(QFile::WriteOnly));
        f.write("not a pdf at all");
        // Closing flushes the buffered bytes, so the child finds them on disk.
        f.close();
        const Run run = runQuirn({"-platform", "offscreen", path}, true);
        QVERIFY(run.exitCode > 0);
        QVERIFY2(run.out.trimmed().endsWith("Unable to open " + path), qPrintable(run.out));
    }

    // Notes out of a file: no display, no platform chosen, no window.
    void exportNotes() {
        QTemporaryDir dir;
        const QString path = quirn::test::writeNotesPdf(dir.filePath("notes.pdf"));
        QVERIFY(!path.isEmpty());
        // The empty platform leaves QT_QPA_PLATFORM unset, not set to xcb.
        const Run run = runQuirn({"--export-notes", path}, false, QString());
        QCOMPARE(run.exitCode, 0);
        const QString out = run.out;
        // Nothing may be printed ahead of the heading. In the thread checked below, each reply
        // level adds two spaces: bullets at 0, 2 and 4, their texts at 2, 4 and 6. A note without
        // a date ends its line after the author.
        QVERIFY2(out.startsWith("# Notes: notes.pdf\n"), qPrintable(out));
        QVERIFY(!out.contains("Dependencies loaded"));
        namespace notes = quirn::test::notes;
        // Replies indented under what they answer, texts intact.
        QVERIFY2(out.contains(QString("- **Text** by Ana, 2024-01-31T12:00:00+01:00\n  ") +
                              notes::sticky + "\n  - **Text** by Ben, 2024-02-01T00:00:00Z\n    " +
                              notes::firstReply + "\n    - **Text** by Ana\n      " +
                              notes::secondReply + "\n"),
                 qPrintable(out));
        QVERIFY(out.contains("- **Highlight** by Ben\n  > " + notes::coveredWords + "\n"));
        // Checks that each kind occurs somewhere, not how often or under which page.
        for (const QString& kind : notes::page1Kinds + notes::page2Kinds)
            QVERIFY2(out.contains("- **" + kind + "**"), qPrintable(kind));
        QVERIFY(out.contains(notes::popupText));
        QVERIFY(out.contains("## Page 1\n") && out.contains("## Page 2\n"));
    }

    void exportNotesOfUnreadableFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a PDF") << QByteArray("not a pdf at all");
        // Empty bytes stand for a file that is never written.
        QTest::newRow("missing") << QByteArray();
    }
    void exportNotesOfUnreadableFile() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.pdf");
        if (!bytes.isEmpty())
            QVERIFY(quirn::test::writeBytes(path, bytes));
        const Run run = runQuirn({"--export-notes", path}, false, QString());
        QVERIFY(run.exitCode > 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // Stricter than unusableCommandLine: the message must be the only non-empty line. Its end
        // is left open, so a reason may follow the path.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Cannot read the notes of " + path), qPrintable(run.out));
    }
};

// The class is defined in a .cpp file, so moc's output is included after it; the include follows
// the file's name.
QUIRN_TEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
