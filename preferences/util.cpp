/*
 * Turns loosely typed values into booleans, loads text files as lists of lines, and takes file
 * paths apart. The three suffix functions work on the text of the path alone and agree with each
 * other because one helper finds the dot; sameFilePath asks the file system instead.
 */
#include "util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <stdexcept>

bool toBool(const QVariant& value) {
    if (value.userType() == QMetaType::Bool)
        return value.toBool();
    // A number is false whatever its value: the int 1 gives false, the string "1" true.
    if (value.userType() != QMetaType::QString && value.userType() != QMetaType::QByteArray)
        return false;
    static const QStringList truthy{"yes", "true", "t", "1", "y"};
    return truthy.contains(value.toString().toLower());
}

FileContent readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text))
        throw std::runtime_error(("Unable to open file: " + path).toStdString());
    FileContent content;
    const QString text = QTextStream(&file).readAll();
    // Each slice keeps its '\n': "a\nb" gives "a\n" and "b". A final line break adds no empty
    // line, and an empty file gives no lines.
    for (int start = 0; start < text.size();) {
        const int end = text.indexOf('\n', start);
        if (end < 0) {
            content.lines << text.mid(start);
            break;
        }
        content.lines << text.mid(start, end - start + 1);
        start = end + 1;
    }
    content.length = content.lines.size();
    return content;
}

static int suffixStart(const QString& name) {
    const int dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return -1;
    return dot;
}

static QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QString pathSuffix(const QString& path) {
    const QString name = lastComponent(path);
    const int dot = suffixStart(name);
    return dot < 0 ? QString() : name.mid(dot);
}

QString pathStem(const QString& path) {
    const QString name = lastComponent(path);
    const int dot = suffixStart(name);
    return dot < 0 ? name : name.left(dot);
}

QString withSuffix(const QString& path, const QString& suffix) {
    const QString oldSuffix = pathSuffix(path);
    // Cutting by length from the end leaves dots in folder names alone: "a.b/notes" with ".pdf"
    // becomes "a.b/notes.pdf".
    return path.left(path.size() - oldSuffix.size()) + suffix;
}

QString sameFilePath(const QString& path) {
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}
