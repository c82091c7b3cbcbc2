#pragma once
// CStdFile: a file through a standard stream, opened in binary mode (no newline translation),
// and a few free functions on paths. Failures are reported only by the return value.

#include "runtime/Str.h"

#include <cstdint>
#include <cstdio>

// Open modes: read, write (truncating), and any other number appends.
inline constexpr int kFileRead = 0;
inline constexpr int kFileWrite = 1;
inline constexpr int kFileAppend = 2;

class CStdFile {
public:
    CStdFile() = default;
    // Opens at once; IsOpen() tells whether it worked.
    CStdFile(const char* path, int mode);
    virtual ~CStdFile();
    CStdFile(const CStdFile&) = delete;
    CStdFile& operator=(const CStdFile&) = delete;

    // Closes a stream that is open, then opens path with mode 0 "rb", 1 "wb", else "ab".
    // True when the stream opened.
    bool Open(const char* path, int mode);
    // Closes the stream if one is open; always true.
    bool Close();
    // Reads up to count bytes; returns the number read (0 when closed).
    int Read(void* buffer, int count);
    // Writes count bytes; returns the number written (0 when closed).
    int Write(const void* buffer, int count);
    // Size of the open file in bytes, buffered writes included; -1 when no file is open.
    std::int64_t GetLength();
    bool IsOpen() const { return m_stream != nullptr; }
    // The whole file from its start as text (cut at the first NUL byte), then closes the file.
    // Empty for a closed file, and for a file too large to be held as one text.
    CStr ReadAll();

private:
    std::FILE* m_stream = nullptr;
};

// True when the file system reports status for path (a file or a directory).
bool FileExists(const char* path);
// Writes the absolute form of path (relative to the working directory, "." and ".." resolved by
// text; the path need not exist) into buffer and NUL-terminates it. False for an empty path or when
// the result and its NUL do not fit into size bytes.
bool GetFullPath(const char* path, char* buffer, int size);
// Deletes the file (never a directory); 0 on success, -1 on failure.
int RemoveFile(const char* path);
