#pragma once

#include <QWidget>

// The floating tool selector.
class ToolBoxWidget : public QWidget {
    Q_OBJECT
public:
    explicit ToolBoxWidget(QWidget* parent = nullptr);

    // Resets the tool colours at start.
    void restoreDefaults();

public slots:
    void handleTextInputRequest(int x, int y, int pageNumber, const QString& text);

signals:
    void editModeChange(const QString& mode);
    void suggestUpdate();
    void settingsChanged();
    void textInputFinished(int x, int y, int pageNumber, bool accepted, const QString& text);
};
