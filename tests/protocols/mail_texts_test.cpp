// The mail side's Japanese text table: every text reaches Shift_JIS whole.

#include "protocols/MailTexts.h"
#include "protocols/TestText.h"

#include <gtest/gtest.h>

#include <string>

TEST(MailTexts, EveryTextConvertsWholeToShiftJis)
{
    for (int i = 0; i < static_cast<int>(MailText::Count); ++i) {
        const auto text = static_cast<MailText>(i);
        const std::string utf8 = Utf8Text(text);
        ASSERT_FALSE(utf8.empty()) << "text " << i;
        std::string back;
        // Converting back through iconv exposes any character replaced on the way to Shift_JIS.
        ASSERT_TRUE(IconvConvert("UTF-8", "CP932", SjisText(text), back)) << "text " << i;
        EXPECT_EQ(back, utf8) << "text " << i;
    }
    // Count is one past the last text; it must give an empty string, which EXPECT_STREQ tells from
    // null.
    EXPECT_STREQ(SjisText(MailText::Count), "");
}
