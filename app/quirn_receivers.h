#pragma once

#include <QObject>
#include <QString>

class GuiHelper;
class QClipboard;
struct QuirnUi;

// Carries out the commands of the main window's menus.
class Receivers : public QObject {
    Q_OBJECT
public:
    explicit Receivers(QuirnUi* ui, QObject* parent = nullptr);
    ~Receivers() override;

    void setClipboardInst(QClipboard* clipboard);
    void updateWindowTitle(const QString& var = QString(), bool isDraft = false);

signals:
    void titleUpdate(const QString& path, const QString& appendix);

private:
    QuirnUi* ui;
    GuiHelper* guiHelper;
    QClipboard* clipboard = nullptr;
};
