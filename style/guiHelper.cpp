/*
 * Asks the user for a yes or no, a number, a text or a file name through modal dialogs, and swaps
 * the application's style sheet. Each dialog blocks until it is answered; a cancelled one shows as
 * false, an empty name or `accepted` left false. The constructor and toggle_stylesheet both
 * register the built-in resources, so ":/" paths resolve whichever runs first.
 */
#include "guiHelper.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTextStream>
#include <iostream>
#include <stdexcept>

// Stays at global scope, because Q_INIT_RESOURCE cannot be used inside a namespace. The static
// local runs the lambda once, however often this is called.
static void registerStyleResources() {
    // The resources live in a static library; nothing else references them.
    static const bool done = [] {
        Q_INIT_RESOURCE(stylesheets);
        Q_INIT_RESOURCE(darkstyle);
        Q_INIT_RESOURCE(lightstyle);
        return true;
    }();
    (void)done;
}

GuiHelper::GuiHelper(QWidget* parent) : QWidget(parent) {
    registerStyleResources();
}

bool GuiHelper::confirmDialog(const QString& title, const QString& text) {
    // No is the default: Enter pressed out of habit changes nothing.
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

GuiHelper::InputResult GuiHelper::openInputDialog(const QString& title, const QString& text,
                                                  InputType inType) {
    InputResult result;
    if (inType == InputType::Int) {
        // A cancelled dialog still fills `value`, with 0 here and an empty string below, so
        // callers must test `accepted` first.
        const int value = QInputDialog::getInt(this, title, text, 0, -2147483647, 2147483647, 1,
                                               &result.accepted);
        result.value = value;
    } else {
        const QString value = QInputDialog::getText(this, title, text, QLineEdit::Normal, QString(),
                                                    &result.accepted);
        result.value = value;
    }
    return result;
}

QString GuiHelper::openFileNameDialog(const QString& filter, const QString& dir) {
    const QString name = QFileDialog::getOpenFileName(
        this, tr("Open File"), dir, filter.isEmpty() ? tr("All Files (*)") : filter);
    if (!name.isEmpty())
        std::cout << name.toStdString() << std::endl;
    return name;
}

QString GuiHelper::saveFileDialog(const QString& filter, const QString& defaultSuffix,
                                  const QString& start) {
    // Built by hand because the static getSaveFileName has no parameter for a default suffix.
    QFileDialog dialog(this, tr("Save File"), start,
                       filter.isEmpty() ? tr("All Files (*)") : filter);

    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString name = dialog.selectedFiles().constFirst();
    if (!name.isEmpty())
        std::cout << name.toStdString() << std::endl;
    return name;
}

void GuiHelper::toggle_stylesheet(const QString& path) {
    // Being static, this can run before any GuiHelper exists, so it registers the resources itself
    // before opening `path`.
    registerStyleResources();
    // The cast also gives null for a plain QCoreApplication, which has no style sheet.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        throw std::runtime_error("No Qt Application found.");
    QFile file(path);
    QString sheet;
    if (file.open(QFile::ReadOnly | QFile::Text)) {
        QTextStream stream(&file);
        sheet = stream.readAll();
    }
    // Setting a sheet restyles every widget, even when it is the one in use.
    if (sheet != app->styleSheet())
        app->setStyleSheet(sheet);
}
