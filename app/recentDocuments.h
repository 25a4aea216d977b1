#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

// The documents opened lately and where each was left, kept in the program's
// settings store beside the preferences.
class RecentDocuments {
public:
    static constexpr int MAXRECENTFILES = 10;
    static constexpr int MAXPOSITIONS = 200;

    struct Position {
        int page = 0;
        double zoom = 1;
    };

    // The store must outlive this object.
    explicit RecentDocuments(QSettings* store);

    // Most recent first; files that no longer exist are kept (a removable
    // disk may come back), the menu shows them disabled.
    QStringList files() const;
    // Puts the document first, dropping an older entry of the same file.
    void add(const QString& path);
    void clear();

    // Where the document was left. A document is known by its path together
    // with its size and modification time, so a file changed elsewhere
    // starts at its beginning again.
    std::optional<Position> position(const QString& path) const;
    void setPosition(const QString& path, const Position& position);

    // The identity of a file as stored; empty when the file cannot be read.
    static QString documentKey(const QString& path);

private:
    QSettings* store;
};
