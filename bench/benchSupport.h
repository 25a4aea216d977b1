#pragma once

// What the benchmark programs share: where the corpus is, timing and memory
// figures, and quiet output.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

namespace bench {

// The documents make-corpus.sh writes.
const char* const CORPUS_FILES[] = {"text-1000.pdf", "text-5000.pdf", "mixed-200.pdf"};

// The corpus folder: the one QUIRN_BENCH_CORPUS names, or bench/corpus of the
// sources.
inline QString corpusFolder() {
    const QByteArray env = qgetenv("QUIRN_BENCH_CORPUS");
    return env.isEmpty() ? QStringLiteral(QUIRN_BENCH_CORPUS_DIR) : QString::fromLocal8Bit(env);
}

// The corpus folder given as the program's first argument, or corpusFolder().
inline QString corpusFolder(int argc, char** argv) {
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : corpusFolder();
}

inline QString corpusFile(int index) {
    return corpusFolder() + "/" + CORPUS_FILES[index];
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Kilobytes from /proc/self/status ("VmRSS", "VmHWM").
inline long statusKb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QFile::ReadOnly | QFile::Text))
        return -1;
    const QString prefix = QString::fromLatin1(field) + ':';
    for (const QString& line : QTextStream(&file).readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms) {
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Keeps the program's own lines out of the figures while it lives.
class Quiet {
public:
    Quiet() : old(std::cout.rdbuf(sink.rdbuf())) {}
    ~Quiet() { std::cout.rdbuf(old); }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    std::ostringstream sink;
    std::streambuf* old;
};

} // namespace bench
