/*
 * Builds small PDFs, opens them with pdfEngine and checks what pdfNotes and notesMarkdown make of
 * their annotations. One good fixture, written once before the tests, supplies the ordinary notes,
 * while malformed pages are put together from raw object strings inside the tests. The full
 * listing, the quick listing and the reading of chosen notes are held against one another by
 * position, so list order matters throughout. Tests that save do so on a copy and reopen it with a
 * second engine, which leaves the shared fixture as it was written.
 */
#include "engineFixtures.h"
#include "notesFixture.h"
#include "notesMarkdown.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfNotes.h"
#include "testmain.h"

#include <QTemporaryDir>

using namespace fixtures;
namespace notes = quirn::test::notes;

namespace {

// Keeps list order, so a single comparison with the expected names checks the number of notes,
// their kinds and their order at once.
QStringList kindsOf(const std::vector<pdfNotes::Note>& list) {
    QStringList kinds;
    for (const auto& n : list)
        kinds << pdfNotes::kindName(n.kind);
    return kinds;
}

// Returns the first match as a pointer into the list, so it is good only while that vector lives
// unchanged. Null means no note has the text, and callers check that before using it.
const pdfNotes::Note* withText(const std::vector<pdfNotes::Note>& list, const QString& text) {
    for (const auto& n : list)
        if (n.text == text)
            return &n;
    return nullptr;
}

} // namespace

// Qt Test creates one object for the whole run, so the folder and the fixture path are shared by
// all tests. A test that writes needs a file name of its own in the folder.
class TestNotes : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString fixture;

private slots:
    // Qt Test runs this before the other slots, and a failure here skips them, so no test has to
    // check the path again.
    void initTestCase() {
        fixture = quirn::test::writeNotesPdf(dir.filePath("notes.pdf"));
        QVERIFY(!fixture.isEmpty());
    }

    void listsEveryKindWithItsEntries() {
        pdfEngine engine;
        engine.openPdf(fixture);
        // Pages count from 0 here, while the Markdown headings count from 1.
        const auto page1 = pdfNotes::notesOn(engine.getPage(0));
        const auto page2 = pdfNotes::notesOn(engine.getPage(1));
        // Links and popups are not notes.
        QCOMPARE(kindsOf(page1), notes::page1Kinds);
        QCOMPARE(kindsOf(page2), notes::page2Kinds);

        // Fixed indexes are used from here on. The comparison of kinds above returns from the test
        // when the list differs, so a short list is never indexed past its end.
        const pdfNotes::Note& sticky = page1[0];
        QCOMPARE(sticky.text, notes::sticky);
        QCOMPARE(sticky.author, QString("Ana"));
        QCOMPARE(sticky.color, QColor(Qt::yellow));
        // The fixture's date is 12:00 at +01:00, which is 11:00 UTC. Converting first makes the
        // check one of the instant, whatever offset the note keeps.
        QCOMPARE(sticky.modified.toUTC(), QDateTime(QDate(2024, 1, 31), QTime(11, 0), Qt::UTC));
        // replyTo is an index into the same list, not an object number; -1 marks a note that
        // answers nothing.
        QCOMPARE(sticky.replyTo, -1);
        QVERIFY(sticky.ref.isValid());
        // The handle must lead back to the very annotation the note was read from, since later
        // edits go through it.
        QCOMPARE(pdfAnnot::contents(sticky.ref), notes::sticky);
        // Page space: the note's /Rect 100 600 120 620 on an 842 high page.
        QCOMPARE(sticky.rect, QRectF(100, 222, 20, 20));

        // The chain: reply -> sticky, reply to reply -> reply.
        QCOMPARE(page1[1].text, notes::firstReply);
        QCOMPARE(page1[1].replyTo, 0);
        QCOMPARE(page1[1].modified.date(), QDate(2024, 2, 1));
        QCOMPARE(page1[2].text, notes::secondReply);
        // A reply to a reply names its direct parent, index 1, not the note at the root of the
        // chain.
        QCOMPARE(page1[2].replyTo, 1);
        // A note without a usable date gets an invalid QDateTime, not the current time or some
        // default.
        QVERIFY(!page1[2].modified.isValid());

        // The highlight has no text: the page's text under it stands in.
        const pdfNotes::Note& highlight = page1[4];
        // The borrowed words go into coveredText alone. text stays empty, so a caller can still
        // tell that the note has none of its own.
        QVERIFY(highlight.text.isEmpty());
        QCOMPARE(highlight.coveredText, notes::coveredWords);
        // A text of its own wins.
        const pdfNotes::Note* underline = withText(page1, notes::underlineText);
        QVERIFY(underline);
        QVERIFY(underline->coveredText.isEmpty());
        QCOMPARE(underline->color, QColor(Qt::blue));

        // The text only the popup holds.
        QCOMPARE(page2.back().text, notes::popupText);
        // An invalid QColor tells a missing colour from black, which is a colour a note may really
        // have.
        QVERIFY(!page2[3].color.isValid()); // no /C
    }

    void parsesDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // A default-made QDateTime is invalid, and rows that expect it stand for strings that must
        // be refused.
        const QDateTime invalid;
        QTest::newRow("full, offset")
            << "D:20240131120000+01'00'"
            << QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::OffsetFromUTC, 3600);
        // The sign covers the minutes as well: -(5 * 3600 + 1800) is -19800 seconds, so 12:00 at
        // -05:30 is 17:30 UTC.
        QTest::newRow("negative offset, no closing quote")
            << "D:20240131120000-05'30"
            << QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::OffsetFromUTC, -(5 * 3600 + 1800));
        QTest::newRow("Z") << "D:20240131120000Z"
                           << QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::UTC);
        // Without a zone the time is taken as UTC, not as local time, so the result doesn't depend
        // on the machine's settings.
        QTest::newRow("no zone") << "D:20240131120000"
                                 << QDateTime(QDate(2024, 1, 31), QTime(12, 0), Qt::UTC);
        QTest::newRow("no prefix, minutes")
            << "202401311205" << QDateTime(QDate(2024, 1, 31), QTime(12, 5), Qt::UTC);
        // Parts left out fall back to their lowest value: January, the first, midnight.
        QTest::newRow("year only")
            << "D:2024" << QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // A part out of range makes the whole date invalid. It is neither clamped nor carried
        // over, so month 13 doesn't become January 2025.
        QTest::newRow("month 13") << "D:20241301" << invalid;
        QTest::newRow("hour 25") << "D:2024010125" << invalid;
        QTest::newRow("words") << "yesterday" << invalid;
        QTest::newRow("empty") << "" << invalid;
        // A bad zone spoils the date too, though the part before it is fine.
        QTest::newRow("zone hours 99") << "D:20240101000000+99'00'" << invalid;
    }
    void parsesDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = pdfNotes::parseDate(text);
        // Validity is compared first, so a refused string and an accepted one can't pass as equal;
        // only valid dates go on to be compared as instants.
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(parsed.toUTC(), expected.toUTC());
    }

    // Hostile entries: endless strings are cut, circles of replies end.
    void hostileNotes() {
        const QByteArray huge(200000, 'x');
        // Objects are numbered by their place in the list, from 1, so the four annotations are
        // objects 4 to 7 and become notes 0 to 3. The first two answer each other, the third
        // answers itself and the fourth answers an object that doesn't exist.
        QList<QByteArray> o;
        o << "<< /Type /Catalog /Pages 2 0 R >>"
          << "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"
          << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
             "/Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>"
          << "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 5 0 R /T (" + huge +
                 ") /Contents (" + huge + ") >>"
          << "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 4 0 R >>"
          << "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 6 0 R /C [9 -1 (x)] >>"
          << "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints 5 /IRT 99 0 R "
             "/M (D:99999999999999+99) >>";
        const QString path = dir.filePath("hostile.pdf");
        QVERIFY(writeBytes(path, quirn::test::pdfFromObjects(o)));
        pdfEngine engine;
        engine.openPdf(path);
        const auto list = pdfNotes::notesOn(engine.getPage(0));
        QCOMPARE(list.size(), size_t(4));
        // Equality, not just an upper bound: an overlong string is cut at the limit, not dropped.
        QCOMPARE(list[0].text.size(), pdfNotes::MAXTEXT);
        QCOMPARE(list[0].author.size(), pdfNotes::MAXAUTHOR);
        // Every note reaches a note that answers nothing.
        for (const auto& n : list) {
            // Walks up from each note, whose index comes from its distance to the start of the
            // vector. Without a circle, four notes allow at most three steps; in a circle the loop
            // stops at step five, which fails the check below instead of hanging the test.
            int steps = 0, at = int(&n - list.data());
            while (list[size_t(at)].replyTo >= 0 && steps <= int(list.size()))
                at = list[size_t(at)].replyTo, ++steps;
            QVERIFY(steps <= int(list.size()));
        }
        QCOMPARE(list[2].replyTo, -1); // answers itself
        QCOMPARE(list[3].replyTo, -1); // answers nothing there
        QVERIFY(!list[3].modified.isValid());
        // The bound is four notes at three times the text limit each. That leaves room for markup
        // and indentation while tying the output to the cut lengths.
        const QString markdown = notesMarkdown::pagePart(0, list);
        QVERIFY(markdown.size() < 3 * 4 * pdfNotes::MAXTEXT);
    }

    // Whatever /Annots, /Popup and /IRT hold, listing ends with what is a
    // note, and replies answer notes of the page only, with no circles.
    void hostilePages_data() {
        QTest::addColumn<QByteArray>("annots"); // the page's /Annots entry
        QTest::addColumn<QList<QByteArray>>("more"); // objects 4, 5 ...
        // texts and replyTo run in parallel, one entry for each note expected. The replyTo values
        // index this list of notes, so entries of /Annots that are no notes don't count.
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("replyTo");
        // Left open on purpose: each row adds its own entries and the closing brackets.
        const QByteArray text = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] ";
        QTest::newRow("annots a number") << QByteArray("5") << QList<QByteArray>() << QStringList()
                                         << QList<int>();
        // The dictionary looks like a note itself, but /Annots must be an array, so nothing is
        // listed.
        QTest::newRow("annots a dictionary")
            << QByteArray("<< /Subtype /Text /Rect [0 0 1 1] /Contents (x) >>")
            << QList<QByteArray>() << QStringList() << QList<int>();
        QTest::newRow("annots a reference to an array")
            << QByteArray("4 0 R") << QList<QByteArray>{"[5 0 R]", text + "/Contents (a) >>"}
            << QStringList{"a"} << QList<int>{-1};
        // Object 5 is named twice, once inside a nested array. It is listed once because nested
        // arrays aren't entered, not because repeats are merged.
        QTest::newRow("entries that are no dictionaries")
            << QByteArray("[1 (x) null /Name 99 0 R 4 0 R [5 0 R] 5 0 R]")
            << QList<QByteArray>{"(a string)", text + "/Contents (only) >>"}
            << QStringList{"only"} << QList<int>{-1};
        // The subtype has to be a PDF name; the string (Text) doesn't count as /Text.
        QTest::newRow("subtype missing or a string")
            << QByteArray("[4 0 R 5 0 R 6 0 R]")
            << QList<QByteArray>{"<< /Rect [0 0 1 1] /Contents (none) >>",
                                 "<< /Subtype (Text) /Contents (string) >>",
                                 text + "/Contents (real) >>"}
            << QStringList{"real"} << QList<int>{-1};
        // Object 3 is the page itself. A useless /Popup costs the note nothing but the popup's
        // text: it is still listed, with an empty text.
        QTest::newRow("popup on another page, itself, a number")
            << QByteArray("[4 0 R 5 0 R 6 0 R]")
            << QList<QByteArray>{text + "/Popup 3 0 R >>", text + "/Popup 5 0 R >>",
                                 text + "/Popup 7 >>"}
            << QStringList{"", "", ""} << QList<int>{-1, -1, -1};
        // Two spaces count as no text, so the popup's words are used. The popup adds no entry of
        // its own.
        QTest::newRow("popup text when own is blank")
            << QByteArray("[4 0 R 5 0 R]")
            << QList<QByteArray>{text + "/Contents (  ) /Popup 5 0 R >>",
                                 "<< /Subtype /Popup /Contents (from popup) >>"}
            << QStringList{"from popup"} << QList<int>{-1};
        QTest::newRow("irt itself, the page, a string, a missing object")
            << QByteArray("[4 0 R 5 0 R 6 0 R 7 0 R]")
            << QList<QByteArray>{text + "/IRT 4 0 R >>", text + "/IRT 3 0 R >>",
                                 text + "/IRT (4 0 R) >>", text + "/IRT 99 0 R >>"}
            << QStringList{"", "", "", ""} << QList<int>{-1, -1, -1, -1};
        // As indexes the links are 0 to 1, 1 to 2, 2 to 0 and 3 to 0. Only the link that closes
        // the circle, 2 to 0, is dropped; note 3 keeps its answer to 0.
        QTest::newRow("irt circle of three, one answering into it")
            << QByteArray("[4 0 R 5 0 R 6 0 R 7 0 R]")
            << QList<QByteArray>{text + "/IRT 5 0 R >>", text + "/IRT 6 0 R >>",
                                 text + "/IRT 4 0 R >>", text + "/IRT 4 0 R >>"}
            << QStringList{"", "", "", ""} << QList<int>{1, 2, -1, 0};
        // The link isn't listed, so the note that answers it has no target. It becomes index 0 and
        // a root.
        QTest::newRow("irt to a link")
            << QByteArray("[4 0 R 5 0 R]")
            << QList<QByteArray>{"<< /Subtype /Link /Rect [0 0 1 1] >>", text + "/IRT 4 0 R >>"}
            << QStringList{""} << QList<int>{-1};
    }
    void hostilePages() {
        QFETCH(QByteArray, annots);
        QFETCH(QList<QByteArray>, more);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, replyTo);
        QList<QByteArray> o;
        // The three fixed objects come first so that the row's own objects start at number 4, as
        // the references in the rows assume.
        o << "<< /Type /Catalog /Pages 2 0 R >>"
          << "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"
          << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots " + annots + " >>"
          << more;
        const QString path = dir.filePath("hostile-page.pdf");
        QVERIFY(writeBytes(path, quirn::test::pdfFromObjects(o)));
        pdfEngine engine;
        engine.openPdf(path);
        const PdfPage page = engine.getPage(0);
        const auto list = pdfNotes::notesOn(page);
        QStringList gotTexts;
        QList<int> gotReplies;
        for (const auto& n : list) {
            gotTexts << n.text;
            gotReplies << n.replyTo;
            QVERIFY(n.ref.isValid());
        }
        QCOMPARE(gotTexts, texts);
        QCOMPARE(gotReplies, replyTo);
        // The quick look and the reading of some notes agree with the listing.
        const auto listed = pdfNotes::listedOn(page);
        // Both listings must have the same entries in the same order, because the indexes given to
        // notesAt below count into the quick one.
        QCOMPARE(listed.size(), list.size());
        std::vector<int> all;
        for (size_t i = 0; i < listed.size(); ++i) {
            QCOMPARE(listed[i].number, list[i].ref.objectNumber());
            QCOMPARE(listed[i].digest, list[i].digest);
            all.push_back(int(i));
        }
        all.push_back(int(listed.size())); // past the end: skipped
        // The indexes include one that is too large, yet the result is as long as the full
        // listing: a bad index leaves no empty slot behind.
        const auto read = pdfNotes::notesAt(page, listed, all, pdfNotes::Covered::Now);
        QCOMPARE(read.size(), list.size());
        for (size_t i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].ref, list[i].ref);
            QCOMPARE(read[i].text, list[i].text);
        }
    }

    // A page of 100,000 annotations (one object listed again and again, each
    // answering the next): listed whole, every reply chain ends.
    void hundredThousandAnnotations() {
        // 50,000 pairs make 100,000 entries out of only two objects, so the file stays small while
        // the listing and its reply chains grow long.
        QByteArray annots = "[";
        for (int i = 0; i < 50000; ++i)
            annots += "4 0 R 5 0 R ";
        QList<QByteArray> o;
        o << "<< /Type /Catalog /Pages 2 0 R >>"
          << "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"
          << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots " + annots + "] >>"
          << "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /IRT 5 0 R /Contents (a) >>"
          << "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /IRT 4 0 R "
             "/QuadPoints [0 10 10 10 0 0 10 0] >>";
        const QString path = dir.filePath("many.pdf");
        QVERIFY(writeBytes(path, quirn::test::pdfFromObjects(o)));
        pdfEngine engine;
        engine.openPdf(path);
        // Later leaves the words under the highlights unread and only flags them, which spares
        // 50,000 readings of page text.
        const auto list = pdfNotes::notesOn(engine.getPage(0), pdfNotes::Covered::Later);
        QCOMPARE(list.size(), size_t(100000));
        QVERIFY(list[1].coveredUnread);
        // Adds one for each note without a parent. A single root means that just one reply link
        // was given up and all the others were kept.
        int roots = 0;
        for (const auto& n : list)
            roots += n.replyTo < 0;
        QCOMPARE(roots, 1); // the one that closed the circle
        QCOMPARE(pdfNotes::listedOn(engine.getPage(0)).size(), size_t(100000));
    }

    // The quick look's digest changes with each entry a row shows, for that
    // note alone, and not when nothing changed.
    void digestFollowsEachEntry_data() {
        QTest::addColumn<QString>("change");
        // -1 stands for no note, for the row in which nothing changes.
        QTest::addColumn<int>("index"); // of the note changed, on page 1
        QTest::newRow("nothing") << "nothing" << -1;
        QTest::newRow("colour") << "colour" << 3;
        QTest::newRow("contents") << "contents" << 3;
        QTest::newRow("text kept in the popup too") << "text" << 0;
        QTest::newRow("author") << "author" << 3;
        QTest::newRow("date") << "date" << 3;
        QTest::newRow("box") << "box" << 3;
        QTest::newRow("quads") << "quads" << 4;
    }
    void digestFollowsEachEntry() {
        QFETCH(QString, change);
        QFETCH(int, index);
        pdfEngine engine;
        // The changes below stay in memory and are never saved, so each row starts from the same
        // file.
        engine.openPdf(fixture);
        const PdfPage page = engine.getPage(0);
        const auto before = pdfNotes::listedOn(page);
        // For the row with -1 this picks note 0 just to have a valid handle; no branch below then
        // uses it.
        const AnnotRef ref = pdfNotes::notesOn(page)[size_t(std::max(0, index))].ref;
        if (change == "colour")
            pdfAnnot::setColor(ref, {0.f, 1.f, 0.f});
        else if (change == "contents")
            pdfAnnot::setContents(ref, "Other words");
        else if (change == "text")
            pdfNotes::setText(ref, "Other words");
        else if (change == "author")
            pdfAnnot::setAuthor(ref, "Someone");
        else if (change == "date")
            pdfAnnot::setDates(ref, "", "D:20300101000000Z");
        else if (change == "box")
            pdfAnnot::setRect(ref, QRectF(10, 10, 200, 40));
        else if (change == "quads")
            pdfAnnot::setQuadPoints(ref, {QPolygonF({QPointF(72, 60), QPointF(150, 60),
                                                     QPointF(72, 90), QPointF(150, 90)})});
        const auto after = pdfNotes::listedOn(page);
        QCOMPARE(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].number, before[i].number);
            // Works in both directions: the digest must differ at the index and stay equal
            // everywhere else. With -1 no position matches, so all digests must be unchanged.
            QCOMPARE(after[i].digest != before[i].digest, int(i) == index);
        }
    }

    // Covered words read later are those read at once; a text of its own
    // means none are read.
    void coveredTextLater() {
        pdfEngine engine;
        engine.openPdf(fixture);
        const PdfPage page = engine.getPage(0);
        const auto now = pdfNotes::notesOn(page);
        const auto later = pdfNotes::notesOn(page, pdfNotes::Covered::Later);
        std::vector<AnnotRef> marks;
        for (size_t i = 0; i < later.size(); ++i) {
            QCOMPARE(later[i].coveredUnread, i == 4); // the highlight without text
            QVERIFY(later[i].coveredText.isEmpty());
            QVERIFY(!now[i].coveredUnread);
            // Pushed for each note, marked or not, so that positions in marks equal positions in
            // the list and texts[4] below belongs to note 4.
            marks.push_back(later[i].ref);
        }
        // Neither an empty handle nor one from another page may yield words, but each keeps its
        // slot in the result. Dropping them would shift the texts against the marks.
        marks.push_back(AnnotRef());
        marks.push_back(pdfNotes::notesOn(engine.getPage(1))[0].ref); // another page
        const std::vector<QString> texts = pdfNotes::coveredTexts(page, marks);
        QCOMPARE(texts.size(), marks.size());
        QCOMPARE(texts[4], notes::coveredWords);
        QCOMPARE(texts[4], now[4].coveredText);
        QVERIFY(texts.back().isEmpty());
        QVERIFY(texts[texts.size() - 2].isEmpty());
    }

    void textAndReplies() {
        const QString path = dir.filePath("edit.pdf");
        // The test saves over the file it opened, hence the copy.
        QVERIFY(QFile::copy(fixture, path));
        pdfEngine engine;
        engine.openPdf(path);
        const PdfPage page = engine.getPage(0);
        const AnnotRef sticky = pdfNotes::notesOn(page)[0].ref;
        pdfNotes::setText(sticky, QString::fromUtf8("Neu: 東京"));
        const AnnotRef reply = pdfNotes::createReply(sticky, "Agreed", "Zoe");
        engine.savePdf();

        // A second engine reads the file afresh, so the checks see what was saved and not what the
        // first engine still holds in memory.
        pdfEngine again;
        again.openPdf(path);
        const auto list = pdfNotes::notesOn(again.getPage(0));
        QCOMPARE(list[0].text, QString::fromUtf8("Neu: 東京"));
        // The fixture's date lies in January 2024, so an age under ten minutes shows that the edit
        // renewed it.
        QVERIFY(list[0].modified.secsTo(QDateTime::currentDateTimeUtc()) < 600);
        // A new reply is appended to the page, so it comes last in the list, away from the note it
        // answers at index 0.
        const pdfNotes::Note& answer = list.back();
        QCOMPARE(answer.kind, pdfNotes::Kind::Text);
        QCOMPARE(answer.text, QString("Agreed"));
        QCOMPARE(answer.author, QString("Zoe"));
        QCOMPARE(answer.replyTo, 0);
        QVERIFY(qpdfAccepts(path));
        const ToolResult json = runTool("qpdf", {"--json=2", "--json-key=qpdf", path});
        // Searched as plain text in qpdf's JSON. Object 7 is the sticky note's number in the
        // fixture, so adding or moving objects there changes the string expected here.
        QVERIFY(json.output.contains("\"/RT\": \"/R\""));
        QVERIFY(json.output.contains("\"/IRT\": \"7 0 R\""));
        // Without a live note to answer, the call throws instead of adding a note that answers
        // nothing.
        VERIFY_THROWS(StaleHandleError, pdfNotes::createReply(AnnotRef(), "x", ""));
    }

    // Any kind comes back whole, its popup too, after saves in between.
    void takeAndPutBack_data() {
        QTest::addColumn<int>("page");
        // Counts into the listing of the page's notes, so a new annotation in the fixture can
        // change which note a row takes.
        QTest::addColumn<int>("index");
        QTest::newRow("sticky with popup") << 0 << 0;
        QTest::newRow("highlight") << 0 << 4;
        QTest::newRow("stamp") << 1 << 5;
        QTest::newRow("text in popup") << 1 << 7;
    }
    void takeAndPutBack() {
        QFETCH(int, page);
        QFETCH(int, index);
        const QString path = dir.filePath(QString("take%1-%2.pdf").arg(page).arg(index));
        // QFile::copy refuses to overwrite, so a file left under this name would make the next
        // line fail.
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture, path));
        pdfEngine engine;
        engine.openPdf(path);
        const PdfPage onPage = engine.getPage(page);
        const auto before = pdfNotes::notesOn(onPage);
        const pdfNotes::Note note = before[size_t(index)];
        // Counts all annotations, popups and links too, which the list of notes leaves out.
        const auto annotsBefore = engine.annotations(onPage).size();

        pdfNotes::TakenNote taken = pdfNotes::takeNote(note.ref);
        QVERIFY(!note.ref.isValid());
        QCOMPARE(pdfNotes::notesOn(onPage).size(), before.size() - 1);
        // Less than, not exactly one less: a note with a popup takes the popup along, though the
        // list of notes shrinks by just one.
        QVERIFY(engine.annotations(onPage).size() < annotsBefore);
        engine.savePdf(true); // a cleanup save keeps what is taken
        QVERIFY(qpdfAccepts(path));

        // The old handle died when the note was taken, so the note has to be reached through the
        // one returned here.
        const AnnotRef back = pdfNotes::putBack(taken);
        QVERIFY(back.isValid());
        QCOMPARE(engine.annotations(onPage).size(), annotsBefore);
        const auto after = pdfNotes::notesOn(onPage);
        QCOMPARE(kindsOf(after), kindsOf(before));
        QCOMPARE(after[size_t(index)].text, note.text);
        QCOMPARE(after[size_t(index)].author, note.author);
        // The note returns to its old index, not to the end, which also keeps the order of kinds
        // compared above.
        QCOMPARE(after[size_t(index)].ref, back);
        // Putting back uses up what was taken; a second call throws and can't add the note twice.
        VERIFY_THROWS(StaleHandleError, pdfNotes::putBack(taken));
        engine.savePdf(true);
        QVERIFY(qpdfAccepts(path));
        pdfEngine again;
        again.openPdf(path);
        QCOMPARE(kindsOf(pdfNotes::notesOn(again.getPage(page))), kindsOf(before));
    }

    void takenNoteOfAnotherDocumentStaysOut() {
        pdfEngine engine;
        engine.openPdf(fixture);
        pdfNotes::TakenNote taken = pdfNotes::takeNote(pdfNotes::notesOn(engine.getPage(0))[0].ref);
        // Opening the same path again still makes a new document. What was taken belongs to the
        // earlier one and turns invalid, though the file is identical.
        engine.openPdf(fixture);
        QVERIFY(!taken.isValid());
        VERIFY_THROWS(StaleHandleError, pdfNotes::putBack(taken));
    }

    void markdownOfEveryNote() {
        pdfEngine engine;
        engine.openPdf(fixture);
        const QString text = notesMarkdown::document(engine, "notes.pdf");
        QVERIFY(text.startsWith("# Notes: notes.pdf\n"));
        QVERIFY(text.contains("## Page 1\n"));
        QVERIFY(text.contains("## Page 2\n"));
        // The time is written with the offset the note holds, not converted to UTC, and the text
        // is indented two spaces under its bullet.
        QVERIFY(text.contains(
            QString::fromUtf8("- **Text** by Ana, 2024-01-31T12:00:00+01:00\n  Grüße, 東京\n")));
        // Each level of reply moves in by two spaces, and its text by two more.
        QVERIFY(text.contains("  - **Text** by Ben, 2024-02-01T00:00:00Z\n    First reply\n"));
        // This note has no valid date, so the line ends after the author.
        QVERIFY(
            text.contains(QString("    - **Text** by Ana\n      ") + notes::secondReply + "\n"));
        // Covered words appear as a quotation, which sets them apart from what an author wrote.
        QVERIFY(text.contains("- **Highlight** by Ben\n  > Covered words\n"));
        for (const QString& kind : notes::page1Kinds + notes::page2Kinds)
            QVERIFY2(text.contains("- **" + kind + "**"), qPrintable(kind));
        QVERIFY(text.contains(notes::popupText));
        // Searches the whole output, so this holds only while no text in the fixture contains the
        // word.
        QVERIFY(!text.contains("Link"));
    }
};

QUIRN_TEST_MAIN(TestNotes)
#include "test_notes.moc"
