#pragma once

#include <QApplication>
#include <QString>
#include <memory>

// Creates the one Qt application object with the build's name and version and
// finds the data files shipped with the program: beside the executable (the
// build tree), else in the installed data folder relative to it.
class ApplicationContext {
public:
    // `resourceDir` overrides the folder of the shipped files (tests use the
    // build folder); empty means the program's own folders.
    ApplicationContext(int& argc, char** argv, const QString& resourceDir = QString());
    // Uses an application object that already exists (tests).
    explicit ApplicationContext(const QString& resourceDir);

    // Gives Qt the program's name and version; needs no application object.
    static void applyBuildSettings();

    QApplication* app() const { return m_app; }
    QString get_resource(const QString& name) const;

private:
    std::unique_ptr<QApplication> m_owned;
    QApplication* m_app = nullptr;
    QString m_resourceDir;
};
