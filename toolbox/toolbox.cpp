#include "toolbox.h"

#include "editMode.h"
#include "historyHandler.h"
#include "preferences.h"
#include "toolboxLogic.h"

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <cmath>
#include <exception>
#include <iostream>
#include <map>

// The static local runs the registration once, however many toolboxes are made. The function
// stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void registerToolBoxResources() {
    // The icons are compiled into this static library; nothing else references them.
    static const bool done = [] {
        Q_INIT_RESOURCE(toolboxicons);
        return true;
    }();
    (void)done;
}

namespace {
const QString sizeButtonName = QStringLiteral("sizeButton");
const QString colorButtonName = QStringLiteral("colorButton");
} // namespace

// The parent's window is looked up once, here, so the parent should already sit in its final
// window. Without a parent the toolbox filters its own events.
ToolBoxWidget::ToolBoxWidget(QWidget* parent)
    : QWidget(parent), m_editMode(EditMode::None), m_prevEditMode(EditMode::None) {
    // Has to come before initUI, which loads the button icons from these resources.
    registerToolBoxResources();
    TextRequest::registerType();
    initUI();
    // Esc reaches the window from wherever the focus is, unless something
    // there (a dialog's Cancel, a running search) takes it first.
    (parent ? parent->window() : this)->installEventFilter(this);
}

bool ToolBoxWidget::eventFilter(QObject* watched, QEvent* event) {
    // handleEscape stands last in the condition because it acts as well as answers: it may run
    // only once the event is known to be a plain Esc. When it finds nothing to leave, the key
    // travels on to its usual receiver.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier && handleEscape())
        return true;
    return QWidget::eventFilter(watched, event);
}

bool ToolBoxWidget::handleEscape() {
    // An open entry goes first. Closing it also sets the mode to None, so a single Esc ends both
    // the entry and the text tool.
    if (m_editTextBox && m_request) {
        handleCancelButton();
        return true;
    }
    if (m_editMode == EditMode::None)
        return false;
    m_editMode = EditMode::None;
    // Forgotten as well, so that switching the eraser off later does not bring back a tool that
    // was left with Esc.
    m_prevEditMode = EditMode::None;
    emit editModeChange(m_editMode);
    setButtonState();
    return true;
}

// Only the text field is in the layout; buttons and slider are placed by fixed positions on top of
// the widget.
void ToolBoxWidget::initUI() {
    pTextEdit = new QTextEdit(this);
    pTextEdit->setLineWrapMode(QTextEdit::WidgetWidth);
    pTextEdit->setAutoFormatting(QTextEdit::AutoAll);
    pTextEdit->setAcceptRichText(true);
    pTextEdit->setFontPointSize(10);
    pTextEdit->setPlaceholderText(tr("Text Box Content"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(pTextEdit);
    setLayout(layout);

    using namespace toolbox::anchors;
    addButton(QStringLiteral("textButton"), QStringLiteral("text"), row1Right, true, tr("Text Box"),
              QStringLiteral("Ctrl+T"), &ToolBoxWidget::handleTextButton);
    addButton(QStringLiteral("markerButton"), QStringLiteral("marker"), row1Left, true,
              tr("Marker"), QStringLiteral("Ctrl+M"), &ToolBoxWidget::handleMarkerButton);
    addButton(QStringLiteral("freehandButton"), QStringLiteral("freehand"), row2Left, true,
              tr("Pen"), QStringLiteral("Ctrl+D"), &ToolBoxWidget::handleFreehandButton);
    addButton(QStringLiteral("markdownButton"), QStringLiteral("markdown"), row2Right, true,
              tr("Markdown Box"), {}, &ToolBoxWidget::handleMarkdownButton);
    addButton(QStringLiteral("formsButton"), QStringLiteral("forms"), row3Left, true, tr("Shapes"),
              {}, &ToolBoxWidget::handleFormsButton);
    addButton(QStringLiteral("eraserButton"), QStringLiteral("eraser"), row3Right, true,
              tr("Eraser"), QStringLiteral("Ctrl+E"), &ToolBoxWidget::handleEraserButton);
    addButton(QStringLiteral("textHighlightButton"), QStringLiteral("textHighlight"), row4Left,
              true,
              tr("Text Highlight: drag across text; hold Shift to underline, "
                 "Ctrl to strike out, both for a squiggly line; right-click "
                 "for the kind without keys"),
              QStringLiteral("Ctrl+U"), &ToolBoxWidget::handleTextHighlightButton);
    QPushButton* textHighlight = m_buttons[QStringLiteral("textHighlightButton")];
    // With this policy a right click arrives as customContextMenuRequested, with a position
    // relative to the button.
    textHighlight->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(textHighlight, &QWidget::customContextMenuRequested, this,
            &ToolBoxWidget::showTextMarkupMenu);
    // OK and Undo share bottomLeft; Cancel, Delete and Redo share bottomRight. The list of visible
    // buttons for a state must therefore not name two from the same spot.
    addButton(QStringLiteral("okButton"), QStringLiteral("ok"), bottomLeft, false, tr("OK"),
              QStringLiteral("Ctrl+Return"), &ToolBoxWidget::handleOkButton);
    // Esc is taken by the window (see eventFilter): it also cancels an edit,
    // whose entry shows no Cancel button, and leaves a tool.
    addButton(QStringLiteral("cancelButton"), QStringLiteral("cancel"), bottomRight, false,
              tr("Cancel"), QStringLiteral("Esc"), &ToolBoxWidget::handleCancelButton)
        ->setShortcut(QKeySequence());
    addButton(QStringLiteral("deleteButton"), QStringLiteral("delete"), bottomRight, false,
              tr("Delete"), QStringLiteral("Ctrl+Del"), &ToolBoxWidget::handleDeleteButton);
    // Their keys belong to the window's Edit menu, which calls these buttons' handlers.
    addButton(QStringLiteral("undoButton"), QStringLiteral("undo"), bottomLeft, false, tr("Undo"),
              QStringLiteral("Ctrl+Z"), &ToolBoxWidget::handleUndoButton)
        ->setShortcut(QKeySequence());
    addButton(QStringLiteral("redoButton"), QStringLiteral("redo"), bottomRight, false, tr("Redo"),
              QStringLiteral("Ctrl+Y"), &ToolBoxWidget::handleRedoButton)
        ->setShortcut(QKeySequence());
    // Placed per mode by setButtonState.
    addButton(sizeButtonName, QStringLiteral("size"), QPoint(), true, tr("Size"),
              QStringLiteral("Ctrl+X"), &ToolBoxWidget::handleSizeButton);
    addButton(colorButtonName, QStringLiteral("color"), QPoint(), true, tr("Colour"),
              QStringLiteral("Ctrl+Shift+C"), &ToolBoxWidget::handleColorButton);
    addButton(QStringLiteral("selectButton"), QStringLiteral("select"), row4Right, true,
              tr("Select"), QStringLiteral("Ctrl+K"), &ToolBoxWidget::handleSelectButton);
    // The theme's sheet gives disabled buttons the look of enabled ones; a
    // click on one would seem to do nothing.
    setStyleSheet(QStringLiteral("QPushButton:disabled { background-color: transparent; "
                                 "border: 1px dashed rgba(128, 128, 128, 160); }"));

    slider = new QSlider(Qt::Vertical, this);
    // As a colour, the value is divided by 100, so the ends of the range stand for 0.5 and 1.5.
    slider->setMinimum(50);
    slider->setMaximum(150);
    slider->setValue(100);
    slider->move(bottomMiddle);
    slider->setFixedSize(15, 140);
    slider->setEnabled(false);
    // valueChanged follows every change, also one made by setValue, and only snaps the value.
    // sliderMoved comes while the handle is dragged and sliderReleased when it is let go; these
    // two store it.
    connect(slider, &QSlider::valueChanged, this, &ToolBoxWidget::handleSliderValueChange);
    connect(slider, &QSlider::sliderReleased, this, &ToolBoxWidget::handleSliderValueChanged);
    connect(slider, &QSlider::sliderMoved, this, &ToolBoxWidget::handleSliderDrag);

    // Comes last because it reaches for the slider and looks up buttons by name, so all of them
    // must exist by now.
    setButtonState();
}

namespace {
struct ToolImages {
    QImage normal;
    QImage faded;
};

// Every tool icon by name, with its look when disabled: faded, as the
// styles' own disabled icon hardly differs on the dark theme's buttons.
const std::map<QString, ToolImages>& toolImages() {
    static const std::map<QString, ToolImages> images = [] {
        registerToolBoxResources();
        std::map<QString, ToolImages> all;
        const QDir folder(QStringLiteral(":/assets"));
        for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
            if (file.contains(QLatin1Char('@')))
                continue; // drawn for screens of twice the density
            const QImage normal = QImage(folder.filePath(file))
                                      .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QImage faded(normal.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.3);
            painter.drawImage(0, 0, normal);
            painter.end();
            all[QFileInfo(file).completeBaseName()] = ToolImages{normal, faded};
        }
        return all;
    }();
    return images;
}
} // namespace

void ToolBoxWidget::prepareIcons() {
    toolImages();
}

static QIcon toolIcon(const QString& name) {
    const auto& images = toolImages();
    const auto it = images.find(name);
    if (it == images.end())
        return QIcon();
    QIcon icon(QPixmap::fromImage(it->second.normal));
    icon.addPixmap(QPixmap::fromImage(it->second.faded), QIcon::Disabled);
    return icon;
}

// The name is the key under which the button state lists and the handlers find the button, so it
// must match the names used there. The button is returned so that the caller can take its shortcut
// away again while the tooltip goes on naming the key.
QPushButton* ToolBoxWidget::addButton(const QString& name, const QString& icon,
                                      const QPoint& position, bool checkable, const QString& label,
                                      const QString& shortcut, void (ToolBoxWidget::*handler)()) {
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(60, 30);
    button->setIcon(toolIcon(icon));
    button->setToolTip(shortcut.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, shortcut));
    // A click leaves the keyboard focus where it is: in the text field while
    // text is typed.
    button->setFocusPolicy(Qt::NoFocus);
    // The icons are drawn for 22 pixels; the style's default would shrink them.
    button->setIconSize(QSize(22, 22));
    button->move(position);
    button->setCheckable(checkable);
    if (!shortcut.isEmpty())
        button->setShortcut(QKeySequence(shortcut));
    // A checkable button toggles before it emits clicked, so the handlers read the new state from
    // isChecked().
    connect(button, &QPushButton::clicked, this, handler);
    m_buttons.insert(name, button);
    m_buttonOrder.append(name);
    return button;
}

// Optional parts of the state that are not set leave the matching widgets as they are. A state
// numbered 0 touches no button at all, but the text field is still brought into line and the
// widget repainted.
void ToolBoxWidget::setButtonState() {
    const toolbox::ButtonState state = toolbox::buttonStateFor(m_editMode, m_editTextBox);
    if (state.number != 0) {
        if (state.visible)
            setVisibleOnAllButtonsButThose(*state.visible);
        setEnableOnAllButtonsButThose(state.enabled);
        // With an empty list of names, every button is unchecked.
        if (state.uncheckAll)
            setCheckedOnAllButtonsButThose({});
        if (state.sliderVisible)
            slider->setVisible(*state.sliderVisible);
        if (state.sizeButtonPos)
            m_buttons[sizeButtonName]->move(*state.sizeButtonPos);
        if (state.colorButtonPos)
            m_buttons[colorButtonName]->move(*state.colorButtonPos);
        // This is where the mode to return to after erasing is recorded; handleEraserButton only
        // uses it up.
        if (state.prevEditMode)
            m_prevEditMode = *state.prevEditMode;
    }
    syncTextField();
    // Paints at once instead of waiting for the event loop, so the shape drawn matches the mode
    // just applied.
    repaint();
}

// The names given are the exceptions that get true; every other button gets false. The two helpers
// below work the same way.
void ToolBoxWidget::setEnableOnAllButtonsButThose(const QStringList& names) {
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setEnabled(names.contains(it.key()));
}

void ToolBoxWidget::setVisibleOnAllButtonsButThose(const QStringList& names) {
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setVisible(names.contains(it.key()));
}

void ToolBoxWidget::setCheckedOnAllButtonsButThose(const QStringList& names) {
    // setChecked emits toggled only, never clicked, so no handler runs.
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it)
        it.value()->setChecked(names.contains(it.key()));
}

// Expects the button to be toggled already: a click on the active tool has unchecked it, which
// gives None and leaves the tool. Slots called directly by editModeChange run before the buttons
// are updated.
void ToolBoxWidget::chooseTool(const QString& buttonName, EditMode mode) {
    m_editMode = m_buttons[buttonName]->isChecked() ? mode : EditMode::None;
    emit editModeChange(m_editMode);
    setButtonState();
}

void ToolBoxWidget::handleTextButton() {
    chooseTool(QStringLiteral("textButton"), EditMode::NewTextBox);
}

void ToolBoxWidget::handleMarkerButton() {
    chooseTool(QStringLiteral("markerButton"), EditMode::Marker);
}

void ToolBoxWidget::handleTextHighlightButton() {
    chooseTool(QStringLiteral("textHighlightButton"), EditMode::TextHighlight);
}

void ToolBoxWidget::showTextMarkupMenu(const QPoint& at) {
    QPushButton* button = m_buttons[QStringLiteral("textHighlightButton")];
    // A kind cannot be picked while the tool itself is not available.
    if (!button->isEnabled())
        return;
    // Same order as the stored index of textMarkup::kindAt.
    const QStringList kinds{tr("Highlight"), tr("Underline"), tr("Strike Out"), tr("Squiggly")};
    const int stored = Preferences::intValue(QStringLiteral("textMarkupKind"), 0);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("textMarkupMenu"));
    auto* group = new QActionGroup(&menu);
    for (int i = 0; i < kinds.size(); ++i) {
        QAction* action = menu.addAction(kinds[i]);
        action->setCheckable(true);
        // A stored index outside the list ticks the first entry: with 7 stored, only i == 0
        // passes.
        action->setChecked(i == stored || (i == 0 && (stored < 0 || stored >= kinds.size())));
        // This index is what gets saved, so reordering the list would change the meaning of
        // settings already stored.
        action->setData(i);
        group->addAction(action);
    }
    // Blocks until the menu closes and gives null when it is dismissed, in which case nothing is
    // stored.
    const QAction* chosen = menu.exec(button->mapToGlobal(at));
    if (!chosen)
        return;
    // Written before the signal, so that listeners reading the preference find the new kind.
    Preferences::updateKeyValue(QStringLiteral("textMarkupKind"), chosen->data().toInt());
    emit settingsChanged();
    // Choosing a kind takes up the tool.
    if (!button->isChecked()) {
        // setChecked does not emit clicked, so the handler is called by hand, and only afterwards,
        // because it reads the checked state.
        button->setChecked(true);
        handleTextHighlightButton();
    }
}

void ToolBoxWidget::handleFreehandButton() {
    chooseTool(QStringLiteral("freehandButton"), EditMode::Freehand);
}

void ToolBoxWidget::handleFormsButton() {
    chooseTool(QStringLiteral("formsButton"), EditMode::Forms);
}

void ToolBoxWidget::handleMarkdownButton() {
    chooseTool(QStringLiteral("markdownButton"), EditMode::Markdown);
}

void ToolBoxWidget::handleSelectButton() {
    chooseTool(QStringLiteral("selectButton"), EditMode::Select);
}

// Does nothing for the other tools: their colours reach the preferences through storeSliderValue,
// while this one is for what is selected.
void ToolBoxWidget::emitSelectionColor() {
    if (m_editMode == EditMode::Select && m_buttons[colorButtonName]->isChecked())
        emit selectionColorChosen(toolbox::selectionColor(slider->value()));
}

void ToolBoxWidget::handleEraserButton() {
    if (m_buttons[QStringLiteral("eraserButton")]->isChecked()) {
        m_editMode = EditMode::Eraser;
    } else {
        // Switching the eraser off goes back to the remembered mode: if that was Marker, the
        // marker is active again. The memory is cleared before setButtonState, which may fill it
        // anew.
        m_editMode = m_prevEditMode;
        m_prevEditMode = EditMode::None;
    }
    emit editModeChange(m_editMode);
    setButtonState();
}

void ToolBoxWidget::handleUndoButton() {
    // Qt does not support exceptions leaving a slot, so a failed step ends here with a message.
    // suggestUpdate goes out in every case, even without a history.
    try {
        if (m_history)
            m_history->undo();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    emit suggestUpdate();
}

void ToolBoxWidget::handleRedoButton() {
    // Handled like undo: a failure is printed and the update is still suggested.
    try {
        if (m_history)
            m_history->redo();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
    emit suggestUpdate();
}

// Tells whether there was text to put in; handleTextInputRequest picks the mode by that.
bool ToolBoxWidget::insertCurrentContent(const QString& content) {
    if (!content.isEmpty()) {
        // setText guesses the format and would interpret Markdown containing tags such as <b> as
        // HTML; setPlainText keeps every character.
        if (m_markdownEntry)
            pTextEdit->setPlainText(content);
        else
            pTextEdit->setText(content);
        return true;
    }
    pTextEdit->clear();
    // Clearing keeps the format at the old cursor, which may be a pasted large font.
    pTextEdit->setFontPointSize(10);
    return false;
}

void ToolBoxWidget::handleTextInputRequest(const TextRequest& request) {
    m_request = request;
    // Kept apart from the field so that Cancel can hand back the text as it was before typing.
    m_currentContent = request.content;
    // Must precede insertCurrentContent, which chooses between plain and guessed format by this
    // setting.
    setMarkdownEntry(request.markdown());
    // An opened box whose text is empty counts as NewTextBox too, since only the content decides.
    m_editMode =
        insertCurrentContent(request.content) ? EditMode::EditTextBox : EditMode::NewTextBox;
    m_editTextBox = true;
    // Shows and enables the text field, which could not take the focus below while it is disabled.
    setButtonState();
    // Typing goes to the text at once; only here, so a click on a button
    // is never undone by the focus coming back.
    pTextEdit->setFocus();
}

// The common end of an entry. Without an open request, or in a mode that is not a text mode,
// nothing is emitted, so a second call after the entry is closed has no effect.
void ToolBoxWidget::finishTextInput(bool result, const QString& content) {
    if (!m_request || (m_editMode != EditMode::NewTextBox && m_editMode != EditMode::EditTextBox))
        return;
    // A copy, because m_request is emptied before the signal carries the request out.
    const TextRequest request = *m_request;
    // Closed before the answer goes out: whatever the answer sets off finds
    // no entry open.
    m_request.reset();
    m_editMode = EditMode::None;
    m_editTextBox = false;
    setButtonState();
    emit textInputFinished(request, result, content);
}

// One field serves both kinds of entry in turn, so each setting is written for either kind and
// nothing is left over from the entry before.
void ToolBoxWidget::setMarkdownEntry(bool markdown) {
    m_markdownEntry = markdown;
    // Markdown is typed as it stands: no rich text pasted in, and no "* " or
    // "- " turned into a list whose markers the plain text would lose.
    pTextEdit->setAcceptRichText(!markdown);
    pTextEdit->setAutoFormatting(markdown ? QTextEdit::AutoNone : QTextEdit::AutoAll);
    pTextEdit->setPlaceholderText(markdown ? tr("Markdown Text") : tr("Text Box Content"));
}

void ToolBoxWidget::handleOkButton() {
    // Only the characters are passed on; formatting in the field is dropped.
    finishTextInput(true, pTextEdit->toPlainText());
}

void ToolBoxWidget::handleCancelButton() {
    // Whatever was typed is ignored: the answer carries the content the entry was opened with.
    finishTextInput(false, m_currentContent);
}

void ToolBoxWidget::handleDeleteButton() {
    finishTextInput(false, QString());
}

void ToolBoxWidget::syncTextField() {
    if (m_editTextBox) {
        if (!pTextEdit->isEnabled())
            pTextEdit->setEnabled(true);
        // isHidden tells whether the field itself was hidden. isVisible would also be false while
        // just the toolbox is not shown.
        if (pTextEdit->isHidden())
            pTextEdit->show();
        pTextEdit->ensureCursorVisible();
    } else {
        if (pTextEdit->isEnabled())
            pTextEdit->setEnabled(false);
        if (!pTextEdit->isHidden())
            pTextEdit->hide();
    }
}

void ToolBoxWidget::handleSizeButton() {
    if (m_buttons[sizeButtonName]->isChecked()) {
        slider->setEnabled(true);
        restoreSliderValue();
    } else {
        storeSliderValue();
        slider->setEnabled(false);
        slider->setValue(100);
    }
    repaint();
}

void ToolBoxWidget::handleColorButton() {
    // Switching on shows the stored colour on the slider. Switching off puts the pen, marker and
    // shape colours back to their defaults, except in Select mode.
    if (m_buttons[colorButtonName]->isChecked()) {
        slider->setEnabled(true);
        restoreSliderValue();
    } else {
        // The tools' colours are not the selection's.
        if (m_editMode != EditMode::Select)
            restoreDefaults();
        slider->setEnabled(false);
        // Returning to the middle only triggers the snapping, which stores nothing, so no
        // preference is overwritten by 100.
        slider->setValue(100);
    }
    repaint();
}

void ToolBoxWidget::handleSliderValueChange(int value) {
    // Setting the value emits valueChanged again, which ends once snapping leaves the value
    // unchanged, because setValue is silent when nothing changes.
    slider->setValue(toolbox::snapToTens(value));
}

void ToolBoxWidget::handleSliderDrag(int value) {
    slider->setValue(toolbox::snapToTens(value));
    // Stored at every step of the drag, before repaint, since the ring is drawn from the
    // preferences and should follow the handle.
    storeSliderValue();
    repaint();
}

void ToolBoxWidget::handleSliderValueChanged() {
    storeSliderValue();
    // Chosen once the handle is let go: one undo step per choice.
    emitSelectionColor();
}

// The size button wins if both are checked. An empty key means the mode has no such setting, and
// nothing is written; settingsChanged is emitted all the same.
void ToolBoxWidget::storeSliderValue() {
    if (m_buttons[sizeButtonName]->isChecked()) {
        const QString key = toolbox::sizeKeyFor(m_editMode);
        if (!key.isEmpty())
            Preferences::updateKeyValue(key, slider->value());
    } else if (m_buttons[colorButtonName]->isChecked()) {
        const QString key = toolbox::colorKeyFor(m_editMode);
        if (!key.isEmpty()) {
            // A slider at 120 becomes the hue 1.2, which hueToRgb turns into three channels.
            const toolbox::Rgb c = toolbox::hueToRgb(slider->value() / 100.0);
            Preferences::updateKeyValue(key, Preferences::colorTriple(static_cast<float>(c[0]),
                                                                      static_cast<float>(c[1]),
                                                                      static_cast<float>(c[2])));
        }
    }
    emit settingsChanged();
}

// Moves the slider to the stored value. A mode without a key leaves it where it is.
void ToolBoxWidget::restoreSliderValue() {
    std::optional<int> newValue;
    bool unreadable = false;
    if (m_buttons[sizeButtonName]->isChecked() && !toolbox::sizeKeyFor(m_editMode).isEmpty()) {
        newValue = Preferences::intValue(toolbox::sizeKeyFor(m_editMode));
        unreadable = !newValue;
    } else if (m_buttons[colorButtonName]->isChecked() &&
               !toolbox::colorKeyFor(m_editMode).isEmpty()) {
        const auto color = Preferences::colorValue(toolbox::colorKeyFor(m_editMode));
        if (color) {
            const double hue = toolbox::rgbToHue({(*color)[0], (*color)[1], (*color)[2]});
            // The cast cuts off the fraction: a hue of 0.75 gives 75, which valueChanged then
            // sends through the snapping. The slider limits values outside 50 to 150 by itself.
            newValue = static_cast<int>(hue * 100);
        } else {
            unreadable = true;
        }
    }
    // A setting that cannot be read is replaced by the slider's present value, so the next reading
    // finds a valid one.
    if (unreadable)
        storeSliderValue();
    else if (newValue)
        slider->setValue(*newValue);
}

// Each triple is red, green and blue from 0 to 1: black for pen and shapes, yellow for the marker.
// The signal follows once, after all three are written.
void ToolBoxWidget::restoreDefaults() {
    Preferences::updateKeyValue(
        QStringLiteral("freehandColor"),
        QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
    Preferences::updateKeyValue(
        QStringLiteral("markerColor"),
        QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0")});
    Preferences::updateKeyValue(
        QStringLiteral("formColor"),
        QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
    emit settingsChanged();
}

void ToolBoxWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_editTextBox)
        drawRectShape(painter);
    else
        drawToolBoxShape(painter);
    // Ended by hand because a widget allows only one active painter at a time, and the base class
    // is called next.
    painter.end();
    QWidget::paintEvent(event);
}

void ToolBoxWidget::drawToolBoxShape(QPainter& painter) {
    // The bottom offset also serves for the left and right sides; only the top has its own.
    const QRect outer =
        rect().adjusted(OUTEROFFSETBOTTOM, OUTEROFFSETTOP, -OUTEROFFSETBOTTOM, -OUTEROFFSETBOTTOM);
    // Halves round up.
    const int centerX =
        outer.left() + static_cast<int>(std::floor((outer.right() - outer.left()) / 2.0 + 0.5));
    const int centerY = outer.bottom();
    // Read from the preferences at each painting, so a repaint after storing is enough to show a
    // new size or colour.
    const toolbox::ToolRing ring = toolbox::toolRingFromPreferences(m_editMode);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring.color, ring.penWidth, Qt::SolidLine));
    // drawArc counts angles in sixteenths of a degree, so CIRCLE has to be in that unit.
    painter.drawArc(QRect(centerX - 5, centerY - 6, 13, 13), 0, CIRCLE);
}

void ToolBoxWidget::drawRectShape(QPainter& painter) {
    // Only the left edge of this rectangle is drawn: in a widget 300 pixels high the bar runs from
    // y 8 to 284.
    const QRect bar = rect().adjusted(8, 8, -8, -15);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(14, 125, 145), 5, Qt::SolidLine));
    painter.drawLine(bar.topLeft(), bar.bottomLeft());
}

void ToolBoxWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->globalPos();
        m_lastMovePos = m_pressPos;
    } else {
        // Pressing another button during a drag ends it; the toolbox moves again only after a new
        // left press.
        m_pressPos.reset();
        m_lastMovePos.reset();
    }
    QWidget::mousePressEvent(event);
}

void ToolBoxWidget::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::LeftButton && m_lastMovePos) {
        // Global positions are used because local ones shift along with the widget. From (500,
        // 300) to (510, 295) the toolbox moves by 10 and -5.
        const QPoint global = event->globalPos();
        move(pos() + (global - *m_lastMovePos));
        // Each step is measured from the last one; keeping the old position would add the same
        // distance again.
        m_lastMovePos = global;
    }
    QWidget::mouseMoveEvent(event);
}
