#pragma once

#include "pageRender.h"
#include "pdfPage.h"
#include "pdfTypes.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

namespace pdffile {
struct FileId;
}

// One open PDF document and the file it belongs to. All PDF work is done by
// MuPDF, which no caller ever sees. Page numbers are 0-based; sizes and
// rectangles are in PDF points, in page space (origin top left, y down,
// rotation applied) unless said otherwise. GUI thread only.
//
// Saving: changes are appended to `filename` as an incremental update when
// the document was read from that file and its bytes take one; otherwise
// (a repaired file, a document not read from the file) the whole document is
// written over it through a temporary file. Every save is crash-safe and the
// engine reopens the document from the bytes just written, so page handles
// and annotation references stay valid across saves and the next save
// appends. A save never writes over a file that another program changed
// since this engine read or wrote it (FileChangedError).
class pdfEngine {
public:
    // The size of the page of a new document, and of a page inserted into a
    // document without pages: A4 portrait, 595 x 842 points.
    static constexpr double DEFAULTPAGEWIDTH = 595;
    static constexpr double DEFAULTPAGEHEIGHT = 842;

    pdfEngine();
    // Disposal (see dispose()).
    ~pdfEngine();
    pdfEngine(const pdfEngine&) = delete;
    pdfEngine& operator=(const pdfEngine&) = delete;

    // The file the document belongs to; empty when there is none.
    QString filename() const { return filename_; }
    bool hasDocument() const;
    // True when the next save appends to the file.
    bool incremental() const;
    // True when the document reads a large file from the disk as it needs it
    // and another program changed that file (or the disk failed): what was
    // not read yet is lost, and no save goes into the changed file.
    bool sourceChanged() const;
    // Number of pages; 0 without a document.
    int pageCount() const;

    // Creates a document with one empty page of the default size, takes
    // `filename` and saves it with savePdfAs (so the file written is
    // pdfFileName(filename)). The new document stays in
    // memory: its first save writes the whole file, later ones append.
    // Errors of the write go to the caller; the engine then keeps the document
    // it had, unchanged.
    void newPdf(const QString& filename);
    // Opens a PDF file, reading it whole into memory (the document never
    // reads the disk again). On success the document and `filename` are
    // replaced and every handle of the previous document becomes invalid.
    // Throws (document and `filename` unchanged) when the file cannot be read
    // or MuPDF cannot open it. Hidden temporary files that killed saves of
    // the file left beside it are removed.
    void openPdf(const QString& filename);
    // Saves the document (see the class comment); `cleanup` garbage-collects
    // (unless a taken page or pasted image may still come back), compresses
    // and cleans whole-file writes. Writes nothing when nothing changed.
    // Returns `filename`, or nothing when nothing was written (the error is
    // printed). Throws FileChangedError, writing nothing, when another
    // program changed or removed the file since this engine read or wrote it.
    std::optional<QString> savePdf(bool cleanup = false);
    // The whole document as a file would hold it, written into memory (the
    // unsaved changes kept aside before the document is replaced). Throws.
    QByteArray documentBytes();
    // Writes the whole document over `filename`, whatever the file holds now
    // (the answer to a FileChangedError), and reads it from there. Throws.
    void overwritePdf(bool cleanup = false);
    // Writes the whole document to pdfFileName(filename), takes that name and
    // reads the document from what was written, so later saves append to the
    // new file. Throws, keeping the old name, on a failed write and when the
    // target is the file the document is read from.
    void savePdfAs(const QString& filename);

    // Handle of a page; an invalid handle (and the printed line
    // "Unable to get page number <n>") when there is no such page.
    PdfPage getPage(int pageNumber);
    // Inserts an empty page of page 0's size at `pageNumber` (the page count
    // appends) and returns its handle. Throws for other numbers.
    PdfPage insertPage(int pageNumber);
    // Deletes a page: true when deleted, false (nothing changed) when there
    // is no such page or it is the only one.
    bool deletePage(int pageNumber);
    // Takes the page out of the document, keeping it (with its annotations)
    // so that putBackPage can put it back; its handles and annotation
    // references are invalid meanwhile. Throws, changing nothing, for an
    // invalid handle, the only page, or a page object that is not an object
    // of its own.
    TakenPage takePage(const PdfPage& page);
    // Puts a taken page back at `pageNumber` (the page count appends) and
    // returns its handle, the same as before: its old handles and annotation
    // references work again. Throws, changing nothing, for an invalid token
    // or a page object that is gone (a save that dropped it).
    PdfPage putBackPage(const TakenPage& page, int pageNumber);
    // Moves page `from` to index `to` (both 0-based, within the document) with
    // its annotations; the pages between shift by one. Handles follow their
    // pages. False (nothing changed) for numbers outside the document.
    bool movePage(int from, int to);
    // Width and height of a page's bounds (page 0 by default). Throws when
    // there is no such page.
    QSizeF getPageSize(int pageNumber = 0);
    // The getPageSize of every page, in order, read from the page objects
    // without loading the pages. A page whose size cannot be read still gets
    // one (MuPDF's default, or the size of the page before it).
    std::vector<QSizeF> pageSizes();
    // Enlarges the page's /MediaBox (and /CropBox, when it has one) by
    // `width` on the right and by `height` beyond both its lower and its upper
    // edge. Returns the same handle.
    PdfPage resizePage(const PdfPage& page, double width, double height);
    // The page's own /MediaBox and /CropBox entries in PDF space; nothing for
    // an entry the page does not have (inherited, or none).
    struct PageBoxes {
        std::optional<QRectF> mediaBox;
        std::optional<QRectF> cropBox;
    };
    PageBoxes pageBoxes(const PdfPage& page);
    // Writes the entries back as they were read: a missing one is removed,
    // so the page inherits again.
    void setPageBoxes(const PdfPage& page, const PageBoxes& boxes);

    // Renders a page with its annotations into an RGB pixel map (with alpha
    // when asked). `mat` maps page space to pixels (identity: one pixel per
    // point), a null `clip` renders the whole page. MuPDF errors are thrown;
    // an image of more than MAXRENDERPIXELS pixels is refused
    // (std::length_error) and a render that runs over renderTimeLimit()
    // milliseconds is stopped (RenderAbortedError): a page's content comes
    // from anyone.
    Pixmap renderPixmap(int pageNumber = 0, const QTransform& mat = QTransform(),
                        const QRectF& clip = QRectF(), bool alpha = false);
    static constexpr double MAXRENDERPIXELS = 64.0 * 1024 * 1024;
    // Records the page with its annotations for drawing later, on any thread
    // (PageRender). Reading the page runs under the same time limit as a
    // render (RenderAbortedError); MuPDF errors are thrown.
    PageDrawing recordPage(int pageNumber);
    static int renderTimeLimit();
    static void setRenderTimeLimit(int milliseconds);
    // An image that owns a copy of the pixels. Throws std::invalid_argument
    // when the samples are too short for the stated size.
    static QImage getQImage(const Pixmap& pixmap);

    // True when the page's text (annotations included) holds `needle`,
    // ignoring case and treating any run of white space as one space. Throws
    // for a page outside the document.
    bool pageContainsText(int pageNumber, const QString& needle);
    // Where `needle` occurs on the page, matched as pageContainsText does, in
    // reading order: per hit the rectangles (page space) of its parts, two
    // for a hit across a line break. At most `maxHits` hits: a page full of
    // them costs no more than that.
    static constexpr int MAXHITSPERPAGE = 500;
    std::vector<QVector<QRectF>> textHits(int pageNumber, const QString& needle,
                                          int maxHits = MAXHITSPERPAGE);

    // Puts an image into the page's content, in front of what is there,
    // filling `rect` (page space). The pixels are stored compressed; an alpha
    // channel becomes a soft mask. Throws on a MuPDF error or an invalid handle.
    PastedImage insertImage(const PdfPage& page, const QRectF& rect, const QImage& image);
    // Takes a pasted image out of its page's content again, leaving the
    // content as it was before the paste; restoreImage puts it back. False
    // (nothing changed) when the page is gone or its content was changed
    // otherwise since; MuPDF errors are thrown.
    bool removeImage(const PastedImage& image);
    bool restoreImage(const PastedImage& image);

    // Annotation references (see AnnotRef). The same page and object number
    // give the same reference.
    AnnotRef annotRef(const PdfPage& page, int objectNumber);
    // All annotations of the page, in their order in /Annots (paint order).
    std::vector<AnnotRef> annotations(const PdfPage& page);
    // True when the reference is valid and its annotation is on its page.
    bool annotExists(const AnnotRef& ref);

    // Closes the document. Runs once; the destructor calls it. Handles
    // become invalid.
    void dispose();

    // Side file of a name: stem + "_m" + extension ("a/b.c/notes.final.pdf"
    // gives "a/b.c/notes.final_m.pdf", "notes" gives "notes_m"). Earlier
    // versions saved there and put it in place at the end; a side file left
    // by a crash is offered when its document is opened.
    static QString sideFileName(const QString& filename);
    // True when the side file of `filename` (through a symbolic link, of the
    // file it names) exists and is newer than the file.
    static bool hasNewerSideFile(const QString& filename);
    // Puts the side file's bytes in place of `filename` (which keeps its mode
    // and group) and removes the side file. Throws.
    static void restoreSideFile(const QString& filename);
    // `filename` itself when it ends in ".pdf" in any case, otherwise with
    // ".pdf" added.
    static QString pdfFileName(const QString& filename);

    struct Impl;

private:
    friend class EngineAccess;
    friend class PdfPage;
    friend class AnnotRef;

    void saveIncremental();
    // A whole-file write over `filename_`, unless another program changed it.
    void saveInPlace(bool cleanup);
    // `expected`, when given, is the identity the target must still have
    // when the written file replaces it.
    void saveFull(const QString& target, bool cleanup, bool reopen,
                  const pdffile::FileId* expected = nullptr);

    QString filename_;
    std::unique_ptr<Impl> d_;
};
