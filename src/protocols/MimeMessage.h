#pragma once
// CMimeMessage: one Internet mail message, or one body part of it - the raw bytes (the base
// class), an ordered header table and the body bytes. Receiving: the raw bytes are parsed into
// headers and body, the multipart structure is split into leaf parts and one text body is taken.
// Sending: headers and body are set on an empty object, which then writes the raw bytes.
//
// Parsing never fails hard: bad structure gives fewer parts or unchanged text. One thread uses a
// message at a time; the locks of the header table and the part list guard insertions only.

#include "protocols/MimeHeaderMap.h"
#include "runtime/ByteBuffer.h"
#include "runtime/Str.h"
#include "runtime/StrList.h"

#include <string_view>

class CMimePartList;

class CMimeMessage : public CByteBuffer {
public:
    CMimeMessage() = default;
    CMimeMessage(const void* raw, int length) : CByteBuffer(raw, length) {}
    CMimeMessage(const CMimeMessage&) = delete;
    CMimeMessage& operator=(const CMimeMessage&) = delete;
    ~CMimeMessage() override = default;

    // Parses the raw bytes into the header table and the body, replacing both. False when there
    // is no header block: no raw bytes, raw bytes beginning with CR LF, or (when allow8bit is
    // false) a byte above 0x7F before the blank line. Header lines may end in CR LF, CR or LF;
    // the blank line that ends the block must be CR LF CR LF (or a NUL ends the block). At most
    // 1000 fields and 100 KiB of them are kept, and past that the fields a received mail is read
    // by (From, Subject, Date, the content fields, Authentication-Results), each at most twice.
    [[nodiscard]] virtual bool ParseHeaders(bool allow8bit);
    // The same on bytes this object does not hold: fills the header table only (the raw bytes and
    // the body stay as they are) and points body into raw. raw must outlive the use of body.
    [[nodiscard]] bool ParseHeaderBlock(std::string_view raw, bool allow8bit, std::string_view& body);
    // Rebuilds the raw bytes: the Received fields first, then every other field in table order,
    // a blank line and the body. Folded values are written back as they are.
    virtual void Serialize();

    CStrList* Lookup(const char* name) const { return m_headers.Lookup(name); }
    void AddHeader(const char* name, const char* value) { m_headers.Add(name, value); }
    void SetHeader(const char* name, const char* value) { m_headers.Set(name, value); }
    int GetHeaderCount() const { return m_headers.GetCount(); }
    const CStr& GetHeaderName(int index) const { return m_headers.GetName(index); }
    const CStrList& GetHeaderValues(int index) const { return m_headers.GetValues(index); }

    const CByteBuffer& GetBody() const { return m_body; }
    void SetBody(const void* bytes, int length);
    void AppendBody(const void* bytes, int length);

    // Appends the leaf parts of this message to list, nested multiparts flattened depth-first in
    // document order. A message that is no multipart is its own one leaf.
    void SplitParts(CMimePartList& list) const;

    // The text body of a received mail in Shift_JIS: the last text/plain part that decodes to
    // usable text. Empty when the mail cannot be parsed or has no such part. The mail is read
    // where it lies; only the chosen part's decoded text is copied.
    static CStr GetTextBody(std::string_view rawMail);
    static CStr GetTextBody(const char* rawMail);

private:
    CMimeHeaderMap m_headers;
    CByteBuffer m_body;
};
