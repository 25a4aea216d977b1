/*
 * Builds the rich texts for the about and update messages, and shows a Markdown manual in a
 * dialog. The text functions only return strings; showing them is up to the caller. ManualWindow
 * starts with an empty browser, and load() touches it only after its checks have passed.
 */
#include "helpCommands.h"

#include <QCoreApplication>
#include <QFile>

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace help {

QString aboutText(const QString& version, const QString& sourceUrl) {
    QString source;
    if (sourceUrl.isEmpty()) {
        source = QCoreApplication::translate(
            "help",
            "This build names no address for its source code: ask whoever gave you this copy "
            "of Quirn for it, as the licence entitles you to.");
    } else {
        const QString shown = sourceUrl.toHtmlEscaped();
        // Both values go in with a single arg() call. With chained calls, a %2F in the encoded
        // address would be read as the placeholder %2 and take in the second value.
        source = QCoreApplication::translate("help", "Source code: <a href=\"%1\">%2</a>")
                     .arg(QString::fromUtf8(QUrl(sourceUrl).toEncoded()).toHtmlEscaped(), shown);
    }
    // source already holds markup, so only the version is escaped here.
    return QCoreApplication::translate(
               "help", "<h3>Quirn %1</h3>"
                       "<p>Writes notes directly onto PDF files with mouse, touch screen or pen "
                       "tablet. Everything is stored in the PDF itself as standard annotations, "
                       "so any PDF reader shows it.</p>"
                       "<p>Quirn is free software under the GNU Affero General Public License, "
                       "version 3 or any later version (AGPL-3.0-or-later), and comes with no "
                       "warranty. It uses MuPDF and Qt.</p>"
                       "<p>%2</p>")
        .arg(version.toHtmlEscaped(), source);
}

QString updatesText(const QString& version) {
    return QCoreApplication::translate(
               "help", "This is Quirn %1. Updates of Quirn come with your system's packages: "
                       "your software centre or package manager installs them (for example "
                       "<code>sudo apt update &amp;&amp; sudo apt upgrade</code>). A copy built "
                       "from source is updated by building a newer source.")
        .arg(version.toHtmlEscaped());
}

} // namespace help

ManualWindow::ManualWindow(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
    setWindowTitle(tr("Quirn Manual"));
    setObjectName(QStringLiteral("manualWindow"));
    // Links to the web go to the browser; links inside the manual stay here.
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(760, 820);
}

// `error` must not be null: each failure writes to it unchecked, while success leaves it as it
// was.
bool ManualWindow::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Tested before reading, so an oversized file is not taken into memory. The limit is 4 << 20,
    // or 4194304 bytes, and a file of exactly that size is still read.
    if (file.size() > MAXBYTES) {
        // In English: it is also printed; the window shows its translation.
        *error = QString::fromLatin1(QT_TR_NOOP("the file is larger than a manual"));
        return false;
    }
    const QByteArray text = file.readAll();
    // readAll() returns what it got even when reading broke off, so the error state is asked for
    // before the text is used.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    // Pictures and relative links resolve beside the manual, nowhere else.
    m_browser->setSearchPaths({QFileInfo(path).absolutePath()});
    // The search paths are set first, because laying out the text may already load its pictures.
    m_browser->setMarkdown(QString::fromUtf8(text));
    return true;
}
