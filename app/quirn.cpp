#include "quirn.h"

#include "GraphicsViewHandler.h"
#include "appContext.h"
#include "autosave.h"
#include "commandLine.h"
#include "documentTabs.h"
#include "firstPaint.h"
#include "openDocument.h"
#include "pageInput.h"
#include "pdfEngine.h"
#include "positionIndicator.h"
#include "preferences.h"
#include "preferences_gui.h"
#include "quirn_receivers.h"
#include "recovery.h"
#include "toolbox.h"
#include "util.h"
#include "windowPlacement.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

void MainWindow::resizeEvent(QResizeEvent* event) {
    emit resizeSignal();
    QMainWindow::resizeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeGuard && !closeGuard()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

App::App(ApplicationContext* appctxt, QObject* parent)
    : QObject(parent), appctxt(appctxt), homeDir(QDir::home().filePath(QStringLiteral("Quirn"))),
      newPdf(QDir(homeDir).filePath(QStringLiteral("new.pdf"))),
      ICONPATH(appctxt->get_resource(QStringLiteral("icon.png"))) {}

Quirn::Quirn(ApplicationContext* appctxt, const QString& args)
    : App(appctxt), window(std::make_unique<MainWindow>()) {
    // The settings and the theme's style sheet come first: widgets made
    // after the sheet are styled once, widgets made before it twice.
    PreferenceWindow = new QWidget(window.get());
    preferencesGui = std::make_unique<PreferencesGUI>(appctxt, PreferenceWindow);
    ui.setupUi(window.get());
    window->setWindowIcon(QIcon(ICONPATH));
    // The keys people reach for besides the ones the form gives.
    ui.actionZoomIn->setShortcuts({QKeySequence(QStringLiteral("Ctrl+]")),
                                   QKeySequence(QStringLiteral("Ctrl++")),
                                   QKeySequence(QStringLiteral("Ctrl+="))});
    ui.actionRedo->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    // The form's size is for a large screen; on a small one the tool box
    // and the scroll bar would be off screen.
    fitWindowToScreen();

    ui.graphicsView = new GraphicsViewHandler(ui.centralwidget);
    ui.graphicsView->setEditMode(editModeState);
    // Above the view, shown once a second document is open.
    auto* tabBar = new QTabBar(ui.centralwidget);
    tabBar->setObjectName(QStringLiteral("documentTabs"));
    tabBar->setDocumentMode(true);
    tabBar->setMovable(true);
    tabBar->setTabsClosable(true);
    tabBar->setExpanding(false);
    tabBar->setFocusPolicy(Qt::NoFocus);
    ui.gridLayout->addWidget(tabBar, 0, 0);
    ui.gridLayout->addWidget(ui.graphicsView, 1, 0);
    tabsInst = std::make_unique<DocumentTabs>(ui.graphicsView, tabBar);
    ui.floatingToolBox = new ToolBoxWidget(window.get());
    ui.floatingToolBox->setHistory(&ui.graphicsView->document().history());
    ui.floatingToolBox->setWindowFlags(Qt::WindowTitleHint | Qt::FramelessWindowHint);
    ui.floatingToolBox->setObjectName(QStringLiteral("floatingToolBox"));
    ui.floatingToolBox->setGeometry(window->width() - TOOLBOXWIDTH, TOOLBOXHEIGHT, TOOLBOXWIDTH,
                                    TOOLBOXHEIGHT);
    placeFloatingWidgets();
    ui.floatingToolBox->show();
    connect(window.get(), &MainWindow::resizeSignal, this, &Quirn::onAppResize);
    refitTimer.setSingleShot(true);
    refitTimer.setInterval(REFITDELAYMS);

    QTimer::singleShot(0, this, &Quirn::onQApplicationStarted);

    receiversInst = std::make_unique<Receivers>(&ui);
    receiversInst->setClipboardInst(QApplication::clipboard());
    // Unsaved work is settled while the event loop still runs, so the user
    // can still choose to keep working.
    receiversInst->tabs = tabsInst.get();
    window->closeGuard = [this] {
        if (!receiversInst->settleAllDocuments())
            return false;
        for (int i = 0; i < tabsInst->count(); ++i)
            if (Recovery* r = tabsInst->recovery(i))
                r->finish();
        return true;
    };

    connectReceivers();
    connectSafetyNets();
    connectEditMenu();
    connectPositionIndicator();
    connectNotesPanel();
    ui.floatingToolBox->restoreDefaults();

    if (!QDir().mkpath(homeDir))
        throw std::runtime_error(("Unable to create folder: " + homeDir).toStdString());

    if (!args.isEmpty())
        openCommandLineDocument(args);
}

void Quirn::openCommandLineDocument(const QString& args) {
    const QString existing = existingDocument(args);
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(args));
    const bool opened = existing.isEmpty() ? receiversInst->newPdf(path, false)
                                           : receiversInst->loadPdf(existing);
    if (!opened)
        throw std::runtime_error(("Unable to open " + path).toStdString());
}

Quirn::~Quirn() = default;

void Quirn::connectSafetyNets() {
    Receivers* receivers = receiversInst.get();
    auto report = [this](const QString& text) { window->statusBar()->showMessage(text, 10000); };
    auto busy = [this] { return gestureInProgress(ui); };
    auto unsaved = [this] { return ui.graphicsView->document().isModified(); };

    // Each document keeps its own recovery copy, whichever tab is on screen.
    tabsInst->setRecoveryFactory([this, receivers, busy, report](OpenDocument* document) {
        auto recovery = std::make_unique<Recovery>([document] { return document; }, homeDir);
        recovery->busy = busy;
        recovery->unsaved = [document] { return document->isModified(); };
        recovery->report = report;
        recovery->dialogParent = window.get();
        // Offered when the document is opened, so it is the one on screen.
        connect(recovery.get(), &Recovery::reloaded, receivers,
                [this, receivers](const QString& path) {
                    GraphicsViewHandler* view = ui.graphicsView;
                    view->loadPdfInstanceToCurrentView(view->sharedDocument(), view->startPage);
                    receivers->updateWindowTitle(path);
                });
        connect(recovery.get(), &Recovery::restored, receivers, [this, receivers] {
            // The question may have let the first layout run on the file alone.
            GraphicsViewHandler* view = ui.graphicsView;
            view->loadPdfInstanceToCurrentView(view->sharedDocument(), view->startPage);
            receivers->changesMadeReceiver(true);
        });
        return recovery;
    });
    connect(receivers, &Receivers::changesSettled, this, [this] {
        if (Recovery* r = recovery())
            r->documentSettled();
    });
    connect(receivers, &Receivers::documentLoaded, this, [this](const QString& path) {
        if (Recovery* r = recovery())
            r->documentOpened(path);
    });
    receivers->keepWork = [this](const QByteArray& work, const QString& document) {
        Recovery* r = recovery();
        if (!r)
            throw std::runtime_error("No recovery folder");
        return r->keepAside(work, document);
    };

    autosaveInst = std::make_unique<Autosave>();
    autosaveInst->busy = busy;
    autosaveInst->due = [this, receivers, unsaved] {
        return unsaved() && !receivers->draftIsOpen() &&
               !ui.graphicsView->document().fileName().isEmpty();
    };
    autosaveInst->save = [receivers] { return receivers->savePdf(); };
    autosaveInst->report = [report](const QString& text) {
        std::cout << text.toStdString() << std::endl;
        report(QCoreApplication::translate("Autosave", text.toUtf8().constData()));
    };

    autosaveInst->applyPreference();
    connect(preferencesGui.get(), &PreferencesGUI::finished, autosaveInst.get(),
            &Autosave::applyPreference);
}

void Quirn::fitWindowToScreen() {
    QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the window manager framed the window its frame is unknown:
    // room is left for a title bar and borders.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    if (frame.isNull())
        frame = QMargins(4, 32, 4, 4);
    const QRect fitted =
        windowPlacement::fitInto(window->geometry(), frame, screen->availableGeometry());
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

void Quirn::connectEditMenu() {
    ToolBoxWidget* toolBox = ui.floatingToolBox;
    connect(ui.actionUndo, &QAction::triggered, toolBox, [toolBox] {
        if (!toolBox->pendingRequest())
            toolBox->handleUndoButton();
    });
    connect(ui.actionRedo, &QAction::triggered, toolBox, [toolBox] {
        if (!toolBox->pendingRequest())
            toolBox->handleRedoButton();
    });
}

void Quirn::followView(GraphicsViewHandler* view) {
    indicator->follow(view);
    // Remembered at once: a crash must not make the mouse draw again.
    connect(view, &GraphicsViewHandler::penSeen, preferencesGui.get(),
            [this] { preferencesGui->storeKey(penRule::seenKey); });
}

void Quirn::connectPositionIndicator() {
    indicator = new PositionIndicator(window->statusBar());
    // Finding the page under the centre passes over every page item: the
    // first page goes to the screen before that.
    indicator->setHeld(true);
    AfterFirstPaint::run(ui.graphicsView->viewport(), [this] { indicator->setHeld(false); });
    followView(ui.graphicsView);
    auto soon = [this] { indicator->refreshSoon(); };
    // Page commands, undo and redo may put another page under the centre.
    for (QMenu* menu : {ui.menuEdit, ui.menuPage})
        connect(menu, &QMenu::triggered, indicator, soon);
    connect(ui.floatingToolBox, &ToolBoxWidget::suggestUpdate, indicator, soon);
    connect(tabsInst.get(), &DocumentTabs::activeChanged, indicator,
            [this] { indicator->show(ui.graphicsView); });
    connect(ui.actionPageSplitView, &QAction::triggered, indicator, [this] {
        GraphicsViewHandler* split = ui.splitView;
        // Made by the first Split View.
        if (split && split->property("followed").isNull()) {
            split->setProperty("followed", true);
            followView(split);
        }
        indicator->refreshSoon();
    });
}

void Quirn::fillRecentMenu() {
    QMenu* menu = ui.menuOpen_Recent;
    menu->clear();
    Receivers* receivers = receiversInst.get();
    const QStringList files = receivers->recent.files();
    for (const QString& path : files) {
        QAction* action = menu->addAction(QFileInfo(path).fileName() + QStringLiteral("  (") +
                                          QFileInfo(path).path() + QLatin1Char(')'));
        // A file that is gone (or on a disk not mounted now) stays listed, greyed.
        action->setEnabled(QFileInfo(path).isFile());
        connect(action, &QAction::triggered, receivers,
                [receivers, path] { receivers->loadPdf(path); });
    }
    if (!files.isEmpty())
        menu->addSeparator();
    QAction* clear = menu->addAction(tr("Clear list"));
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, receivers, [receivers] { receivers->recent.clear(); });
}

void Quirn::connectReceivers() {
    connect(ui.menuOpen_Recent, &QMenu::aboutToShow, this, &Quirn::fillRecentMenu);
    connect(ui.actionExit, &QAction::triggered, this, &Quirn::exitReceiver);
    Receivers* receivers = receiversInst.get();
    connect(ui.actionNew_PDF, &QAction::triggered, receivers,
            [this, receivers] { receivers->newPdf(newPdf, true); });
    connect(ui.actionLoad_PDF, &QAction::triggered, receivers,
            [receivers] { receivers->loadPdf(); });
    connect(ui.actionSave_PDF, &QAction::triggered, receivers, &Receivers::savePdf);
    connect(ui.actionOpenInNewTab, &QAction::triggered, receivers,
            [receivers] { receivers->openInNewTab(); });
    connect(ui.actionCloseTab, &QAction::triggered, receivers,
            [receivers] { receivers->closeTab(); });
    DocumentTabs* tabs = tabsInst.get();
    connect(ui.actionNextTab, &QAction::triggered, tabs, &DocumentTabs::next);
    connect(ui.actionPreviousTab, &QAction::triggered, tabs, &DocumentTabs::previous);
    if (auto* bar = ui.centralwidget->findChild<QTabBar*>(QStringLiteral("documentTabs")))
        connect(bar, &QTabBar::tabCloseRequested, receivers,
                [receivers](int index) { receivers->closeTab(index); });
    // The tool box and the split view act on the document on screen.
    connect(tabs, &DocumentTabs::activeChanged, this, [this, tabs] {
        ui.floatingToolBox->setHistory(&tabs->active().history());
        receiversInst->followMainView();
    });
    connect(ui.actionSave_PDF_as, &QAction::triggered, receivers,
            [receivers] { receivers->savePdfAs(); });
    connect(ui.actionPreferences, &QAction::triggered, preferencesGui.get(), [this] {
        preferencesGui->run();
        ui.graphicsView->updateRenderedPages();
    });
    connectViewCommands();

    GraphicsViewHandler* view = ui.graphicsView;
    ToolBoxWidget* toolBox = ui.floatingToolBox;
    Receivers::connectToolBox(toolBox, view);
    connect(toolBox, &ToolBoxWidget::settingsChanged, view,
            &GraphicsViewHandler::settingsUpdateSuggested);
    connect(preferencesGui.get(), &PreferencesGUI::finished, view,
            &GraphicsViewHandler::settingsUpdateSuggested);
    connect(receiversInst.get(), &Receivers::titleUpdate, this, &Quirn::updateWindowTitle);
}

void Quirn::connectViewCommands() {
    Receivers* r = receiversInst.get();
    receiversInst->setDraftPath(newPdf);
    connect(&refitTimer, &QTimer::timeout, r, &Receivers::zoomToFit);
    connect(ui.actionPageInsertHere, &QAction::triggered, r, &Receivers::pageInsertHere);
    connect(ui.actionPageExtendActive, &QAction::triggered, r, &Receivers::pageExtendActive);
    connect(ui.actionPageDeleteActive, &QAction::triggered, r, &Receivers::pageDeleteActive);
    connect(ui.actionPageGoto, &QAction::triggered, r, &Receivers::pageGoto);
    connect(ui.actionPageFind, &QAction::triggered, r, &Receivers::pageFind);
    connect(ui.actionPageFindNext, &QAction::triggered, r, [r] { r->pageFindNext(false); });
    connect(ui.actionPageFindPrevious, &QAction::triggered, r, [r] { r->pageFindNext(true); });
    connect(ui.actionPageMoveUp, &QAction::triggered, r, &Receivers::pageMoveUp);
    connect(ui.actionPageMoveDown, &QAction::triggered, r, &Receivers::pageMoveDown);
    connect(ui.actionPageMoveTo_Page, &QAction::triggered, r, &Receivers::pageMoveToPage);
    connect(ui.actionZoomIn, &QAction::triggered, r, &Receivers::zoomIn);
    connect(ui.actionZoomOut, &QAction::triggered, r, &Receivers::zoomOut);
    connect(ui.actionZoomToFit, &QAction::triggered, r, &Receivers::zoomToFit);
    connect(ui.actionPageSplitView, &QAction::triggered, r, &Receivers::splitView);
    connect(ui.actionPageInsertContent, &QAction::triggered, r, &Receivers::insertContent);
    connect(ui.actionHelpManual, &QAction::triggered, r,
            [r, manual = appctxt->get_resource(QStringLiteral("manual.md"))] {
                r->manualReceiver(manual);
            });
    connect(ui.actionHelpCheck_for_Updates, &QAction::triggered, r,
            [r] { r->checkForUpdatesReceiver(UPDATEURL); });
    connect(ui.actionHelpAbout, &QAction::triggered, r, [r] { r->aboutReceiver(SOURCEURL); });
    connect(ui.actionHelpDonate, &QAction::triggered, r, [r] { r->donateReceiver(DONATEURL); });
    // Only a donation page the build names is offered.
    ui.actionHelpDonate->setVisible(!DONATEURL.isEmpty());
    // Failures the user must see without a terminal; no dialog interrupts.
    connect(r, &Receivers::statusMessage, this, [this](const QString& message) {
        window->statusBar()->showMessage(message, STATUSMESSAGEMS);
    });
}

int Quirn::run() {
    window->show();
    const int code = QApplication::exec();
    onQApplicationQuit();
    return code;
}

void Quirn::exitReceiver() {
    if (window->close())
        QCoreApplication::quit();
}

void Quirn::endBySignal(int signalNumber) {
    std::cout << "Ending on signal " << signalNumber
              << ": unsaved work is kept in the recovery copies" << std::endl;
    for (int i = 0; i < tabsInst->count(); ++i)
        if (Recovery* copy = tabsInst->recovery(i))
            copy->keepNow();
    QCoreApplication::quit();
}

Recovery* Quirn::recovery() const {
    return tabsInst ? tabsInst->activeRecovery() : nullptr;
}

void Quirn::openFromOtherLaunch(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // Each file in a tab of its own; as on the command line, "notes" opens
    // notes.pdf.
    for (const QString& path : paths) {
        const QString pdfPath = withSuffix(path, QStringLiteral(".pdf"));
        receiversInst->openInNewTab(
            !QFileInfo(path).isFile() && QFileInfo(pdfPath).isFile() ? pdfPath : path);
    }
}

void Quirn::updateWindowTitle(const QString& var, const QString& appendix) {
    if (var.isEmpty())
        window->setWindowTitle(QStringLiteral("Quirn"));
    else
        window->setWindowTitle(QStringLiteral("Quirn - ") + pathStem(var) + appendix);
}

// Stored as base64 text by the preferences; bytes held since start pass as is.
static QByteArray windowBytes(const QString& key) {
    const QVariant value = Preferences::value(key);
    if (value.userType() == QMetaType::QByteArray)
        return value.toByteArray();
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error(("invalid base64 text in \"" + key + "\"").toStdString());
    return *decoded;
}

void Quirn::onQApplicationStarted() {
    try {
        const QByteArray geometry = windowBytes(QStringLiteral("geometry"));
        const QByteArray state = windowBytes(QStringLiteral("state"));
        window->restoreGeometry(geometry);
        window->restoreState(state);
        // Stored on a larger screen, or on one that is gone.
        fitWindowToScreen();
    } catch (const std::exception& e) {
        std::cout << "Unable to restore window size: " << e.what() << std::endl;
    }
    // The window's back buffer is fresh memory that the first paint fills
    // whole; taking its pages costs more than the fill itself (a fault per
    // 4 KB page), so another core takes them while the document given at
    // start is laid out at the window's final size. The first paint then
    // shows the start page.
    // Joined also when the layout throws.
    const HeadStart mapping = mapBackingStore();
    ui.graphicsView->layOutNow();
}

HeadStart Quirn::mapBackingStore() {
    // Only X11's back buffer exists before a paint begins; Wayland's is made
    // by the paint, and asking for it earlier crashes inside Qt.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    QBackingStore* store = window->backingStore();
    if (!store)
        return {};
    store->resize(window->size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    const auto* image = static_cast<const QImage*>(device);
    const unsigned char* bits = image->constBits();
    const auto size = std::size_t(image->sizeInBytes());
    if (!bits || size == 0)
        return {};
    return HeadStart([bits, size] {
        const auto page = std::size_t(sysconf(_SC_PAGESIZE));
        const auto first = reinterpret_cast<std::uintptr_t>(bits) & ~std::uintptr_t(page - 1);
#ifdef MADV_POPULATE_WRITE
        madvise(reinterpret_cast<void*>(first),
                reinterpret_cast<std::uintptr_t>(bits) + size - first, MADV_POPULATE_WRITE);
#endif
        // Read once too: on some virtual machines the first access to a
        // page costs a fault of its own even when it is mapped.
        const volatile unsigned char* pixels = bits;
        unsigned char sum = 0;
        for (std::size_t at = 0; at < size; at += page)
            sum = static_cast<unsigned char>(sum + pixels[at]);
        (void)sum;
    });
}

void Quirn::placeFloatingWidgets() {
    PreferenceWindow->move(window->width() / 2 - 500, window->height() / 2 - 250);
    ui.floatingToolBox->move(window->width() - TOOLBOXWIDTH, TOOLBOXHEIGHT);
}

void Quirn::onAppResize() {
    placeFloatingWidgets();
    // The pages keep filling the width; a drag of the window's edge refits
    // once it pauses, not at every step.
    refitTimer.start();
}

void Quirn::onQApplicationQuit() {
    Preferences::updateKeyValue(QStringLiteral("geometry"), window->saveGeometry());
    Preferences::updateKeyValue(QStringLiteral("state"), window->saveState());
    // Changes the user settled at the close question are not saved again.
    ui.graphicsView->terminate(!receiversInst->quitSettled());
    // After the last save: the file's size and time identify the document.
    receiversInst->rememberPosition();
    preferencesGui->terminate();
    QFile draft(newPdf);
    if (draft.exists() && !draft.remove())
        std::cout << draft.errorString().toStdString() << std::endl;
}
