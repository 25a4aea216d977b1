#pragma once

// The window of the random edit sequences, driven as the mouse and the tool
// box drive it, with the model of its annotations beside it and the checks
// of what the engine and a saved file hold. The first failure of a sequence
// is kept.

#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "appContext.h"
#include "appFixtures.h"
#include "editMode.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "quirn.h"
#include "quirn_receivers.h"
#include "quirn_ui.h"
#include "randomEditFiles.h"
#include "randomEditModel.h"
#include "recovery.h"
#include "toolbox.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <memory>
#include <optional>
#include <random>
#include <tuple>

namespace randomEdits {

using namespace quirn::test;
using SaveAnswer = Receivers::SaveAnswer;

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

class Driver {
protected:
    ApplicationContext ctx{QStringLiteral(QUIRN_BUILD_DIR)};
    QTemporaryDir dir;
    std::unique_ptr<Quirn> quirn;

    // The sequence under way.
    std::mt19937 rng;
    Model model;
    Doc saved; // what the file on disk holds
    QString path;
    int serial = 0;
    QStringList log;
    QString failure;

    int rand(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool chance(int percent) { return rand(1, 100) <= percent; }

    GraphicsViewHandler* view() { return quirn->layout().graphicsView; }
    ToolBoxWidget* toolBox() { return quirn->layout().floatingToolBox; }
    pdfEngine& engine() { return engineOf(*quirn); }
    QPdfView* item(int page) { return view()->rendererWorker->pages.at(page); }

    QString randomText() {
        QStringList parts;
        const int count = rand(1, 3);
        for (int i = 0; i < count; ++i)
            parts << words[rand(0, words.size() - 1)];
        return parts.join(chance(25) ? "\n" : " ") + QString::number(rand(1, 999));
    }

    void fail(const QString& why) {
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
        QApplication::sendEvent(port, &event);
    }
    // A press, moves through `points` and a release; returns the page points
    // the program received.
    QVector<QPointF> gesture(int page, const QVector<QPointF>& points,
                             Qt::MouseButton button = Qt::LeftButton) {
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
        for (const QPoint& px : pixels)
            mouse(QEvent::MouseMove, px, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, pixels.last(), button, Qt::NoButton);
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
        for (QGraphicsItem* it : view()->QGraphicsView::scene()->items(at, Qt::IntersectsItemShape,
                                                                       Qt::DescendingOrder))
            if (QPdfView* pageItem = qgraphicsitem_cast<QPdfView*>(it))
                return pageItem == item(page);
        return false;
    }

    QPointF randomPoint(int page, int margin = 40) {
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
        const QRectF inner = target.rect.adjusted(3, 3, -3, -3);
        if (inner.width() < 1 || inner.height() < 1)
            return std::nullopt;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const QPointF p(
                inner.left() + std::uniform_real_distribution<>(0, 1)(rng) * inner.width(),
                inner.top() + std::uniform_real_distribution<>(0, 1)(rng) * inner.height());
            bool alone = true;
            for (const Annot& other : model.doc[size_t(page)].annots)
                if (other.id != target.id && other.rect.adjusted(-3, -3, 3, 3).contains(p))
                    alone = false;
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
            if (std::find(allowed.begin(), allowed.end(), a.id) != allowed.end())
                continue;
            const QRectF r = a.rect.adjusted(-3, -3, 3, 3);
            if (r.contains(from) || r.contains(to))
                return false;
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
        if (engine().pageCount() != int(model.doc.size()))
            return QString("engine has %1 pages, model %2")
                .arg(engine().pageCount())
                .arg(model.doc.size());
        for (size_t p = 0; p < model.doc.size(); ++p) {
            const QString error =
                comparePage(model, model.doc[p], engineAnnotations(engine(), int(p)), 1.0);
            if (!error.isEmpty())
                return QString("engine, page %1: %2").arg(p).arg(error);
        }
        return QString();
    }

    // The file on disk passes qpdf and poppler and holds the model.
    QString compareFile(const QString& file, Doc doc) {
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
        dialogs.saveChanges = [answer, asked](const QString&) {
            if (asked)
                *asked = true;
            return answer.value_or(SaveAnswer::Discard);
        };
        offered = false;
        quirn->recovery()->askRestore = [this](const QString&) {
            offered = true;
            return Recovery::RestoreAnswer::Discard;
        };
        quirn->layout().actionLoad_PDF->trigger();
        // Every change here was saved, discarded or undone before the open.
        if (offered)
            fail("reopening offered to restore work");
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
        return placed() && int(view()->rendererWorker->pages.size()) == engine().pageCount();
    }

    // The model of a freshly opened fixture: its annotations as qpdf reads them.
    bool startModel() {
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

    int fileChecks = 0;
    bool offered = false; // the last open offered a recovery copy
};

} // namespace randomEdits
