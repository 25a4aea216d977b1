#pragma once

#include "editMode.h"
#include "textRequest.h"

#include <QColor>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPushButton;
class QSlider;
class QTextEdit;

class History;

// The floating tool selector: tool buttons, undo and redo, the text entry of
// text boxes, and one slider for the current tool's size or colour.
class ToolBoxWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int OUTEROFFSETTOP = 25;
    static constexpr int OUTEROFFSETBOTTOM = 14;
    static constexpr int CIRCLE = 5760; // a full turn in sixteenths of a degree
    // Reads the tool icons, and draws their faded look, ahead of the first
    // tool box: on any thread, once the application object exists; the
    // first tool box waits for it, or reads them itself.
    static void prepareIcons();

    explicit ToolBoxWidget(QWidget* parent = nullptr);

    // Puts the three tool colours back to black, yellow and black.
    void restoreDefaults();
    // The history Undo and Redo act on: the active document's. None: they
    // do nothing.
    void setHistory(History* history) { m_history = history; }

    void setButtonState();
    void setEnableOnAllButtonsButThose(const QStringList& names);
    void setVisibleOnAllButtonsButThose(const QStringList& names);
    void setCheckedOnAllButtonsButThose(const QStringList& names);
    bool insertCurrentContent(const QString& content);

    void restoreSliderValue();
    void storeSliderValue();

    // Read access for the page views and tests.
    EditMode editMode() const { return m_editMode; }
    EditMode prevEditMode() const { return m_prevEditMode; }
    bool editTextBox() const { return m_editTextBox; }
    // The text entry open now; nothing when none is.
    const std::optional<TextRequest>& pendingRequest() const { return m_request; }
    const QString& currentContent() const { return m_currentContent; }
    // True while the text being entered is the markdown of a markdown box.
    bool markdownEntry() const { return m_markdownEntry; }
    QPushButton* button(const QString& name) const { return m_buttons.value(name); }
    const QStringList& buttonNames() const { return m_buttonOrder; }
    QTextEdit* textEdit() const { return pTextEdit; }
    QSlider* sizeSlider() const { return slider; }

public slots:
    // Opens the text entry with the request's text; a request while another
    // is open takes its place.
    void handleTextInputRequest(const TextRequest& request);

    void handleTextButton();
    void handleMarkerButton();
    void handleTextHighlightButton();
    void handleFreehandButton();
    void handleFormsButton();
    void handleMarkdownButton();
    void handleEraserButton();
    void handleSelectButton();
    void handleOkButton();
    void handleCancelButton();
    void handleDeleteButton();
    void handleUndoButton();
    void handleRedoButton();
    void handleSizeButton();
    void handleColorButton();
    // Esc: cancels the text entry open, else leaves the current tool. False
    // when there was nothing to leave.
    bool handleEscape();

    void handleSliderValueChange(int value);
    void handleSliderDrag(int value);
    void handleSliderValueChanged();

signals:
    void editModeChange(EditMode mode);
    void suggestUpdate();
    void settingsChanged();
    // OK (result true) with the text typed, Cancel with the text the entry
    // started with, Delete with an empty text.
    void textInputFinished(const TextRequest& request, bool result, const QString& content);
    // A colour chosen with the select tool, for the selected notes.
    void selectionColorChosen(const QColor& color);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    History* m_history = nullptr;
    void initUI();
    // The tool tip names the button and its keys.
    QPushButton* addButton(const QString& name, const QString& icon, const QPoint& position,
                           bool checkable, const QString& label, const QString& shortcut,
                           void (ToolBoxWidget::*handler)());
    void chooseTool(const QString& buttonName, EditMode mode);
    // The text highlight button's menu of kinds (its context menu).
    void showTextMarkupMenu(const QPoint& at);
    void emitSelectionColor();
    void finishTextInput(bool result, const QString& content);
    void setMarkdownEntry(bool markdown);
    // Shows the text field exactly while text is being entered.
    void syncTextField();
    void drawToolBoxShape(QPainter& painter);
    void drawRectShape(QPainter& painter);

    EditMode m_editMode;
    EditMode m_prevEditMode;
    bool m_editTextBox = false;
    std::optional<TextRequest> m_request;
    QString m_currentContent;
    bool m_markdownEntry = false;

    QMap<QString, QPushButton*> m_buttons;
    QStringList m_buttonOrder; // creation order
    QTextEdit* pTextEdit = nullptr;
    QSlider* slider = nullptr;

    std::optional<QPoint> m_pressPos;
    std::optional<QPoint> m_lastMovePos;
};
