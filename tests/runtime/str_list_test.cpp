// CStrList: owned copies, null outside the range, removal and growth.

#include "runtime/StrList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests change a list from a single thread and check count, positions and look-ups after each
// step. At turns a null from GetAt into the text "(null)", so a missing element shows up as a
// failed comparison and not as a null dereference.
std::string At(const CStrList& list, int i)
{
    const CStr* s = list.GetAt(i);
    return s != nullptr ? s->GetText() : "(null)";
}

TEST(StrList, EmptyList)
{
    CStrList list;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_EQ(list.IndexOf("a"), -1);
    // Removing from an empty list does nothing, and neither does clearing it.
    list.RemoveAt(0);
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(StrList, AddCopiesAndLooksUp)
{
    CStrList list;
    char text[] = "one";
    list.Add(text);
    text[0] = 'X';  // the list holds its own copy
    list.Add("two");
    // Null is stored as an empty element and not skipped, so it takes index 2, where both
    // IndexOf("") and IndexOf(nullptr) find it.
    list.Add(nullptr);
    // The second argument limits the bytes taken: five of them leave "three".
    list.Add("three and more", 5);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(At(list, 0), "one");
    EXPECT_EQ(At(list, 2), "");
    EXPECT_EQ(At(list, 3), "three");
    EXPECT_EQ(list.GetAt(4), nullptr);  // index equal to the count
    EXPECT_EQ(list.GetAt(-1), nullptr);
    EXPECT_EQ(list.IndexOf("two"), 1);
    EXPECT_EQ(list.IndexOf(""), 2);
    EXPECT_EQ(list.IndexOf(nullptr), 2);
    EXPECT_EQ(list.IndexOf("TWO"), -1);
}

TEST(StrList, RemoveShiftsAndEmptyingFreesEverything)
{
    CStrList list;
    for (const char* t : {"a", "b", "c"}) {
        list.Add(t);
    }
    list.RemoveAt(1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(At(list, 1), "c");
    EXPECT_EQ(list.GetAt(2), nullptr);
    // Index 2 equals the count and -1 lies below the range; both calls must leave the list as it
    // is.
    list.RemoveAt(2);
    list.RemoveAt(-1);
    EXPECT_EQ(list.GetCount(), 2);
    list.RemoveAt(0);
    list.RemoveAt(0);  // the last element: the array goes too
    EXPECT_EQ(list.GetCount(), 0);
    list.Add("again");
    EXPECT_EQ(At(list, 0), "again");
    list.RemoveAll();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(StrList, GrowsThroughManyAdds)
{
    CStrList list;
    const int count = 1000;
    for (int i = 0; i < count; ++i) {
        list.Add(std::to_string(i).c_str());
    }
    ASSERT_EQ(list.GetCount(), count);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(At(list, i), std::to_string(i));
    }
    EXPECT_EQ(list.IndexOf("999"), 999);
    list.RemoveAt(0);
    EXPECT_EQ(At(list, 0), "1");
    // 999 elements are left at indexes 0 to 998, so count - 1 is now one past the end.
    EXPECT_EQ(list.GetAt(count - 1), nullptr);
}

} // namespace
