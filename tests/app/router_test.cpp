#include "../ui/UiTestSupport.h"
#include "ScriptedScreens.h"

#include "app/ScreenRouter.h"

#include <ostream>

namespace {

using Visits = std::vector<ScreenVisit>;

constexpr int kRegisterFails = 0;

struct RouterCase {
    const char* name;
    int firstCode;
    bool adminPresent;
    std::map<int, std::deque<int>> results;
    std::map<int, std::deque<std::string>> userIds;
    Visits expected;

    // The case's name in the test log instead of its bytes.
    friend void PrintTo(const RouterCase& c, std::ostream* out) { *out << c.name; }
};

class RouterTest : public ScreenTest, public ::testing::WithParamInterface<RouterCase> {};

TEST_P(RouterTest, ShowsTheScreensInTurn)
{
    const RouterCase& c = GetParam();
    CDataStore store;
    if (c.adminPresent) {
        ASSERT_EQ(store.setAdmin(kCy, "\x8A\xC7\x97\x9D", "cy@example.jp", 1), 0);
    }
    ScreenScript script;
    script.results = c.results;
    script.userIds = c.userIds;
    CScreenRouter router(ScriptedTable(script), store);
    router.Run(c.firstCode);
    EXPECT_EQ(script.visits, c.expected);
    EXPECT_TRUE(router.CurrentUserId().empty());
}

const RouterCase kRouterCases[] = {
    // An empty user table leads to the registration before anything else; its end button ends all.
    {"NoAdminRegistrationCancelledEnds", -1, false, {{kAdminRegistVisit, {kRegisterFails}}}, {},
     {{kAdminRegistVisit, ""}}},
    // Completed: mail environment and notification settings, whatever they answer, then the menu.
    {"NoAdminRegistrationLeadsThroughTheSettingsToTheMenu", -1, false,
     {{kAdminRegistVisit, {1}}, {-20, {-100}}, {-21, {-1}}, {-6, {-100}}}, {},
     {{kAdminRegistVisit, ""}, {-20, ""}, {-21, ""}, {-6, ""}}},
    // The simple main window needs no administrator, until it hands over to the card wait screen.
    {"SimpleModeWithoutAdminShowsTheSimpleWindowThenTheChain", -50, false,
     {{-50, {-1}}, {kAdminRegistVisit, {kRegisterFails}}}, {},
     {{-50, ""}, {kAdminRegistVisit, ""}}},
    {"SimpleModeEndsWithItsEnd", -50, true, {{-50, {-100}}}, {}, {{-50, ""}}},
    // The card holder is carried into the screens after the card wait screen.
    {"CardHolderIsCarriedIntoTheDetailedScreens", -1, true,
     {{-1, {-2}}, {-2, {-3}}, {-3, {-4}}, {-4, {-1}}}, {{-1, {kAnn, ""}}},
     {{-1, ""}, {-2, kAnn}, {-3, kAnn}, {-4, kAnn}, {-1, kAnn}}},
    // Taken back after every run, whatever the screen answered.
    {"CardTextIsTakenBackWhateverTheCardWaitAnswers", -1, true,
     {{-1, {-6}}, {-6, {-2}}}, {{-1, {kAnn}}},
     {{-1, ""}, {-6, kAnn}, {-2, kAnn}}},
    // The selected user replaces the card holder for the user change screen.
    {"UserSelectionHandsTheSelectedUserToTheChange", -1, true,
     {{-1, {-6}}, {-6, {-9}}, {-9, {-10}}, {-10, {-100}}}, {{-1, {kAnn}}, {-9, {kBob}}},
     {{-1, ""}, {-6, kAnn}, {-9, kAnn}, {-10, kBob}}},
    // Every code of the table reaches its own screen.
    {"EveryCodeShowsItsScreen", -1, true,
     {{-1, {-2}}, {-2, {-3}}, {-3, {-4}}, {-4, {-5}}, {-5, {-6}}, {-6, {-7}}, {-7, {-8}}, {-8, {-9}},
      {-9, {-10}}, {-10, {-20}}, {-20, {-21}}, {-21, {-22}}, {-22, {-23}}, {-23, {-50}}, {-50, {-100}}},
     {},
     {{-1, ""}, {-2, ""}, {-3, ""}, {-4, ""}, {-5, ""}, {-6, ""}, {-7, ""}, {-8, ""}, {-9, ""},
      {-10, ""}, {-20, ""}, {-21, ""}, {-22, ""}, {-23, ""}, {-50, ""}}},
    // A code outside the table goes to the card wait screen.
    {"UnknownCodeGoesToTheCardWaitScreen", -2, true, {{-2, {-77}}, {-1, {-100}}}, {},
     {{-2, ""}, {-1, ""}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RouterTest, ::testing::ValuesIn(kRouterCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RouterTableTest : public ScreenTest {};

// With neither the code's screen nor the card wait screen, the loop ends instead of spinning.
TEST_F(RouterTableTest, MissingScreensEndTheLoop)
{
    CDataStore store;
    ASSERT_EQ(store.setAdmin(kCy, "\x8A\xC7\x97\x9D", "cy@example.jp", 1), 0);
    ScreenScript script;
    ScreenTable table = ScriptedTable(script);
    table.screens.erase(ScreenCode::CardWait);
    script.results[-2] = {-3};
    table.screens.erase(ScreenCode::MessageCheck);
    CScreenRouter router(table, store);
    router.Run(ScreenCode::Top);
    EXPECT_EQ(script.visits, (Visits{{-2, ""}}));
}

// A store that cannot be read is never taken for one without an administrator: no registration is
// offered; the router says why (a lock held elsewhere asks for another try later, anything else
// points at the file), reads again on "再試行" and ends on "終了".
TEST_F(RouterTableTest, AnUnreadableStoreAsksToRetryAndNeverOffersTheRegistration)
{
    const QString later = QStringLiteral("しばらくしてからもう一度お試しください。");
    const QString rights = QStringLiteral("ファイルとディレクトリの権限、ディスクの空きを確認してください。");
    {
        SCOPED_TRACE("locked by another connection");
        ExclusiveStoreLock lock(StorePath());
        ScreenScript script;
        CScreenRouter router(ScriptedTable(script), *m_store);
        CMessageBox::QueueAnswer(BoxAnswer::Retry);
        CMessageBox::QueueAnswer(BoxAnswer::No);
        router.Run(ScreenCode::CardWait);
        EXPECT_TRUE(script.visits.empty());
        ASSERT_EQ(CMessageBox::History().size(), 2u);  // asked again after the retry
        for (const CMessageBox::Shown& shown : CMessageBox::History()) {
            EXPECT_EQ(shown.buttons, BoxButtons::RetryEnd);
            EXPECT_TRUE(shown.text.endsWith(later)) << shown.text.toStdString();
            EXPECT_FALSE(shown.text.contains(rights));
        }
    }
    CMessageBox::ResetForTest();
    {
        SCOPED_TRACE("no store file");
        TempDir empty;
        CDataStore missing({empty.Path(), kTestPassword});
        ScreenScript script;
        CScreenRouter router(ScriptedTable(script), missing);
        CMessageBox::QueueAnswer(BoxAnswer::No);
        router.Run(ScreenCode::CardWait);
        EXPECT_TRUE(script.visits.empty());
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_TRUE(BoxTexts()[0].endsWith(rights)) << BoxTexts()[0].toStdString();
    }
}

// The simple main window opens four administration screens on top of itself by dialog id.
TEST_F(RouterTableTest, OpenerRunsTheAdministrationScreensByDialogId)
{
    ScreenScript script;
    const ScreenTable table = ScriptedTable(script);
    CBaseDialog parent(102);
    for (const int templateId : {129, 130, 143, 148, 131}) {
        OpenTableScreen(table, templateId, &parent);
    }
    EXPECT_EQ(script.visits, (Visits{{-7, ""}, {-20, ""}, {-21, ""}, {-23, ""}}));
}

}  // namespace
