#pragma once
// CByteBuffer: a growable block of raw bytes (mail data). Not NUL-terminated.
// Append grows the capacity by doubling, so appending a mail line by line is linear.

class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const void* bytes, int count);  // block of exactly count bytes
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    virtual ~CByteBuffer();
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;

    void SetLength(int length);
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }
    unsigned char* GetData() const { return m_data; }
    void Append(const CByteBuffer& other);
    void Append(const void* bytes, int count);

private:
    unsigned char* m_data = nullptr;
    int m_length = 0;
    int m_capacity = 0;
};
