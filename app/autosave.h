#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

struct QuirnUi;

// True while the user is in the middle of a gesture that a save would
// disturb: a button held on a page, a stroke being drawn, a text being typed.
bool gestureInProgress(const QuirnUi& ui);

// Saves the document on a timer, as the autosave choice of the preferences
// says. A save that would disturb a gesture waits until the gesture ends, and
// one due while a modal dialog is open waits until it closes: the dialog runs
// an event loop of its own, and a question such as "Save changes?" may end in
// the user discarding what the save would have written.
class Autosave : public QObject {
    Q_OBJECT
public:
    // How often a gesture in progress is looked at again.
    static constexpr int RETRYMS = 1000;

    explicit Autosave(QObject* parent = nullptr);

    // Minutes between saves for an index of "comboBoxAutosaveMode": 0 for
    // "Don't Autosave" (and for anything unknown), else 5, 10, 15 or 20.
    static int minutesForChoice(int index);

    // Reads the autosave choice and sets the timer after it.
    void applyPreference();
    // Milliseconds between saves; 0 stops autosaving.
    void setInterval(int ms);
    int interval() const { return m_interval; }
    bool isActive() const { return m_timer.isActive(); }

    // The document has unsaved changes and a name of its own to be saved under.
    std::function<bool()> due;
    // A gesture is in progress (see gestureInProgress).
    std::function<bool()> busy;
    // Saves as Save PDF does; false when nothing was written.
    std::function<bool()> save;
    // Tells the user about a failed save.
    std::function<void(const QString&)> report;

public slots:
    // One timer expiry: saves when due, or waits for the gesture or the
    // modal dialog to end.
    void tick();

private:
    QTimer m_timer;
    QTimer m_retry;
    int m_interval = 0;
};
