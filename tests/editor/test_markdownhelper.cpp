/*
 * Renders short markdown sources with markdown::renderToPdf(), writes the bytes to a temporary
 * folder and judges them by what command line tools report: exit codes, text, fonts, images and a
 * raster of the page. The image test adds two observers, an inotify watch on the folder and a
 * thread acting as the writer of a named pipe, so that a renderer loading a picture is noticed
 * instead of hanging the run. The folder belongs to the test object and is shared by its tests,
 * which is why they write under different file names.
 */
#include "markdownHelper.h"
#include "pdfTools.h"
#include "testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using quirn::test::inkBandHeights;
using quirn::test::runTool;

namespace {

// Files opened in a folder while the watch is on.
class OpenWatch {
public:
    // IN_NONBLOCK makes read() fail at once when no event is waiting, which is what ends the loop
    // in opened(). The watch covers entries directly in the folder, not those of subfolders.
    explicit OpenWatch(const QString& folder) : fd(inotify_init1(IN_NONBLOCK)) {
        if (fd >= 0)
            inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
    }
    // Closing the descriptor also drops its watch.
    ~OpenWatch() {
        if (fd >= 0)
            close(fd);
    }
    bool valid() const { return fd >= 0; }
    // Takes the waiting events out of the queue, so a second call lists what came after the first.
    // One file can appear several times, as opening and reading are separate events.
    QStringList opened() const {
        QStringList names;
        // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
        // One read can bring several events of different lengths.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Events about the folder itself carry no name and have len 0; they are left out.
                if (event->len)
                    names << QString::fromLocal8Bit(event->name);
                // len counts the name with its padding zeros, so it gives the distance to the next
                // event: a 16-byte header with len 16 moves `p` by 32. The name itself ends at its
                // first zero.
                p += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd;
};

// A named pipe that lets a reader through instead of leaving it blocked
// for good, and tells whether anyone opened it.
class PipeGuard {
public:
    // If the pipe cannot be made, for example because the path is taken, `made` stays false and no
    // thread starts; callers check it before going on.
    explicit PipeGuard(const QString& path) : name(QFile::encodeName(path)) {
        if (mkfifo(name.constData(), 0600) != 0)
            return;
        made = true;
        // The thread uses this object's members through `this`, so the object must stay where it
        // is until the destructor has joined the thread.
        watcher = std::thread([this] {
            while (!stop) {
                // Opening a pipe for writing without blocking fails as long as nobody has it open
                // for reading, so a success is the sign of a reader. It also releases a reader
                // blocked in its own open(), and the close() that follows gives that reader the
                // end of the file.
                const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    close(fd);
                }
                // Waits a millisecond between tries, so that a reader is let through quickly
                // without a busy loop.
                usleep(1000);
            }
        });
    }
    ~PipeGuard() {
        // The flag has to be set before the join, or the thread would never leave its loop; the
        // join has to come before the name it uses is destroyed.
        stop = true;
        if (watcher.joinable())
            watcher.join();
        unlink(name.constData());
    }
    bool made = false;
    // Atomic because the thread sets it while the test reads it.
    std::atomic<bool> opened{false};

private:
    QByteArray name;
    std::atomic<bool> stop{false};
    std::thread watcher;
};

} // namespace

// Markdown rendered to a one-page PDF, judged by poppler.
class TestMarkdownHelper : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A small red picture.
    static QByteArray png() {
        // Encoded in memory, as the bytes serve both the picture file in the folder and the inline
        // data address.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Gives the full path of the written file, or an empty string if writing failed.
    QString write(const QByteArray& pdf, const QString& name) {
        const QString file = dir.filePath(name);
        return quirn::test::writeBytes(file, pdf) ? file : QString();
    }

private slots:
    // Three calls give two signals: repeating "# a" is silent, while going to the empty text
    // counts as a change.
    void documentSignalsOnlyChanges() {
        Document doc;
        QSignalSpy spy(&doc, &Document::textChanged);
        doc.setText("# a");
        doc.setText("# a");
        doc.setText("");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QString("# a"));
        // Read by name through the meta-object system, so this also holds `text` in place as a
        // property.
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
        // From here the text is good and the scale is at fault. A NaN fails every ordered
        // comparison, so a plain test for `scale <= 0` would let it pass.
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
        // Each word or phrase is searched on its own, so bullets and item numbers that the tool
        // prints between them do not matter.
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
        // The line feed after the 1 keeps a count such as 10 or 12 from matching.
        QVERIFY(runTool("pdfinfo", {file}).contains(QRegularExpression("Pages: +1\\n")));
        const QString found = runTool("pdftotext", {file, "-"}).simplified();
        for (const QString& w : words)
            QVERIFY2(found.contains(w), qPrintable(w + " not in: " + found));
        // Checked for all rows: neither the bold markers nor a link's address may show up as text.
        QVERIFY(!found.contains("**") && !found.contains("example.org"));
    }

    // A box's source comes with the document, from anyone: no image it names
    // is read (a local picture would travel on in the saved page, a device or
    // pipe would hang the program). An image shows as its alt text.
    void imagesAreNeverLoaded_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        const QString pic = dir.filePath("pic.png");
        QTest::newRow("file address") << QString("![file alt](file://%1)").arg(pic) << "file alt";
        QTest::newRow("absolute path") << QString("![absolute alt](%1)").arg(pic) << "absolute alt";
        QTest::newRow("relative path") << "see ![relative alt](pic.png) here"
                                       << "relative alt";
        QTest::newRow("system file") << "![host alt](file:///etc/hostname)"
                                     << "host alt";
        // This picture comes inside the source, so no file access can give it away; the image list
        // of the finished PDF is what would show it.
        QTest::newRow("inline address")
            << "![inline alt](data:image/png;base64," + QString::fromLatin1(png().toBase64()) + ")"
            << "inline alt";
        // No alt text is expected from raw HTML, just that the text after it still reaches the
        // page.
        QTest::newRow("raw HTML block")
            << QString("<img src=\"%1\" alt=\"x\">\n\nafter block").arg(pic) << "after block";
        QTest::newRow("raw HTML in a line") << "before <img src=\"pic.png\"> after"
                                            << "after";
        QTest::newRow("named pipe")
            << QString("![pipe alt](%1)").arg(dir.filePath("pipe")) << "pipe alt";
        QTest::newRow("endless device") << "![zero alt](/dev/zero)"
                                        << "zero alt";
    }
    void imagesAreNeverLoaded() {
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // Picture and pipe are put in place before the watch starts, so making them is not
        // reported. The pipe thread's tries add nothing either, as an open that fails is no open
        // event.
        QVERIFY(quirn::test::writeBytes(dir.filePath("pic.png"), png()));
        PipeGuard pipe(dir.filePath("pipe"));
        QVERIFY(pipe.made);
        const QString kept = QDir::currentPath();
        // Makes the relative name "pic.png" lead to the real picture. Elsewhere those rows would
        // pass merely because no such file exists.
        QVERIFY(QDir::setCurrent(dir.path()));
        markdown::RenderedPage page;
        {
            const OpenWatch watch(dir.path());
            QVERIFY(watch.valid());
            page = markdown::renderToPdf(source);
            // Taken before the PDF is written to the same folder, which would count as an opened
            // file too.
            const QStringList opened = watch.opened();
            QVERIFY2(opened.isEmpty(), qPrintable(opened.join(' ')));
        }
        QDir::setCurrent(kept);
        QVERIFY(!pipe.opened);
        const QString file = write(page.pdf, "images.pdf");
        const QString images = runTool("pdfimages", {"-list", file});
        // The list starts with two header lines even when there are no images, so a third line
        // means that a picture was embedded.
        QVERIFY2(images.split('\n', Qt::SkipEmptyParts).size() <= 2, qPrintable(images));
        const QString text = runTool("pdftotext", {file, "-"}).simplified();
        QVERIFY2(text.contains(shown), qPrintable(text));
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
        // Looks for "Mono" in the embedded font names. The second check gives the first its
        // meaning: without code in the text no such face may appear.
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
        // 11 characters repeated 40 times make 440, too long for one line, so this text must wrap
        // and fill most of the widest box.
        const auto longText = markdown::renderToPdf(QString("many words ").repeated(40));
        const auto twoLines = markdown::renderToPdf("word\n\nword");
        const auto half = markdown::renderToPdf(QString("many words ").repeated(40), 0.5);
        QVERIFY(shortText.size.width() < 80);
        QVERIFY(shortText.size.height() < 30);
        QVERIFY(longText.size.width() <= markdown::MAXBOXWIDTH);
        QVERIFY(longText.size.width() > markdown::MAXBOXWIDTH * 0.8);
        QVERIFY(longText.size.height() > 4 * shortText.size.height());
        QVERIFY(twoLines.size.height() > shortText.size.height());
        // The width follows the longest line, and both lines are the same word, so a second
        // paragraph adds height alone.
        QCOMPARE(twoLines.size.width(), shortText.size.width());
        // The limit scales with the text: at 0.5 the page may be half as wide as at full size and
        // must again fill over 80 percent of that.
        QVERIFY(half.size.width() <= markdown::MAXBOXWIDTH / 2);
        QVERIFY(half.size.width() > markdown::MAXBOXWIDTH / 2 * 0.8);
        const QString file = write(longText.pdf, "long.pdf");
        const QString info = runTool("pdfinfo", {file});
        // The size returned with the page must be the one in the file, since callers see the first
        // and readers the second.
        QVERIFY2(info.contains(QRegularExpression(QString("Page size: +%1 x %2 pts")
                                                      .arg(longText.size.width())
                                                      .arg(longText.size.height()))),
                 qPrintable(info));
    }
};

QUIRN_TEST_MAIN(TestMarkdownHelper)
#include "test_markdownhelper.moc"
