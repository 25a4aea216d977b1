/*
 * Keeps settings in one in-memory map, created on first use, and converts them when they are read.
 * Nothing here touches the disk, and no lock guards the map, so threads sharing it need their own
 * ordering.
 */
#include "preferences.h"

#include "util.h"

#include <cmath>

QMap<QString, QVariant>& Preferences::data() {
    static QMap<QString, QVariant> store;
    return store;
}

// The reference points into the map: copy the value before writing the key again, as a write can
// replace what it refers to.
const QVariant& Preferences::value(const QString& key) {
    const auto it = data().constFind(key);
    if (it == data().constEnd())
        throw PreferenceKeyError(key);
    return it.value();
}

QVariant Preferences::updateKeyValue(const QString& key, const QVariant& value) {
    data().insert(key, value);
    return value;
}

bool Preferences::contains(const QString& key) {
    return data().contains(key);
}

bool Preferences::flag(const QString& key) {
    return contains(key) && toBool(value(key));
}

std::optional<int> Preferences::intValue(const QString& key) {
    if (!contains(key))
        return std::nullopt;
    const QVariant& v = value(key);
    if (v.userType() == QMetaType::Int)
        return v.toInt();
    // Other types are refused rather than converted: a stored double 2.7 gives nullopt, not 3.
    if (v.userType() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    // " 7 " gives 7, while "7.5" and an empty text fail the conversion.
    const int result = v.toString().trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(result) : std::nullopt;
}

int Preferences::intValue(const QString& key, int fallback) {
    return intValue(key).value_or(fallback);
}

std::optional<std::array<float, 3>> Preferences::colorValue(const QString& key) {
    if (!contains(key))
        return std::nullopt;
    const QStringList parts = value(key).toStringList();
    if (value(key).userType() != QMetaType::QStringList || parts.size() != 3)
        return std::nullopt;
    std::array<float, 3> color{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        color[i] = parts[i].trimmed().toFloat(&ok); // C locale, whatever the user's
        // "inf" and "nan" convert, but no colour component can be one.
        if (!ok || !std::isfinite(color[i]))
            return std::nullopt;
    }
    return color;
}

QString Preferences::textForm(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::QByteArray:
        // Base64 is pure ASCII, so the Latin-1 step loses nothing.
        return QString::fromLatin1(value.toByteArray().toBase64());
    case QMetaType::QStringList:
        return value.toStringList().join(',');
    case QMetaType::Int:
        return QString::number(value.toInt());
    default:
        return value.toString();
    }
}

QStringList Preferences::colorTriple(float r, float g, float b) {
    // Numbers get at most six significant digits and a dot in any locale: (1, 0.5, 0) becomes "1",
    // "0.5", "0", which textForm joins to "1,0.5,0".
    return {QString::number(r), QString::number(g), QString::number(b)};
}
