#pragma once
// Screens for router tests: each screen of a scripted table records that it was made (its code and
// the user id it was given) and ends at once with the next result scripted for its code (-100 when
// the script has none left, so no test can loop for ever).

#include "app/ScreenTable.h"
#include "store/DataStore.h"
#include "ui/common/ScreenCodes.h"

#include <QTimer>

#include <deque>
#include <map>
#include <string>
#include <vector>

// The administrator registration's code in a scripted run (it has no ScreenCode of its own).
inline constexpr int kAdminRegistVisit = 132;

struct ScreenVisit {
    int code;
    std::string userId;
    bool operator==(const ScreenVisit&) const = default;
};

struct ScreenScript {
    std::map<int, std::deque<int>> results;          // code (or kAdminRegistVisit) -> results in turn
    std::map<int, std::deque<std::string>> userIds;  // -1 and -9: the user id each run hands back
    std::vector<ScreenVisit> visits;
    std::string adminId = "0123456789ABCDEF";        // registered when the registration answers 1

    int Next(int code)
    {
        std::deque<int>& queue = results[code];
        if (queue.empty()) {
            return ScreenCode::End;
        }
        const int result = queue.front();
        queue.pop_front();
        return result;
    }

    std::string NextUserId(int code)
    {
        std::deque<std::string>& queue = userIds[code];
        if (queue.empty()) {
            return {};
        }
        std::string id = queue.front();
        queue.pop_front();
        return id;
    }
};

class CScriptedScreen : public CBaseDialog {
public:
    CScriptedScreen(int result, QWidget* parent) : CBaseDialog(0, parent), m_result(result) {}

protected:
    void OnInitDialog() override
    {
        CBaseDialog::OnInitDialog();
        QTimer::singleShot(0, this, [this] { done(m_result); });
    }

private:
    int m_result;
};

inline const std::vector<int>& AllScreenCodes()
{
    static const std::vector<int> codes = {
        ScreenCode::CardWait, ScreenCode::Top, ScreenCode::MessageCheck, ScreenCode::MessageWrite,
        ScreenCode::SentMessages, ScreenCode::AdminMenu, ScreenCode::UserRegist, ScreenCode::UserDelete,
        ScreenCode::UserSelect, ScreenCode::UserChange, ScreenCode::MailEnv, ScreenCode::MailNotify,
        ScreenCode::Option, ScreenCode::MailError, ScreenCode::SimpleMain};
    return codes;
}

// Every screen of the router's table, scripted by `script` (which outlives the table's use).
inline ScreenTable ScriptedTable(ScreenScript& script)
{
    ScreenTable table;
    for (const int code : AllScreenCodes()) {
        ScreenEntry entry;
        entry.make = [&script, code](const std::string& userId, QWidget* parent) {
            script.visits.push_back({code, userId});
            return std::make_unique<CScriptedScreen>(script.Next(code), parent);
        };
        if (code == ScreenCode::CardWait || code == ScreenCode::UserSelect) {
            entry.takeBack = [&script, code](CBaseDialog&) { return script.NextUserId(code); };
        }
        table.screens[code] = entry;
    }
    table.adminRegist = [&script](QWidget* parent) {
        script.visits.push_back({kAdminRegistVisit, {}});
        const int result = script.Next(kAdminRegistVisit);
        if (result == 1) {
            CDataStore store;
            EXPECT_EQ(store.setAdmin(script.adminId, "\x8A\xC7\x97\x9D", "admin@example.jp", 1), 0);  // 管理
        }
        return std::make_unique<CScriptedScreen>(result, parent);
    };
    return table;
}
