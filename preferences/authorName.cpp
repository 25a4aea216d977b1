/*
 * Picks the author from the trimmed preference, then the passwd full name, then the login name,
 * ending with an empty string when the user has no passwd entry.
 */
#include "authorName.h"

#include "preferences.h"

#include <pwd.h>
#include <unistd.h>

namespace authorName {

QString fromPasswd(const char* gecos, const char* login) {
    // "Full Name,Room 4" gives "Full Name"; ",Room 4" falls through to the login.
    const QString full = QString::fromLocal8Bit(gecos ? gecos : "").section(QLatin1Char(','), 0, 0);
    if (!full.trimmed().isEmpty())
        return full.trimmed();
    return QString::fromLocal8Bit(login ? login : "");
}

QString system() {
    const passwd* entry = getpwuid(getuid());
    return entry ? fromPasswd(entry->pw_gecos, entry->pw_name) : QString();
}

QString current() {
    const QString chosen =
        Preferences::contains(key) ? Preferences::value(key).toString().trimmed() : QString();
    return chosen.isEmpty() ? system() : chosen;
}

} // namespace authorName
