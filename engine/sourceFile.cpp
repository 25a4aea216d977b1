#include "sourceFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace pdffile {

namespace {

// One read from the disk per this many bytes the document reads.
constexpr size_t CHUNK = 64 * 1024;

// State of a source stream. The stream's callbacks run inside MuPDF's try
// blocks: they keep no C++ objects on their own stack.
struct StreamState {
    int hidden = 0; // reads as empty while set
    std::shared_ptr<SourceFile> file;
    int64_t fileBytes = 0;
    fz_buffer* tail = nullptr;
    const unsigned char* tailData = nullptr;
    int64_t size = 0;
    int64_t chunkAt = 0;   // position of chunk[0]
    size_t chunkBytes = 0; // valid bytes in chunk
    unsigned char chunk[CHUNK];
};

int nextChunk(fz_context* ctx, fz_stream* stm, size_t) {
    StreamState* s = static_cast<StreamState*>(stm->state);
    const int64_t at = stm->pos;
    if (at >= s->size || s->hidden)
        return EOF;
    size_t n = 0;
    if (at < s->fileBytes) {
        n = size_t(std::min<int64_t>(int64_t(CHUNK), s->fileBytes - at));
        if (!s->file->read(s->chunk, n, off_t(at)))
            fz_throw(ctx, FZ_ERROR_GENERIC, "%s", s->file->problem());
    } else {
        n = size_t(std::min<int64_t>(int64_t(CHUNK), s->size - at));
        std::memcpy(s->chunk, s->tailData + (at - s->fileBytes), n);
    }
    s->chunkAt = at;
    s->chunkBytes = n;
    stm->rp = s->chunk;
    stm->wp = s->chunk + n;
    stm->pos += int64_t(n);
    return *stm->rp++;
}

// MuPDF reads small pieces at alternating places (it compares a file with
// itself 256 bytes at a time before an incremental write): a seek inside the
// chunk at hand keeps it.
void seekChunk(fz_context* ctx, fz_stream* stm, int64_t offset, int whence) {
    StreamState* s = static_cast<StreamState*>(stm->state);
    if (whence == SEEK_END)
        offset += s->size;
    if (offset < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek to a negative offset");
    offset = std::min(offset, s->size);
    if (!s->hidden && stm->wp == s->chunk + s->chunkBytes && offset >= s->chunkAt &&
        offset <= s->chunkAt + int64_t(s->chunkBytes)) {
        stm->rp = s->chunk + (offset - s->chunkAt);
        return;
    }
    s->chunkBytes = 0;
    stm->rp = stm->wp = s->chunk;
    stm->pos = offset;
}

void dropState(fz_context* ctx, void* state) {
    StreamState* s = static_cast<StreamState*>(state);
    fz_drop_buffer(ctx, s->tail);
    delete s;
}

// A document's bytes in memory: the bytes the buffer holds when the stream
// is made, even when the buffer grows later.
struct BufferState {
    int hidden = 0;
    fz_buffer* buffer = nullptr;
    unsigned char* data = nullptr;
    int64_t size = 0;
};

// Every byte is in the stream's window from the start.
int nextInBuffer(fz_context*, fz_stream*, size_t) {
    return EOF;
}

void seekInBuffer(fz_context*, fz_stream* stm, int64_t offset, int whence) {
    BufferState* s = static_cast<BufferState*>(stm->state);
    if (whence == SEEK_END)
        offset += s->size;
    offset = std::clamp<int64_t>(offset, 0, s->size);
    stm->wp = s->data + s->size;
    stm->pos = s->size;
    stm->rp = s->hidden ? stm->wp : s->data + offset;
}

void dropBufferState(fz_context* ctx, void* state) {
    BufferState* s = static_cast<BufferState*>(state);
    fz_drop_buffer(ctx, s->buffer);
    delete s;
}

} // namespace

std::shared_ptr<SourceFile> SourceFile::open(const QString& path) {
    std::shared_ptr<SourceFile> file(new SourceFile());
    file->m_path = path;
    file->m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file->m_fd < 0)
        throw std::runtime_error(errnoText("Cannot open", path));
    struct stat st;
    if (::fstat(file->m_fd, &st) != 0)
        throw std::runtime_error(errnoText("Cannot read", path));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("Not a regular file: " + path.toStdString());
    file->m_id = idOf(st);
    return file;
}

SourceFile::~SourceFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void SourceFile::setId(const FileId& id) {
    if (m_problem.empty())
        m_id = id;
}

void SourceFile::fail(const std::string& why) {
    if (m_problem.empty())
        m_problem = why;
}

bool SourceFile::changed() {
    if (!m_problem.empty())
        return true;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail(errnoText("Cannot read", m_path));
    else if (idOf(st) != m_id)
        fail("The file " + m_path.toStdString() +
             " was changed by another program while it was open");
    return !m_problem.empty();
}

bool SourceFile::read(unsigned char* to, size_t size, off_t at) {
    if (changed())
        return false;
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, to, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errnoText("Cannot read", m_path));
            return false;
        }
        if (n == 0) {
            changed(); // cut short since the check
            fail("The file " + m_path.toStdString() + " was cut short while it was open");
            return false;
        }
        to += n;
        size -= size_t(n);
        at += n;
    }
    // A change during the read leaves bytes of both versions.
    return !changed();
}

MuHandle<fz_stream> openSourceStream(const std::shared_ptr<SourceFile>& file, size_t fileBytes,
                                     fz_buffer* tail) {
    fz_context* ctx = muContext();
    std::unique_ptr<StreamState> state(new StreamState());
    state->file = file;
    state->fileBytes = int64_t(fileBytes);
    state->size = int64_t(fileBytes);
    if (tail) {
        unsigned char* data = nullptr;
        state->size += int64_t(fz_buffer_storage(ctx, tail, &data));
        state->tailData = data;
        state->tail = fz_keep_buffer(ctx, tail);
    }
    // MuPDF owns the state from here on, and drops it also when this fails.
    StreamState* raw = state.release();
    fz_stream* stream = mu([&] { return fz_new_stream(ctx, raw, nextChunk, dropState); });
    stream->seek = seekChunk;
    return MuHandle<fz_stream>(stream);
}

MuHandle<fz_stream> openBufferStream(fz_buffer* bytes) {
    fz_context* ctx = muContext();
    std::unique_ptr<BufferState> state(new BufferState());
    state->size = int64_t(fz_buffer_storage(ctx, bytes, &state->data));
    state->buffer = fz_keep_buffer(ctx, bytes);
    BufferState* raw = state.release();
    fz_stream* stream =
        mu([&] { return fz_new_stream(ctx, raw, nextInBuffer, dropBufferState); });
    stream->seek = seekInBuffer;
    stream->rp = raw->data;
    stream->wp = raw->data + raw->size;
    stream->pos = raw->size;
    return MuHandle<fz_stream>(stream);
}

int* hiddenFlag(fz_stream* stream) {
    if (stream && stream->next == nextChunk)
        return &static_cast<StreamState*>(stream->state)->hidden;
    if (stream && stream->next == nextInBuffer)
        return &static_cast<BufferState*>(stream->state)->hidden;
    return nullptr;
}

} // namespace pdffile
