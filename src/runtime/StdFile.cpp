// CStdFile over stdio streams, and the path helpers.

#include "runtime/StdFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// Wraps one stdio stream, or none: a null m_stream is the closed state, and reads, writes and
// length queries test it before touching the stream. Opening first closes whatever was held, and
// the destructor closes the last stream. ReadAll combines the length query with Read and leaves
// the object closed whatever happened. The path helpers at the end share no state with the class.
CStdFile::CStdFile(const char* path, int mode)
{
    Open(path, mode);
}

CStdFile::~CStdFile()
{
    Close();
}

bool CStdFile::Open(const char* path, int mode)
{
    Close();
    if (path == nullptr) {
        return false;
    }
    const char* how = mode == kFileRead ? "rb" : mode == kFileWrite ? "wb" : "ab";
    m_stream = std::fopen(path, how);
    return m_stream != nullptr;
}

bool CStdFile::Close()
{
    if (m_stream != nullptr) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    return true;
}

int CStdFile::Read(void* buffer, int count)
{
    if (m_stream == nullptr || buffer == nullptr || count <= 0) {
        return 0;
    }
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), m_stream));
}

int CStdFile::Write(const void* buffer, int count)
{
    if (m_stream == nullptr || buffer == nullptr || count <= 0) {
        return 0;
    }
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), m_stream));
}

std::int64_t CStdFile::GetLength()
{
    if (m_stream == nullptr) {
        return -1;
    }
    // The position is saved and put back, so asking for the size between two reads does not move
    // the next one.
    const off_t position = ftello(m_stream);
    if (position < 0 || fseeko(m_stream, 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t end = ftello(m_stream);
    fseeko(m_stream, position, SEEK_SET);
    return end;
}

CStr CStdFile::ReadAll()
{
    CStr text;
    const std::int64_t length = GetLength();
    // A closed file gives -1 and an empty one 0, so both skip the read and return an empty text;
    // the upper bound keeps the cast to int exact.
    if (length > 0 && length < INT_MAX && fseeko(m_stream, 0, SEEK_SET) == 0) {
        const int size = static_cast<int>(length);
        // GetBuffer hands out a zero-filled area, so the text ends at the first NUL of the file.
        Read(text.GetBuffer(size), size);
    }
    Close();
    return text;
}

bool FileExists(const char* path)
{
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    struct stat status {};
    return path != nullptr && stat(path, &status) == 0;
}

bool GetFullPath(const char* path, char* buffer, int size)
{
    if (path == nullptr || *path == '\0' || buffer == nullptr || size <= 0) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        return false;
    }
    const std::string full = absolute.lexically_normal().string();
    // A path of 10 bytes needs size 11 for its NUL; with size 10 the result is false and buffer
    // stays untouched.
    if (full.empty() || full.size() + 1 > static_cast<size_t>(size)) {
        return false;
    }
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    return true;
}

int RemoveFile(const char* path)
{
    return path != nullptr && unlink(path) == 0 ? 0 : -1;
}
