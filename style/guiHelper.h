#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

// Opens Qt's standard modal dialogs and applies application style sheets.
// Never shown itself: it only parents the dialogs.
class GuiHelper : public QWidget {
    Q_OBJECT
public:
    enum class InputType { Int, Text };

    struct InputResult {
        QVariant value; // int or QString
        bool accepted = false;
    };

    explicit GuiHelper(QWidget* parent = nullptr);

    // Yes or No, No by default.
    bool confirmDialog(const QString& title, const QString& text);
    InputResult openInputDialog(const QString& title, const QString& text, InputType inType);
    QString openFileNameDialog(const QString& filter = QString(), const QString& dir = QString());
    // `defaultSuffix` (without the dot) is added to a name typed without a
    // suffix before the dialog asks about replacing an existing file, so the
    // question is about the file that will be written.
    // `start` is the folder, or the file proposed, the dialog opens on.
    QString saveFileDialog(const QString& filter = QString(),
                           const QString& defaultSuffix = QString(),
                           const QString& start = QString());

    // Replaces the whole application's style sheet with the file at `path`
    // (a ":/" resource or a file). An unreadable path clears the style sheet.
    // Throws std::runtime_error when no application object exists.
    static void toggle_stylesheet(const QString& path);
};
