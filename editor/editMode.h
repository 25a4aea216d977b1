#pragma once

#include <QMetaType>
#include <QString>
#include <memory>

// The tool the pointer works with.
enum class EditMode {
    None,
    Marker,
    NewTextBox,
    EditTextBox,
    Freehand,
    Forms,
    Eraser,
    Markdown,
    TextHighlight,
    Select
};

// A name for messages and test output.
QString editModeName(EditMode mode);

// The edit mode of one window, shared by its views and their page items, so
// that two windows can each have their own. Changed by the view's mode
// request, a page item's reset after text input, and a page item opening a
// text box for editing.
class EditModeState {
public:
    EditMode mode() const { return mode_; }
    void setMode(EditMode mode) { mode_ = mode; }
    bool is(EditMode mode) const { return mode_ == mode; }
    // A text entry of the window waits for its text: clicks on the pages
    // open no other, so the text typed so far is never dropped.
    bool textEntryOpen() const { return textEntryOpen_; }
    void setTextEntryOpen(bool open) { textEntryOpen_ = open; }

private:
    EditMode mode_ = EditMode::None;
    bool textEntryOpen_ = false;
};

using SharedEditMode = std::shared_ptr<EditModeState>;

Q_DECLARE_METATYPE(EditMode)
