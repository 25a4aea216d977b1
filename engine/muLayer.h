#pragma once

// The MuPDF layer. Only code inside engine/ includes this header.
//
// - muContext(): the calling thread's fz_context. The first thread to ask
//   (the GUI thread) gets the process's main context; any other thread gets
//   a clone of it made for that thread alone and dropped when the thread
//   ends, so no context is ever used by two threads. Documents and pages
//   stay with the GUI thread; other threads draw recorded display lists
//   (pageRender.h). The one exception is the file read at launch
//   (openAhead.h), which its thread hands over whole once it has ended. MuPDF's warnings and error messages go to standard
//   error, never standard output.
// - mu(f): runs a lambda of plain MuPDF calls inside fz_try and turns a MuPDF
//   error into MuPdfError after the try block has ended, so no fz_try ever
//   unwinds a C++ object. The lambda must not construct objects with
//   destructors, throw, or return early out of the try; it may return a
//   trivially copyable value (pointer, int, fz_rect ...).
// - MuHandle<T>: owns one MuPDF reference and drops it with the matching
//   fz_drop_* / pdf_drop_* function.

#include "pdfTypes.h" // MuPdfError, thrown by mu()

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <cstdio>
#include <type_traits>
#include <utility>

fz_context* muContext();
// True on the thread that owns the main context, the one documents live on.
bool onMainContextThread();

// MuPDF's memory. Its allocations are counted; one that would take its live
// bytes past the budget fails, which MuPDF answers by emptying its cache and,
// if that is not enough, with an error (a hostile page then costs an error,
// not the program). The budget is half the physical memory unless set.
namespace muMemory {
std::size_t liveBytes();
std::size_t budget();
void setBudget(std::size_t bytes);
} // namespace muMemory

namespace mu_detail {
[[noreturn]] void throwCaught(int code, const char* message);

// Some MuPDF calls clean up in their catch block before rethrowing, and
// that clean-up can reset the error code to "none": pdf_open_document then
// throws with code 0 and would otherwise look like a success that returned
// nothing.
inline int caughtCode(fz_context* ctx) {
    const int code = fz_caught(ctx);
    return code == FZ_ERROR_NONE ? FZ_ERROR_GENERIC : code;
}
} // namespace mu_detail

template <class F> auto mu(F&& f) -> decltype(f()) {
    using R = decltype(f());
    fz_context* ctx = muContext();
    volatile int code = 0;
    char message[256];
    if constexpr (std::is_void_v<R>) {
        fz_try(ctx) {
            f();
        }
        fz_catch(ctx) {
            code = mu_detail::caughtCode(ctx);
            snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
        }
        if (code)
            mu_detail::throwCaught(code, message);
    } else {
        static_assert(std::is_trivially_copyable_v<R>, "mu() returns plain C values only");
        R result{};
        fz_var(result);
        fz_try(ctx) {
            result = f();
        }
        fz_catch(ctx) {
            code = mu_detail::caughtCode(ctx);
            snprintf(message, sizeof message, "%s", fz_caught_message(ctx));
        }
        if (code)
            mu_detail::throwCaught(code, message);
        return result;
    }
}

// How each MuPDF type is kept and dropped.
template <class T> struct MuTraits;
#define QUIRN_MU_TRAITS(Type, keepFn, dropFn)                                                      \
    template <> struct MuTraits<Type> {                                                            \
        static Type* keep(fz_context* c, Type* p) { return keepFn(c, p); }                         \
        static void drop(fz_context* c, Type* p) { dropFn(c, p); }                                 \
    };
QUIRN_MU_TRAITS(pdf_document, pdf_keep_document, pdf_drop_document)
QUIRN_MU_TRAITS(fz_page, fz_keep_page, fz_drop_page)
QUIRN_MU_TRAITS(pdf_annot, pdf_keep_annot, pdf_drop_annot)
QUIRN_MU_TRAITS(pdf_obj, pdf_keep_obj, pdf_drop_obj)
QUIRN_MU_TRAITS(fz_pixmap, fz_keep_pixmap, fz_drop_pixmap)
QUIRN_MU_TRAITS(fz_buffer, fz_keep_buffer, fz_drop_buffer)
QUIRN_MU_TRAITS(fz_image, fz_keep_image, fz_drop_image)
QUIRN_MU_TRAITS(fz_stream, fz_keep_stream, fz_drop_stream)
QUIRN_MU_TRAITS(fz_device, fz_keep_device, fz_drop_device)
QUIRN_MU_TRAITS(fz_display_list, fz_keep_display_list, fz_drop_display_list)
#undef QUIRN_MU_TRAITS
// Not reference counted: such handles can be moved but not copied.
#define QUIRN_MU_DROP_ONLY(Type, dropFn)                                                           \
    template <> struct MuTraits<Type> {                                                            \
        static void drop(fz_context* c, Type* p) { dropFn(c, p); }                                 \
    };
QUIRN_MU_DROP_ONLY(fz_stext_page, fz_drop_stext_page)
QUIRN_MU_DROP_ONLY(fz_output, fz_drop_output)
#undef QUIRN_MU_DROP_ONLY

// Owns one reference. Construct from a pointer MuPDF handed over as owned
// (pdf_load_page, pdf_create_annot, fz_new_*), or use keep() for a borrowed one.
// Dropping never throws.
template <class T> class MuHandle {
public:
    MuHandle() = default;
    explicit MuHandle(T* owned) : p_(owned) {}
    static MuHandle keep(T* borrowed) {
        return MuHandle(borrowed ? MuTraits<T>::keep(muContext(), borrowed) : nullptr);
    }
    ~MuHandle() { reset(); }
    MuHandle(const MuHandle& o) : p_(o.p_ ? MuTraits<T>::keep(muContext(), o.p_) : nullptr) {}
    MuHandle(MuHandle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    MuHandle& operator=(MuHandle o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset(T* owned = nullptr) {
        if (p_)
            MuTraits<T>::drop(muContext(), p_); // drop functions do not throw
        p_ = owned;
    }
    T* release() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};
