// The notes panel and File > Export Notes in the window.

#include "GraphicsViewHandler.h"
#include "documentTabs.h"
#include "notesExport.h"
#include "notesPanel.h"
#include "openDocument.h"
#include "pdfEngine.h"
#include "quirn.h"
#include "quirn_receivers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <iostream>

// Builds the panel, its menu toggle and the export action, and joins them to the tabs and views.
// The window, `ui`, tabsInst and receiversInst are used here, so they must exist before the call.
void Quirn::connectNotesPanel() {
    notesPanelInst = new NotesPanel(window.get());
    window->addDockWidget(Qt::RightDockWidgetArea, notesPanelInst);
    // Hidden until asked for; the window's stored state shows it again.
    notesPanelInst->hide();
    QAction* toggle = notesPanelInst->toggleViewAction();
    toggle->setText(tr("Notes Panel"));
    toggle->setObjectName(QStringLiteral("actionNotesPanel"));
    toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    // A null position appends the action at the end of the menu.
    ui.menuPage->insertAction(nullptr, toggle);

    NotesPanel* panel = notesPanelInst;
    // Shown from the keyboard, it takes the keys: type to filter, Down to the list.
    connect(toggle, &QAction::triggered, panel, [panel](bool shown) {
        // `triggered` comes from the menu or the shortcut, not from restoring the window's state,
        // so a panel restored at start-up does not take the focus.
        if (shown)
            panel->filterText()->setFocus(Qt::ShortcutFocusReason);
    });
    DocumentTabs* tabs = tabsInst.get();
    panel->setDocument(&tabs->active());
    connect(tabs, &DocumentTabs::activeChanged, panel,
            [panel, tabs] { panel->setDocument(&tabs->active()); });
    connect(panel, &NotesPanel::showNote, this,
            [this](int page, const QRectF& rect) { ui.graphicsView->showNote(page, rect); });
    // An edit made in the panel has to reach both views; the split view may not exist.
    connect(panel, &NotesPanel::pageEdited, this, [this](int page) {
        ui.graphicsView->pageEditedElsewhere(page);
        if (ui.splitView)
            ui.splitView->pageEditedElsewhere(page);
    });
    connect(panel, &NotesPanel::statusMessage, receiversInst.get(), &Receivers::statusMessage);
    panel->openBox = [this](const AnnotRef& box) { return ui.graphicsView->openBoxForEdit(box); };
    auto followPage = [this, panel] {
        if (const std::optional<int> page = ui.graphicsView->getCurrentPageNumber())
            panel->setCurrentPage(*page);
    };
    connect(ui.graphicsView->verticalScrollBar(), &QScrollBar::valueChanged, panel, followPage);
    // Connected after the setDocument() slot above. Qt calls slots in the order of connection, so
    // the panel already holds the new tab's document when the page number arrives.
    connect(tabs, &DocumentTabs::activeChanged, panel, followPage);

    auto* exportAction = new QAction(tr("Export Notes..."), window.get());
    exportAction->setObjectName(QStringLiteral("actionExportNotes"));
    const QList<QAction*> items = ui.menuFile->actions();
    // Right after "Save PDF as". If that is the last item, value() gives null and the action is
    // appended; if it is not in the menu, indexOf() gives -1, `after` is 0 and the action goes
    // first.
    const int after = items.indexOf(ui.actionSave_PDF_as) + 1;
    ui.menuFile->insertAction(items.value(after), exportAction);
    askNotesFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(window.get(), tr("Export Notes"), suggested,
                                            tr("Markdown (*.md)"));
    };
    connect(exportAction, &QAction::triggered, this, &Quirn::exportNotes);
}

void Quirn::exportNotes() {
    OpenDocument& document = tabsInst->active();
    const QFileInfo pdf(document.fileName());
    // Only the last suffix is cut: report.v2.pdf suggests report.v2.md in the PDF's own folder.
    const QString suggested = pdf.absoluteDir().filePath(pdf.completeBaseName() + ".md");
    const QString target = askNotesFile(suggested);
    // An empty name means the dialog was cancelled.
    if (target.isEmpty())
        return;
    QString error;
    if (notesExport::writeNotes(document.engine(), pdf.fileName(), target, &error)) {
        emit receiversInst->statusMessage(
            tr("Notes exported to %1").arg(QFileInfo(target).fileName()));
    } else {
        std::cout
            << QStringLiteral("Cannot write the notes to %1: %2").arg(target, error).toStdString()
            << std::endl;
        emit receiversInst->statusMessage(
            tr("Cannot write the notes to %1: %2").arg(target, error));
    }
}
