// The commands of the document tabs: open in a new tab, close, and settling
// every document before the program ends.

#include "quirn_receivers.h"

#include "GraphicsViewHandler.h"
#include "documentTabs.h"
#include "openDocument.h"
#include "quirn_ui.h"
#include "util.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iostream>

// Without tabs the document is loaded by loadPdf. False means that no file was chosen or that
// loading failed; a file already open counts as success, and its tab is brought forward without
// loading it again or emitting documentLoaded.
bool Receivers::openInNewTab(const QString& pdfFileName) {
    if (!tabs)
        return loadPdf(pdfFileName);
    QString path = pdfFileName;
    if (path.isEmpty()) {
        path = dialogs.openFileName(tr("PDF File (*.pdf)"));
        if (path.isEmpty())
            return false;
    }
    // Two documents of one file would save over each other.
    const int already = tabs->indexOf(path);
    if (already >= 0) {
        tabs->activate(already);
        return true;
    }
    rememberPosition();
    const int previous = tabs->activeIndex();
    const auto position = recent.position(path);
    const int index = tabs->addTab();
    GraphicsViewHandler* view = ui->graphicsView;
    view->zoomOnNextLoad.reset();
    try {
        // A remembered zoom is kept within 0.05 to 40: 60 becomes 40.
        if (position)
            view->zoomOnNextLoad = std::clamp(position->zoom, 0.05, 40.0);
        view->loadPdfToCurrentView(path, position ? position->page : 0);
    } catch (const std::exception& e) {
        view->zoomOnNextLoad.reset();
        std::cout << e.what() << std::endl;
        // The earlier tab is made active before the failed one is removed.
        tabs->activate(previous);
        tabs->removeTab(index);
        emit statusMessage(tr("Could not open %1").arg(QFileInfo(path).fileName()));

        return false;
    }
    if (draftIsOpen())
        draftHoldsWork = true;
    updateWindowTitle(path, draftIsOpen());
    followMainView();
    if (!draftIsOpen())
        recent.add(path);
    emit documentLoaded(path);
    return true;
}

bool Receivers::closeTab(int index) {
    if (!tabs || tabs->count() <= 1)
        return false;
    // A negative index means the active tab.
    if (index < 0)
        index = tabs->activeIndex();
    if (index >= tabs->count())
        return false;
    // The question names the document on screen.
    if (index != tabs->activeIndex())
        tabs->activate(index);
    // A refusal leaves the tab open, and on screen if it was brought forward for the question.
    if (!maybeSaveChanges())
        return false;
    rememberPosition();
    tabs->removeTab(index);
    return true;
}

// Returns false at the first document that maybeSaveChanges does not settle, and the rest are not
// asked about.
bool Receivers::settleAllDocuments() {
    if (!tabs)
        return maybeSaveChanges(true);
    const QString draft = draftFile.isEmpty() ? QString() : sameFilePath(draftFile);
    // The draft needs asking even without changes; a document without a file name is not compared
    // with it.
    auto needsAsking = [&](int i) {
        const OpenDocument& document = tabs->document(i);
        return document.isModified() || (!draft.isEmpty() && !document.fileName().isEmpty() &&
                                         sameFilePath(document.fileName()) == draft);
    };
    // The document on screen first, then the others that need a word.
    const int first = tabs->activeIndex();
    // The start is fixed before the loop because activate moves the active index. With 4 tabs and
    // tab 2 active the order is 2, 3, 0, 1.
    for (int step = 0; step < tabs->count(); ++step) {
        const int i = (first + step) % tabs->count();
        if (step > 0 && !needsAsking(i))
            continue;
        if (i != tabs->activeIndex())
            tabs->activate(i);
        if (!maybeSaveChanges(true))
            return false;
    }
    return true;
}
