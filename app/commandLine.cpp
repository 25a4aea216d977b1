#include "commandLine.h"

#include "util.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

CommandLine parseCommandLine(const QStringList& arguments, bool unknownOptionsAllowed) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Write notes onto PDF files as standard annotations."));
    // Qt's own help option also offers a help of Qt's options, which only its
    // exiting parser can print.
    const QCommandLineOption helpOption(
        {QStringLiteral("h"), QStringLiteral("help")},
        QCoreApplication::translate("main", "Displays help on commandline options."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption exportOption(
        QStringLiteral("export-notes"),
        QCoreApplication::translate("main", "Print the notes of a PDF file as Markdown and exit."),
        QStringLiteral("file.pdf"));
    parser.addOption(exportOption);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QCoreApplication::translate("main", "PDF file to open; created when it does not exist."),
        QStringLiteral("[file]"));

    // parse() only returns false on an error, where process() would print and exit. Options it did
    // recognise stay set, so `--bogus --help` still ends in Help.
    const bool parsed = parser.parse(arguments);
    CommandLine result;
    if (parser.isSet(helpOption)) {
        result.action = CommandLine::Action::Help;
        // Qt's help text names the program from the application object.
        if (QCoreApplication::instance())
            result.output = parser.helpText();
    } else if (parser.isSet(versionOption)) {
        result.action = CommandLine::Action::Version;
        result.output = QCoreApplication::applicationName() + ' ' +
                        QCoreApplication::applicationVersion() + '\n';
    } else if (parsed && parser.isSet(exportOption)) {
        // A missing value after --export-notes makes parse() fail, so that case goes on to the
        // branches below instead of exporting an empty path.
        result.action = CommandLine::Action::ExportNotes;
        result.exportNotes = parser.value(exportOption);
    } else if (!parsed && !unknownOptionsAllowed) {
        result.action = CommandLine::Action::Error;
        result.output = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        // With unknown options allowed, `--bogus a.pdf b.pdf` arrives here too: files holds both
        // names and file is a.pdf.
        result.files = parser.positionalArguments();
        result.file = result.files.constFirst();
    }
    return result;
}

QString existingDocument(const QString& file) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(file));
    if (QFileInfo(path).isFile())
        return path;
    const QString pdfPath = withSuffix(path, QStringLiteral(".pdf"));
    return QFileInfo(pdfPath).isFile() ? pdfPath : QString();
}
