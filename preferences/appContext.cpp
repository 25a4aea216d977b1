/*
 * Creates or borrows the Qt application, stamps the build's identity on it, and turns the names of
 * shipped files into paths. Lookups return a path without opening the file, so callers must handle
 * a missing one.
 */
#include "appContext.h"

#include <QDir>
#include <QFileInfo>

void ApplicationContext::applyBuildSettings() {
    QCoreApplication::setApplicationName(QStringLiteral("Quirn"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIRN_APP_VERSION));
    // Lets the desktop match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUIRN_APP_ID));
}

ApplicationContext::ApplicationContext(int& argc, char** argv, const QString& resourceDir)
    : m_owned(std::make_unique<QApplication>(argc, argv)), m_app(m_owned.get()),
      m_resourceDir(resourceDir) {
    applyBuildSettings();
}

// Leaves m_owned empty, so destroying this object does not delete the borrowed application. app()
// is null when no QApplication exists yet.
ApplicationContext::ApplicationContext(const QString& resourceDir)
    : m_app(qobject_cast<QApplication*>(QCoreApplication::instance())), m_resourceDir(resourceDir) {
    applyBuildSettings();
}

QString ApplicationContext::get_resource(const QString& name) const {
    // The override is final: existence is not checked and the program's folders are not tried.
    if (!m_resourceDir.isEmpty())
        return QDir(m_resourceDir).filePath(name);
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed =
        QDir::cleanPath(programDir.filePath(QStringLiteral(QUIRN_DATA_FROM_BIN "/") + name));
    // A file found nowhere is reported under the path beside the program.
    return QFileInfo::exists(installed) ? installed : beside;
}
