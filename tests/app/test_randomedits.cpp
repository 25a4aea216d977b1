/*
 * Plays seeded random sequences of user actions on one running window and keeps a Model of the
 * annotations in step with them. runSequence() writes and loads a fixture, builds the model from
 * qpdf's reading and then calls step() repeatedly; a step works the widgets, applies the same
 * change to the model and, for an undoable change, records an entry. The engine is compared after
 * each step, the file after each save and reload. The first problem is kept in failure and ends
 * the sequence, and the seed and the log allow it to be run again.
 */
#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "editMode.h"
#include "historyHandler.h"
#include "openDocument.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "preferences.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "quirn_ui.h"
#include "randomEditModel.h"
#include "recovery.h"
#include "testmain.h"
#include "toolbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <iostream>
#include <random>

using namespace quirn::test;
using namespace randomEdits;
using SaveAnswer = Receivers::SaveAnswer;

namespace {

// ---- fixture documents, written byte by byte

QByteArray textStream(const QString& text) {
    // /Length has to be the number of bytes between the stream keywords, so the text is encoded
    // before it is measured: "Page 1" gives 37. Nothing is escaped, so the text must not contain
    // unbalanced parentheses or backslashes.
    const QByteArray s = QString("BT /F1 14 Tf 72 500 Td (%1) Tj ET").arg(text).toLatin1();
    return "<< /Length " + QByteArray::number(s.size()) + " >>\nstream\n" + s + "\nendstream";
}

// Pages of (width, height, rotation); `annots` are extra objects whose
// numbers the first page's /Annots lists (they follow the pages and their
// contents).
QByteArray fixture(const QList<std::array<int, 3>>& pages, const QList<QByteArray>& annots = {}) {
    // The empty second entry keeps number 2 for the page tree, which can be written only once the
    // page numbers are known.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              {},
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray kids;
    const int first = objects.size() + 1;
    // A page and its contents take two numbers, starting at 4. With two pages these are 4 to 7, so
    // the first annotation is object 8.
    const int firstAnnot = first + 2 * int(pages.size());
    QByteArray annotRefs;
    for (int i = 0; i < annots.size(); ++i)
        annotRefs += QByteArray::number(firstAnnot + i) + " 0 R ";
    for (int i = 0; i < pages.size(); ++i) {
        const int page = first + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        objects << QString("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1 %2] /Rotate %3 "
                           "/Resources << /Font << /F1 3 0 R >> >> /Contents %4 0 R %5>>")
                       .arg(pages[i][0])
                       .arg(pages[i][1])
                       .arg(pages[i][2])
                       .arg(page + 1)
                       .arg(i == 0 && !annots.isEmpty() ? QString("/Annots [" + annotRefs + "] ")
                                                        : QString())
                       .toLatin1();
        objects << textStream(QString("Page %1").arg(i + 1));
    }
    objects[1] =
        "<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " /Kids [" + kids + "] >>";
    // The annotations have to come last, since annotRefs has already promised them the numbers
    // after the pages and contents.
    objects << annots;
    return pdfFromObjects(objects);
}

QByteArray plainFixture() {
    return fixture({{595, 842, 0}, {595, 842, 0}, {595, 842, 0}});
}

// Turned pages: a portrait page shown landscape and a landscape one shown portrait.
QByteArray rotatedFixture() {
    return fixture({{595, 842, 0}, {595, 842, 90}, {842, 595, 270}});
}

// Notes another program wrote on the first page: a square, a sticky note, a
// line and a text box whose subject happens to be the square's number. The
// note is 18 x 18, the size MuPDF gives its icon whenever the look is redrawn.
QByteArray foreignFixture() {
    // Objects 1-3, then two pages with their contents (4-7): the notes are 8-11.
    return fixture({{595, 842, 0}, {595, 842, 0}},
                   {"<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /C [1 0 0] "
                    "/Contents (square note) /F 4 >>",
                    "<< /Type /Annot /Subtype /Text /Rect [300 700 318 718] "
                    "/Contents (sticky \\(note\\)) /Name /Comment /F 4 >>",
                    "<< /Type /Annot /Subtype /Line /L [100 300 300 330] /Rect [99 299 301 331] "
                    "/C [0 0 1] /Contents (their line) /F 4 >>",
                    "<< /Type /Annot /Subtype /FreeText /Rect [100 400 260 440] "
                    "/Contents (their box) /DA (0 g /Helv 12 Tf) /Subj (8) /F 4 >>"});
}

// ---- qpdf's view of a saved file

QJsonValue resolve(const QJsonObject& objects, const QJsonValue& v) {
    // In qpdf's JSON a reference is a string such as "8 0 R" and its object is stored under "obj:8
    // 0 R". Other values are direct and pass through, so callers need not know which of the two a
    // file uses. One level is followed.
    if (v.isString() && v.toString().endsWith(" R")) {
        const QJsonValue o = objects.value("obj:" + v.toString());
        return o.toObject().value("value");
    }
    return v;
}

// qpdf marks text with "u:" and bytes it does not read as text with "b:" followed by hex digits,
// so "b:4e6f" becomes "No". A value without either mark is returned as it stands.
QString pdfString(const QJsonValue& v) {
    const QString s = v.toString();
    if (s.startsWith("u:"))
        return s.mid(2);
    if (s.startsWith("b:"))
        return QString::fromLatin1(QByteArray::fromHex(s.mid(2).toLatin1()));
    return s;
}

// A page's entry, looked up through its parents when inherited.
QJsonValue inherited(const QJsonObject& objects, QJsonObject page, const QString& key) {
    // The limit of 32 levels ends the walk even if the /Parent entries form a loop. A key found
    // nowhere gives null, which reads as 0 for /Rotate.
    for (int depth = 0; depth < 32; ++depth) {
        if (page.contains(key))
            return resolve(objects, page.value(key));
        if (!page.contains("/Parent"))
            break;
        page = resolve(objects, page.value("/Parent")).toObject();
    }
    return QJsonValue();
}

// A rectangle in PDF space as page space: y down, the page's rotation applied.
QRectF toPageSpace(const QRectF& r, double w, double h, int rotate) {
    // w and h are the sides of the unrotated box, whose origin is taken to be 0 0. Each case sends
    // a corner to where it appears after the turn.
    auto map = [&](double x, double y) -> QPointF {
        // Adding 360 between the two remainders brings negative angles into range: -90 becomes
        // 270.
        switch (((rotate % 360) + 360) % 360) {
        case 90:
            return {y, x};
        case 180:
            return {w - x, y};
        case 270:
            return {h - y, w - x};
        default:
            return {x, h - y};
        }
    };
    // Turning y over swaps top and bottom, so the result has to be normalised. On an unrotated
    // page 842 high, [100 600 200 700] maps to the corners (100, 242) and (200, 142) and ends as y
    // from 142 to 242.
    return QRectF(map(r.left(), r.top()), map(r.right(), r.bottom())).normalized();
}

// Every page's annotations as qpdf reads them; an error text when it cannot.
std::vector<std::vector<Seen>> fileAnnotations(const QString& path, QString* error) {
    std::vector<std::vector<Seen>> result;
    QProcess p;
    // The "pages" key gives the pages in reading order, the "qpdf" key the objects they refer to;
    // both are needed.
    p.start("qpdf", {"--json=2", "--json-key=pages", "--json-key=qpdf", path});
    // qpdf also returns a non-zero code for mere warnings, so a file it had to repair counts as an
    // error here.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = "qpdf --json failed: " + QString::fromUtf8(p.readAllStandardError());
        return result;
    }
    const QJsonObject json = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // The value of "qpdf" is an array of two: a header and then the table of objects.
    const QJsonObject objects = json.value("qpdf").toArray().at(1).toObject();
    for (const QJsonValue& pageEntry : json.value("pages").toArray()) {
        const QJsonObject page = resolve(objects, pageEntry.toObject().value("object")).toObject();
        const QJsonArray box = inherited(objects, page, "/MediaBox").toArray();
        const double w = box.at(2).toDouble() - box.at(0).toDouble();
        const double h = box.at(3).toDouble() - box.at(1).toDouble();
        const int rotate = inherited(objects, page, "/Rotate").toInt();
        std::vector<Seen> seen;
        for (const QJsonValue& ref : resolve(objects, page.value("/Annots")).toArray()) {
            const QJsonObject a = resolve(objects, ref).toObject();
            Seen s;
            // Names keep their slash in the JSON. Without it "/Square" becomes "Square", the form
            // that pdfAnnot::typeName() is compared in.
            s.type = a.value("/Subtype").toString().mid(1);
            const QJsonArray r = resolve(objects, a.value("/Rect")).toArray();
            s.rect = toPageSpace(QRectF(QPointF(r.at(0).toDouble(), r.at(1).toDouble()),
                                        QPointF(r.at(2).toDouble(), r.at(3).toDouble())),
                                 w, h, rotate);
            s.contents = pdfString(resolve(objects, a.value("/Contents")));
            s.subject = pdfString(resolve(objects, a.value("/Subj")));
            // The object number is the first part of the reference, 8 for "8 0 R". An annotation
            // written directly into the array has none and gets 0.
            s.number = ref.toString().section(' ', 0, 0).toInt();
            // The model does not keep popups, so they are left out here and in engineAnnotations()
            // alike; otherwise they would appear as surplus annotations.
            if (s.type != "Popup")
                seen.push_back(s);
        }
        result.push_back(seen);
    }
    return result;
}

// Gives the engine's view in the same form as fileAnnotations() gives qpdf's, so one comparison
// serves both.
std::vector<Seen> engineAnnotations(pdfEngine& engine, int page) {
    std::vector<Seen> seen;
    for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine.getPage(page))) {
        Seen s;
        s.type = pdfAnnot::typeName(p.ref);
        s.rect = p.rect;
        s.contents = pdfAnnot::contents(p.ref);
        s.subject = pdfAnnot::subject(p.ref);
        s.number = p.ref.objectNumber();
        if (s.type != "Popup")
            seen.push_back(s);
    }
    return seen;
}

// The run's bounds from the environment: QUIRN_RANDOM_SEED runs that one
// sequence; QUIRN_RANDOM_SEQUENCES (200) sequences, stopping after
// QUIRN_RANDOM_SECONDS (60; 0: no limit).
int envInt(const char* name, int fallback) {
    bool ok = false;
    // A variable that is unset or not a number gives the fallback, while 0 is kept as a value of
    // its own, which the time limit needs.
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Parentheses and the backslash have a meaning of their own in a PDF string, and the umlauts and
// the euro sign lie outside ASCII, so the texts exercise escaping and encoding on the way to the
// file and back.
const QStringList words{"note",
                        "check",
                        "Seite",
                        "zwei",
                        "äöü",
                        "a(b)c",
                        "back\\slash",
                        "x",
                        "42",
                        "€ sign",
                        "long line of words for wrapping"};

} // namespace

// Random sequences of edits, page commands, saves and reloads on the real
// window, with a model of the annotations kept beside it: after every step
// the engine holds what the model says, and after every write the file passes
// qpdf and poppler and holds it too.
class TestRandomEdits : public QObject {
    Q_OBJECT

    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    QTemporaryDir dir;
    std::unique_ptr<Quirn> quirn;

    // The sequence under way.
    std::mt19937 rng;
    Model model;
    Doc saved; // what the file on disk holds
    // The file the window works on; a save as moves it on to the new one.
    QString path;
    // Not reset between sequences, so names of saved copies do not repeat within the directory.
    int serial = 0;
    QStringList log;
    // Empty while all is well. Steps report through fail() and may carry on; runSequence() looks
    // at it after each of them.
    QString failure;

    // The random choices of a sequence come from this one generator, so the seed alone fixes them.
    // Adding, dropping or reordering a draw changes what follows for existing seeds. The standard
    // leaves the distributions to the library, so another standard library may play a different
    // sequence for the same seed.
    int rand(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool chance(int percent) { return rand(1, 100) <= percent; }

    GraphicsViewHandler* view() { return quirn->layout().graphicsView; }
    ToolBoxWidget* toolBox() { return quirn->layout().floatingToolBox; }
    pdfEngine& engine() { return engineOf(*quirn); }
    QPdfView* item(int page) { return view()->rendererWorker->pages.at(page); }

    // One to three words, with line breaks instead of blanks in a quarter of the texts. The number
    // at the end makes equal texts rare, which stepEditText() relies on when it looks for an
    // edited note by its words.
    QString randomText() {
        QStringList parts;
        const int count = rand(1, 3);
        for (int i = 0; i < count; ++i)
            parts << words[rand(0, words.size() - 1)];
        return parts.join(chance(25) ? "\n" : " ") + QString::number(rand(1, 999));
    }

    void fail(const QString& why) {
        // The first reason wins, as later ones within a step tend to follow from it.
        if (failure.isEmpty())
            failure = why;
    }

    // ---- input through the view, as the mouse gives it

    // The viewport pixel for a page point, and the page point the program
    // receives back from that pixel (not rounded).
    QPoint pixelFor(int page, const QPointF& p) {
        return view()->mapFromScene(item(page)->mapToScene(p + QPointF(0.5, 0.5)));
    }
    QPointF received(int page, const QPoint& pixel) {
        return item(page)->mapFromScene(view()->mapToScene(pixel));
    }
    void mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
        QWidget* port = view()->viewport();
        QMouseEvent event(type, pos, port->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        // Sent directly and not posted, so the program has handled the event when this returns and
        // a gesture needs no waiting in between.
        QApplication::sendEvent(port, &event);
    }
    // A press, moves through `points` and a release; returns the page points
    // the program received.
    QVector<QPointF> gesture(int page, const QVector<QPointF>& points,
                             Qt::MouseButton button = Qt::LeftButton) {
        // Scrolls first, because the pixels worked out next hold only for the scroll position of
        // that moment.
        view()->centerOn(item(page)->mapToScene(points.first()));
        QVector<QPoint> pixels;
        for (const QPointF& p : points)
            pixels << pixelFor(page, p);
        if (qEnvironmentVariableIsSet("QUIRN_RANDOM_DEBUG")) {
            for (const auto& [n, it] : view()->rendererWorker->pages)
                qDebug() << n << it->pageNumber << it->pos() << it->boundingRect()
                         << (it->scene() != nullptr);
            qDebug() << "target" << page << points.first() << pixels.first()
                     << view()->viewport()->size() << view()->itemAt(pixels.first());
        }
        mouse(QEvent::MouseButtonPress, pixels.first(), button, button);
        // A move event names no button of its own; the one held down is in the second argument.
        // For the release it is the other way round, since the set describes the state after the
        // event.
        for (const QPoint& px : pixels)
            mouse(QEvent::MouseMove, px, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, pixels.last(), button, Qt::NoButton);
        // Pixels are whole numbers, so the program receives points slightly off the requested
        // ones. Steps check against these and not against what they asked for.
        QVector<QPointF> got;
        for (const QPoint& px : pixels)
            got << received(page, px);
        return got;
    }

    QPushButton* button(const QString& name) { return toolBox()->findChild<QPushButton*>(name); }
    // Clicks a tool box button and checks the mode it leads to.
    EditMode mode() const { return quirn->editMode().mode(); }
    void click(const QString& name, EditMode expected) {
        QPushButton* b = button(name);
        // click() on a disabled button does nothing, so this is caught here and not reported as a
        // wrong mode.
        if (!b || !b->isEnabled()) {
            fail(name + " is not available");
            return;
        }
        b->click();
        if (mode() != expected)
            fail(name + " led to mode " + editModeName(mode()) + " instead of " +
                 editModeName(expected));
    }
    // Switches the drawing tool the tool box returned to off.
    void backToNoTool() {
        const EditMode tool = mode();
        const QString name = tool == EditMode::Freehand ? "freehandButton"
                             : tool == EditMode::Marker ? "markerButton"
                             : tool == EditMode::Forms  ? "formsButton"
                                                        : QString();
        // At most two clicks, stopping as soon as no tool is active. A mode that belongs to none
        // of the three buttons leaves the name empty and goes straight to the check below.
        for (int i = 0; i < 2 && !name.isEmpty() && mode() != EditMode::None; ++i)
            button(name)->click();
        if (mode() != EditMode::None)
            fail("no way back from mode " + editModeName(mode()));
    }
    void typeAndConfirm(const QString& text) {
        toolBox()->findChild<QTextEdit*>()->setPlainText(text);
        button("okButton")->click();
    }

    // Whether a press at the page point reaches that page. The view places
    // every page at the pitch of the first page's height, so a page taller
    // than the first is partly covered by the next one (a known fault of the
    // layout, left for its own fix); gestures start where the page shows and
    // can be scrolled to.
    bool reachable(int page, const QPointF& p) {
        const QPointF at = item(page)->mapToScene(p + QPointF(0.5, 0.5));
        // The scene is as wide as the first page: a wider one is cut off.
        if (!view()->sceneRect().contains(at))
            return false;
        // Items are listed from the top down, and what is not a page is passed over. The first
        // page found is the one that would receive the press.
        for (QGraphicsItem* it : view()->QGraphicsView::scene()->items(at, Qt::IntersectsItemShape,
                                                                       Qt::DescendingOrder))
            if (QPdfView* pageItem = qgraphicsitem_cast<QPdfView*>(it))
                return pageItem == item(page);
        return false;
    }

    QPointF randomPoint(int page, int margin = 40) {
        // Sizes come from the model, so a turned page gives its shown width. On a page 595 wide
        // the default margin leaves x from 40 to 555. After 50 attempts the last point is returned
        // as it is.
        const QSizeF size = model.doc[size_t(page)].size;
        QPointF p;
        for (int attempt = 0; attempt < 50; ++attempt) {
            p = QPointF(rand(margin, int(size.width()) - margin),
                        rand(margin, int(size.height()) - margin));
            if (reachable(page, p))
                break;
        }
        return p;
    }

    // A point inside the annotation and outside every other one on its page,
    // with room for the mouse's rounding.
    std::optional<QPointF> pointOnlyIn(int page, const Annot& target) {
        // Three units are taken off each side, so an annotation less than 7 wide or high has no
        // usable point. A sticky note of 18 by 18 leaves a field of 12 by 12.
        const QRectF inner = target.rect.adjusted(3, 3, -3, -3);
        if (inner.width() < 1 || inner.height() < 1)
            return std::nullopt;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QPointF p(
                inner.left() + std::uniform_real_distribution<>(0, 1)(rng) * inner.width(),
                inner.top() + std::uniform_real_distribution<>(0, 1)(rng) * inner.height());
            bool alone = true;
            // The other rectangles are widened by the same 3 units, so a press that lands a little
            // off still does not touch them.
            for (const Annot& other : model.doc[size_t(page)].annots)
                if (other.id != target.id && other.rect.adjusted(-3, -3, 3, 3).contains(p))
                    alone = false;
            // The point is cut down to whole units after the test. That moves it by less than 1,
            // which the margin of 3 absorbs.
            if (alone && reachable(page, QPointF(int(p.x()), int(p.y()))))
                return QPointF(int(p.x()), int(p.y()));
        }
        return std::nullopt;
    }

    // The eraser takes whatever its path between two points crosses: true
    // when the path from `from` to `to` keeps clear of every annotation of
    // the page but `allowed`, by a margin for the pointer's whole pixels.
    bool pathClear(int page, QPointF from, QPointF to, const std::vector<int>& allowed) const {
        const QLineF path(from, to);
        for (const Annot& a : model.doc[size_t(page)].annots) {
            // The targets themselves and the arrows that go with them may be crossed.
            if (std::find(allowed.begin(), allowed.end(), a.id) != allowed.end())
                continue;
            const QRectF r = a.rect.adjusted(-3, -3, 3, 3);
            if (r.contains(from) || r.contains(to))
                return false;
            // With both ends outside the rectangle, the path can only pass through it by crossing
            // a side, so testing the four sides is enough.
            const QPointF c[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            for (int i = 0; i < 4; ++i)
                if (path.intersects(QLineF(c[i], c[(i + 1) % 4]), nullptr) ==
                    QLineF::BoundedIntersection)
                    return false;
        }
        return true;
    }

    // A random annotation the predicate accepts, with a point only it holds.
    std::optional<std::tuple<int, int, QPointF>>
    pickTarget(const std::function<bool(const Annot&)>& accept) {
        // Gathers the acceptable annotations of all pages, shuffles them and takes the first that
        // has a point to itself. If none has one, the caller switches to another action, so the
        // step is not wasted.
        std::vector<std::pair<int, int>> candidates;
        for (size_t p = 0; p < model.doc.size(); ++p)
            for (const Annot& a : model.doc[p].annots)
                if (accept(a))
                    candidates.emplace_back(int(p), a.id);
        std::shuffle(candidates.begin(), candidates.end(), rng);
        for (const auto& [page, id] : candidates)
            if (const auto point = pointOnlyIn(page, *model.find(id)))
                return std::make_tuple(page, id, *point);
        return std::nullopt;
    }

    // ---- comparing

    QString compareEngine() {
        // The number of pages is compared first, because the loop below asks the engine for each
        // page the model has.
        if (engine().pageCount() != int(model.doc.size()))
            return QString("engine has %1 pages, model %2")
                .arg(engine().pageCount())
                .arg(model.doc.size());
        for (size_t p = 0; p < model.doc.size(); ++p) {
            // Positions may differ by 1 unit. The page number in the message counts from 0, as in
            // the log.
            const QString error =
                comparePage(model, model.doc[p], engineAnnotations(engine(), int(p)), 1.0);
            if (!error.isEmpty())
                return QString("engine, page %1: %2").arg(p).arg(error);
        }
        return QString();
    }

    // The file on disk passes qpdf and poppler and holds the model.
    QString compareFile(const QString& file, Doc doc) {
        // Structure and rendering are tested first: a difference between annotations says little
        // if the file as a whole is broken.
        if (!qpdfAccepts(file))
            return "qpdf --check fails: " + runTool("qpdf", {"--check", file}).left(300);
        if (!popplerRenders(file))
            return "poppler cannot render " + file;
        QString error;
        const auto pages = fileAnnotations(file, &error);
        if (!error.isEmpty())
            return error;
        if (pages.size() != doc.size())
            return QString("file has %1 pages, model %2").arg(pages.size()).arg(doc.size());
        for (size_t p = 0; p < doc.size(); ++p) {
            error = comparePage(model, doc[p], pages[p], 1.0);
            if (!error.isEmpty())
                return QString("file, page %1: %2").arg(p).arg(error);
        }
        return QString();
    }

    // After a write: the file holds what the model holds now, also after a
    // save as (later saves append to the new file).
    QString savedBytes() const { return path; }
    void written(const QString& what) {
        // From here on this is what a reload that discards changes has to bring back.
        saved = model.doc;
        const QString error = compareFile(savedBytes(), saved);
        if (!error.isEmpty())
            fail("after " + what + ": " + error);
        ++fileChecks;
    }

    // ---- loading

    bool load(const QString& file, std::optional<SaveAnswer> answer, bool* asked) {
        QSignalSpy finished(view(), &GraphicsViewHandler::layoutFinished);
        Receivers::Dialogs& dialogs = quirn->receivers()->dialogs;
        dialogs.openFileName = [file](const QString&) { return file; };
        // Takes the place of the question about unsaved changes, which would otherwise wait for a
        // user. It runs only if the program really asks, so the caller sets asked to false
        // beforehand; a null pointer means that nobody wants to know.
        dialogs.saveChanges = [answer, asked](const QString&) {
            if (asked)
                *asked = true;
            return answer.value_or(SaveAnswer::Discard);
        };
        // Cleared before each open and set by the callback below, so it tells about this open
        // alone.
        offered = false;
        quirn->recovery()->askRestore = [this](const QString&) {
            offered = true;
            return Recovery::RestoreAnswer::Discard;
        };
        quirn->layout().actionLoad_PDF->trigger();
        // Every change here was saved, discarded or undone before the open.
        if (offered)
            fail("reopening offered to restore work");
        // wait() counts signals that arrive from here on, so this relies on the layout finishing
        // in a later turn of the event loop and not within trigger().
        if (!finished.wait(10000))
            return false;
        // Every page joins the scene on a later turn of the event loop.
        QElapsedTimer timer;
        timer.start();
        auto placed = [this] {
            for (const auto& [n, it] : view()->rendererWorker->pages)
                if (!it->scene())
                    return false;
            return true;
        };
        while (!placed() && timer.elapsed() < 10000)
            QTest::qWait(5);
        // False after a timeout, and also when the view has a different number of pages from the
        // engine.
        return placed() && int(view()->rendererWorker->pages.size()) == engine().pageCount();
    }

    // The model of a freshly opened fixture: its annotations as qpdf reads them.
    bool startModel() {
        // The annotations come from qpdf and not from the engine, so the first compareEngine()
        // already tests whether the engine reads the fixture correctly. The model gives them ids
        // of its own, independent of object numbers.
        model = Model();
        QString error;
        const auto pages = fileAnnotations(path, &error);
        if (!error.isEmpty()) {
            fail(error);
            return false;
        }
        for (size_t p = 0; p < pages.size(); ++p) {
            Page page;
            page.uid = model.newPageUid();
            // Taken from the engine because qpdf's reading, as collected here, carries no page
            // size.
            page.size = engine().getPage(int(p)).bounds().size();
            for (const Seen& s : pages[p]) {
                Annot a;
                a.id = model.newId();
                a.type = s.type;
                a.rect = s.rect;
                a.contents = s.contents;
                page.annots.push_back(a);
            }
            model.doc.push_back(page);
        }
        saved = model.doc;
        return true;
    }

    // ---- the steps

    // New annotations on `page` after a creation: those the model does not
    // know yet, checked to be `types` in any order.
    std::vector<Seen> newOnPage(int page, const QStringList& types) {
        std::vector<Seen> seen = engineAnnotations(engine(), page);
        std::vector<int> pairs, extra;
        // Pairs what the model knows with what the page holds, and what is left over is new. An
        // error here means that a known annotation vanished or changed while another was being
        // made.
        const QString error = match(model.doc[size_t(page)], seen, 1.0, &pairs, &extra);
        if (!error.isEmpty()) {
            fail("creation changed others: " + error);
            return {};
        }
        QStringList found;
        std::vector<Seen> made;
        for (int j : extra) {
            made.push_back(seen[size_t(j)]);
            found << seen[size_t(j)].type;
        }
        // Both lists are sorted because the program may create a box and its arrow in either
        // order. After a failure the result is empty, which tells the caller to stop without
        // touching the model.
        QStringList want = types;
        std::sort(found.begin(), found.end());
        std::sort(want.begin(), want.end());
        if (found != want) {
            fail("expected new " + want.join(',') + ", found " + found.join(','));
            return {};
        }
        return made;
    }

    // Copies what a reading can show and uses up a new id. Links and line ends are left for the
    // caller to fill in.
    Annot fromSeen(const Seen& s) {
        Annot a;
        a.id = model.newId();
        a.type = s.type;
        a.rect = s.rect;
        a.contents = s.contents;
        return a;
    }

    void recordCreation(int page, const std::vector<Annot>& made) {
        Model::Entry e;
        e.kind = Model::Entry::Create;
        // The page is remembered by its uid, since its index shifts when pages are inserted or
        // deleted before an undo.
        e.pageUid = model.doc[size_t(page)].uid;
        e.made = made;
        // The first annotation stands for the whole creation, so callers put the text box ahead of
        // its arrow and do not pass an empty list.
        e.target = made.front().id;
        model.record(e);
    }

    void stepTextBox(bool withArrow) {
        const int page = rand(0, int(model.doc.size()) - 1);
        const QPointF at = randomPoint(page);
        QVector<QPointF> points{at};
        if (withArrow) {
            const QPointF spot = randomPoint(page);
            // Press and release closer than 30 units leave too little for an arrow, so a plain box
            // is made instead.
            if (QLineF(spot, at).length() < 30)
                return stepTextBox(false);
            // The drag starts where the arrow begins and ends where the box goes, with a stop
            // halfway.
            points = {spot, (spot + at) / 2, at};
        }
        const QString text = randomText();
        log << QString("text box%1 on page %2 at (%3, %4): \"%5\"")
                   .arg(withArrow ? " with arrow" : "")
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(text);
        click("textButton", EditMode::NewTextBox);
        const QVector<QPointF> got = gesture(page, points);
        typeAndConfirm(text);
        if (mode() != EditMode::None)
            fail("the text box left mode " + editModeName(mode()));
        const std::vector<Seen> made =
            newOnPage(page, withArrow ? QStringList{"FreeText", "Line"} : QStringList{"FreeText"});
        if (made.empty())
            return;
        const QSizeF size = model.doc[size_t(page)].size;
        std::vector<Annot> annots;
        // The box is put in front whichever was found first, because front() and back() are used
        // for the two below.
        for (const Seen& s : made)
            if (s.type == "FreeText")
                annots.insert(annots.begin(), fromSeen(s));
            else
                annots.push_back(fromSeen(s));
        // This reference and the one to the arrow stay good because annots does not grow from here
        // on.
        Annot& box = annots.front();
        // The box starts at the release, centred on it, unless the page edge
        // pushed it in.
        const QPointF end = got.last();
        if (box.contents != text)
            fail("box text \"" + box.contents + "\"");
        if (box.rect.left() < -0.01 || box.rect.top() < -0.01 ||
            box.rect.right() > size.width() + 0.01 || box.rect.bottom() > size.height() + 0.01)
            fail("box outside the page: " + describe(box.rect));
        if (box.rect.right() < size.width() - 0.5 && std::abs(box.rect.left() - end.x()) > 0.5)
            fail("box not at the release: " + describe(box.rect));
        if (withArrow) {
            Annot& arrow = annots.back();
            // newOnPage() has confirmed exactly one FreeText and one Line, so if the first is not
            // the wanted type the second is.
            const Seen& boxSeen = made[0].type == "FreeText" ? made[0] : made[1];
            const Seen& lineSeen = made[0].type == "Line" ? made[0] : made[1];
            // In the file the box names its arrow by object number in the subject: a line that is
            // object 12 requires the subject "12". The model links the two by its own ids.
            if (boxSeen.subject != QString::number(lineSeen.number))
                fail("box subject \"" + boxSeen.subject + "\" does not name its arrow");
            box.link = arrow.id;
            // Read the arrow's points from the engine by its number.
            for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page)))
                if (p.ref.objectNumber() == lineSeen.number) {
                    arrow.start = pdfAnnot::lineStart(p.ref);
                    arrow.end = pdfAnnot::lineEnd(p.ref);
                }
            if (QLineF(arrow.start, got.first()).length() > 0.01)
                fail("arrow does not start at the press");
            if (QLineF(arrow.end, arrowEnd(box.rect, arrow.start)).length() > 0.5)
                fail("arrow does not end at the box");
            // The pad is how far the rectangle reaches beyond the two end points on each side.
            // Ends spanning x from 100 to 300 in a rectangle from 99 to 302 give 1 on the left and
            // 2 on the right.
            const QRectF around = QRectF(arrow.start, arrow.end).normalized();
            arrow.pad = QMarginsF(
                around.left() - arrow.rect.left(), around.top() - arrow.rect.top(),
                arrow.rect.right() - around.right(), arrow.rect.bottom() - around.bottom());
        }
        for (const Annot& a : annots)
            model.doc[size_t(page)].annots.push_back(a);
        recordCreation(page, annots);
    }

    void stepStroke(const QString& kind) {
        const int page = rand(0, int(model.doc.size()) - 1);
        const QPointF from = randomPoint(page);
        QPointF to = randomPoint(page);
        // A highlight is kept nearly level, at most 3 units up or down over its length.
        if (kind == "Highlight")
            to.setY(from.y() + rand(-3, 3));
        // Guarantees at least 20 units of width, moving towards the side with room: from x = 150
        // the stroke goes to 210, from x = 400 to 340.
        if (std::abs(to.x() - from.x()) < 20)
            to.setX(from.x() < 200 ? from.x() + 60 : from.x() - 60);
        const int count = rand(5, 25);
        QVector<QPointF> points;
        for (int i = 0; i < count; ++i) {
            // count is at least 5, so the divisor is not zero, and t runs from exactly 0 to
            // exactly 1.
            const double t = double(i) / (count - 1);
            QPointF p = from + (to - from) * t;
            // Ink gets a wobble of up to 8 units at its inner points, while the ends stay where
            // they were chosen.
            if (kind == "Ink" && i > 0 && i < count - 1)
                p += QPointF(rand(-8, 8), rand(-8, 8));
            points << p;
        }
        const QString button = kind == "Ink"    ? "freehandButton"
                               : kind == "Line" ? "formsButton"
                                                : "markerButton";
        const EditMode tool = kind == "Ink"    ? EditMode::Freehand
                              : kind == "Line" ? EditMode::Forms
                                               : EditMode::Marker;
        log << QString("%1 on page %2 from (%3, %4) to (%5, %6), %7 points")
                   .arg(kind)
                   .arg(page)
                   .arg(from.x())
                   .arg(from.y())
                   .arg(to.x())
                   .arg(to.y())
                   .arg(count);
        click(button, tool);
        const QVector<QPointF> got = gesture(page, points);
        // The second click switches the tool off again, as the next step expects to start with no
        // mode active.
        click(button, EditMode::None);
        const std::vector<Seen> made = newOnPage(page, {kind});
        if (made.empty())
            return;
        Annot a = fromSeen(made.front());
        // What was drawn lies within the rectangle.
        if (kind == "Ink")
            for (const QPointF& p : got)
                if (!a.rect.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p))
                    fail("ink point outside its rectangle " + describe(a.rect));
        if (kind == "Highlight") {
            // The stroke may run in either direction, so its ends are put in order first. Drawn
            // between 100 and 180, the left edge may lie from 94 to 100.5 and the right one from
            // 179.5 to 186.
            const double left = std::min(got.first().x(), got.last().x());
            const double right = std::max(got.first().x(), got.last().x());
            // The look reaches a few units beyond the band's ends.
            if (a.rect.left() > left + 0.5 || a.rect.left() < left - 6 ||
                a.rect.right() < right - 0.5 || a.rect.right() > right + 6)
                fail("highlight " + describe(a.rect) + " not over the stroke");
        }
        if (kind == "Line") {
            for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page)))
                if (p.ref.objectNumber() == made.front().number) {
                    a.start = pdfAnnot::lineStart(p.ref);
                    a.end = pdfAnnot::lineEnd(p.ref);
                }
            if (QLineF(a.start, got.first()).length() > 0.01)
                fail("line does not start at the press");
        }
        model.doc[size_t(page)].annots.push_back(a);
        // A single annotation without a link, so it is the target of its own entry.
        recordCreation(page, {a});
    }

    void stepEditText() {
        // Only text boxes and sticky notes that hold some text qualify; without one the step makes
        // a new box.
        const auto target = pickTarget([](const Annot& a) {
            return (a.type == "FreeText" || a.type == "Text") && !a.contents.isEmpty();
        });
        if (!target)
            return stepTextBox(false);
        const auto [page, id, at] = *target;
        // Up to 75 a new text is entered, up to 90 the note is deleted, and above that OK is
        // pressed with the text as it was.
        const int choice = rand(1, 100);
        const QString text = choice <= 75 ? randomText() : QString();
        // Editing offers OK and Delete; OK on the text as it stands changes nothing.
        log << QString("edit #%1 on page %2 at (%3, %4): %5")
                   .arg(id)
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(choice <= 75   ? "\"" + text + "\""
                        : choice <= 90 ? "delete"
                                       : "unchanged");
        // A single point makes a press, a move on the same pixel and a release, which the program
        // takes as a click and not as a drag.
        gesture(page, {at}, Qt::RightButton);
        if (mode() != EditMode::EditTextBox) {
            fail("right click did not open the box");
            return;
        }
        // A copy, because the model's annotation is changed below while the undo entry still needs
        // the old text and rectangle.
        Annot before = *model.find(id);
        if (choice <= 75) {
            typeAndConfirm(text);
        } else if (choice <= 90) {
            button("deleteButton")->click();
        } else {
            button("okButton")->click();
        }
        if (mode() != EditMode::None)
            fail("editing left mode " + editModeName(mode()));
        // Confirming the same text leaves no entry in the program's history, so the model must not
        // record one either. Otherwise the next undo would take back different things on the two
        // sides.
        if (choice > 90 || (choice <= 75 && text == before.contents))
            return;
        if (choice > 75) {
            Model::Entry e;
            e.kind = Model::Entry::Remove;
            e.pageUid = model.doc[size_t(page)].uid;
            // Deleting a box takes its arrow along. The entry keeps what was removed so that an
            // undo can restore it.
            e.removed = model.removeWithArrow(id);
            model.record(e);
            return;
        }
        // The new size is the program's own; the box keeps its corner.
        for (const pdfAnnot::Placed& p : pdfAnnot::annotationsOn(engine().getPage(page))) {
            // The engine knows nothing of the model's ids, so the edited note is recognised by its
            // new text and its unchanged type.
            if (pdfAnnot::contents(p.ref) != text || pdfAnnot::typeName(p.ref) != before.type)
                continue;
            // Within a unit: a sticky note's look is redrawn as MuPDF's 18 x 18 icon.
            if (std::abs(p.rect.left() - before.rect.left()) > 1 ||
                std::abs(p.rect.top() - before.rect.top()) > 1)
                fail("edited box moved to " + describe(p.rect));
            if (before.type == "Text" && !near(p.rect, before.rect, 1))
                fail("edited sticky note changed to " + describe(p.rect));
            Annot* a = model.find(id);
            a->contents = text;
            a->rect = p.rect;
            Model::Entry e;
            e.kind = Model::Entry::Text;
            e.id = id;
            e.textBefore = before.contents;
            e.rectBefore = before.rect;
            e.textAfter = text;
            e.rectAfter = p.rect;
            model.record(e);
            return;
        }
        fail("edited text not found");
    }

    void stepMove() {
        const auto target = pickTarget([](const Annot&) { return true; });
        if (!target)
            return stepStroke("Ink");
        const auto [page, id, at] = *target;
        // The goal may lie outside the page, which puts the limit at the edges to the test.
        const QPointF to = at + QPointF(rand(-150, 150), rand(-150, 150));
        log << QString("move #%1 on page %2 from (%3, %4) to (%5, %6)")
                   .arg(id)
                   .arg(page)
                   .arg(at.x())
                   .arg(at.y())
                   .arg(to.x())
                   .arg(to.y());
        const QVector<QPointF> got = gesture(page, {at, (at + to) / 2, to}, Qt::RightButton);
        if (mode() == EditMode::EditTextBox) {
            // No movement after rounding: a click, which opens a text box.
            button("okButton")->click();
            return;
        }
        // The move keeps the annotation on the page.
        const QSizeF size = model.doc[size_t(page)].size;
        const QRectF before = model.find(id)->rect;
        // Repeats the program's limit in the model. On a page 595 wide, a rectangle whose right
        // edge is at 580 and is dragged 30 to the right would reach 610, so it is pushed back by
        // 15 and moves just 15.
        QRectF after = before.translated(got.last() - got.first());
        if (after.right() > size.width())
            after.translate(-(after.right() - size.width()), 0);
        else if (after.left() < 0)
            after.translate(-after.left(), 0);
        if (after.bottom() > size.height())
            after.translate(0, -(after.bottom() - size.height()));
        else if (after.top() < 0)
            after.translate(0, -after.top());
        const QPointF delta = after.topLeft() - before.topLeft();
        // Nothing moved after the limit was applied, as when the note already touches the edge, so
        // there is nothing to record.
        if (std::abs(delta.x()) < 1e-9 && std::abs(delta.y()) < 1e-9)
            return;
        model.move(id, delta);
        Model::Entry e;
        e.kind = Model::Entry::Move;
        e.id = id;
        // The entry holds the distance really moved and not that of the mouse, so undo returns the
        // note to its exact place.
        e.delta = delta;
        model.record(e);
    }

    void stepErase() {
        const auto target = pickTarget([](const Annot&) { return true; });
        if (!target)
            return stepStroke("Highlight");
        const auto [page, id, at] = *target;
        std::vector<std::pair<int, QPointF>> hits{{id, at}};
        Page& p = model.doc[size_t(page)];
        // Sometimes the sweep touches a second annotation too, often a box's arrow.
        if (chance(40)) {
            std::vector<int> others;
            // In most cases the arrow of the box is tried first, as erasing both in one sweep is
            // the case where the order matters. The rest of the page follows.
            if (Annot* arrow = model.arrowOf(p, *model.find(id)); arrow && chance(70))
                others.push_back(arrow->id);
            for (const Annot& a : p.annots)
                if (a.id != id)
                    others.push_back(a.id);
            for (int other : others) {
                const Annot& second = *model.find(other);
                const auto point = pointOnlyIn(page, second);
                if (!point)
                    continue;
                // What goes with the two goes anyway; nothing else may be crossed.
                std::vector<int> allowed{id, other};
                for (const Annot* a : std::initializer_list<const Annot*>{model.find(id), &second})
                    if (const Annot* arrow = model.arrowOf(p, *a))
                        allowed.push_back(arrow->id);
                // The first candidate with a clear straight path is taken and the search ends, so
                // a sweep hits two annotations at most.
                if (pathClear(page, at, *point, allowed)) {
                    hits.emplace_back(other, *point);
                    break;
                }
            }
        }
        QStringList what;
        QVector<QPointF> sweep;
        for (const auto& [hit, point] : hits) {
            what << QString("#%1 at (%2, %3)").arg(hit).arg(point.x()).arg(point.y());
            sweep << point;
        }
        log << QString("erase on page %1: %2").arg(page).arg(what.join(", "));
        // The eraser takes what it touched in the page's order.
        std::vector<int> pairs, extra;
        // For each annotation of the model, pairs gives its position in the engine's list, which
        // order() looks up. This has to happen before the gesture, while the targets still exist.
        match(p, engineAnnotations(engine(), page), 1.0, &pairs, &extra);
        auto order = [&](int annot) {
            for (size_t i = 0; i < p.annots.size(); ++i)
                if (p.annots[i].id == annot)
                    return pairs[i];
            return -1;
        };
        std::sort(hits.begin(), hits.end(),
                  [&](const auto& a, const auto& b) { return order(a.first) < order(b.first); });
        click("eraserButton", EditMode::Eraser);
        gesture(page, sweep);
        // Switched off, the eraser returns to the drawing tool chosen last.
        button("eraserButton")->click();
        backToNoTool();
        Model::Entry e;
        e.kind = Model::Entry::Erase;
        e.pageUid = p.uid;
        for (const auto& [hit, point] : hits) {
            Annot* a = model.find(hit);
            // Removing a box also removes its arrow, so if both were hit and the box came first,
            // the arrow is no longer found.
            if (!a)
                continue; // the arrow of a box erased before it
            // An arrow erased on its own leaves its box behind. The pair is noted in the entry so
            // that the link between the two is known when the arrow comes back.
            if (a->type == "Line")
                for (const Annot& box : p.annots)
                    if (Annot* arrow = model.arrowOf(p, box); arrow && arrow->id == hit)
                        e.staying.emplace_back(box.id, hit);
            for (const Annot& gone : model.removeWithArrow(hit))
                e.removed.push_back(gone);
        }
        model.record(e);
    }

    void stepUndoRedo(bool undo) {
        log << (undo ? "undo" : "redo");
        // Pressed without asking whether there is anything to undo or redo, so both ends of the
        // history are tried as well.
        button(undo ? "undoButton" : "redoButton")->click();
        if (undo)
            model.undo();
        else
            model.redo();
    }

    void stepSave() {
        log << "save";
        quirn->layout().actionSave_PDF->trigger();
        written("save");
    }

    void stepSaveAs() {
        const QString target = dir.filePath(QString("as%1.pdf").arg(++serial));
        log << "save as " + QFileInfo(target).fileName();
        quirn->receivers()->dialogs.saveFileName = [target](const QString&) { return target; };
        // Path and content are copied first, because written() replaces saved and path is about to
        // change. They are needed to show that the old file was left alone.
        const QString before = path;
        const Doc held = saved;
        quirn->layout().actionSave_PDF_as->trigger();
        path = target;
        written("save as");
        // The file left behind holds its last save.
        const QString error = compareFile(before, held);
        if (!error.isEmpty())
            fail("the file saved away from: " + error);
    }

    void stepReload() {
        const SaveAnswer answer = chance(50) ? SaveAnswer::Save : SaveAnswer::Discard;
        bool asked = false;
        log << QString("reload (%1 if asked)").arg(answer == SaveAnswer::Save ? "save" : "discard");
        if (!load(path, answer, &asked)) {
            fail("reload did not finish");
            return;
        }
        // If the program asked and was told to save, the file now holds the current model. In the
        // other cases it still holds the last save, to which the model goes back.
        if (asked && answer == SaveAnswer::Save)
            saved = model.doc;
        model.doc = saved;
        model.clearHistory();
        // A newly opened document starts with no entries and the pointer before the first one.
        if (historyOf(*quirn).pointer() != -1 || !historyOf(*quirn).timeline().empty())
            fail("history kept after the reload");
        const QString error = compareFile(path, saved);
        if (!error.isEmpty())
            fail("after reload: " + error);
        ++fileChecks;
    }

    // Goes to the page; the number of the page the page commands act on
    // (under the view's centre), as the view says.
    std::optional<int> activate(int page) {
        // pageGoto() counts from 1, the model from 0. The page under the centre of the view need
        // not be the one asked for, so callers go by the number returned here.
        view()->pageGoto(page + 1);
        return view()->commandPageNumber();
    }

    // Page commands are undoable and reach the file with the next save.
    void stepInsertPage() {
        const auto active = activate(rand(0, int(model.doc.size()) - 1));
        if (!active)
            return fail("no active page");
        log << QString("insert page after %1").arg(*active);
        quirn->layout().actionPageInsertHere->trigger();
        // Lets the work queued by the command run before the new page is looked at.
        QCoreApplication::processEvents();
        Page page;
        page.uid = model.newPageUid();
        // If no page was added, the size stays unset and compareEngine() reports the differing
        // number of pages.
        if (engine().pageCount() > *active + 1)
            page.size = engine().getPage(*active + 1).bounds().size();
        // The new page goes behind the active one: with page 0 active it gets index 1.
        model.doc.insert(model.doc.begin() + *active + 1, page);
        Model::Entry e;
        e.kind = Model::Entry::PageIn;
        e.pageIndex = *active + 1;
        e.page = page;
        model.record(e);
    }

    void stepDeletePage() {
        // The last page is not deleted; the step inserts one instead.
        if (model.doc.size() < 2)
            return stepInsertPage();
        const auto active = activate(rand(0, int(model.doc.size()) - 1));
        if (!active)
            return fail("no active page");
        log << QString("delete page %1").arg(*active);
        quirn->receivers()->dialogs.confirm = [](const QString&, const QString&) { return true; };
        quirn->layout().actionPageDeleteActive->trigger();
        QCoreApplication::processEvents();
        Model::Entry e;
        e.kind = Model::Entry::PageOut;
        e.pageIndex = *active;
        // The page is copied with its annotations before it is erased, so an undo can bring all of
        // it back.
        e.page = model.doc[size_t(*active)];
        model.doc.erase(model.doc.begin() + *active);
        model.record(e);
    }

    void step() {
        // The limits add up to 100, so each gap is a percentage: 28 to 35 gives ink 8 percent, 63
        // to 73 gives undo 11. Moving a limit changes what existing seeds do.
        const int r = rand(1, 100);
        if (r <= 10)
            stepTextBox(false);
        else if (r <= 20)
            stepTextBox(true);
        else if (r <= 27)
            stepEditText();
        else if (r <= 35)
            stepStroke("Ink");
        else if (r <= 41)
            stepStroke("Line");
        else if (r <= 47)
            stepStroke("Highlight");
        else if (r <= 55)
            stepMove();
        else if (r <= 62)
            stepErase();
        else if (r <= 73)
            stepUndoRedo(true);
        else if (r <= 80)
            stepUndoRedo(false);
        else if (r <= 85)
            stepSave();
        else if (r <= 87)
            stepSaveAs();
        else if (r <= 91)
            stepReload();
        else if (r <= 96)
            stepInsertPage();
        else
            stepDeletePage();
        QCoreApplication::processEvents();
    }

    // One whole sequence; an error text naming the step, or an empty one.
    QString runSequence(int seed, int* stepsRun) {
        // Seeded anew for each sequence, so its random choices do not depend on how many sequences
        // ran before. This is what makes rerunning a single seed possible.
        rng.seed(std::mt19937::result_type(seed) * 2654435761u + 1);
        log.clear();
        failure.clear();
        // The seeds take the three fixtures in turn: 0 plain, 1 rotated, 2 with another program's
        // notes, 3 plain again.
        const int kind = seed % 3;
        path = dir.filePath(QString("seq%1.pdf").arg(seed));
        writeBytes(path, kind == 0   ? plainFixture()
                         : kind == 1 ? rotatedFixture()
                                     : foreignFixture());
        // The previous sequence may have ended with unsaved changes in the shared window, so these
        // are discarded.
        if (!load(path, SaveAnswer::Discard, nullptr))
            return "the fixture did not load";
        if (!startModel())
            return failure;
        // Compared once before any step, so a difference in reading the fixture is not blamed on
        // the first action.
        QString error = compareEngine();
        if (!error.isEmpty())
            return "after opening: " + error;
        const int steps = rand(30, 60);
        for (int s = 0; s < steps; ++s) {
            step();
            ++*stepsRun;
            // A step that failed may have returned before updating the model, so a comparison
            // would add nothing.
            if (failure.isEmpty()) {
                error = compareEngine();
                if (!error.isEmpty())
                    fail(error);
            }
            if (!failure.isEmpty())
                return QString("step %1 (%2): %3")
                    .arg(s + 1)
                    .arg(log.value(log.size() - 1), failure);
        }
        return QString();
    }

    int fileChecks = 0;
    bool offered = false; // the last open offered a recovery copy

public:
    // Set in the constructor, so the value is there before the test functions run. It is 24 hours
    // in milliseconds, and a value given from outside is kept.
    TestRandomEdits() {
        // A run without a time bound outlasts QtTest's five minutes per function.
        if (envInt("QUIRN_RANDOM_SECONDS", 60) <= 0 &&
            !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        resetProgramState();
        const QString first = dir.filePath("start.pdf");
        QVERIFY(writeBytes(first, plainFixture()));
        // One window serves the whole run, so sequences also test that opening a file replaces
        // what the previous one left behind.
        quirn = std::make_unique<Quirn>(&ctx, first);
        quirn->mainWindow()->resize(900, 700);
        quirn->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(quirn->mainWindow()));
        QTest::qWait(1200);
        // The mouse draws, as with "Pen Draw Only" off.
        Preferences::updateKeyValue("radioButtonPenDrawOnly", "False");
    }

    void cleanupTestCase() {
        if (quirn) {
            // The callback from the last load() may hold a pointer to a local variable of
            // stepReload(), so it is replaced before closing the window can ask about unsaved
            // changes.
            quirn->receivers()->dialogs.saveChanges = [](const QString&) {
                return SaveAnswer::Discard;
            };
            quirn.reset();
        }
    }

    void randomSequences() {
        const int only = envInt("QUIRN_RANDOM_SEED", -1);
        const int count = envInt("QUIRN_RANDOM_SEQUENCES", 200);
        const int seconds = envInt("QUIRN_RANDOM_SECONDS", 60);
        QElapsedTimer clock;
        clock.start();
        int sequences = 0, steps = 0;
        QStringList failures;
        // With a seed given, the loop runs once with that number; otherwise it counts up from 0.
        for (int seed = only >= 0 ? only : 0; seed < (only >= 0 ? only + 1 : count); ++seed) {
            // The time is looked at between sequences, so the last one begun is finished even if
            // it runs past the limit.
            if (only < 0 && seconds > 0 && clock.elapsed() > seconds * 1000LL)
                break;
            // The program's own lines ("Cannot undo: ...") only when one seed is rerun.
            std::optional<StdoutCapture> quiet;
            // The capture lasts for one turn of the loop, so the summary below is printed
            // normally.
            if (only < 0)
                quiet.emplace();
            const QString error = runSequence(seed, &steps);
            ++sequences;
            // A failed sequence does not end the run. The next one loads a fixture of its own, and
            // the failures are reported together at the end with the seed to rerun.
            if (!error.isEmpty()) {
                failures << QString("seed %1: %2\n  steps: %3\n  rerun with QUIRN_RANDOM_SEED=%1")
                                .arg(seed)
                                .arg(error, log.join(" | "));
            }
        }
        std::cout << "Random edit sequences: " << sequences << " sequences, " << steps << " steps, "
                  << fileChecks << " saved files checked in " << clock.elapsed() / 1000 << " s, "
                  << failures.size() << " failed" << std::endl;
        if (!failures.isEmpty())
            QFAIL(qPrintable(failures.join('\n')));
    }
};

QUIRN_TEST_MAIN(TestRandomEdits)
#include "test_randomedits.moc"
