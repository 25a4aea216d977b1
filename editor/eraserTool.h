#pragma once

#include "pdfAnnot.h"
#include "pdfPage.h"

#include <memory>
#include <vector>

// What one eraser stroke deleted, kept so that undo can put it back with the
// same content, look and box-arrow links, and redo can erase it again.
class ErasedAnnots {
public:
    explicit ErasedAnnots(PdfPage page) : page_(std::move(page)) {}

    // Snapshots `annot` before it is deleted; `linkedTo` is the index of an
    // annotation erased with it that its subject names (-1: none). A Line
    // named by a box that stays on the page is remembered with that box.
    int add(const AnnotRef& annot, int linkedTo = -1);
    bool isEmpty() const { return entries_.empty(); }
    int size() const { return int(entries_.size()); }

    // Recreates everything (links rewritten to the new object numbers) and
    // returns the new references; prints one line when the page is gone.
    std::vector<AnnotRef> restore();
    // Deletes what the last restore created, where it is still on the page.
    void eraseAgain();

private:
    struct Entry {
        pdfAnnot::Snapshot snapshot;
        int linkedTo = -1;
        // Boxes that stay and name this annotation in their subject.
        std::vector<AnnotRef> namedBy;
    };
    PdfPage page_;
    std::vector<Entry> entries_;
    std::vector<AnnotRef> restored_;
};
