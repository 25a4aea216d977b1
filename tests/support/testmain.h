#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace quirn::test {

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder before Qt reads
// them, so no test ever sees the user's home folder or settings.
inline QTemporaryDir& isolateHome() {
    static QTemporaryDir home(QDir::tempPath() + "/quirn-test-XXXXXX");
    const QByteArray path = home.path().toLocal8Bit();
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("XDG_RUNTIME_DIR", path + "/runtime");
    QDir().mkpath(home.path() + "/runtime");
    QFile::setPermissions(home.path() + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return home;
}

} // namespace quirn::test

#define QUIRN_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char** argv) {                                                              \
        quirn::test::isolateHome();                                                                \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
