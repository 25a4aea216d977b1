#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

// The Help menu works offline: its texts come from what the build was given,
// and the manual ships with the program.
namespace help {

// The About box's rich text: name, version, what the program does, its
// licence and where its source is (or how to get it when the build names no
// address).
QString aboutText(const QString& version, const QString& sourceUrl);
// What Check for Updates says when the build names no page for updates.
QString updatesText(const QString& version);

} // namespace help

// The user manual (Markdown shipped with the program) in a window of its own.
class ManualWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManualWindow(QWidget* parent = nullptr);

    // Reads the manual into the window. False, with the reason in `error`,
    // when the file cannot be read; the window then keeps what it showed.
    bool load(const QString& path, QString* error);
    QTextBrowser* browser() const { return m_browser; }

    // Larger files are not the manual.
    static constexpr qint64 MAXBYTES = 4 << 20;

private:
    QTextBrowser* m_browser;
};
