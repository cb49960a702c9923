// The output document: the whole store as one XML document, written in one
// forward pass with fixed indentation. Worker threads may format pieces of
// it; they are written in document order by the calling thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

/// Escapes bytes for the document into one static area (valid until the
/// next call). Trailing NULs are dropped; a result that would pass 6138
/// characters is cut with a warning on standard error.
std::string_view xml_quotebuf(const void* bytes, std::size_t length);

/// How many records of each kind a document holds.
struct DocumentCounts {
    std::size_t groups = 0;
    std::size_t nicks = 0;
    std::size_t channels = 0;
    std::size_t memos = 0;  // of groups and channels
    std::size_t news = 0;
    std::size_t masks = 0;
};

/// How the writer divides its work; the document never depends on it.
struct WriterSettings {
    unsigned threads = 0;        // formatting threads; 0: one per CPU (at most 8), one for a small store
    std::size_t piece_bytes = 0;  // the output of one piece of work; 0: the default
};

/// Writes the document to `out`. Returns false, with errno-derived text in
/// `error`, when the stream failed at any point (full disk, closed pipe);
/// nothing more is written after a failure. `counts`, when given, receives
/// what was written. Escaping warnings go to standard error in document
/// order.
bool write_document(std::FILE* out, std::string& error, DocumentCounts* counts = nullptr,
                    const WriterSettings& settings = {});
