#pragma once

#include <QGraphicsView>

// The scrolling, zooming page view.
class GraphicsViewHandler : public QGraphicsView {
    Q_OBJECT
public:
    explicit GraphicsViewHandler(QWidget* parent = nullptr);

    // Saves at quit when asked to by the preferences.
    void terminate();

public slots:
    void editModeChangeRequest(const QString& mode);
    void updateSuggested();
    void settingsUpdateSuggested();
    void toolBoxTextInputEvent(int x, int y, int pageNumber, bool accepted, const QString& text);

signals:
    void requestTextInput(int x, int y, int pageNumber, const QString& text);
    void changesMade(bool made);
};
