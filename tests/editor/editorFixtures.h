#pragma once

// Documents, page items and independent readers for the editor tests.

#include "../view/pdfFixtures.h"
#include "QPdfView.h"
#include "pageEdits.h"
#include "pdfAnnot.h"
#include "pdfEngine.h"
#include "pdfTools.h"
#include "testmain.h"

#include <memory>

namespace editorFixtures {

// The undo history and page changes the editor tests' page items record
// into: one document at a time, as a window's document.
inline DocumentEdits& testEdits() {
    static DocumentEdits edits;
    return edits;
}

// A document of `pages` empty pages, opened from its file, and one page item
// per page placed at (0, 0) as the view would.
struct Document {
    pdfEngine engine;
    std::vector<std::unique_ptr<QPdfView>> items;

    explicit Document(const QString& file, int pages = 1) {
        {
            pdfEngine maker;
            maker.newPdf(file);
            for (int i = 1; i < pages; ++i)
                maker.insertPage(i);
            maker.savePdfAs(file);
        }
        engine.openPdf(file);
        for (int i = 0; i < pages; ++i) {
            auto item = std::make_unique<QPdfView>();
            item->setPage(engine.getPage(i), i);
            item->setDocumentEdits(&testEdits());
            item->setPixmap(QPixmap(1, 1));
            item->setAsOrigin();
            items.push_back(std::move(item));
        }
    }
    QPdfView& item(int i = 0) { return *items.at(size_t(i)); }
    std::vector<pdfAnnot::Placed> annots(int page = 0) {
        return pdfAnnot::annotationsOn(engine.getPage(page));
    }
};

using quirn::test::anyIn;
using quirn::test::isBlueish;
using quirn::test::isDark;
using quirn::test::mupdfImage;
using quirn::test::popplerPage;
using quirn::test::qpdfAccepts;

} // namespace editorFixtures
