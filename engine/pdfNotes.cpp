// Reading notes for listing, replying to them, editing their text, and
// taking them off a page whole so that undo can put them back unchanged.

#include "pdfNotes.h"

#include "engineAccess.h"
#include "engineImpl.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

namespace pdfNotes {

namespace {

// Serves as the filter as well as the mapping: scan and notesAt skip an annotation for which this
// gives nullopt, so links, popups and form fields go no further. Adding a kind here also needs an
// entry in Kind and in the table of kindName.
std::optional<Kind> kindOf(int type) {
    switch (type) {
    case PDF_ANNOT_TEXT:
        return Kind::Text;
    case PDF_ANNOT_FREE_TEXT:
        return Kind::FreeText;
    case PDF_ANNOT_INK:
        return Kind::Ink;
    case PDF_ANNOT_LINE:
        return Kind::Line;
    case PDF_ANNOT_SQUARE:
        return Kind::Square;
    case PDF_ANNOT_CIRCLE:
        return Kind::Circle;
    case PDF_ANNOT_POLYGON:
        return Kind::Polygon;
    case PDF_ANNOT_HIGHLIGHT:
        return Kind::Highlight;
    case PDF_ANNOT_UNDERLINE:
        return Kind::Underline;
    case PDF_ANNOT_STRIKE_OUT:
        return Kind::StrikeOut;
    case PDF_ANNOT_SQUIGGLY:
        return Kind::Squiggly;
    case PDF_ANNOT_STAMP:
        return Kind::Stamp;
    case PDF_ANNOT_FILE_ATTACHMENT:
        return Kind::FileAttachment;
    case PDF_ANNOT_CARET:
        return Kind::Caret;
    default:
        return std::nullopt;
    }
}

// Plain values read from one annotation in one MuPDF call. The strings
// belong to the annotation's objects: copy them at once.
struct Raw {
    // Already in page space: readRaw runs /Rect through the page's transform.
    fz_rect rect;
    // 1, 3 or 4 when /C was usable, else 0, which colorOf turns into an invalid colour.
    int colorComponents = 0;
    float color[4] = {0, 0, 0, 0};
    const char* author = nullptr;
    const char* date = nullptr;
    const char* contents = nullptr;
    const char* popupContents = nullptr;
    // Object number of the note answered; 0 when /IRT is missing or is not a reference.
    int inReplyTo = 0;
};

Raw readRaw(pdf_obj* obj, fz_matrix pageCtm) {
    return mu([&] {
        fz_context* ctx = muContext();
        Raw r;
        r.rect = fz_transform_rect(pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect)), pageCtm);
        pdf_obj* c = pdf_dict_get(ctx, obj, PDF_NAME(C));
        const int n = pdf_array_len(ctx, c);
        // The length of /C names the colour space: 1 is grey, 3 RGB, 4 CMYK. Another length, also
        // the empty array, leaves colorComponents at 0.
        if (n == 1 || n == 3 || n == 4) {
            r.colorComponents = n;
            for (int i = 0; i < n; ++i)
                r.color[i] = pdf_array_get_real(ctx, c, i);
        }
        r.author = pdf_dict_get_text_string(ctx, obj, PDF_NAME(T));
        r.date = pdf_dict_get_text_string(ctx, obj, PDF_NAME(M));
        r.contents = pdf_dict_get_text_string(ctx, obj, PDF_NAME(Contents));
        pdf_obj* popup = pdf_dict_get(ctx, obj, PDF_NAME(Popup));
        r.popupContents =
            pdf_is_dict(ctx, popup) ? pdf_dict_get_text_string(ctx, popup, PDF_NAME(Contents)) : "";
        pdf_obj* irt = pdf_dict_get(ctx, obj, PDF_NAME(IRT));
        // Replies are matched by object number, and a dictionary written directly into /IRT has
        // none.
        r.inReplyTo = pdf_is_indirect(ctx, irt) ? pdf_to_num(ctx, irt) : 0;
        return r;
    });
}

// ---- the quick look: digests of the entries a note is listed by

constexpr quint64 FNVBASIS = 14695981039346656037ull;
constexpr quint64 FNVPRIME = 1099511628211ull;

// FNV-1a taken eight bytes at a time: a quick look at 10,000 notes must cost
// little more than walking their objects.
void mix(quint64& h, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        // Copied rather than read through a cast pointer, as the bytes need not be aligned for a
        // quint64.
        memcpy(&word, bytes + i, 8);
        h = (h ^ word) * FNVPRIME;
        // Multiplying carries a changed bit only upwards, so the high bits of a word would reach
        // only the high bits of h. The shift brings them down again before the next word.
        h ^= h >> 29;
    }
    // The last 0 to 7 bytes go in one by one: 19 bytes make two words and three single bytes.
    for (; i < size; ++i)
        h = (h ^ bytes[i]) * FNVPRIME;
}

// Hashes the bytes of the value as they lie in memory, so T must be a plain type without padding.
// The type counts too: an int and a size_t of the same value mix differently.
template <class T> void mixValue(quint64& h, T value) {
    mix(h, &value, sizeof value);
}

// Strings are listed cut: what lies past the cut changes no row.
void mixString(quint64& h, fz_context* ctx, pdf_obj* string) {
    const size_t size = pdf_to_str_len(ctx, string);
    // The whole length goes in first, so that bytes cannot move unnoticed from one string to the
    // next: "ab", "c" and "a", "bc" differ. It also means that a change past the cut still shows
    // in the digest if it alters the length.
    mixValue(h, size);
    // At most 4 * 4000 + 8 = 16008 bytes, enough for MAXTEXT characters of up to four bytes each.
    mix(h, pdf_to_str_buf(ctx, string), std::min(size, size_t(4 * MAXTEXT + 8)));
}

// The real count is mixed in even when it exceeds `limit`, so an array that grows past the limit
// still gets another digest. A missing array counts as length 0.
void mixNumbers(quint64& h, fz_context* ctx, pdf_obj* array, int limit) {
    const int n = pdf_array_len(ctx, array);
    mixValue(h, n);
    for (int i = 0; i < std::min(n, limit); ++i)
        mixValue(h, pdf_array_get_real(ctx, array, i));
}

// Takes the context from its caller and does not guard its own MuPDF calls, so it has to run
// inside a mu call, as in scan. What readRaw and quadsOf read for a row should be mixed in here as
// well, or a change to it goes unnoticed.
quint64 digestOf(fz_context* ctx, pdf_obj* obj, int type, const fz_matrix& ctm) {
    quint64 h = FNVBASIS;
    mixValue(h, type);
    // Rectangles are listed in page space, so turning the page moves them although no annotation
    // changed; with the matrix mixed in, their digests change too.
    mix(h, &ctm, sizeof ctm);
    mixNumbers(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(Rect)), 4);
    mixNumbers(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(C)), 4);
    mixString(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(T)));
    mixString(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(M)));
    mixString(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(Contents)));
    pdf_obj* popup = pdf_dict_get(ctx, obj, PDF_NAME(Popup));
    // The popup's number counts besides its text, so exchanging one popup for another of the same
    // text is seen. Without a popup this mixes 0.
    mixValue(h, pdf_to_num(ctx, popup));
    if (pdf_is_dict(ctx, popup))
        mixString(h, ctx, pdf_dict_get(ctx, popup, PDF_NAME(Contents)));
    pdf_obj* irt = pdf_dict_get(ctx, obj, PDF_NAME(IRT));
    mixValue(h, pdf_is_indirect(ctx, irt) ? pdf_to_num(ctx, irt) : 0);
    // The same limit as in quadsOf: 8 * 256 = 2048 numbers.
    mixNumbers(h, ctx, pdf_dict_get(ctx, obj, PDF_NAME(QuadPoints)), 8 * MAXQUADS);
    return h;
}

// One annotation of a page that is a note. `obj` is borrowed from the
// page's /Annots: use it at once.
struct Found {
    pdf_obj* obj = nullptr;
    // 0 for an annotation written directly into /Annots instead of being referred to.
    int number = 0;
    int type = -1;
    // Stays 0 where no digest was asked for.
    quint64 digest = 0;
};

// The transform from the PDF's own coordinates to page space, including the page's rotation. It is
// worked out from the page object, so the page need not be loaded.
fz_matrix pageCtm(pdf_obj* pageObj) {
    return mu([&] {
        fz_matrix m;
        pdf_page_obj_transform(muContext(), pageObj, nullptr, &m);
        return m;
    });
}

// The notes in the page's /Annots, read from the objects alone: loading the
// page would also load (and draw) every annotation it has.
std::vector<Found> scan(pdf_obj* pageObj, const fz_matrix& ctm, bool digests = true) {
    const int n = mu([&] {
        fz_context* ctx = muContext();
        return pdf_array_len(ctx, pdf_dict_get(ctx, pageObj, PDF_NAME(Annots)));
    });
    // Sized for the worst case, all entries being notes, before the next mu call. MuPDF reports
    // errors by longjmp, which runs no destructors, so the code inside only writes through a raw
    // pointer and allocates nothing in C++.
    std::vector<Found> found(size_t(std::max(0, n)));
    Found* out = found.data();
    const int count = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        int k = 0;
        for (int i = 0; i < n; ++i) {
            pdf_obj* entry = pdf_array_get(ctx, annots, i);
            // Both forms are needed: the resolved dictionary to read from, and the entry itself
            // for its object number, which the dictionary does not tell.
            pdf_obj* a = pdf_resolve_indirect(ctx, entry);
            if (!pdf_is_dict(ctx, a))
                continue;
            const int type = int(
                pdf_annot_type_from_string(ctx, pdf_dict_get_name(ctx, a, PDF_NAME(Subtype))));
            if (!kindOf(type))
                continue;
            out[k].obj = a;
            out[k].number = pdf_to_num(ctx, entry);
            out[k].type = type;
            out[k].digest = digests ? digestOf(ctx, a, type, ctm) : 0;
            ++k;
        }
        return k;
    });
    // Drops the unused tail; what remains keeps the order of /Annots, on which the places given to
    // notesAt rely.
    found.resize(size_t(count));
    return found;
}

// At most `limit` characters of a string from the file.
QString cut(const char* text, int limit) {
    if (!text)
        return QString();
    // Enough UTF-8 bytes for `limit` characters; the decoder drops a cut tail.
    const size_t bytes = strnlen(text, size_t(limit) * 4);
    // With a limit of 200 up to 800 bytes are decoded. For plain ASCII that is 800 characters, so
    // left() still has to cut; for four-byte characters the byte limit has done most of it.
    return QString::fromUtf8(text, int(bytes)).left(limit);
}

// Brings a colour component from the file into the 0 to 1 range QColor expects. NaN and both
// infinities become 0, as comparing alone would not sort out a NaN reliably.
float clamp01(float v) {
    return std::isfinite(v) ? std::min(1.f, std::max(0.f, v)) : 0.f;
}

QColor colorOf(const Raw& r) {
    const float* c = r.color;
    switch (r.colorComponents) {
    case 1:
        return QColor::fromRgbF(clamp01(c[0]), clamp01(c[0]), clamp01(c[0]));
    case 3:
        return QColor::fromRgbF(clamp01(c[0]), clamp01(c[1]), clamp01(c[2]));
    case 4:
        return QColor::fromCmykF(clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), clamp01(c[3]));
    default:
        return QColor();
    }
}

// The page's text without its annotations, read once for every text mark of
// the page. Empty when reading it failed or took too long.
class PageText {
public:
    // Only remembers the page; the costly reading waits for the first call of under().
    explicit PageText(const PdfPage& page) : page_(page) {}

    // Gives the text below the quads in their order, joined by single spaces and cut to MAXTEXT.
    // An empty result can mean that nothing lies there or that the page's text could not be read.
    QString under(const QVector<fz_quad>& quads) {
        if (!load())
            return QString();
        QStringList parts;
        for (const fz_quad& q : quads) {
            // The upright box around the quad: for a slanted quad it takes in more than the quad
            // itself covers.
            const fz_rect r = fz_rect_from_quad(q);
            // The string is allocated by MuPDF and belongs to the caller, hence the fz_free once
            // it is copied.
            char* s = mu([&] { return fz_copy_rectangle(muContext(), text_.get(), r, 0); });
            parts << QString::fromUtf8(s).simplified();
            fz_free(muContext(), s);
        }
        // Simplified again after joining, because quads without text leave empty parts and so
        // double spaces.
        return parts.join(' ').simplified().left(MAXTEXT);
    }

private:
    bool load() {
        if (tried_)
            return bool(text_);
        // Set before the attempt, so a page that fails or takes too long costs that time once and
        // not again for each mark.
        tried_ = true;
        try {
            fz_page* page = EngineAccess::fzPage(page_);
            MuHandle<fz_stext_page> text(mu(
                [&] { return fz_new_stext_page(muContext(), fz_bound_page(muContext(), page)); }));
            // Declared after the text page it writes into, so it is destroyed before it on the way
            // out, also when an exception is thrown.
            MuHandle<fz_device> dev(
                mu([&] { return fz_new_stext_device(muContext(), text.get(), nullptr); }));
            fz_cookie cookie = {};
            {
                // Can abort the run through the cookie when the time limit passes. The block ends
                // the watch before cookie.abort is looked at below.
                const engine_detail::RenderWatch watch(cookie, pdfEngine::renderTimeLimit());
                mu([&] {
                    // The identity transform leaves the text in page space, where quadsOf puts the
                    // quads. Closing the device finishes the text page and must come before it is
                    // used.
                    fz_run_page_contents(muContext(), page, dev.get(), fz_identity, &cookie);
                    fz_close_device(muContext(), dev.get());
                });
            }
            // After an abort the text is incomplete and is thrown away: no covered text is better
            // than a part that looks whole.
            if (!cookie.abort)
                text_ = std::move(text);
        } catch (const std::runtime_error&) {
        }
        return bool(text_);
    }

    PdfPage page_;
    bool tried_ = false;
    MuHandle<fz_stext_page> text_;
};

// The quads of a text mark in page space, at most MAXQUADS.
QVector<fz_quad> quadsOf(pdf_obj* obj, const fz_matrix& ctm) {
    // Eight numbers make a quad; the division drops an incomplete one at the end, so 20 numbers
    // give two quads.
    const int n = mu([&] {
        fz_context* ctx = muContext();
        return pdf_array_len(ctx, pdf_dict_get(ctx, obj, PDF_NAME(QuadPoints))) / 8;
    });
    QVector<fz_quad> quads(std::min(n, MAXQUADS));
    fz_quad* out = quads.data();
    const int count = quads.size();
    mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* qp = pdf_dict_get(ctx, obj, PDF_NAME(QuadPoints));
        auto point = [&](int i) {
            return fz_transform_point(
                fz_make_point(pdf_array_get_real(ctx, qp, i), pdf_array_get_real(ctx, qp, i + 1)),
                ctm);
        };
        for (int i = 0; i < count; ++i) {
            // Corners are read in the order upper left, upper right, lower left, lower right. For
            // the second quad (i = 1) they start at numbers 8, 10, 12 and 14.
            out[i].ul = point(8 * i);
            out[i].ur = point(8 * i + 2);
            out[i].ll = point(8 * i + 4);
            out[i].lr = point(8 * i + 6);
        }
    });
    return quads;
}

// Cuts every circle of replies: the reply that closes one answers nothing.
void breakCircles(std::vector<int>& to) {
    // OnPath marks the notes of the walk now going on, Done those of earlier walks. Only meeting
    // an OnPath note means a circle; meeting a Done one just joins a chain already cleared.
    enum { Unseen, OnPath, Done };
    std::vector<char> state(to.size(), Unseen);
    std::vector<size_t> path;
    for (size_t start = 0; start < to.size(); ++start) {
        path.clear();
        size_t i = start;
        // Follows the replies upwards until a note that answers nothing, one already walked, or a
        // circle. An index is Unseen only once, so the whole takes linear time however long the
        // chains are. Entries of `to` must be negative or valid indexes.
        while (state[i] == Unseen) {
            state[i] = OnPath;
            path.push_back(i);
            if (to[i] < 0)
                break;
            const size_t next = size_t(to[i]);
            // With {1, 2, 0} the walk goes 0, 1, 2 and finds 0 on its path, so the result is {1,
            // 2, -1}. A note answering itself is caught the same way, as its state is set before
            // its target is looked at.
            if (state[next] == OnPath) {
                to[i] = -1;
                break;
            }
            i = next;
        }
        for (size_t p : path)
            state[p] = Done;
    }
}

int64_t now() {
    return int64_t(std::time(nullptr));
}

} // namespace

QString kindName(Kind kind) {
    // Indexed by the value of Kind, so the names must stand in the order of the enum. Too many
    // names do not compile, but too few would leave a null pointer at the end.
    static const char* const names[KINDCOUNT] = {
        "Text",      "FreeText",  "Ink",       "Line",     "Square", "Circle",         "Polygon",
        "Highlight", "Underline", "StrikeOut", "Squiggly", "Stamp",  "FileAttachment", "Caret"};
    return QString::fromLatin1(names[int(kind)]);
}

bool marksText(Kind kind) {
    return kind == Kind::Highlight || kind == Kind::Underline || kind == Kind::StrikeOut ||
           kind == Kind::Squiggly;
}

namespace {

// Turns a found annotation into a Note, all but replyTo and coveredText: the first needs the whole
// list and is set by notesOn, the second needs the page's text and is set by readNotes or left to
// the caller.
Note readNote(const PdfPage& page, const Found& found, const fz_matrix& ctm) {
    const Raw raw = readRaw(found.obj, ctm);
    Note note;
    // Dereferenced without a test, because scan and notesAt let through only types that kindOf
    // knows.
    note.kind = *kindOf(found.type);
    note.ref = EngineAccess::refFor(page, found.number, found.type);
    note.rect = QRectF(QPointF(raw.rect.x0, raw.rect.y0), QPointF(raw.rect.x1, raw.rect.y1));
    note.color = colorOf(raw);
    note.author = cut(raw.author, MAXAUTHOR);
    note.modified = parseDate(cut(raw.date, 64));
    note.text = cut(raw.contents, MAXTEXT);
    // White space alone counts as no text, so the popup's text gets its chance.
    if (note.text.trimmed().isEmpty())
        note.text = cut(raw.popupContents, MAXTEXT);
    note.replyToNumber = raw.inReplyTo;
    note.digest = found.digest;
    // Only a mark without words of its own is listed by the text it covers; one with a comment is
    // not flagged, and so costs no reading of the page's text.
    note.coveredUnread = marksText(note.kind) && note.text.trimmed().isEmpty();
    return note;
}

// The notes at `places` of the found ones (all of them when null).
std::vector<Note> readNotes(const PdfPage& page, const std::vector<Found>& found,
                            const fz_matrix& ctm, const std::vector<int>* places,
                            Covered covered) {
    std::vector<Note> notes;
    // Marks waiting for their covered text, by index into `notes`, which stays right while the
    // vector grows.
    std::vector<std::pair<size_t, QVector<fz_quad>>> marks;
    auto read = [&](const Found& f) {
        notes.push_back(readNote(page, f, ctm));
        // The quads are copied out now, while the borrowed object can still be used.
        if (covered == Covered::Now && notes.back().coveredUnread)
            marks.emplace_back(notes.size() - 1, quadsOf(f.obj, ctm));
    };
    // Places outside the list are passed over, so the result may be shorter than `places`.
    if (places) {
        notes.reserve(places->size());
        for (int at : *places)
            if (at >= 0 && size_t(at) < found.size())
                read(found[size_t(at)]);
    } else {
        notes.reserve(found.size());
        for (const Found& f : found)
            read(f);
    }
    // The page is loaded for its text after every object was read: loading
    // it may draw the looks annotations lack into their objects.
    if (!marks.empty()) {
        PageText text(page);
        for (auto& [at, quads] : marks) {
            notes[at].coveredText = text.under(quads);
            // Cleared even when the text came back empty: it was tried, and asking again later is
            // not called for.
            notes[at].coveredUnread = false;
        }
    }
    return notes;
}

} // namespace

// Scans, reads, then resolves the replies, which is possible only here where all notes of the page
// are at hand. No places are given, so index i means the same note in `notes`, `numbers` and `to`.
std::vector<Note> notesOn(const PdfPage& page, Covered covered) {
    pdf_obj* pageObj = EngineAccess::pageObject(page);
    const fz_matrix ctm = pageCtm(pageObj);
    std::vector<Note> notes = readNotes(page, scan(pageObj, ctm), ctm, nullptr, covered);
    std::vector<int> numbers, replyToNumbers;
    numbers.reserve(notes.size());
    replyToNumbers.reserve(notes.size());
    for (const Note& note : notes) {
        numbers.push_back(note.ref.objectNumber());
        replyToNumbers.push_back(note.replyToNumber);
    }
    const std::vector<int> to = replyTargets(numbers, replyToNumbers);
    for (size_t i = 0; i < notes.size(); ++i)
        notes[i].replyTo = to[i];
    return notes;
}

std::vector<int> replyTargets(const std::vector<int>& numbers,
                              const std::vector<int>& replyToNumbers) {
    QHash<int, int> indexOf; // object number -> first index with it
    indexOf.reserve(int(numbers.size()));
    // Backwards, so that the first of several equal numbers wins: insert replaces, and {7, 9, 7}
    // ends with 7 at index 0.
    for (size_t i = numbers.size(); i-- > 0;)
        indexOf.insert(numbers[i], int(i));
    std::vector<int> to(numbers.size(), -1);
    // A target of 0 means no reply and is not looked up, as it could otherwise match a note that
    // has no object number. If the second list is shorter, the remaining notes answer nothing.
    for (size_t i = 0; i < numbers.size() && i < replyToNumbers.size(); ++i)
        if (replyToNumbers[i])
            to[i] = indexOf.value(replyToNumbers[i], -1);
    breakCircles(to);
    return to;
}

// Position i here is position i in the scan, which is what notesAt takes as a place.
std::vector<Listed> listedOn(const PdfPage& page) {
    pdf_obj* pageObj = EngineAccess::pageObject(page);
    const std::vector<Found> found = scan(pageObj, pageCtm(pageObj));
    std::vector<Listed> listed(found.size());
    for (size_t i = 0; i < found.size(); ++i)
        listed[i] = {found[i].number, found[i].digest};
    return listed;
}

std::vector<Note> notesAt(const PdfPage& page, const std::vector<Listed>& listed,
                          const std::vector<int>& places, Covered covered) {
    pdf_obj* pageObj = EngineAccess::pageObject(page);
    const fz_matrix ctm = pageCtm(pageObj);
    std::vector<int> numbers;
    for (int at : places)
        if (at >= 0 && size_t(at) < listed.size())
            numbers.push_back(listed[size_t(at)].number);
    // One such note sends the whole request through a scan of the page, where the places index the
    // notes directly.
    if (std::find(numbers.begin(), numbers.end(), 0) != numbers.end()) {
        // A note written into /Annots itself has no number to be found by.
        std::vector<int> all(places);
        return readNotes(page, scan(pageObj, ctm, false), ctm, &all, covered);
    }
    pdf_document* doc = EngineAccess::document(*page.engine());
    std::vector<Found> found(numbers.size());
    Found* out = found.data();
    const int* wanted = numbers.data();
    const int count = int(numbers.size());
    const int kept = mu([&] {
        fz_context* ctx = muContext();
        int k = 0;
        for (int i = 0; i < count; ++i) {
            // The page may have changed since the list was made, so the number is checked against
            // the document's object table first.
            if (wanted[i] <= 0 || wanted[i] >= pdf_xref_len(ctx, doc))
                continue;
            pdf_obj* ref = pdf_new_indirect(ctx, doc, wanted[i], 0);
            pdf_obj* a = pdf_resolve_indirect(ctx, ref);
            // The resolved object belongs to the document and not to this reference, so `a` can
            // still be used after the drop.
            pdf_drop_obj(ctx, ref);
            if (!pdf_is_dict(ctx, a))
                continue;
            // The type is read afresh, as the number may by now name something that is not a note.
            const int type = int(
                pdf_annot_type_from_string(ctx, pdf_dict_get_name(ctx, a, PDF_NAME(Subtype))));
            if (!kindOf(type))
                continue;
            out[k++] = Found{a, wanted[i], type, 0};
        }
        return k;
    });
    found.resize(size_t(kept));
    // `found` holds just the wanted notes already, so no places are passed on.
    return readNotes(page, found, ctm, nullptr, covered);
}

// The result has one text for each entry of `marks`, in the same order; empty strings keep the
// places of those without one.
std::vector<QString> coveredTexts(const PdfPage& page, const std::vector<AnnotRef>& marks) {
    std::vector<QString> texts(marks.size());
    pdf_obj* pageObj = EngineAccess::pageObject(page);
    const fz_matrix ctm = pageCtm(pageObj);
    const std::vector<Found> found = scan(pageObj, ctm, false);
    // Points into `found`, which must not change while the map is used.
    QHash<int, const Found*> byNumber;
    for (size_t i = found.size(); i-- > 0;)
        byNumber.insert(found[i].number, &found[i]);
    // All quads are gathered before the page's text is read, for the same reason as in readNotes:
    // loading the page may change the annotations' objects.
    std::vector<QVector<fz_quad>> quads(marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        // A reference that is invalid or belongs to another page is treated as a mark that is
        // gone. Without the page test its number could match a note here.
        const Found* f = marks[i].isValid() && marks[i].page() == page
                             ? byNumber.value(marks[i].objectNumber(), nullptr)
                             : nullptr;
        if (f && marksText(*kindOf(f->type)))
            quads[i] = quadsOf(f->obj, ctm);
    }
    PageText text(page);
    for (size_t i = 0; i < marks.size(); ++i)
        if (!quads[i].isEmpty())
            texts[i] = text.under(quads[i]);
    return texts;
}

std::vector<PageNotes> notesOfDocument(pdfEngine& engine, Covered covered, QStringList* failed) {
    std::vector<PageNotes> pages;
    pdf_document* doc = EngineAccess::document(engine);
    if (!doc)
        return pages;
    // Without the page tree's map every page is looked up from the root.
    struct TreeMap {
        pdf_document* doc;
        // Set only after the map was built, so the destructor does not drop it a second time after
        // a failure.
        bool loaded = false;
        ~TreeMap() {
            if (!loaded)
                return;
            // A destructor may run while another exception is under way, and letting a second one
            // out would end the program.
            try {
                mu([&] { pdf_drop_page_tree(muContext(), doc); });
            } catch (const MuPdfError&) {
            }
        }
    } map{doc};
    try {
        mu([&] { pdf_load_page_tree(muContext(), doc); });
        map.loaded = true;
    } catch (const MuPdfError&) {
        // Going on without the map is slower but gives the same notes. Whatever part of it was
        // built is dropped first.
        mu([&] { pdf_drop_page_tree(muContext(), doc); });
    }
    for (int n = 0; n < engine.pageCount(); ++n) {
        // Caught page by page, so that one damaged page does not cost the notes of the others.
        try {
            const PdfPage page = engine.getPage(n);
            std::vector<Note> notes = notesOn(page, covered);
            if (!notes.empty())
                pages.push_back({page, std::move(notes)});
        } catch (const std::exception& e) {
            if (failed)
                *failed << QString::fromUtf8(e.what());
        }
    }
    return pages;
}

QDateTime parseDate(const QString& text) {
    // The parts are filled from the left, so "202401" is a year and a month. After the digits only
    // a zone may follow: Z, or a sign with optional hours and minutes, with or without
    // apostrophes.
    static const QRegularExpression form(
        QStringLiteral("^(?:D:)?(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?"
                       "(?:([Zz+-])(?:(\\d{2})'?(?:(\\d{2})'?)?)?)?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return QDateTime();
    // Missing months and days become 1, missing times 0: "D:2024" is midnight UTC on the first of
    // January 2024.
    auto part = [&](int i, int fallback) {
        return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt();
    };
    const QDate date(part(1, 0), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    // The pattern checks only digits; a 31st of February or an hour of 25 is turned away here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const QString zone = m.captured(7);
    int offset = 0;
    if (zone == "+" || zone == "-") {
        const int hours = part(8, 0);
        const int minutes = part(9, 0);
        if (hours > 23 || minutes > 59)
            return QDateTime();
        // Seconds east of UTC: "+01'30'" gives (60 + 30) * 60 = 5400, "-01'30'" gives -5400. Z or
        // no zone leaves the offset at 0.
        offset = (hours * 60 + minutes) * 60 * (zone == "-" ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QString text(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        throw StaleHandleError("The note is no longer on its page");
    // The string belongs to the annotation's objects, so it is copied into a QString before
    // anything else is done with the document.
    const char* contents = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a.get());
        return pdf_dict_get_text_string(ctx, obj, PDF_NAME(Contents));
    });
    const QString own = QString::fromUtf8(contents);
    if (!own.trimmed().isEmpty())
        return own;
    const char* popup = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* p = pdf_dict_get(ctx, pdf_annot_obj(ctx, a.get()), PDF_NAME(Popup));
        return pdf_is_dict(ctx, p) ? pdf_dict_get_text_string(ctx, p, PDF_NAME(Contents)) : "";
    });
    return QString::fromUtf8(popup);
}

void setText(const AnnotRef& ref, const QString& text) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        throw StaleHandleError("The note is no longer on its page");
    // Kept in a variable because `value` points into it until the mu call below is over.
    const QByteArray utf8 = text.toUtf8();
    const char* value = utf8.constData();
    const bool freeText = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a.get());
        const bool box = pdf_annot_type(ctx, a.get()) == PDF_ANNOT_FREE_TEXT;
        // Other kinds keep the look their program drew: only the entries change.
        if (box)
            pdf_set_annot_contents(ctx, a.get(), value);
        else
            pdf_dict_put_text_string(ctx, obj, PDF_NAME(Contents), value);
        // /RC is a formatted version of the same text; left in place, it would go on showing the
        // old words in programs that prefer it.
        pdf_dict_del(ctx, obj, PDF_NAME(RC));
        pdf_obj* popup = pdf_dict_get(ctx, obj, PDF_NAME(Popup));
        // A popup without /Contents gets none, so the text stays in one place for such notes.
        if (pdf_is_dict(ctx, popup) && pdf_dict_get(ctx, popup, PDF_NAME(Contents)))
            pdf_dict_put_text_string(ctx, popup, PDF_NAME(Contents), value);
        pdf_dict_put_date(ctx, obj, PDF_NAME(M), now());
        return box;
    });
    // Draws the box anew from the contents just set. For other kinds this is left out, since it
    // could replace their look.
    if (freeText)
        mu([&] { pdf_update_annot(muContext(), a.get()); });
}

// Creates the annotation first and fills it in afterwards, so a failure between the two has to
// remove it again.
AnnotRef createReply(const AnnotRef& to, const QString& text, const QString& author) {
    MuHandle<pdf_annot> target = EngineAccess::annot(to);
    if (!target)
        throw StaleHandleError("The note is no longer on its page");
    const PdfPage page = to.page();
    const fz_rect box = mu([&] { return pdf_bound_annot(muContext(), target.get()); });
    const QRectF bounds = page.bounds();
    constexpr float size = 20;
    // Beside the note's upper right corner, on the page.
    const float x = std::max(0.f, std::min(box.x1, float(bounds.right()) - size));
    // Kept within the page by its size of 20: on a page 600 wide, a note ending at x = 590 gets
    // its reply at 580. The outer max holds it at 0 when the page is smaller than the icon.
    const float y = std::max(0.f, std::min(box.y0, float(bounds.bottom()) - size));
    const QByteArray utf8 = text.toUtf8();
    const QByteArray name = author.left(MAXAUTHOR).toUtf8();
    MuHandle<pdf_annot> reply = EngineAccess::createAnnot(page, PDF_ANNOT_TEXT);
    // Made before the entries are written, because the cleanup in the catch block needs it to
    // delete the reply.
    AnnotRef ref = EngineAccess::refFor(page, reply.get());
    try {
        mu([&] {
            fz_context* ctx = muContext();
            pdf_obj* obj = pdf_annot_obj(ctx, reply.get());
            pdf_set_annot_rect(ctx, reply.get(), fz_make_rect(x, y, x + size, y + size));
            pdf_set_annot_contents(ctx, reply.get(), utf8.constData());
            if (name.size())
                pdf_dict_put_text_string(ctx, obj, PDF_NAME(T), name.constData());
            // Written as a reference to the note's object, which is what readRaw takes the number
            // of the answered note from.
            pdf_dict_put(ctx, obj, PDF_NAME(IRT), pdf_annot_obj(ctx, target.get()));
            pdf_dict_puts_drop(ctx, obj, "RT", pdf_new_name(ctx, "R"));
            pdf_dict_put_date(ctx, obj, PDF_NAME(M), now());
            pdf_dict_put_date(ctx, obj, PDF_NAME(CreationDate), now());
            // Comes last, as the look is built from the rectangle and entries set above.
            pdf_update_annot(ctx, reply.get());
        });
    } catch (...) {
        // Takes the half-made reply off the page before passing the error on, so the caller finds
        // no trace of it.
        EngineAccess::deleteAnnot(ref);
        throw;
    }
    return ref;
}

// ---------------------------------------------------------------- taking and putting back

struct TakenNote::Data : engine_detail::KeptObjects {
    // Tells whether the document still lives without keeping it alive.
    std::weak_ptr<void> document;
    PdfPage page;
    int number = 0;
    // Object number of the popup taken along, 0 when there was none or it was not a separate
    // object.
    int popup = 0;
    // Position in /Annots before the removal.
    int index = 0;
    // True until putBack succeeds. Copies of a token share this data, so putting back one of them
    // makes all of them invalid.
    bool out = true;
};

bool TakenNote::isValid() const {
    return d_ && d_->out && !d_->document.expired() && d_->page.isValid();
}

TakenNote takeNote(const AnnotRef& ref) {
    MuHandle<pdf_annot> a = EngineAccess::annot(ref);
    if (!a)
        throw StaleHandleError("The note is no longer on its page");
    const PdfPage page = ref.page();
    pdf_page* p = EngineAccess::page(page);
    auto d = std::make_shared<TakenNote::Data>();
    struct Place {
        int number, popup, index;
    };
    // Has to be read before the note is deleted: its position in /Annots cannot be found
    // afterwards.
    const Place place = mu([&] {
        fz_context* ctx = muContext();
        pdf_obj* obj = pdf_annot_obj(ctx, a.get());
        pdf_obj* popup = pdf_dict_get(ctx, obj, PDF_NAME(Popup));
        return Place{pdf_to_num(ctx, obj), pdf_is_indirect(ctx, popup) ? pdf_to_num(ctx, popup) : 0,
                     pdf_array_find(ctx, pdf_dict_get(ctx, p->obj, PDF_NAME(Annots)), obj)};
    });
    d->number = place.number;
    d->popup = place.popup;
    // A note that was not found in the array gives -1 and would come back at the front.
    d->index = std::max(0, place.index);
    d->page = page;
    pdfEngine::Impl* impl = EngineAccess::implOf(*page.engine());
    d->document = impl->documentLife;
    // Releases the handle first, so that this function does not hold the annotation while it is
    // being deleted.
    a = MuHandle<pdf_annot>();
    EngineAccess::deleteAnnot(ref);
    if (d->popup) {
        // A popup left behind would be an empty window of nothing.
        const int popupNumber = d->popup;
        // Asked for again, so nothing here depends on the earlier pointer having outlived the
        // deletion.
        p = EngineAccess::page(page);
        mu([&] {
            fz_context* ctx = muContext();
            pdf_obj* annots = pdf_dict_get(ctx, p->obj, PDF_NAME(Annots));
            // From the end, because deleting an entry moves the later ones down and a forward loop
            // would skip one.
            for (int i = pdf_array_len(ctx, annots) - 1; i >= 0; --i)
                if (pdf_to_num(ctx, pdf_array_get(ctx, annots, i)) == popupNumber)
                    pdf_array_delete(ctx, annots, i);
        });
        // The array was changed behind the back of the loaded page, which would otherwise still
        // list the popup.
        impl->dropPages();
    }
    // Handed over only after the removal went through: if something above throws, nothing is
    // registered for a note that was not fully taken.
    impl->keep(d);
    return TakenNote(d);
}

AnnotRef putBack(const TakenNote& taken) {
    if (!taken.isValid())
        throw StaleHandleError("The note cannot come back: its page or document is gone");
    // The token is const, but its data is shared and is marked as spent below.
    TakenNote::Data& d = *taken.d_;
    pdfEngine& engine = *d.page.engine();
    pdf_document* doc = EngineAccess::document(engine);
    pdf_page* p = EngineAccess::page(d.page);
    const int number = d.number;
    const int popup = d.popup;
    const int index = d.index;
    // Only a new reference to the old object: its entries were not copied or rebuilt, so they come
    // back as they were left.
    MuHandle<pdf_obj> note(mu([&] { return pdf_new_indirect(muContext(), doc, number, 0); }));
    // The number may have lost its object meanwhile, and a reference to nothing must not get into
    // the page.
    const bool there = mu([&] {
        return number < pdf_xref_len(muContext(), doc) && pdf_is_dict(muContext(), note.get());
    });
    if (!there)
        throw StaleHandleError("The note cannot come back: its object is gone");
    MuHandle<pdf_obj> window(
        popup ? mu([&] { return pdf_new_indirect(muContext(), doc, popup, 0); }) : nullptr);
    mu([&] {
        fz_context* ctx = muContext();
        // The page may have no array by now, in which case a new one with room for one entry is
        // made.
        pdf_obj* annots = pdf_dict_get(ctx, p->obj, PDF_NAME(Annots));
        if (!pdf_is_array(ctx, annots))
            annots = pdf_dict_put_array(ctx, p->obj, PDF_NAME(Annots), 1);
        // Other notes may have gone since: with an index of 5 and three entries left, the note
        // goes to the end, at 3.
        const int at = std::min(index, pdf_array_len(ctx, annots));
        pdf_array_insert(ctx, annots, note.get(), at);
        // The popup is put right behind its note, wherever it stood before.
        if (window.get())
            pdf_array_insert(ctx, annots, window.get(), at + 1);
    });
    // The page reads its annotations again when it is loaded next.
    EngineAccess::implOf(engine)->dropPages();
    // The page refers to the objects again, so the token is spent and need not hold them. This
    // comes before the reference is made, so that a failure there cannot lead to the note being
    // inserted twice.
    d.out = false;
    d.held = false;
    AnnotRef ref = engine.annotRef(d.page, number);
    if (!ref.isValid())
        throw StaleHandleError("The note did not come back");
    return ref;
}

} // namespace pdfNotes
