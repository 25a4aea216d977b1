/*
 * Tells whether the page and box a text request refers to still exist for a given engine, and
 * registers the request type with Qt.
 */
#include "textRequest.h"

#include "pdfEngine.h"

#include <exception>

QString TextRequest::staleReason(const pdfEngine* engine) const {
    if (!page.isValid() || page.engine() != engine)
        return QString::fromLatin1(QT_TRANSLATE_NOOP("TextRequest", "its page is gone"));
    if (!editsBox())
        return QString();
    // A look-up that throws counts as a missing box.
    bool there = false;
    try {
        there = box.isValid() && page.engine()->annotExists(box);
    } catch (const std::exception&) {
        there = false;
    }
    return there ? QString()
                 : QString::fromLatin1(QT_TRANSLATE_NOOP("TextRequest", "its text box is gone"));
}

void TextRequest::registerType() {
    static const int id = qRegisterMetaType<TextRequest>();
    (void)id;
}
