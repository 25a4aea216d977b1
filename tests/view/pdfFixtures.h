#pragma once

#include "pdfEngine.h"

#include <QString>
#include <functional>

namespace quirn::test {

// Writes a PDF of `pages` empty A4 pages to `path` (".pdf" appended when
// missing) and returns the name written. `edit` may change the document
// before it is saved.
inline QString makePdf(const QString& path, int pages,
                       const std::function<void(pdfEngine&)>& edit = {}) {
    pdfEngine engine;
    engine.newPdf(path);
    engine.openPdf(engine.filename());
    for (int p = 1; p < pages; ++p)
        engine.insertPage(p);
    if (edit)
        edit(engine);
    engine.savePdf();
    return engine.filename();
}

} // namespace quirn::test
