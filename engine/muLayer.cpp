#include "muLayer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// MuPDF's blocks with the kind of memory under them. Page images at a fitted
// zoom are large (a letter page at 1600 pixels wide is 11 MB) and each new one
// is fresh memory: taking it one 4 KB page at a time costs several
// milliseconds per megabyte on a virtual machine, more than the rendering.
// Large blocks are therefore mapped alone and marked for huge pages, which
// the kernel honours where it can; small blocks stay with malloc.
namespace blocks {

constexpr std::size_t HUGEPAGE = std::size_t(2) << 20;
constexpr std::size_t LARGE = HUGEPAGE;

// Before each large block, keeping malloc's 16-byte alignment.
struct Header {
    std::uint64_t mapped; // length of the block's mapping
    std::uint64_t size;   // the size asked for
};
static_assert(sizeof(Header) == 16);

Header* headerOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
}

void* withHeader(void* base, std::uint64_t mapped, std::size_t size) {
    auto* header = static_cast<Header*>(base);
    header->mapped = mapped;
    header->size = size;
    return header + 1;
}

// The last large mappings given back, kept for the next blocks of their
// length: the page images of one zoom are all alike, and memory already in
// place costs nothing to take again.
struct Kept {
    void* base = nullptr;
    std::size_t length = 0;
};
constexpr int KEPTMAPPINGS = 2;
std::mutex keptLock;
Kept kept[KEPTMAPPINGS];

// A kept mapping as long as `length` or longer by less than a huge page:
// images of one zoom differ by a few rows, and the rows a block does not
// use were written before, so nothing more becomes resident.
Kept takeKept(std::size_t length) {
    const std::lock_guard<std::mutex> lock(keptLock);
    for (Kept& mapping : kept)
        if (mapping.base && mapping.length >= length && mapping.length - length < HUGEPAGE)
            return std::exchange(mapping, Kept());
    return Kept();
}

bool keep(void* base, std::size_t length) {
    const std::lock_guard<std::mutex> lock(keptLock);
    for (Kept& mapping : kept)
        if (!mapping.base) {
            mapping = {base, length};
            return true;
        }
    return false;
}

// MuPDF's live bytes and the most it may hold. Past the budget an
// allocation fails: MuPDF first empties its cache and tries again, then
// reports an error, which is better than the system ending the program.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> budget{0};

std::size_t defaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::size_t(2) << 30;
    // Half the memory: the program's own copies of page images come on top.
    return std::size_t(pages) / 2 * std::size_t(pageSize);
}

bool take(std::size_t size) {
    std::size_t now = live.load();
    do {
        if (size > budget.load() || now > budget.load() - size)
            return false;
    } while (!live.compare_exchange_weak(now, now + size));
    return true;
}

void give(std::size_t size) {
    live -= size;
}

std::size_t smallPage() {
    static const std::size_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? std::size_t(size) : std::size_t(4096);
    }();
    return page;
}

void* allocateLarge(std::size_t size) {
    if (size > SIZE_MAX - sizeof(Header) - 2 * HUGEPAGE)
        return nullptr;
    // Only whole huge pages are asked for: a huge page is resident whole
    // once touched, so one that the block only begins would hold up to 2 MB
    // that nothing uses (a document's room for appending, an image's last
    // rows). The rest of the block takes small pages as it is used.
    const std::size_t page = smallPage();
    const std::size_t length = (size + sizeof(Header) + page - 1) / page * page;
    if (const Kept reused = takeKept(length); reused.base)
        return withHeader(reused.base, reused.length, size);
    // Mapped with room to start on a huge page boundary; the rest goes back.
    void* mapped = mmap(nullptr, length + HUGEPAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + HUGEPAGE - 1) / HUGEPAGE * HUGEPAGE;
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (const std::size_t tail = start + HUGEPAGE - aligned)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    auto* base = reinterpret_cast<void*>(aligned);
    madvise(base, length / HUGEPAGE * HUGEPAGE, MADV_HUGEPAGE);
    return withHeader(base, length, size);
}

// The large blocks handed out, by the start of their mapping. A small block
// carries no header (MuPDF holds tens of thousands of them, a page's objects
// each one), so a block is known to be large by its place and this list.
std::set<std::uintptr_t> largeBases;

void* registered(void* block) {
    const std::lock_guard<std::mutex> lock(keptLock);
    largeBases.insert(reinterpret_cast<std::uintptr_t>(headerOf(block)));
    return block;
}

bool isLarge(void* block) {
    const auto base = reinterpret_cast<std::uintptr_t>(block) - sizeof(Header);
    // A large block starts one header past a huge page boundary.
    if (base % HUGEPAGE != 0)
        return false;
    const std::lock_guard<std::mutex> lock(keptLock);
    return largeBases.count(base) != 0;
}

void forget(Header* header) {
    const std::lock_guard<std::mutex> lock(keptLock);
    largeBases.erase(reinterpret_cast<std::uintptr_t>(header));
}

// A small block is counted by what malloc holds for it.
void countHeld(std::size_t counted, std::size_t held) {
    if (held > counted)
        live += held - counted;
    else
        give(counted - held);
}

void* allocate(void*, std::size_t size) {
    if (!take(size))
        return nullptr;
    if (size >= LARGE) {
        void* block = allocateLarge(size);
        if (!block) {
            give(size);
            return nullptr;
        }
        return registered(block);
    }
    void* block = std::malloc(size ? size : 1);
    if (!block) {
        give(size);
        return nullptr;
    }
    countHeld(size, malloc_usable_size(block));
    return block;
}

void release(void*, void* block) {
    if (!block)
        return;
    if (!isLarge(block)) {
        give(malloc_usable_size(block));
        std::free(block);
        return;
    }
    Header* header = headerOf(block);
    forget(header);
    give(header->size);
    if (!keep(header, header->mapped))
        munmap(header, header->mapped);
}

void* reallocate(void* user, void* block, std::size_t size) {
    if (!block)
        return allocate(user, size);
    std::size_t old = 0;
    if (!isLarge(block)) {
        old = malloc_usable_size(block);
        if (size < LARGE) {
            if (size > old && !take(size - old))
                return nullptr;
            void* grown = std::realloc(block, size ? size : 1);
            if (!grown) {
                if (size > old)
                    give(size - old);
                return nullptr;
            }
            countHeld(std::max(old, size), malloc_usable_size(grown));
            return grown;
        }
    } else {
        Header* header = headerOf(block);
        old = header->size;
        if (size >= LARGE && sizeof(Header) + size <= header->mapped) {
            if (size > old && !take(size - old))
                return nullptr;
            if (size < old)
                give(old - size);
            header->size = size;
            return block;
        }
    }
    void* moved = allocate(user, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min<std::size_t>(old, size));
    release(user, block);
    return moved;
}

fz_alloc_context allocator = {nullptr, allocate, reallocate, release};

} // namespace blocks

// MuPDF's diagnostics go to standard error: standard output is the
// program's own diagnostic channel.
void printWarning(void*, const char* message) {
    fprintf(stderr, "warning: %s\n", message);
}

void printError(void*, const char* message) {
    fprintf(stderr, "error: %s\n", message);
}

// The locks MuPDF takes around what its contexts share (the store, the
// glyph cache, the allocator's bookkeeping); they make clones possible.
std::mutex muLocks[FZ_LOCK_MAX];

void lockMu(void*, int lock) {
    muLocks[lock].lock();
}

void unlockMu(void*, int lock) {
    muLocks[lock].unlock();
}

fz_locks_context locks = {nullptr, lockMu, unlockMu};

// What MuPDF keeps of decoded images and fonts for the next render. Its own
// default (256 MB) fills up while paging through a scanned document and
// stays; the pages near the view need far less, and a page seen again only
// decodes its images again.
constexpr std::size_t STORESIZE = std::size_t(64) << 20;

void setCallbacks(fz_context* ctx) {
    fz_set_warning_callback(ctx, printWarning, nullptr);
    fz_set_error_callback(ctx, printError, nullptr);
}

fz_context* createContext() {
    if (blocks::budget.load() == 0)
        blocks::budget = blocks::defaultBudget();
    fz_context* ctx = fz_new_context(&blocks::allocator, &locks, STORESIZE);
    if (!ctx)
        throw std::runtime_error("Unable to create the MuPDF context");
    setCallbacks(ctx);
    return ctx;
}

struct MainContext {
    fz_context* ctx;
    std::thread::id owner;
};

// Created on first use and kept for the life of the process: pixel maps and
// other MuPDF objects may be released during static destruction.
const MainContext& mainContext() {
    static const MainContext main{createContext(), std::this_thread::get_id()};
    return main;
}

// Another thread's own context, dropped when the thread ends.
struct ThreadContext {
    fz_context* ctx = nullptr;
    ~ThreadContext() {
        if (ctx)
            fz_drop_context(ctx);
    }
};

fz_context* cloneForThisThread() {
    fz_context* ctx = fz_clone_context(mainContext().ctx);
    if (!ctx)
        throw std::runtime_error("Unable to create a MuPDF context for a drawing thread");
    setCallbacks(ctx);
    return ctx;
}

} // namespace

fz_context* muContext() {
    thread_local fz_context* mine = nullptr;
    if (mine)
        return mine;
    const MainContext& main = mainContext();
    if (main.owner == std::this_thread::get_id()) {
        mine = main.ctx;
    } else {
        thread_local ThreadContext own;
        own.ctx = cloneForThisThread();
        mine = own.ctx;
    }
    return mine;
}

bool onMainContextThread() {
    return mainContext().owner == std::this_thread::get_id();
}

namespace mu_detail {
void throwCaught(int code, const char* message) {
    throw MuPdfError(code, message);
}
} // namespace mu_detail

namespace muMemory {
std::size_t liveBytes() {
    return blocks::live;
}

std::size_t budget() {
    if (blocks::budget.load() == 0)
        blocks::budget = blocks::defaultBudget();
    return blocks::budget;
}

void setBudget(std::size_t bytes) {
    blocks::budget = bytes;
}
} // namespace muMemory
