#include "appContext.h"

#include <QDir>

static void applyBuildSettings() {
    QCoreApplication::setApplicationName(QStringLiteral("Quirn"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUIRN_APP_VERSION));
}

ApplicationContext::ApplicationContext(int& argc, char** argv, const QString& resourceDir)
    : m_owned(std::make_unique<QApplication>(argc, argv)), m_app(m_owned.get()),
      m_resourceDir(resourceDir) {
    applyBuildSettings();
}

ApplicationContext::ApplicationContext(const QString& resourceDir)
    : m_app(qobject_cast<QApplication*>(QCoreApplication::instance())), m_resourceDir(resourceDir) {
    applyBuildSettings();
}

QString ApplicationContext::get_resource(const QString& name) const {
    const QString dir =
        m_resourceDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_resourceDir;
    return QDir(dir).filePath(name);
}
