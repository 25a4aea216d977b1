#include "recentDocuments.h"

#include "util.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <cmath>

namespace {
const QString FILESKEY = QStringLiteral("recentDocuments/files");
const QString POSITIONSKEY = QStringLiteral("recentDocuments/positions");
const QChar SEPARATOR = QLatin1Char('\t');

} // namespace

RecentDocuments::RecentDocuments(QSettings* store) : store(store) {}

QStringList RecentDocuments::files() const {
    QStringList list = store->value(FILESKEY).toStringList();
    list.removeAll(QString());
    while (list.size() > MAXRECENTFILES)
        list.removeLast();
    return list;
}

void RecentDocuments::add(const QString& path) {
    if (path.isEmpty())
        return;
    const QString name = sameFilePath(path);
    QStringList list = files();
    list.removeAll(name);
    list.prepend(name);
    while (list.size() > MAXRECENTFILES)
        list.removeLast();
    // Reopening the latest document changes nothing: no write of the
    // settings file (with its flush to disk) before the first page shows.
    if (store->value(FILESKEY).toStringList() != list)
        store->setValue(FILESKEY, list);
}

void RecentDocuments::clear() {
    store->remove(FILESKEY);
}

QString RecentDocuments::documentKey(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return QString::number(info.size()) + SEPARATOR +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + SEPARATOR + sameFilePath(path);
}

// Entries are "page<TAB>zoom<TAB>size<TAB>mtime<TAB>path", most recent first;
// the path comes last because only it may hold further characters.
std::optional<RecentDocuments::Position> RecentDocuments::position(const QString& path) const {
    const QString key = documentKey(path);
    if (key.isEmpty())
        return std::nullopt;
    for (const QString& entry : store->value(POSITIONSKEY).toStringList()) {
        const int first = entry.indexOf(SEPARATOR);
        const int second = first < 0 ? -1 : entry.indexOf(SEPARATOR, first + 1);
        if (second < 0 || entry.mid(second + 1) != key)
            continue;
        bool pageOk = false;
        bool zoomOk = false;
        const int page = entry.left(first).toInt(&pageOk);
        const double zoom = entry.mid(first + 1, second - first - 1).toDouble(&zoomOk);
        if (!pageOk || !zoomOk || page < 0 || !std::isfinite(zoom) || zoom <= 0)
            return std::nullopt;
        return Position{page, zoom};
    }
    return std::nullopt;
}

void RecentDocuments::setPosition(const QString& path, const Position& position) {
    const QString key = documentKey(path);
    if (key.isEmpty() || position.page < 0 || !std::isfinite(position.zoom) || position.zoom <= 0)
        return;
    QStringList entries = store->value(POSITIONSKEY).toStringList();
    // The same file under an older size or time is the same document moved on.
    const QString pathPart = SEPARATOR + sameFilePath(path);
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).endsWith(pathPart))
            entries.removeAt(i);
    }
    // QString::number is independent of the locale, so the text reads back anywhere.
    entries.prepend(QString::number(position.page) + SEPARATOR +
                    QString::number(position.zoom, 'g', 10) + SEPARATOR + key);
    while (entries.size() > MAXPOSITIONS)
        entries.removeLast();
    store->setValue(POSITIONSKEY, entries);
}
