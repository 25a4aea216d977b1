#pragma once

// Large files are not read whole: the document reads their parts from the
// disk as it needs them. Reads go through a descriptor, so a file that
// another program cuts short gives read errors instead of killing the
// program (as touching a mapping past the file's end does), and every read
// first checks that the file is still the one the document was opened
// from: parts of a changed file never mix into the document.

#include "muLayer.h"
#include "pdfFile.h"

#include <QString>
#include <memory>
#include <string>

namespace pdffile {

class SourceFile {
public:
    // Opens a regular file for reading. Throws std::runtime_error.
    static std::shared_ptr<SourceFile> open(const QString& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const QString& path() const { return m_path; }
    // What the file must stay; this program's own appends move it on.
    const FileId& id() const { return m_id; }
    void setId(const FileId& id);
    // True once the file was seen to differ from its identity or failed a
    // read; it stays true, since parts read before may not fit the rest.
    bool changed();
    // What went wrong, for the user ("" while nothing did).
    const char* problem() const { return m_problem.c_str(); }
    // Reads exactly `size` bytes at `at` of the unchanged file. False when
    // the file changed or could not be read (changed() is then true).
    bool read(unsigned char* to, size_t size, off_t at);

private:
    SourceFile() = default;
    void fail(const std::string& why);

    int m_fd = -1;
    QString m_path;
    FileId m_id;
    std::string m_problem;
};

// A MuPDF stream of the first `fileBytes` bytes of `file` followed by
// `tail` (kept by the stream; may be null). Throws.
MuHandle<fz_stream> openSourceStream(const std::shared_ptr<SourceFile>& file, size_t fileBytes,
                                     fz_buffer* tail);

// A MuPDF stream of the bytes `bytes` holds now (the buffer is kept; bytes
// appended to it later are not part of the stream). Throws.
MuHandle<fz_stream> openBufferStream(fz_buffer* bytes);

// Streams made above read as empty while the flag this returns is set (null
// for any other stream): MuPDF's incremental writer reads the whole document
// to compare it with its output, which here starts empty; the comparison
// then ends at once.
int* hiddenFlag(fz_stream* stream);

} // namespace pdffile
