#include "GraphicsViewHandler.h"
#include "QPdfView.h"
#include "Renderer.h"
#include "editHelper.h"
#include "historyHandler.h"
#include "pdfAnnot.h"
#include "pdfFixtures.h"
#include "preferences.h"
#include "testmain.h"
#include "viewFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using quirn::test::makePdf;

// A text box made through the view's text exchange shows at once on the
// re-rendered page, and undo takes it off the page again.
class TestViewTextBox : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Some of the dashed border along the box's top edge shows in the page image.
    static bool borderShows(QPdfView* item) {
        const QImage img = item->pixmap().toImage();
        const double z = item->lastZoomFactor;
        for (int y = int(92 * z); y <= int(95 * z); ++y)
            for (int x = int(120 * z); x < int(180 * z); ++x) {
                const QRgb c = img.pixel(x, y);
                if (qBlue(c) > qRed(c) + 15)
                    return true;
            }
        return false;
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "False");
        History::clear();
        History::resetHistoryChanges();
    }

    void boxShowsAtOnce() {
        const QString path = makePdf(dir.filePath("box.pdf"), 3);
        GraphicsViewHandler view;
        QVERIFY(quirn::test::loadAndWaitForLayout(view, path));
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(700); // the view's timed scroll to the start page
        const auto shown = view.getCurrentPageNumber();
        QVERIFY(shown);
        QPdfView* item = view.rendererWorker->pages.at(*shown);
        QTRY_VERIFY(!item->isDraft);
        QVERIFY(!borderShows(item));

        QSignalSpy requests(&view, &GraphicsViewHandler::requestTextInput);
        view.editModeChangeRequest(editModes::newTextBox);
        item->startNewTextBox(QPointF(50, 50));
        item->stopNewTextBox(QPointF(100, 100));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0], (QVariantList{100, 100, *shown, QString()}));
        view.toolBoxTextInputEvent(100, 100, *shown, true, "Hello");
        QTRY_VERIFY(borderShows(item));
        QCOMPARE(core::currentEditMode(), editModes::none);
        QCOMPARE(int(pdfAnnot::annotationsOn(item->page).size()), 2);

        History::undo();
        view.updateRenderedPages(-1, true);
        QTRY_VERIFY(!borderShows(item));
        QVERIFY(pdfAnnot::annotationsOn(item->page).empty());
    }
};

QUIRN_TEST_MAIN(TestViewTextBox)
#include "test_viewtextbox.moc"
