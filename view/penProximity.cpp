/*
 * Watches pen events through one application-wide filter and keeps a flag and a timer, from which
 * refusesTouch answers.
 */
#include "penProximity.h"

#include "preferences.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

PenProximity& PenProximity::instance() {
    // Becomes null when the application deletes the guard, so a later call builds a new one.
    static QPointer<PenProximity> guard;
    if (!guard) {
        // Owned by the application, so it goes with it.
        guard = new PenProximity(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(guard);
    }
    return *guard;
}

bool PenProximity::refusesTouch() const {
    // The timer is invalid until a pen event starts it, so touch works before then.
    return near || (sinceNear.isValid() && sinceNear.elapsed() < afterLeaveMs);
}

bool PenProximity::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::TabletEnterProximity:
        near = true;
        break;
    case QEvent::TabletLeaveProximity:
        near = false;
        sinceNear.start();
        break;
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        // Some systems report no proximity: a pen at work counts as near.
        sinceNear.start();
        break;
    default:
        break;
    }
    // Pen events are only observed and still reach their target.
    return QObject::eventFilter(watched, event);
}

bool touchRule::scrollsAndZooms() {
    // A missing key counts as on.
    return !Preferences::contains(key) || Preferences::value(key).toString() != "False";
}
