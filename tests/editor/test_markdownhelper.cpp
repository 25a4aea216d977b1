#include "markdownHelper.h"
#include "pdfTools.h"
#include "testmain.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::inkBandHeights;
using quirn::test::runTool;

// Markdown rendered to a one-page PDF, judged by poppler.
class TestMarkdownHelper : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString write(const QByteArray& pdf, const QString& name) {
        const QString file = dir.filePath(name);
        return quirn::test::writeBytes(file, pdf) ? file : QString();
    }

private slots:
    void documentSignalsOnlyChanges() {
        Document doc;
        QSignalSpy spy(&doc, &Document::textChanged);
        doc.setText("# a");
        doc.setText("# a");
        doc.setText("");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QString("# a"));
        QCOMPARE(doc.property("text").toString(), QString());
        markdownHelper helper;
        helper.loadGetMarkdownPage("*x*");
        QCOMPARE(helper.document()->text(), QString("*x*"));
    }

    void blankTextRendersNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("scale");
        QTest::newRow("empty") << "" << 1.0;
        QTest::newRow("spaces and line feeds") << " \n\t\n" << 1.0;
        QTest::newRow("zero scale") << "# Title" << 0.0;
        QTest::newRow("not a number") << "# Title" << qQNaN();
    }
    void blankTextRendersNothing() {
        QFETCH(QString, text);
        QFETCH(double, scale);
        const markdown::RenderedPage page = markdown::renderToPdf(text, scale);
        QVERIFY(page.pdf.isEmpty());
        QVERIFY(page.size.isEmpty());
    }

    // Every kind of markup reaches the page as text poppler can read.
    void wordsOfEveryMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("heading and body")
            << "# Title line\n\nbody text here" << QStringList{"Title line", "body text here"};
        QTest::newRow("bold and italic")
            << "some **strong** and *slanted* words" << QStringList{"strong", "slanted", "words"};
        QTest::newRow("lists") << "- first item\n- second item\n\n1. one\n2. two"
                               << QStringList{"first item", "second item", "one", "two"};
        QTest::newRow("code span") << "call `make_box()` now" << QStringList{"make_box()", "now"};
        QTest::newRow("link as its text") << "see [the manual](https://example.org/x) please"
                                          << QStringList{"the manual", "please"};
        QTest::newRow("non-Latin")
            << "## Überschrift\n\nGrüße ça va" << QStringList{"Überschrift", "Grüße ça va"};
    }
    void wordsOfEveryMarkup() {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        const markdown::RenderedPage page = markdown::renderToPdf(text);
        const QString file = write(page.pdf, "words.pdf");
        int code = -1;
        const QString check = runTool("qpdf", {"--check", file}, &code);
        QVERIFY2(code == 0, qPrintable(check));
        QVERIFY(runTool("pdfinfo", {file}).contains(QRegularExpression("Pages: +1\\n")));
        const QString found = runTool("pdftotext", {file, "-"}).simplified();
        for (const QString& w : words)
            QVERIFY2(found.contains(w), qPrintable(w + " not in: " + found));
        QVERIFY(!found.contains("**") && !found.contains("example.org"));
    }

    void headingIsLargerThanBody() {
        const markdown::RenderedPage page = markdown::renderToPdf("# Heading\n\nbody line of text");
        const QString file = write(page.pdf, "heading.pdf");
        const QString prefix = dir.filePath("heading");
        int code = -1;
        runTool("pdftoppm", {"-r", "288", "-singlefile", "-png", file, prefix}, &code);
        QCOMPARE(code, 0);
        const QImage image(prefix + ".png");
        QVERIFY(!image.isNull());
        // Inside the frame drawn along the edges.
        const QList<int> bands =
            inkBandHeights(image, image.rect().marginsRemoved(QMargins(8, 8, 8, 8)));
        QCOMPARE(bands.size(), 2);
        QVERIFY2(bands[0] > bands[1] * 3 / 2,
                 qPrintable(QString("%1 %2").arg(bands[0]).arg(bands[1])));
    }

    // Code in a fixed-pitch face, whatever the platform's fixed font is.
    void codeIsMonospace() {
        const QString file = write(markdown::renderToPdf("text `code`").pdf, "code.pdf");
        const QString fonts = runTool("pdffonts", {file});
        QVERIFY2(fonts.contains("Mono"), qPrintable(fonts));
        QVERIFY2(!runTool("pdffonts", {write(markdown::renderToPdf("text").pdf, "plain.pdf")})
                      .contains("Mono"),
                 "plain text uses the fixed-pitch face");
    }

    // The page is as wide as its longest line allows, up to the widest box,
    // and grows with the text size.
    void pageIsSizedToTheContent() {
        const auto shortText = markdown::renderToPdf("word");
        const auto longText = markdown::renderToPdf(QString("many words ").repeated(40));
        const auto twoLines = markdown::renderToPdf("word\n\nword");
        const auto half = markdown::renderToPdf(QString("many words ").repeated(40), 0.5);
        QVERIFY(shortText.size.width() < 80);
        QVERIFY(shortText.size.height() < 30);
        QVERIFY(longText.size.width() <= markdown::MAXBOXWIDTH);
        QVERIFY(longText.size.width() > markdown::MAXBOXWIDTH * 0.8);
        QVERIFY(longText.size.height() > 4 * shortText.size.height());
        QVERIFY(twoLines.size.height() > shortText.size.height());
        QCOMPARE(twoLines.size.width(), shortText.size.width());
        QVERIFY(half.size.width() <= markdown::MAXBOXWIDTH / 2);
        QVERIFY(half.size.width() > markdown::MAXBOXWIDTH / 2 * 0.8);
        const QString file = write(longText.pdf, "long.pdf");
        const QString info = runTool("pdfinfo", {file});
        QVERIFY2(info.contains(QRegularExpression(QString("Page size: +%1 x %2 pts")
                                                      .arg(longText.size.width())
                                                      .arg(longText.size.height()))),
                 qPrintable(info));
    }
};

QUIRN_TEST_MAIN(TestMarkdownHelper)
#include "test_markdownhelper.moc"
