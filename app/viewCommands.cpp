// The receivers of the Page, Zoom and Help menus and of the split view.

#include "quirn_receivers.h"

#include "GraphicsViewHandler.h"
#include "guiHelper.h"
#include "helpCommands.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "quirn_ui.h"
#include "toolbox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <iostream>

void Receivers::setDefaultViewDialogs() {
    dialogs.confirm = [this](const QString& title, const QString& text) {
        return guiHelper->confirmDialog(title, text);
    };
    dialogs.number = [this](const QString& title, const QString& label, int low,
                            int high) -> std::optional<int> {
        bool accepted = false;
        const int value =
            QInputDialog::getInt(guiHelper, title, label, low, low, high, 1, &accepted);
        if (!accepted)
            return std::nullopt;
        return value;
    };
    dialogs.text = [this](const QString& title, const QString& label) -> std::optional<QString> {
        const GuiHelper::InputResult result =
            guiHelper->openInputDialog(title, label, GuiHelper::InputType::Text);
        if (!result.accepted)
            return std::nullopt;
        return result.value.toString();
    };
    dialogs.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    dialogs.inform = [this](const QString& title, const QString& richText) {
        QMessageBox::about(guiHelper, title, richText);
    };
}

static int pageCountOf(GraphicsViewHandler* view) {
    return view->pageItemCount();
}

// The page commands act on the page under the centre of the main view; every
// view of the document follows them (and their undo) through PageChanges.
void Receivers::pageInsertHere() {
    ui->graphicsView->pageInsertHere();
}

void Receivers::pageExtendActive() {
    ui->graphicsView->pageExtendActive();
}

void Receivers::pageDeleteActive() {
    GraphicsViewHandler* view = ui->graphicsView;
    const std::optional<int> page = view->commandPageNumber();
    if (!page)
        return;
    const int count = pageCountOf(view);
    // The only page is refused without a question.
    if (count > 1 &&
        !dialogs.confirm(tr("Delete Page"), tr("Delete page %1 of %2?").arg(*page + 1).arg(count)))
        return;
    view->pageDelete(*page);
}

void Receivers::pageGoto() {
    const int count = pageCountOf(ui->graphicsView);
    if (count == 0)
        return;
    const std::optional<int> number =
        dialogs.number(tr("Goto Page"), tr("Page Number (1-%1): ").arg(count), 1, count);
    if (number)
        ui->graphicsView->pageGoto(*number);
}

GraphicsViewHandler* Receivers::findView() const {
    GraphicsViewHandler* split = ui->splitView;
    if (split && focusedView == split && split->isVisible())
        return split;
    return ui->graphicsView;
}

void Receivers::pageFind() {
    // Taken before the dialog takes the focus.
    const QPointer<GraphicsViewHandler> view = findView();
    const std::optional<QString> text = dialogs.text(tr("Find"), QString());
    if (!text || !view)
        return;
    if (!text->trimmed().isEmpty())
        lastFindText = *text;
    view->pageFind(*text);
}

void Receivers::pageFindNext(bool backwards) {
    if (lastFindText.isEmpty()) {
        pageFind();
        return;
    }
    findView()->findNext(lastFindText, backwards);
}

void Receivers::movePage(int to) {
    GraphicsViewHandler* view = ui->graphicsView;
    const std::optional<int> active = view->commandPageNumber();
    if (!active || to < 0 || to >= pageCountOf(view) || to == *active)
        return;
    view->pageMoveActive(to);
}

void Receivers::pageMoveUp() {
    if (const std::optional<int> active = ui->graphicsView->commandPageNumber())
        movePage(*active - 1);
}

void Receivers::pageMoveDown() {
    if (const std::optional<int> active = ui->graphicsView->commandPageNumber())
        movePage(*active + 1);
}

void Receivers::pageMoveToPage() {
    const int count = pageCountOf(ui->graphicsView);
    if (count == 0 || !ui->graphicsView->commandPageNumber())
        return;
    const std::optional<int> number =
        dialogs.number(tr("Move Page"), tr("To Page Number (1-%1): ").arg(count), 1, count);
    if (number)
        movePage(*number - 1);
}

void Receivers::zoomIn() {
    ui->graphicsView->zoomIn();
    if (ui->splitView)
        ui->splitView->zoomIn();
}

void Receivers::zoomOut() {
    ui->graphicsView->zoomOut();
    if (ui->splitView)
        ui->splitView->zoomOut();
}

void Receivers::zoomToFit() {
    ui->graphicsView->zoomToFit();
    if (ui->splitView)
        ui->splitView->zoomToFit();
}

void Receivers::splitView() {
    const bool checked = ui->actionPageSplitView->isChecked();
    GraphicsViewHandler* main = ui->graphicsView;
    if (!checked) {
        if (ui->splitView) {
            ui->splitView->setEnabled(false);
            ui->splitView->hide();
            // Hidden pages hold no images.
            ui->splitView->releaseRenderedPages();
        }
        return;
    }
    if (ui->splitView) {
        ui->splitView->setEnabled(true);
        ui->splitView->show();
        QTimer::singleShot(10, ui->splitView, [this] { ui->splitView->zoomToFit(); });
        QTimer::singleShot(50, this, &Receivers::syncPages);
        QTimer::singleShot(55, main, [main] { main->updateRenderedPages(); });
        return;
    }
    const std::optional<int> active = main->getCurrentPageNumber();
    if (!active) {
        // Nothing to show: the action says so rather than claim a split view.
        ui->actionPageSplitView->setChecked(false);
        return;
    }
    auto* split = new GraphicsViewHandler(ui->centralwidget);
    split->setObjectName(QStringLiteral("splitView"));
    // Both views of the window draw with the tool chosen in the tool box.
    split->setEditMode(main->sharedEditMode());
    split->fitWidthOnLoad = true;
    ui->splitView = split;
    // The start page counts from 0: the split view opens on the page after
    // the active one, or on the last page when the active page is the last.
    split->loadPdfInstanceToCurrentView(main->sharedDocument(),
                                        std::min(*active + 1, pageCountOf(main) - 1));
    ui->gridLayout->addWidget(split, 2, 0);
    split->show();
    connectToolBox(ui->floatingToolBox, split);
    // Every settings change the main view hears reaches the split view too.
    connect(main, &GraphicsViewHandler::settingsChanged, split,
            &GraphicsViewHandler::settingsUpdateSuggested);
    connect(split, &GraphicsViewHandler::statusMessage, this, &Receivers::statusMessage);
    connect(split, &GraphicsViewHandler::mouseDrawingRefused, this,
            &Receivers::mouseDrawingRefused);
    // Writing on a page in one view shows in the other.
    connect(main, &GraphicsViewHandler::pageChanged, split,
            &GraphicsViewHandler::pageEditedElsewhere);
    connect(split, &GraphicsViewHandler::pageChanged, main,
            &GraphicsViewHandler::pageEditedElsewhere);
}

void Receivers::connectToolBox(ToolBoxWidget* toolBox, GraphicsViewHandler* view) {
    connect(toolBox, &ToolBoxWidget::editModeChange, view,
            &GraphicsViewHandler::editModeChangeRequest);
    connect(toolBox, &ToolBoxWidget::suggestUpdate, view, &GraphicsViewHandler::updateSuggested);
    connect(toolBox, &ToolBoxWidget::selectionColorChosen, view,
            &GraphicsViewHandler::recolorSelection);
    connect(view, &GraphicsViewHandler::requestTextInput, toolBox,
            &ToolBoxWidget::handleTextInputRequest);
    // The text goes back to the view that asked for it alone: its page
    // items show the entry's marks.
    connect(toolBox, &ToolBoxWidget::textInputFinished, view,
            [view](const TextRequest& request, bool result, const QString& content) {
                if (request.askedBy && request.askedBy != view)
                    return;
                view->toolBoxTextInputEvent(request, result, content);
            });
    // An entry whose page went away ends at once rather than when the user
    // confirms it; the view that asked announces it.
    connect(view, &GraphicsViewHandler::pagesRemoved, toolBox, [toolBox, view] {
        const std::optional<TextRequest>& request = toolBox->pendingRequest();
        if (request && !request->staleReason(&view->document().engine()).isEmpty())
            toolBox->handleCancelButton();
    });
}

void Receivers::followMainView() {
    GraphicsViewHandler* split = ui->splitView;
    if (!split)
        return;
    split->loadPdfInstanceToCurrentView(ui->graphicsView->sharedDocument(), 0);
    if (!split->isVisible())
        QTimer::singleShot(0, split, [split] {
            if (!split->isVisible())
                split->releaseRenderedPages();
        });
}

void Receivers::syncPages() {
    std::cout << "syncing" << std::endl;
    if (!ui->splitView)
        return;
    const int active = ui->graphicsView->getCurrentPageNumber().value_or(-1);
    if (active >= 0)
        ui->splitView->pageGoto(active + 1);
    ui->splitView->zoomToFit();
}

void Receivers::applyWorkspaceDefaults() {
    // The zoom was fitted before the first page was rendered, and the tool
    // box keeps its place at the window's right edge (the main window puts it
    // there at every resize), which at the fitted zoom is the page's edge.
}

void Receivers::insertContent() {
    ui->graphicsView->insertClipboardOnActivePage();
}

void Receivers::openUrl(const QString& url) {
    if (!dialogs.openUrl(QUrl(url)))
        std::cout << "Unable to open " << url.toStdString() << " in a web browser" << std::endl;
}

void Receivers::aboutReceiver(const QString& sourceUrl) {
    dialogs.inform(tr("About Quirn"),
                   help::aboutText(QCoreApplication::applicationVersion(), sourceUrl));
}

void Receivers::checkForUpdatesReceiver(const QString& url) {
    if (url.isEmpty())
        dialogs.inform(tr("Check for Updates"),
                       help::updatesText(QCoreApplication::applicationVersion()));
    else
        openUrl(url);
}

void Receivers::donateReceiver(const QString& url) {
    if (!url.isEmpty())
        openUrl(url);
}

void Receivers::manualReceiver(const QString& path) {
    if (!manual)
        manual = new ManualWindow(guiHelper->parentWidget());
    QString error;
    if (!manual->load(path, &error)) {
        std::cout << "Unable to show the manual " << path.toStdString() << ": "
                  << error.toStdString() << std::endl;
        emit statusMessage(tr("The manual cannot be shown: %1")
                               .arg(QCoreApplication::translate("ManualWindow", error.toUtf8())));

        return;
    }
    manual->show();
    manual->raise();
    manual->activateWindow();
}
