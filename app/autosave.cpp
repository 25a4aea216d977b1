/*
 * Runs a repeating timer and, at each expiry, asks the caller's callbacks whether a save is due
 * and whether a gesture stands in its way. A blocked save starts a single-shot timer that enters
 * the same tick(), so it is tried again until it runs or is no longer due.
 */
#include "autosave.h"

#include "GraphicsViewHandler.h"
#include "preferences.h"
#include "quirn_ui.h"
#include "toolbox.h"

#include <QApplication>

bool gestureInProgress(const QuirnUi& ui) {
    // A held button covers strokes of tools that mark nothing on the page item.
    if (QApplication::mouseButtons() != Qt::NoButton)
        return true;
    if (ui.floatingToolBox && ui.floatingToolBox->editTextBox())
        return true;
    return (ui.graphicsView && ui.graphicsView->gestureUnderWay()) ||
           (ui.splitView && ui.splitView->gestureUnderWay());
}

Autosave::Autosave(QObject* parent) : QObject(parent) {
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Autosave::tick);
    m_retry.setSingleShot(true);
    m_retry.setInterval(RETRYMS);
    connect(&m_retry, &QTimer::timeout, this, &Autosave::tick);
}

int Autosave::minutesForChoice(int index) {
    // Index 3 gives 15 minutes; -1, 0 and 5 give 0, which setInterval() takes as off.
    return index >= 1 && index <= 4 ? index * 5 : 0;
}

void Autosave::applyPreference() {
    const int index = Preferences::intValue(QStringLiteral("comboBoxAutosaveMode"), 0);
    setInterval(minutesForChoice(index) * 60 * 1000);
}

void Autosave::setInterval(int ms) {
    // An unchanged, running interval is left alone: start() would begin the countdown anew and put
    // off the next save.
    if (ms == m_interval && (ms <= 0 || m_timer.isActive()))
        return;
    m_interval = ms;
    m_retry.stop();
    if (ms <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(ms);
}

void Autosave::tick() {
    if (m_interval <= 0 || !due || !due())
        return;
    if (QApplication::activeModalWidget() || (busy && busy())) {
        m_retry.start();
        return;
    }
    if (save && !save() && report)
        report(QString::fromLatin1(QT_TRANSLATE_NOOP("Autosave", "Autosave failed")));
}
