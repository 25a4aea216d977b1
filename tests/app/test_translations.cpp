#include "appContext.h"
#include "helpCommands.h"
#include "noteKindLabel.h"
#include "notesFixture.h"
#include "preferences.h"
#include "quirn.h"
#include "testmain.h"
#include "translations.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeView>

namespace {

// Where a text was seen, and the text (unnamed objects share a place).
using Texts = QVector<QPair<QString, QString>>;

QString nameOf(const QObject* object) {
    const QString name = object->objectName();
    return QString::fromLatin1(object->metaObject()->className()) +
           (name.isEmpty() ? QString() : QLatin1Char(' ') + name);
}

void add(Texts& texts, const QString& where, const QString& text) {
    if (!text.trimmed().isEmpty())
        texts.append({where, text});
}

// Every text a user reads in `root` and the widgets in it: titles, menus,
// actions with their tool tips, labels, buttons, group boxes, docks, combo
// box items, place holders, tab and column titles.
Texts visibleTexts(QWidget* root) {
    Texts texts;
    add(texts, nameOf(root) + " title", root->windowTitle());
    for (QAction* action : root->findChildren<QAction*>()) {
        if (action->objectName().startsWith(QLatin1String("_q_")))
            continue; // Qt's own, e.g. the line edit's clear button
        add(texts, nameOf(action) + " text", action->text());
        add(texts, nameOf(action) + " tip", action->toolTip());
    }
    for (QMenu* menu : root->findChildren<QMenu*>())
        add(texts, nameOf(menu) + " title", menu->title());
    for (QLabel* label : root->findChildren<QLabel*>())
        add(texts, nameOf(label) + " text", label->text());
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        add(texts, nameOf(button) + " text", button->text());
        add(texts, nameOf(button) + " tip", button->toolTip());
    }
    for (QWidget* widget : root->findChildren<QWidget*>())
        add(texts, nameOf(widget) + " widget tip", widget->toolTip());
    for (QGroupBox* box : root->findChildren<QGroupBox*>())
        add(texts, nameOf(box) + " title", box->title());
    for (QDockWidget* dock : root->findChildren<QDockWidget*>())
        add(texts, nameOf(dock) + " title", dock->windowTitle());
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        for (int i = 0; i < combo->count(); ++i)
            add(texts, nameOf(combo) + " item " + QString::number(i), combo->itemText(i));
    for (QLineEdit* edit : root->findChildren<QLineEdit*>())
        if (edit->objectName() != QLatin1String("lineEditAuthor")) // the user's name
            add(texts, nameOf(edit) + " placeholder", edit->placeholderText());
    for (QTextEdit* edit : root->findChildren<QTextEdit*>())
        add(texts, nameOf(edit) + " placeholder", edit->placeholderText());
    for (QTabBar* bar : root->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            add(texts, nameOf(bar) + " tab " + QString::number(i), bar->tabText(i));
    for (QTreeView* tree : root->findChildren<QTreeView*>())
        if (QAbstractItemModel* model = tree->model())
            for (int i = 0; i < model->columnCount(); ++i)
                add(texts, nameOf(tree) + " column " + QString::number(i),
                    model->headerData(i, Qt::Horizontal).toString());
    return texts;
}

// What a window shows, with the lists that fill themselves when opened.
Texts windowTexts(ApplicationContext* ctx) {
    Quirn quirn(ctx, QString());
    emit quirn.layout().menuOpen_Recent->aboutToShow();
    Texts texts = visibleTexts(quirn.mainWindow());
    ManualWindow manual;
    texts += visibleTexts(&manual);
    add(texts, "about box", help::aboutText(QStringLiteral("1.0"), QString()));
    add(texts, "about box with source",
        help::aboutText(QStringLiteral("1.0"), QStringLiteral("https://quirn.example/src")));
    add(texts, "updates box", help::updatesText(QStringLiteral("1.0")));
    for (int k = 0; k < pdfNotes::KINDCOUNT; ++k)
        add(texts, "note kind " + QString::number(k), noteKindLabel(pdfNotes::Kind(k)));
    return texts;
}

// The same in both languages: names, numbers, and words German shares.
bool sameInGerman(const QString& text) {
    static const QStringList same{
        QStringLiteral("Quirn"), QStringLiteral("OK"),   QStringLiteral("OK (Ctrl+Return)"),
        QStringLiteral("PDF"),   QStringLiteral("Text"), QStringLiteral("Text:"),
        QStringLiteral("Polygon"), QStringLiteral("Markdown (*.md)")};
    static const QRegularExpression number(QStringLiteral("^[\\d\\s%.,:+-]*$"));
    return same.contains(text) || number.match(text).hasMatch();
}

// German, once per process (installed translators stay), after the English
// texts were taken.
translations::Loaded installGerman() {
    static const translations::Loaded loaded =
        translations::install(QLocale(QStringLiteral("de_DE")));
    return loaded;
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};

private slots:
    void init() {
        Preferences::data().clear();
        quirn::test::clearSettingsStore();
    }

    // The labels of the kinds of notes follow the engine's order: without a
    // catalogue each reads as the engine names it.
    void noteKindLabelsInEngineOrder() {
        for (int k = 0; k < pdfNotes::KINDCOUNT; ++k)
            QCOMPARE(noteKindLabel(pdfNotes::Kind(k)), pdfNotes::kindName(pdfNotes::Kind(k)));
    }

    // Built in English, then again with the German catalogues: a text seen in
    // both is one the sources do not mark (or the catalogue lacks).
    void everyVisibleTextIsTranslated() {
        const Texts english = windowTexts(&ctx);
        QVERIFY(english.size() > 50);
        QSet<QString> englishTexts;
        for (const auto& [where, text] : english)
            englishTexts << text;
        QVERIFY(englishTexts.contains(QStringLiteral("Save PDF")));
        QVERIFY(englishTexts.contains(QStringLiteral("Clear list")));

        const translations::Loaded loaded = installGerman();
        QVERIFY(loaded.qt);
        QVERIFY(loaded.quirn);
        const Texts german = windowTexts(&ctx);
        QStringList untranslated;
        for (const auto& [where, text] : german)
            if (englishTexts.contains(text) && !sameInGerman(text))
                untranslated << where + ": " + text;
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));
        // Qt's own texts too.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        for (const auto& [where, text] : german)
            QVERIFY2(!text.contains(QLatin1Char('&')) || text.contains(QLatin1String("&amp;")),
                     qPrintable(text));
    }

    // A failure that is both printed and shown: the log line stays English,
    // the status bar reads German.
    void printedInEnglishShownTranslated() {
        QVERIFY(installGerman().quirn);
        QTemporaryDir dir;
        const QString path = quirn::test::writeNotesPdf(dir.filePath("notes.pdf"));
        QVERIFY(!path.isEmpty());
        Quirn quirn(&ctx, path);
        const QString target = dir.filePath("missing/notes.md");
        quirn.askNotesFile = [&](const QString&) { return target; };
        quirn::test::StdoutCapture out;
        quirn.exportNotes();
        QVERIFY2(out.text().contains("Cannot write the notes to " + target + ": "),
                 qPrintable(out.text()));
        const QString shown = quirn.mainWindow()->statusBar()->currentMessage();
        QVERIFY2(shown.startsWith("Die Notizen können nicht nach " + target), qPrintable(shown));
    }
};

QUIRN_TEST_MAIN(TestTranslations)
#include "test_translations.moc"
