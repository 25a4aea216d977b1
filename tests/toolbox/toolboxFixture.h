#pragma once

// The tool box in a window, with the helpers its tests share.

#include "editMode.h"
#include "guiHelper.h"
#include "historyHandler.h"
#include "preferences.h"
#include "testmain.h"
#include "toolbox.h"
#include "toolboxLogic.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTextEdit>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace toolboxTest {

inline const QStringList stateNineButtons{"textButton",     "markerButton", "freehandButton",
                                          "markdownButton", "formsButton",  "eraserButton",
                                          "undoButton",     "redoButton",   "textHighlightButton",
                                          "selectButton"};

inline QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

inline QStringList modesOf(const QSignalSpy& spy) {
    QStringList modes;
    for (const QList<QVariant>& args : spy)
        modes << editModeName(args.at(0).value<EditMode>());
    return modes;
}

// A text request as a page item makes it, here without a document: a new box
// for an empty text, the opened box's for another.
inline TextRequest request(const QString& content, const QPointF& pos = QPointF(10, 20),
                           bool markdown = false) {
    TextRequest r;
    if (markdown)
        r.kind =
            content.isEmpty() ? TextRequest::Kind::NewMarkdown : TextRequest::Kind::EditMarkdown;
    else
        r.kind = content.isEmpty() ? TextRequest::Kind::NewBox : TextRequest::Kind::EditBox;
    r.pos = PagePoint(pos);
    r.content = content;
    return r;
}

inline TextRequest requestIn(const QList<QVariant>& args) {
    return args.at(0).value<TextRequest>();
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace toolboxTest

class ToolBoxFixture : public QObject {

protected:
    std::unique_ptr<QWidget> m_window;
    ToolBoxWidget* m_box = nullptr;
    History m_history;

    QPushButton* button(const QString& name) const { return m_box->button(name); }
    QSlider* slider() const { return m_box->sizeSlider(); }

    // Steps: "name" clicks that button as the user can, that is only while it is
    // shown (a hidden button's shortcut is inactive too) and enabled;
    // "request:<text>" asks for text input at (10, 20).
    void run(const QStringList& steps) {
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("request:")))
                m_box->handleTextInputRequest(toolboxTest::request(step.mid(8)));
            else if (!button(step)->isHidden())
                button(step)->click();
        }
    }

    QStringList buttonsWhere(bool (*predicate)(QPushButton*)) const {
        QStringList names;
        for (const QString& name : m_box->buttonNames())
            if (predicate(button(name)))
                names << name;
        return toolboxTest::sorted(names);
    }
    QStringList visibleButtons() const {
        return buttonsWhere([](QPushButton* b) { return !b->isHidden(); });
    }
    QStringList enabledButtons() const {
        return buttonsWhere([](QPushButton* b) { return b->isEnabled(); });
    }
    QStringList checkedButtons() const {
        return buttonsWhere([](QPushButton* b) { return b->isChecked(); });
    }

    // A drag step of the slider as the user's mouse makes it, then the release.
    void dragSlider(int value) {
        if (!slider()->isSliderDown())
            slider()->setSliderDown(true);
        slider()->setSliderPosition(value);
    }
    void releaseSlider() { slider()->setSliderDown(false); }

    QStringList stored(const QString& key) const { return Preferences::value(key).toStringList(); }

    // A mouse event at a global position, as the window system delivers it.
    void sendMouse(QEvent::Type type, const QPoint& global, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
        QMouseEvent event(type, m_box->mapFromGlobal(global), global, button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_box, &event);
    }

    // Each test's init: the tool box in a window of its own, at the
    // defaults; false when the window did not show.
    bool boxReady() {
        Preferences::data().clear();
        Preferences::updateKeyValue("comboBoxThemeSelect", 1);
        Preferences::updateKeyValue("radioButtonAffectsPDF", "True");
        for (const char* key : {"textSize", "markerSize", "freehandSize", "formSize"})
            Preferences::updateKeyValue(key, QString());
        m_history.clear();
        m_history.resetHistoryChanges();
        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 500);
        m_box = new ToolBoxWidget(m_window.get());
        m_box->setHistory(&m_history);
        m_box->setWindowFlags(Qt::WindowTitleHint | Qt::FramelessWindowHint);
        m_box->setGeometry(500, 200, 200, 200);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_box->restoreDefaults();
        return true;
    }
};
