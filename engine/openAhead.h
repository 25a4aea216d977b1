#pragma once

#include <QString>

// The file given at launch, read ahead: while the window is being built, a
// thread of its own reads the file into memory, opens it and records the
// drawing of the page shown first. The next engine to open a file takes
// that work when it opens the same path, and lets it go otherwise, so the
// launch reads its file once. Files read from the disk as needed (large
// ones) are left to the engine.
namespace openAhead {
// On the thread documents live on, before any other document work. Nothing
// is read ahead without a thread to spare, or while an earlier read waits.
void start(const QString& path, int pageNumber);
} // namespace openAhead
