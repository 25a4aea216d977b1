#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>
#include <stdexcept>

// Thrown when a key is read that was never loaded or written.
class PreferenceKeyError : public std::runtime_error {
public:
    explicit PreferenceKeyError(const QString& key)
        : std::runtime_error(("Unknown preference: " + key).toStdString()) {}
};

// The process-wide key/value store of every setting. Values are kept as their
// writer gave them (text, int, a triple of texts for colours, bytes for window
// geometry); readers convert at each read and fall back when that fails.
class Preferences {
public:
    Preferences() = delete;

    static const QVariant& value(const QString& key); // throws PreferenceKeyError
    static QVariant updateKeyValue(const QString& key, const QVariant& value);
    static bool contains(const QString& key);
    static QMap<QString, QVariant>& data();

    // Readers' conversions. A missing key or an unconvertible value gives the
    // fallback (or nullopt), never an exception.
    static bool flag(const QString& key);
    static std::optional<int> intValue(const QString& key);
    static int intValue(const QString& key, int fallback);
    static std::optional<std::array<float, 3>> colorValue(const QString& key);

    // The text a value is persisted as: bytes as base64, a colour as "r,g,b".
    static QString textForm(const QVariant& value);
    // Colour triple as stored by the tool box.
    static QStringList colorTriple(float r, float g, float b);
};
