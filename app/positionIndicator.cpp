#include "positionIndicator.h"

#include "GraphicsViewHandler.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStatusBar>
#include <cmath>
#include <optional>

PositionIndicator::PositionIndicator(QStatusBar* bar)
    : QObject(bar), page(new QLabel(bar)), zoom(new QLabel(bar)) {
    page->setObjectName(QStringLiteral("pageIndicator"));
    zoom->setObjectName(QStringLiteral("zoomIndicator"));
    bar->addPermanentWidget(page);
    bar->addPermanentWidget(zoom);
    // Starting a running timer restarts it, so a burst of scroll and range signals ends in one
    // refresh.
    pending.setSingleShot(true);
    pending.setInterval(0);
    connect(&pending, &QTimer::timeout, this, &PositionIndicator::refreshNow);
    // The split view shows where it is once the user works in it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus may land on a child of the view, hence isAncestorOf. When focus leaves the
        // application `now` is null and the shown view stays.
        for (const QPointer<QWidget>& view : followed)
            if (view && now && (now == view || view->isAncestorOf(now)) && view != shown) {
                shown = view;
                refreshSoon();
                return;
            }
    });
}

void PositionIndicator::follow(GraphicsViewHandler* view) {
    followed.emplace_back(view);
    if (!shown)
        shown = view;
    auto soon = [this] { refreshSoon(); };
    // A zoom changes the scroll range; page commands change it or the page
    // under the centre.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, soon);
        connect(bar, &QScrollBar::rangeChanged, this, soon);
    }
    connect(view, &GraphicsViewHandler::layoutFinished, this, soon);
    connect(view, &GraphicsViewHandler::pagesRemoved, this, soon);
    connect(view, &GraphicsViewHandler::pageChanged, this, soon);
    connect(view, &GraphicsViewHandler::changesMade, this, soon);
    refreshSoon();
}

void PositionIndicator::show(GraphicsViewHandler* view) {
    shown = view;
    refreshSoon();
}

void PositionIndicator::refreshSoon() {
    if (!held)
        pending.start();
}

void PositionIndicator::setHeld(bool hold) {
    held = hold;
    if (held)
        pending.stop();
    else
        refreshSoon();
}

void PositionIndicator::refreshNow() {
    // A direct call makes a waiting refresh needless.
    pending.stop();
    // The fallback below changes the local `view` and not `shown`, so a split view that is enabled
    // again gets the labels back without a new focus change.
    auto* view = qobject_cast<GraphicsViewHandler*>(shown.data());
    if (!view || !view->isEnabled()) {
        // The hidden split view hands back to the main one.
        for (const QPointer<QWidget>& other : followed)
            if (auto* candidate = qobject_cast<GraphicsViewHandler*>(other.data());
                candidate && candidate->isEnabled()) {
                view = candidate;
                break;
            }
    }
    const int count = view ? view->pageItemCount() : 0;
    const std::optional<int> at = view ? view->commandPageNumber() : std::nullopt;
    // Page numbers count from 0: 4 in a document of 200 gives "Page 5 of 200". Without a view or
    // pages both labels are emptied.
    page->setText(at && count > 0 ? tr("Page %1 of %2").arg(*at + 1).arg(count)

                                  : QString());
    zoom->setText(view && count > 0 ? QStringLiteral("%1%").arg(std::lround(view->zoom() * 100))
                                    : QString());
}
