// CByteBuffer: exact first block, doubling growth, SetLength, copies.

#include "runtime/ByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Bytes(const CByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), static_cast<std::size_t>(b.GetLength()));
}

TEST(ByteBuffer, FirstBlockExactThenDoubling)
{
    CByteBuffer b;
    EXPECT_EQ(b.GetData(), nullptr);
    b.Append("0123456789", 10);
    EXPECT_EQ(b.GetCapacity(), 10);
    b.Append("a", 1);
    EXPECT_EQ(b.GetCapacity(), 20);
    EXPECT_EQ(b.GetLength(), 11);
    b.Append(std::string(30, 'z').data(), 30);  // 41 needs two doublings
    EXPECT_EQ(b.GetCapacity(), 80);
    EXPECT_EQ(Bytes(b), "0123456789a" + std::string(30, 'z'));
}

TEST(ByteBuffer, HoldsAnyBytesAndIgnoresEmptyAppends)
{
    const char raw[] = {'a', '\0', '\xff', '\r', '\n'};
    CByteBuffer b(raw, 5);
    EXPECT_EQ(b.GetLength(), 5);
    EXPECT_EQ(b.GetCapacity(), 5);
    EXPECT_EQ(std::memcmp(b.GetData(), raw, 5), 0);
    b.Append(nullptr, 3);
    b.Append(raw, 0);
    b.Append(raw, -1);
    EXPECT_EQ(b.GetLength(), 5);
}

TEST(ByteBuffer, SetLength)
{
    CByteBuffer b("abcd", 4);
    b.SetLength(2);
    EXPECT_EQ(Bytes(b), "ab");
    EXPECT_EQ(b.GetCapacity(), 4);
    b.SetLength(0);
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.GetCapacity(), 4);
    EXPECT_NE(b.GetData(), nullptr);

    CByteBuffer grown("xy", 2);
    grown.SetLength(6);  // a new block of exactly 6 keeps the old bytes, the rest zero
    EXPECT_EQ(grown.GetCapacity(), 6);
    EXPECT_EQ(Bytes(grown), std::string("xy\0\0\0\0", 6));
}

TEST(ByteBuffer, AppendItselfAndCopies)
{
    CByteBuffer b("abc", 3);
    b.Append(b);
    EXPECT_EQ(Bytes(b), "abcabc");
    b.Append(b.GetData() + 1, 2);  // from inside its own block, with room to spare
    EXPECT_EQ(Bytes(b), "abcabcbc");

    CByteBuffer copy(b);
    EXPECT_NE(copy.GetData(), b.GetData());
    EXPECT_EQ(Bytes(copy), Bytes(b));
    CByteBuffer assigned("zz", 2);
    assigned = b;
    EXPECT_EQ(Bytes(assigned), Bytes(b));
    assigned = assigned;  // NOLINT: self-assignment keeps the bytes
    EXPECT_EQ(Bytes(assigned), Bytes(b));
    CByteBuffer moved(std::move(assigned));
    EXPECT_EQ(Bytes(moved), Bytes(b));
    EXPECT_EQ(assigned.GetLength(), 0);  // NOLINT: moved-from is empty by contract
}

} // namespace
