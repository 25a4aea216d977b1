#pragma once

#include <QString>

// The name written as the author of every note.
namespace authorName {

inline const QString key = QStringLiteral("author");

// The name a passwd entry gives: its GECOS field up to the first comma,
// else the login name. Either may be null.
QString fromPasswd(const char* gecos, const char* login);
// The name of the user running the program, from the system's user database.
QString system();
// The "Author" preference, or the system's name when it is empty or unset.
QString current();

} // namespace authorName
