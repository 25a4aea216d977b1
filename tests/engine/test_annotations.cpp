/*
 * Exercises the engine's annotation functions and judges them by their results: values read back,
 * files reopened by a fresh engine, acceptance by qpdf, and pixels drawn by MuPDF and poppler.
 * makeAnnot() and makePenStroke() supply the annotations, a snapshot records their state, and
 * sameSnapshot() compares it after a save, move or restore. Style setters are followed by
 * update(), or for boxes by writeBoxAppearance(), before the page is rendered or saved. QtTest
 * runs init() and cleanup() around each data row, so rows that use the same file name work in
 * separate directories.
 */
#include "../view/pdfFixtures.h"
#include "authorName.h"
#include "engineFixtures.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "testmain.h"

#include <QDateTime>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using namespace fixtures;
using quirn::test::mupdfImage;
namespace pa = pdfAnnot;

// Lets QTest::addColumn and QFETCH carry the type in a QVariant. The macro specialises a template
// of Qt's, so it has to stand at global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(pa::Type)

namespace {

// Components run from 0 to 1, so 8-bit values are divided by 255: 10 becomes about 0.039. The
// rendering tests look for this colour with isBlueish().
const pa::Color BLUE{10 / 255.f, 87 / 255.f, 125 / 255.f};

// An absolute tolerance, in points for coordinates; the limit itself still counts as near. NaN is
// near nothing, not even NaN, because the comparison is then false.
bool near(double a, double b, double eps = 0.01) {
    return std::abs(a - b) <= eps;
}

// Each axis is checked by itself, so the tolerance is a square around the point and not a
// distance.
bool near(const QPointF& a, const QPointF& b, double eps = 0.01) {
    return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps);
}

// The number of components must agree first, so an empty colour equals only another empty one and
// the loop never reads past the shorter list. The tolerance of 0.002 is below one 8-bit step
// (1/255 is about 0.0039), so neighbouring 8-bit shades still count as different.
bool sameColor(const pa::Color& a, const pa::Color& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!near(a[i], b[i], 0.002))
            return false;
    return true;
}

// One annotation of each kind the editor writes, with all its entries set.
AnnotRef makeAnnot(const PdfPage& page, pa::Type type) {
    AnnotRef ref;
    switch (type) {
    case pa::Type::FreeText:
        // The umlauts make the tests that compare contents also cover characters outside ASCII.
        ref = pa::createFreeText(page, QRectF(100, 93, 130, 14), "Note äöü");
        pa::setBorderWidth(ref, 0.6f);
        pa::setBorderDashes(ref, {1});
        pa::setTextStyle(ref, 12, {0, 0, 0});
        pa::setColor(ref, {1, 1, 1});
        pa::setSubject(ref, "57");
        // Comes last because it draws the look from the entries set above. The border colour is
        // handed over here instead of through a setter, and boxBorder() is expected to read it
        // back.
        pa::writeBoxAppearance(ref, BLUE);
        break;
    case pa::Type::Line:
        ref = pa::createLine(page, QPointF(50, 50), QPointF(100, 93));
        pa::setBorderWidth(ref, 1);
        // The round endings reach beyond the two end points, so the line's rect has to be larger
        // than the box the points span; values() checks that.
        pa::setLineEndings(ref, pa::LineEnding::Circle, pa::LineEnding::Circle);
        pa::setColor(ref, BLUE);
        pa::setInteriorColor(ref, BLUE);
        pa::setSubject(ref, "");
        pa::update(ref);
        break;
    case pa::Type::Ink:
        // Two strokes with different numbers of points, so that strokes which are merged, dropped
        // or swapped show up in sameSnapshot().
        ref = pa::createInk(page, {{QPointF(200, 300), QPointF(250, 320), QPointF(300, 300)},
                                   {QPointF(200, 350), QPointF(300, 350)}});
        pa::setBorderWidth(ref, 3);
        pa::setColor(ref, {1, 0, 0});
        pa::update(ref);
        break;
    case pa::Type::Highlight:
        ref = pa::createHighlight(page, QRectF(300, 500, 120, 15));
        pa::setColor(ref, {1, 1, 0});
        pa::update(ref);
        break;
    // Another kind gives back the default-constructed reference, without anything added to the
    // page.
    default:
        break;
    }
    return ref;
}

// Compares what the editor relies on; rect loosely (appearances differ).
bool sameSnapshot(const pa::Snapshot& a, const pa::Snapshot& b, QString* why) {
    // Records the reason and returns false, so each check below can leave in one statement. The
    // first difference found is the one reported, and `why` stays untouched when the snapshots
    // agree.
    auto fail = [&](const QString& what) {
        *why = what;
        return false;
    };
    if (a.type != b.type)
        return fail("type");
    if (a.contents != b.contents || a.subject != b.subject)
        return fail("contents or subject");
    // The modification date is left out of the comparison on purpose: a move changes it.
    // snapshotRestore() compares it separately.
    if (a.author != b.author || a.created != b.created)
        return fail("author or creation date");
    if (!sameColor(a.color, b.color) || !sameColor(a.interiorColor, b.interiorColor))
        return fail("colours");
    if (!near(a.borderWidth, b.borderWidth) || a.dashes != b.dashes)
        return fail("border");
    if (!sameColor(a.boxBorder, b.boxBorder) || !near(a.fontSize, b.fontSize) ||
        !sameColor(a.textColor, b.textColor))
        return fail("text style");
    if (!near(a.lineStart, b.lineStart) || !near(a.lineEnd, b.lineEnd) ||
        a.startEnding != b.startEnding || a.endEnding != b.endEnding)
        return fail("line");
    // Sizes are compared before the loops, which index both lists with the same counter.
    if (a.ink.size() != b.ink.size())
        return fail("ink strokes");
    for (int i = 0; i < a.ink.size(); ++i) {
        if (a.ink[i].size() != b.ink[i].size())
            return fail("ink points");
        for (int k = 0; k < a.ink[i].size(); ++k)
            if (!near(a.ink[i][k], b.ink[i][k]))
                return fail("ink point");
    }
    // Compared without a tolerance, unlike the points: pressures have to come back from a saved
    // file as exactly the same floats.
    if (a.pressures != b.pressures)
        return fail("pressures");
    if (a.quads.size() != b.quads.size())
        return fail("quads");
    // Reads four corners per quad, so every polygon in `quads` must have at least four points.
    for (int i = 0; i < a.quads.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (!near(a.quads[i][k], b.quads[i][k]))
                return fail("quad point");
    // One whole point of slack per edge, a hundred times that of the other coordinates, since a
    // redrawn appearance may settle on a slightly different rect.
    if (!near(a.rect.left(), b.rect.left(), 1) || !near(a.rect.top(), b.rect.top(), 1) ||
        !near(a.rect.right(), b.rect.right(), 1) || !near(a.rect.bottom(), b.rect.bottom(), 1))
        return fail("rect");
    return true;
}

// A pen stroke along y = `y` from x = 100 to 400 whose pressure rises from 0
// to 1, with the mean width 4.
AnnotRef makePenStroke(const PdfPage& page, double y = 200) {
    QVector<QPointF> points;
    QVector<float> pressures;
    // Gives 61 points, 5 apart: the first at x = 100 with pressure 0, number 30 at x = 250 with
    // 0.5, the last at x = 400 with 1. The even rise makes the mean pressure 0.5.
    for (int i = 0; i <= 60; ++i) {
        points << QPointF(100 + 5 * i, y);
        pressures << i / 60.f;
    }
    const AnnotRef ref = pa::createInk(page, {points});
    pa::setBorderWidth(ref, 4);
    pa::setColor(ref, {0, 0, 0});
    // The pressures must match the strokes already stored, one value per point, so the ink is
    // created first. The update comes after them so that the drawn width follows them.
    pa::setInkPressures(ref, {pressures});
    pa::update(ref);
    return ref;
}

// Dark pixels in the column at page x across the band around page y (points,
// at `scale` pixels per point), in points.
double thickness(const QImage& img, double x, double y, double scale) {
    // Counts the pixels darker than middle grey in a single column. At scale 4 and y = 200 it
    // reads rows 740 to 860, and 16 dark pixels give 4 points. The band reaches 15 points up and
    // down, so other dark marks within it are counted too, and it has to lie inside the image.
    int dark = 0;
    const int column = int(x * scale);
    for (int row = int((y - 15) * scale); row <= int((y + 15) * scale); ++row)
        dark += qGray(img.pixel(column, row)) < 128;
    return dark / scale;
}

// Near the start of the stroke from makePenStroke() thin, near its end wide.
QString widthsOfPenStroke(const QImage& img, double y, double scale) {
    // With width 4 at the mean pressure 0.5, a proportional width is 8 times the pressure. At x =
    // 115 the pressure is 0.05, which gives 0.4 points; at x = 385 it is 0.95, which gives 7.6.
    // The limits leave room for pixel rounding and smoothed edges.
    const double start = thickness(img, 115, y, scale);
    const double end = thickness(img, 385, y, scale);
    if (start > 0.2 && start < 1 && end > 6.5 && end < 8.5)
        return QString();
    // A text means failure and carries both measurements for the test log; an empty string means
    // the widths fit.
    return QString("start %1, end %2").arg(start).arg(end);
}

} // namespace

// The engine's annotation API: entries, geometry, look, references.
class TestAnnotations : public QObject {
    Q_OBJECT

    QTemporaryDir* dir = nullptr;
    // Usable only between init() and cleanup(), while `dir` points to a directory.
    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    void init() {
        // A new directory for every test function and data row, so no row finds a file that an
        // earlier one left behind.
        dir = new QTemporaryDir();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        // Deleting the QTemporaryDir also removes the files in it. Engines are local to the test
        // functions, so they are gone by the time this runs.
        delete dir;
        dir = nullptr;
    }

    void roundTrip_data() {
        // The second column is the name typeName() must report, which is also the annotation's
        // /Subtype in the PDF.
        QTest::addColumn<pa::Type>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("FreeText") << pa::Type::FreeText << "FreeText";
        QTest::newRow("Line") << pa::Type::Line << "Line";
        QTest::newRow("Ink") << pa::Type::Ink << "Ink";
        QTest::newRow("Highlight") << pa::Type::Highlight << "Highlight";
    }
    // Written, saved, reopened by a fresh engine: every entry reads back.
    void roundTrip() {
        QFETCH(pa::Type, type);
        QFETCH(QString, name);
        const QString file = path("rt.pdf");
        pa::Snapshot before;
        {
            // The inner scope destroys the writing engine before the file is examined, so the
            // checks below can only see what reached the disk.
            pdfEngine engine;
            makeOpened(engine, file);
            const AnnotRef ref = makeAnnot(engine.getPage(0), type);
            QCOMPARE(pa::type(ref), type);
            QCOMPARE(pa::typeName(ref), name);
            // Taken before the save, so the comparison at the end covers everything that saving
            // and reading might change.
            before = pa::snapshot(ref);
            QVERIFY(engine.savePdf().has_value());
            // The reference survives the reopen after the save.
            QVERIFY(engine.annotExists(ref));
            QCOMPARE(pa::contents(ref), before.contents);
        }
        QVERIFY(qpdfAccepts(file));
        QVERIFY(popplerRenders(file));
        pdfEngine reader;
        reader.openPdf(file);
        const auto refs = reader.annotations(reader.getPage(0));
        // Exactly one annotation also rules out a duplicate written by the save, and it makes the
        // access to refs[0] below valid.
        QCOMPARE(int(refs.size()), 1);
        QString why;
        QVERIFY2(sameSnapshot(before, pa::snapshot(refs[0]), &why), qPrintable(why));
    }

    void values() {
        pdfEngine engine;
        makeOpened(engine, path("v.pdf"));
        const PdfPage page = engine.getPage(0);
        const AnnotRef box = makeAnnot(page, pa::Type::FreeText);
        QCOMPARE(pa::subject(box), QString("57"));
        QCOMPARE(pa::contents(box), QString("Note äöü"));
        QCOMPARE(pa::borderDashes(box), QVector<float>{1});
        QVERIFY(near(pa::borderWidth(box), 0.6));
        QVERIFY(sameColor(pa::boxBorder(box), BLUE));
        QVERIFY(sameColor(pa::color(box), {1, 1, 1}));
        // A box keeps the rect it was given, whereas the rect of a line is derived from its points
        // and endings and is only checked for containing them.
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 14));
        const AnnotRef line = makeAnnot(page, pa::Type::Line);
        QCOMPARE(pa::lineStart(line), QPointF(50, 50));
        QCOMPARE(pa::lineEnd(line), QPointF(100, 93));
        QCOMPARE(pa::lineEndEnding(line), pa::LineEnding::Circle);
        QVERIFY(sameColor(pa::interiorColor(line), BLUE));
        // A border colour of its own belongs to boxes; for a line the getter gives an empty colour
        // instead of throwing.
        QVERIFY(pa::boxBorder(line).isEmpty());
        // Ending circles are included in the box.
        QVERIFY(pa::rect(line).contains(QRectF(50, 50, 50, 43)));
        // An empty list takes the dashes away again, and the getter then reports none.
        pa::setBorderDashes(box, {});
        QVERIFY(pa::borderDashes(box).isEmpty());
    }

    void rejectedValues_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("non-finite line point") << 0;
        QTest::newRow("empty ink list") << 1;
        QTest::newRow("empty ink stroke") << 2;
        QTest::newRow("rect of a line") << 3;
        QTest::newRow("line points of a box") << 4;
        QTest::newRow("two colour components") << 5;
        QTest::newRow("interior colour of a box") << 6;
        QTest::newRow("restore of an unknown kind") << 7;
        QTest::newRow("non-finite move") << 8;
        QTest::newRow("ink list of a highlight") << 9;
    }
    // A refused value throws its own type and writes nothing.
    void rejectedValues() {
        QFETCH(int, which);
        pdfEngine engine;
        makeOpened(engine, path("rej.pdf"));
        const PdfPage page = engine.getPage(0);
        const AnnotRef box = makeAnnot(page, pa::Type::FreeText);
        const AnnotRef line = makeAnnot(page, pa::Type::Line);
        const AnnotRef mark = makeAnnot(page, pa::Type::Highlight);
        // Remembered so that the end of the test can show that a refused call left the existing
        // box as it was.
        const QRectF boxRect = pa::rect(box);
        const double nan = std::nan("");
        // Wrapped in a lambda so that one VERIFY_THROWS serves all rows. The case numbers are
        // those of the `which` column, and the two lists must be changed together.
        const auto act = [&] {
            switch (which) {
            case 0:
                pa::createLine(page, QPointF(nan, 1), QPointF(2, 2));
                break;
            case 1:
                pa::createInk(page, {});
                break;
            case 2:
                // The first stroke is valid and the second is empty: one bad stroke has to make
                // the whole list fail.
                pa::createInk(page, {{QPointF(1, 1)}, {}});
                break;
            case 3:
                pa::setRect(line, QRectF(0, 0, 10, 10));
                break;
            case 4:
                pa::setLine(box, QPointF(0, 0), QPointF(1, 1));
                break;
            case 5:
                // PDF colours have one, three or four components (grey, RGB, CMYK), so two name no
                // colour space.
                pa::setColor(box, {1, 0});
                break;
            case 6:
                pa::setInteriorColor(box, {1, 0, 0});
                break;
            case 7:
                // A default-constructed snapshot carries no kind that restore() could create.
                pa::restore(page, pa::Snapshot());
                break;
            case 8:
                pa::move(box, QPointF(INFINITY, 0));
                break;
            case 9:
                pa::setInkList(mark, {{QPointF(1, 1)}});
                break;
            }
        };
        VERIFY_THROWS(RejectedValueError, act());
        // Still the three made above: the refused createLine(), createInk() and restore() calls
        // must not leave a half-made annotation on the page.
        QCOMPARE(int(engine.annotations(page).size()), 3);
        QCOMPARE(pa::rect(box), boxRect);
        QCOMPARE(pa::lineStart(line), QPointF(50, 50));
    }

    void moving_data() {
        QTest::addColumn<pa::Type>("type");
        // Saved and read again before the move, as a note of an earlier session.
        QTest::addColumn<bool>("fromFile");
        // Gives two rows per kind, such as "Line" and "Line from file". snapshotRestore() and
        // authorAndDates() take their rows from here as well and fetch the "type" column by name,
        // so renaming it affects them too.
        const std::pair<const char*, pa::Type> types[] = {{"FreeText", pa::Type::FreeText},
                                                          {"Line", pa::Type::Line},
                                                          {"Ink", pa::Type::Ink},
                                                          {"Highlight", pa::Type::Highlight}};
        for (const auto& [name, type] : types) {
            QTest::newRow(name) << type << false;
            QTest::newRow(qPrintable(QString(name) + " from file")) << type << true;
        }
    }
    // The geometry moves with the box, so what is drawn moves, also after a reload.
    void moving() {
        QFETCH(pa::Type, type);
        QFETCH(bool, fromFile);
        const QString file = path("mv.pdf");
        const QPointF delta(-40, 25);
        pa::Snapshot before;
        {
            pdfEngine engine;
            makeOpened(engine, file);
            AnnotRef ref = makeAnnot(engine.getPage(0), type);
            before = pa::snapshot(ref);
            if (fromFile) {
                QVERIFY(engine.savePdf().has_value());
                // The document is read again and the reference fetched from it, so that the move
                // acts on an annotation parsed from the file and not on one just created in
                // memory.
                engine.openPdf(file);
                ref = engine.annotations(engine.getPage(0)).at(0);
            }
            // No update() follows: move() itself must bring the appearance along, or the pixel
            // checks below fail.
            pa::move(ref, delta);
            QVERIFY(engine.savePdf().has_value());
        }
        QVERIFY(qpdfAccepts(file));
        pdfEngine reader;
        reader.openPdf(file);
        const AnnotRef moved = reader.annotations(reader.getPage(0)).at(0);
        // The expected state is the old snapshot with each piece of geometry shifted by the same
        // delta. Ink and quads are empty for the other kinds, so their loops then do nothing, but
        // the line points are shifted for lines only, because other kinds must keep whatever value
        // they had there.
        pa::Snapshot expected = before;
        expected.rect.translate(delta);
        if (type == pa::Type::Line) {
            expected.lineStart += delta;
            expected.lineEnd += delta;
        }
        for (auto& stroke : expected.ink)
            for (QPointF& p : stroke)
                p += delta;
        for (QPolygonF& q : expected.quads)
            q.translate(delta);
        QString why;
        QVERIFY2(sameSnapshot(expected, pa::snapshot(moved), &why), qPrintable(why));
        // Drawn where it now stands: nothing left at the old place.
        const QImage img = mupdfImage(reader, 2);
        const QRectF now = pa::rect(moved);
        QVERIFY(anyIn(img, now, 2, [](QRgb c) { return c != qRgb(255, 255, 255); }));
        // A strip at the right end of the old rect that the moved annotation no longer covers. For
        // the box it spans x = 195 to 228, while the box moved by -40 ends at 190. A shorter shift
        // to the left would let the two overlap and break the check.
        const QRectF old(before.rect.right() - 35, before.rect.top(), 33, before.rect.height());
        QVERIFY(!anyIn(img, old, 2, [](QRgb c) { return c != qRgb(255, 255, 255); }));
    }

    void snapshotRestore_data() { moving_data(); }
    // Delete and restore: same content and look, a new object number.
    void snapshotRestore() {
        QFETCH(pa::Type, type);
        const QString file = path("sr.pdf");
        pdfEngine engine;
        makeOpened(engine, file);
        const PdfPage page = engine.getPage(0);
        const AnnotRef ref = makeAnnot(page, type);
        // Has to be taken before remove(), because a snapshot through a removed reference throws.
        const pa::Snapshot snap = pa::snapshot(ref);
        const QImage before = mupdfImage(engine, 1);
        QVERIFY(pa::remove(ref));
        QVERIFY(!ref.isValid());
        const AnnotRef back = pa::restore(page, snap);
        QString why;
        QVERIFY2(sameSnapshot(snap, pa::snapshot(back), &why), qPrintable(why));
        // Checked here because sameSnapshot() skips it: restoring must put the old modification
        // date back instead of stamping the current time.
        QCOMPARE(pa::modifiedText(back), snap.modified);
        // Compares the whole rendered page pixel for pixel, so the restored appearance must be
        // identical and not merely similar.
        QCOMPARE(mupdfImage(engine, 1), before);
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));
        pdfEngine reader;
        reader.openPdf(file);
        QVERIFY2(
            sameSnapshot(snap, pa::snapshot(reader.annotations(reader.getPage(0)).at(0)), &why),
            qPrintable(why));
    }

    void pdfDates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate day(2024, 3, 9);
        QTest::newRow("ours") << "D:20240309141516+01'00'"
                              << QDateTime(day, QTime(14, 15, 16), Qt::OffsetFromUTC, 3600);
        // Hours and minutes both count westwards: -(5 * 3600 + 30 * 60) = -19800 seconds.
        QTest::newRow("west") << "D:20240309141516-05'30'"
                              << QDateTime(day, QTime(14, 15, 16), Qt::OffsetFromUTC, -19800);
        QTest::newRow("UTC") << "D:20240309141516Z" << QDateTime(day, QTime(14, 15, 16), Qt::UTC);
        // A date without a zone is taken as UTC, so the result does not depend on the zone of the
        // machine.
        QTest::newRow("no prefix, no zone")
            << "20240309141516" << QDateTime(day, QTime(14, 15, 16), Qt::UTC);
        QTest::newRow("day only") << "D:20240309" << QDateTime(day, QTime(0, 0), Qt::UTC);
        QTest::newRow("no apostrophes")
            << "D:20240309141516+0100"
            << QDateTime(day, QTime(14, 15, 16), Qt::OffsetFromUTC, 3600);
        // An invalid QDateTime as the expected value means that the text has to be refused; month
        // 13 must not roll over into the next year.
        QTest::newRow("month 13") << "D:20241309141516Z" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    // Dates other programs write read as the moment they name.
    void pdfDates() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = pa::parsePdfDate(text);
        QCOMPARE(parsed.isValid(), expected.isValid());
        // Validity is compared first, and only valid dates go on to the comparison in UTC. There
        // 14:15:16 at +01'00' becomes 13:15:16, so the moment counts and not the way its offset is
        // stored.
        if (expected.isValid())
            QCOMPARE(parsed.toUTC(), expected.toUTC());
    }

    // Ours carry the offset from UTC, read back to the same second in every
    // zone, written with ASCII digits.
    void pdfDateWritten() {
        const QDateTime east(QDate(2023, 12, 31), QTime(23, 59, 58), Qt::OffsetFromUTC,
                             5 * 3600 + 45 * 60);
        QCOMPARE(pa::pdfDate(east), QString("D:20231231235958+05'45'"));
        // The offset is -12600 seconds. The sign has to appear once, in front of the hours, and
        // the minutes must come from the absolute value, giving -03'30'.
        const QDateTime west(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC,
                             -3 * 3600 - 30 * 60);
        QCOMPARE(pa::pdfDate(west), QString("D:20240102030405-03'30'"));
        const QDateTime now = QDateTime::currentDateTime();
        const QString text = pa::pdfDate(now);
        // Fourteen digits cover the year to the seconds. In QRegularExpression \d matches ASCII
        // digits only unless Unicode properties are switched on, so digits of a locale would fail
        // here.
        QVERIFY2(QRegularExpression("^D:\\d{14}[+-]\\d\\d'\\d\\d'$").match(text).hasMatch(),
                 qPrintable(text));
        // Compared in whole seconds, since the written form has no room for the milliseconds of
        // currentDateTime().
        QCOMPARE(pa::parsePdfDate(text).toSecsSinceEpoch(), now.toSecsSinceEpoch());
    }

    void authorAndDates_data() { moving_data(); }
    // Every kind we create names its author and when it was made, also for
    // poppler after a save, in the form readers parse.
    void authorAndDates() {
        QFETCH(pa::Type, type);
        Preferences::updateKeyValue("author", "Ada Lovelace");
        const QString file = path("who.pdf");
        // Whole seconds, like the dates in the file. Together with `after` this brackets the
        // creation and the save, so a date inside the range must have been written during this
        // run.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        {
            pdfEngine engine;
            makeOpened(engine, file);
            const AnnotRef ref = makeAnnot(engine.getPage(0), type);
            QCOMPARE(pa::author(ref), QString("Ada Lovelace"));
            QVERIFY(engine.savePdf().has_value());
        }
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(qpdfAccepts(file));
        pdfEngine reader;
        reader.openPdf(file);
        const AnnotRef ref = reader.annotations(reader.getPage(0)).at(0);
        QCOMPARE(pa::author(ref), QString("Ada Lovelace"));
        for (const QString& text : {pa::createdText(ref), pa::modifiedText(ref)}) {
            QVERIFY2(QRegularExpression("^D:\\d{14}[+-]\\d\\d'\\d\\d'$").match(text).hasMatch(),
                     qPrintable(text));
            const qint64 at = pa::parsePdfDate(text).toSecsSinceEpoch();
            QVERIFY2(at >= before && at <= after, qPrintable(text));
        }
        // An empty preference: the user's name from the system.
        Preferences::updateKeyValue("author", "");
        // Made after the preference changed: the author is looked up when an annotation is
        // created, so the same process now gives it another name.
        const AnnotRef next = makeAnnot(reader.getPage(0), type);
        QCOMPARE(pa::author(next), authorName::system());
        QVERIFY(!pa::author(next).isEmpty());
    }

    void editsUpdateModified_data() {
        QTest::addColumn<pa::Type>("type");
        // The number selects a branch of the switch in editsUpdateModified(); each row pairs a
        // kind with an edit that applies to it.
        QTest::addColumn<int>("edit");
        QTest::newRow("box text") << pa::Type::FreeText << 0;
        QTest::newRow("box moved") << pa::Type::FreeText << 1;
        QTest::newRow("box restyled") << pa::Type::FreeText << 2;
        QTest::newRow("ink moved") << pa::Type::Ink << 1;
        QTest::newRow("ink colour") << pa::Type::Ink << 3;
        QTest::newRow("highlight moved") << pa::Type::Highlight << 1;
        QTest::newRow("line width") << pa::Type::Line << 4;
    }
    // An edit here changes /M only: who wrote the note and when it was made
    // stay, also those another program wrote.
    void editsUpdateModified() {
        QFETCH(pa::Type, type);
        QFETCH(int, edit);
        pdfEngine engine;
        makeOpened(engine, path("edit.pdf"));
        const AnnotRef ref = makeAnnot(engine.getPage(0), type);
        const QString old = "D:19991231235959Z";
        pa::setAuthor(ref, "Other Program User");
        // Replaces the author and dates that creation filled in, as if another program had written
        // the note. The date lies decades back, so an entry that was stamped anew can't pass for
        // the old one.
        pa::setDates(ref, old, old);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // Each edit ends with the call that brings the look up to date, and the modification date
        // is read only after that.
        switch (edit) {
        case 0:
            pa::setContents(ref, "changed");
            pa::writeBoxAppearance(ref, BLUE);
            break;
        case 1:
            pa::move(ref, QPointF(10, 20));
            break;
        case 2:
            pa::setTextStyle(ref, 20, {1, 0, 0});
            pa::writeBoxAppearance(ref, BLUE);
            break;
        case 3:
            pa::setColor(ref, {0, 0, 1});
            pa::update(ref);
            break;
        case 4:
            pa::setBorderWidth(ref, 5);
            pa::update(ref);
            break;
        }
        QCOMPARE(pa::author(ref), QString("Other Program User"));
        QCOMPARE(pa::createdText(ref), old);
        QVERIFY(pa::parsePdfDate(pa::modifiedText(ref)).toSecsSinceEpoch() >= before);
        QVERIFY(engine.savePdf().has_value());
        // Read again after the save, which must neither claim the note nor invalidate the
        // reference.
        QCOMPARE(pa::author(ref), QString("Other Program User"));
        QCOMPARE(pa::createdText(ref), old);
    }

    // A note without author or dates comes back from a deletion without them:
    // undo does not claim another program's note.
    void restoreKeepsMissingEntries() {
        pdfEngine engine;
        makeOpened(engine, path("bare.pdf"));
        const PdfPage page = engine.getPage(0);
        const AnnotRef ref = makeAnnot(page, pa::Type::Ink);
        // Creation fills these entries in, so they are emptied to imitate a bare note. restore()
        // makes a new annotation too, and must leave them empty instead of supplying the current
        // author and time.
        pa::setAuthor(ref, "");
        pa::setDates(ref, "", "");
        const pa::Snapshot snap = pa::snapshot(ref);
        QVERIFY(pa::remove(ref));
        const AnnotRef back = pa::restore(page, snap);
        QVERIFY(pa::author(back).isEmpty());
        QVERIFY(pa::createdText(back).isEmpty());
        QVERIFY(pa::modifiedText(back).isEmpty());
    }

    // Nothing acts through a reference whose annotation or page is gone.
    void goneReferences() {
        const QString file = path("gone.pdf");
        pdfEngine engine;
        makeOpened(engine, file);
        engine.insertPage(1);
        const AnnotRef onFirst = makeAnnot(engine.getPage(0), pa::Type::Ink);
        const AnnotRef onSecond = makeAnnot(engine.getPage(1), pa::Type::FreeText);
        // Copies of a reference share its fate: removing through `onFirst` makes `copy` stale as
        // well. A second remove() merely returns false, while the calls that read or change the
        // annotation throw.
        const AnnotRef copy = onFirst;
        QVERIFY(pa::remove(onFirst));
        QVERIFY(!pa::remove(copy));
        VERIFY_THROWS(StaleHandleError, pa::move(copy, QPointF(1, 1)));
        VERIFY_THROWS(StaleHandleError, pa::snapshot(copy));
        VERIFY_THROWS(StaleHandleError, pa::setContents(copy, "x"));
        // A new annotation may reuse nothing of the old one's identity.
        const AnnotRef other = makeAnnot(engine.getPage(0), pa::Type::Ink);
        // Asked again now that a new ink annotation exists, because a stale reference must not
        // come to life and point to the newcomer.
        VERIFY_THROWS(StaleHandleError, pa::inkList(copy));
        QVERIFY(engine.annotExists(other));

        // Deleting page 1 takes its annotations along, so `onSecond` becomes stale although it was
        // never removed itself.
        QVERIFY(engine.deletePage(1));
        VERIFY_THROWS(StaleHandleError, pa::contents(onSecond));
        QVERIFY(!pa::remove(onSecond));

        // Saving is the opposite case: `other` must stay usable across it, for reading and for
        // moving.
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(engine.annotExists(other));
        pa::move(other, QPointF(5, 5));

        pdfEngine second;
        makeOpened(second, path("other.pdf"));
        // Opening another document ends all references into the former one. The second engine only
        // serves to create that file, and the final count shows that nothing was carried over into
        // it.
        engine.openPdf(path("other.pdf"));
        VERIFY_THROWS(StaleHandleError, pa::rect(other));
        QVERIFY(!pa::remove(other));
        QCOMPARE(int(engine.annotations(engine.getPage(0)).size()), 0);
    }

    void rotatedPage_data() {
        QTest::addColumn<int>("rotate");
        QTest::newRow("0") << 0;
        QTest::newRow("90") << 90;
        QTest::newRow("270") << 270;
    }
    // Coordinates are those of the page as shown: ink and a box stand where
    // they were put, in MuPDF and in poppler, with the box text upright.
    void rotatedPage() {
        QFETCH(int, rotate);
        const QString file = path("rot.pdf");
        pdfEngine engine;
        makeOpened(engine, file, 1, rotateFirstPage(rotate));
        const PdfPage page = engine.getPage(0);
        const QSizeF size = page.bounds().size();
        // bounds() gives the page as shown: upright it is taller than wide, and a turn by 90 or
        // 270 swaps the two.
        QCOMPARE(size.width() > size.height(), rotate != 0);
        const AnnotRef ink = pa::createInk(page, {{QPointF(400, 100), QPointF(500, 100)}});
        pa::setBorderWidth(ink, 4);
        pa::setColor(ink, {0, 0, 0});
        pa::update(ink);
        const AnnotRef box = makeAnnot(page, pa::Type::FreeText);
        QCOMPARE(pa::rect(box), QRectF(100, 93, 130, 14));
        QVERIFY(engine.savePdf().has_value());
        QVERIFY(qpdfAccepts(file));

        // 144 dpi is two pixels per point, the same as scale 2 for MuPDF, so both images can be
        // checked with the same rectangles in points.
        const QImage poppler = popplerPage(file, 1, 144);
        const QImage mupdf = mupdfImage(engine, 2);
        for (const QImage& img : {poppler, mupdf}) {
            QCOMPARE(img.size(), (size * 2).toSize());
            // The stroke is 4 wide around y = 100 and covers 98 to 102; the probe from 99 to 101
            // lies within it. The two probes after it must be blank, which catches ink drawn at a
            // wrong place.
            QVERIFY(anyIn(img, QRectF(440, 99, 20, 2), 2, isDark));
            QVERIFY(!anyIn(img, QRectF(440, 120, 20, 20), 2, isDark));
            QVERIFY(!anyIn(img, QRectF(100, 400, 50, 50), 2, isDark));
            // Border along the box's top edge, text in the box's left half.
            QVERIFY(anyIn(img, QRectF(120, 92.6, 80, 1), 2, isBlueish));
            // Upright text runs along the box: dark pixels far right of its start.
            QVERIFY(anyIn(img, QRectF(103, 96, 8, 8), 2, isDark));
            // Dark pixels 28 points from the box's left edge show that the text runs sideways.
            // Text turned by 90 degrees would run down out of the 14-point-high box instead, into
            // the area the next check wants blank.
            QVERIFY(anyIn(img, QRectF(128, 96, 12, 8), 2, isDark));
            QVERIFY(!anyIn(img, QRectF(103, 110, 60, 20), 2, isDark));
        }
    }

    void penStroke_data() {
        QTest::addColumn<int>("rotate");
        QTest::newRow("upright page") << 0;
        QTest::newRow("page turned by 90") << 90;
    }
    // A pen stroke's width follows its pressures in MuPDF and poppler, while
    // /InkList, /BS /W and /C stay standard; the look stays through MuPDF's
    // updates, a save, a move, delete and restore, and a reload.
    void penStroke() {
        QFETCH(int, rotate);
        const QString file = path("pen.pdf");
        const double scale = 4;
        pa::Snapshot before;
        {
            pdfEngine engine;
            // Two pages, because loading the second one makes MuPDF update the first; the drawn
            // widths must outlast that.
            makeOpened(engine, file, 2, rotateFirstPage(rotate));
            const PdfPage page = engine.getPage(0);
            const AnnotRef ref = makePenStroke(page);
            before = pa::snapshot(ref);
            QCOMPARE(before.pressures.size(), 1);
            QCOMPARE(before.pressures[0].size(), 61);
            // An exact comparison works here: 30 / 60 is 0.5, which a float holds without
            // rounding.
            QCOMPARE(before.pressures[0][30], 0.5f);
            QVERIFY(near(before.borderWidth, 4));
            QCOMPARE(before.ink[0].size(), 61);
            engine.getPage(1).bounds(); // MuPDF updates the open pages when it loads another
            QString why = widthsOfPenStroke(mupdfImage(engine, scale), 200, scale);
            QVERIFY2(why.isEmpty(), qPrintable(why));
            // At full pressure the stroke is 8 points wide, so the rect has to allow 4 points
            // beyond the ends at x = 100 and 400: from 96 to 404.
            QVERIFY(pa::rect(ref).contains(QRectF(96, 197, 308, 6)));

            // Deleted and restored (undo of an eraser), then moved.
            QVERIFY(pa::remove(ref));
            const AnnotRef back = pa::restore(page, before);
            QVERIFY2(sameSnapshot(before, pa::snapshot(back), &why), qPrintable(why));
            // Applied to the restored annotation, not to the first one, whose reference is gone.
            // From here on the stroke is expected at y = 300.
            pa::move(back, QPointF(0, 100));
            QVERIFY(engine.savePdf().has_value());
        }
        QVERIFY(qpdfAccepts(file));
        // 72 dpi is one pixel per point, so 72 * scale gives poppler's image the same scale as
        // MuPDF's and the same measuring function fits both.
        const QImage poppler = popplerPage(file, 1, int(72 * scale));
        QString why = widthsOfPenStroke(poppler, 300, scale);
        QVERIFY2(why.isEmpty(), qPrintable("poppler: " + why));
        QVERIFY(!anyIn(poppler, QRectF(100, 190, 300, 20), scale, isDark));

        pdfEngine reader;
        reader.openPdf(file);
        const AnnotRef reopened = reader.annotations(reader.getPage(0)).at(0);
        pa::Snapshot expected = before;
        // The snapshot from before the move is shifted by hand. The pressures stay as they were,
        // since moving changes where the points lie and not how many there are.
        for (QPointF& p : expected.ink[0])
            p += QPointF(0, 100);
        expected.rect.translate(0, 100);
        QVERIFY2(sameSnapshot(expected, pa::snapshot(reopened), &why), qPrintable(why));
        why = widthsOfPenStroke(mupdfImage(reader, scale), 300, scale);
        QVERIFY2(why.isEmpty(), qPrintable("reopened: " + why));
        // Moved again after the reload: drawn anew from the kept pressures.
        pa::move(reopened, QPointF(0, 100));
        // The stroke has gone from 200 to 300 and now to 400, and is measured without another
        // save, so move() must have redrawn it at once.
        why = widthsOfPenStroke(mupdfImage(reader, scale), 400, scale);
        QVERIFY2(why.isEmpty(), qPrintable("moved after reload: " + why));
    }

    // Pressures that do not fit the ink are refused; pressures that no longer
    // fit (the points changed) give MuPDF's look of one width back.
    void penStrokeMismatch() {
        pdfEngine engine;
        makeOpened(engine, path("mis.pdf"));
        const PdfPage page = engine.getPage(0);
        const AnnotRef ref = makePenStroke(page);
        // One value for a stroke of 61 points.
        VERIFY_THROWS(RejectedValueError, pa::setInkPressures(ref, {{0.5f}}));
        VERIFY_THROWS(RejectedValueError, pa::setInkPressures(ref, {QVector<float>(61, 1.5f)}));
        // NaN needs a row of its own: every ordering comparison with it is false, so a plain check
        // for values below 0 or above 1 would let it through.
        VERIFY_THROWS(RejectedValueError, pa::setInkPressures(ref, {QVector<float>(61, NAN)}));
        const AnnotRef box = makeAnnot(page, pa::Type::FreeText);
        VERIFY_THROWS(RejectedValueError, pa::setInkPressures(box, {{0.5f}}));
        // All 61 pressures are still there, so the refused calls did not clear or overwrite them.
        QCOMPARE(pa::inkPressures(ref).value(0).size(), 61);

        // Two points now face 61 stored pressures. The list no longer fits, so the getter gives
        // nothing and the stroke is drawn 4 wide at both ends.
        pa::setInkList(ref, {{QPointF(100, 200), QPointF(400, 200)}});
        pa::update(ref);
        QVERIFY(pa::inkPressures(ref).isEmpty());
        const QImage img = mupdfImage(engine, 4);
        QVERIFY(near(thickness(img, 115, 200, 4), 4, 0.5));
        QVERIFY(near(thickness(img, 385, 200, 4), 4, 0.5));

        // Removed: one width from the start.
        const AnnotRef other = makePenStroke(page, 400);
        // An empty list is accepted and takes the pressures away. This stroke lies at y = 400, far
        // enough from the one at 200 that neither enters the other's measuring band.
        pa::setInkPressures(other, {});
        pa::update(other);
        QVERIFY(pa::inkPressures(other).isEmpty());
        QVERIFY(near(thickness(mupdfImage(engine, 4), 115, 400, 4), 4, 0.5));
    }

    void penStrokeFromFile_data() {
        QTest::addColumn<QByteArray>("pressures");
        // The number of pressures expected for the first stroke: 2 when they fit the two points of
        // the ink, 0 when the entry must be ignored.
        QTest::addColumn<int>("kept");
        QTest::newRow("fitting") << QByteArray("[[0 1]]") << 2;
        QTest::newRow("too few") << QByteArray("[[0.5]]") << 0;
        QTest::newRow("too many strokes") << QByteArray("[[0 1] [0 1]]") << 0;
        QTest::newRow("flat") << QByteArray("[0 1]") << 0;
        QTest::newRow("text") << QByteArray("[[(a) 1]]") << 0;
        QTest::newRow("above 1") << QByteArray("[[0 7]]") << 0;
        QTest::newRow("negative") << QByteArray("[[0 -1]]") << 0;
        QTest::newRow("not an array") << QByteArray("/Name") << 0;
        // Object 5 is an array whose only element is a reference to object 5, so code that follows
        // references without a limit would never come to an end.
        QTest::newRow("refers to itself") << QByteArray("5 0 R") << 0;
    }
    // Pressures as another program may have left them: only fitting ones
    // are used; the others leave the ink with one width, and nothing fails.
    void penStrokeFromFile() {
        QFETCH(QByteArray, pressures);
        QFETCH(int, kept);
        const QString file = path("hostile.pdf");
        // The ink uses PDF coordinates, which count from the bottom of the page: y = 642 on a page
        // 842 high is shown at 842 - 642 = 200.
        const QByteArray ink = "<< /Type /Annot /Subtype /Ink /Rect [96 196 404 204] /InkList "
                               "[[100 642 400 642]] /BS << /W 4 >> /C [0 0 0] /QuirnPressures " +
                               pressures + " >>";
        // The objects are numbered in the order of this list: the ink is fourth, as /Annots refers
        // to it, and the self-referring array is fifth.
        QVERIFY(writeBytes(
            file,
            quirn::test::pdfFromObjects(
                {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>", ink,
                 "[5 0 R]"})));
        pdfEngine engine;
        engine.openPdf(file);
        const AnnotRef ref = engine.annotations(engine.getPage(0)).at(0);
        // value(0) gives an empty list when there are no usable pressures, so the same line also
        // covers the rows that expect 0.
        QCOMPARE(pa::inkPressures(ref).value(0).size(), kept);
        // Moving makes the engine draw the stroke anew, so the measurements below show its own
        // reading of the entry. The stroke goes from y = 200 to 300.
        pa::move(ref, QPointF(0, 100));
        QCOMPARE(pa::snapshot(ref).pressures.value(0).size(), kept);
        const QImage img = mupdfImage(engine, 4);
        // Measured 10 points in from each end. Fitting pressures of 0 and 1 have to give a thin
        // start and a wide end; otherwise both ends have the width 4 from /BS.
        const double start = thickness(img, 110, 300, 4), end = thickness(img, 390, 300, 4);
        if (kept)
            QVERIFY2(start < 2.5 && end > 5.5, qPrintable(QString("%1 %2").arg(start).arg(end)));
        else
            QVERIFY2(near(start, 4, 0.5) && near(end, 4, 0.5),
                     qPrintable(QString("%1 %2").arg(start).arg(end)));
    }

    // The box's own look: dashed border in its colour, fill, text; it stays
    // after saves, reloads and MuPDF's updates of the page.
    void boxLook() {
        const QString file = path("box.pdf");
        pdfEngine engine;
        makeOpened(engine, file);
        engine.insertPage(1);
        const AnnotRef box = pa::createFreeText(engine.getPage(0), QRectF(100, 100, 130, 28),
                                                "First line\nsecond line");
        pa::setBorderWidth(box, 0.6f);
        pa::setBorderDashes(box, {1});
        pa::setColor(box, {1, 1, 1});
        pa::setTextStyle(box, 12, {0, 0, 0});
        pa::writeBoxAppearance(box, BLUE);
        QVERIFY(engine.savePdf().has_value());
        // Editing the text redraws the look in its own stream: every
        // incremental save would otherwise carry an orphaned stream along.
        const int objects = objectCount(file);
        // The count was taken after the first save, so the two further edits and saves may not add
        // an object. The second text is the original again, because the pixel checks below look
        // for two lines.
        for (const char* text : {"Other text", "First line\nsecond line"}) {
            pa::setContents(box, text);
            pa::writeBoxAppearance(box, BLUE);
            QVERIFY(engine.savePdf().has_value());
        }
        QCOMPARE(objectCount(file), objects);
        engine.getPage(1).bounds(); // MuPDF updates the open pages when it loads another
        QVERIFY(sameColor(pa::boxBorder(box), BLUE));

        // 288 dpi is four pixels per point, as in the MuPDF image next to it.
        const QImage poppler = popplerPage(file, 1, 288);
        const QImage mupdf = mupdfImage(engine, 4);
        for (const QImage& img : {poppler, mupdf}) {
            // Dashes: along the top edge the border alternates with the background.
            int blue = 0, plain = 0;
            // Walks 440 pixels along row 401, just inside the top edge at y = 100; a border 0.6
            // points wide is about 2.4 pixels high here. A solid border would leave `plain` near
            // zero and a missing one `blue`, so both must exceed 100.
            for (int x = 110 * 4; x < 220 * 4; ++x) {
                const QRgb c = img.pixel(x, 100 * 4 + 1);
                blue += isBlueish(c);
                plain += qGray(c) > 200;
            }
            QVERIFY2(blue > 100 && plain > 100, qPrintable(QString("%1 %2").arg(blue).arg(plain)));
            // Both lines of text, inside the box.
            QVERIFY(anyIn(img, QRectF(103, 103, 60, 10), 4, isDark));
            QVERIFY(anyIn(img, QRectF(103, 117, 60, 10), 4, isDark));
            // The box ends at y = 128. The probe starts 1.5 points lower, clear of the border's
            // smoothed edge, and must find no text that ran out of the box.
            QVERIFY(!anyIn(img, QRectF(101, 129.5, 128, 10), 4, isDark));
        }
    }
};

// Stands ahead of the moc include, which is needed because the Q_OBJECT class is declared in this
// source file and not in a header.
QUIRN_TEST_MAIN(TestAnnotations)
#include "test_annotations.moc"
