#pragma once

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <iostream>
#include <sstream>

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

// Collects what the program prints on standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture() : m_old(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(m_old); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    QString text() const { return QString::fromStdString(m_buffer.str()); }
    QStringList lines() const { return text().split('\n', Qt::SkipEmptyParts); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

// The program's settings store, emptied: every test starts as a first start.
inline void clearSettingsStore() {
    QSettings settings(QStringLiteral("Pelk"), QStringLiteral("Quirn"));
    settings.clear();
    settings.sync();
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
