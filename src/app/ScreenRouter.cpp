/*
 * Runs the program as a chain of modal screens, where the result of one selects the next. A pass
 * first maps the code to one the table knows, then checks the store for an administrator, and only
 * then makes and runs the screen. The current user id lives in the router between passes: it goes
 * into a screen when that is made and is read back before the screen is destroyed.
 */
#include "app/ScreenRouter.h"

#include "store/DataStore.h"
#include "ui/common/ScreenCodes.h"
#include "ui/common/StoreFailure.h"

#include <utility>

namespace {

// What the administrator registration answers when it registered someone.
constexpr int kAdminRegistered = 1;

// The dialog ids of the administration screens a screen may open on top of itself.
int CodeOfTemplate(int templateId)
{
    switch (templateId) {
    case 129: return ScreenCode::UserRegist;
    case 130: return ScreenCode::MailEnv;
    case 143: return ScreenCode::MailNotify;
    case 148: return ScreenCode::MailError;
    default: return 0;
    }
}

int RunModal(std::unique_ptr<CBaseDialog> screen) { return screen ? screen->exec() : ScreenCode::End; }

}  // namespace

CScreenRouter::CScreenRouter(ScreenTable table, CDataStore& store) : m_table(std::move(table)), m_store(store) {}

void CScreenRouter::Run(int firstCode)
{
    int code = firstCode;
    while (!m_ending && (code = KnownCode(code)) != ScreenCode::End) {
        // 0 means an administrator exists. The read-failure answer is nonzero too, so it must be
        // tested before the bootstrap branch, or an unreadable store would start a registration.
        const int admin = code == ScreenCode::SimpleMain ? 0 : ExistAdmin();
        if (admin == kStoreReadFailed) {
            break;
        }
        if (admin != 0) {
            if (!RunBootstrapChain()) {
                break;
            }
            // The screen asked for before the chain is dropped, not resumed.
            code = KnownCode(ScreenCode::AdminMenu);
            if (code == ScreenCode::End) {
                break;
            }
        }
        code = RunScreen(code);
    }
    m_userId.clear();
}

int CScreenRouter::ExistAdmin()
{
    int answer = m_store.existAdmin();
    while (answer == kStoreReadFailed && AskToRetryStoreRead(nullptr, m_store)) {
        answer = m_store.existAdmin();
    }
    return answer;
}

// Keeps RunScreen's at() from throwing: a code such as 999, absent from the table, becomes the
// card wait code.
int CScreenRouter::KnownCode(int code) const
{
    if (code == ScreenCode::End || m_table.screens.count(code) != 0) {
        return code;
    }
    return m_table.screens.count(ScreenCode::CardWait) != 0 ? ScreenCode::CardWait : ScreenCode::End;
}

bool CScreenRouter::RunBootstrapChain()
{
    if (!m_table.adminRegist || RunModal(m_table.adminRegist(nullptr)) != kAdminRegistered) {
        return false;
    }
    for (const int code : {ScreenCode::MailEnv, ScreenCode::MailNotify}) {
        if (m_ending) {
            return false;
        }
        if (m_table.screens.count(code) != 0) {
            (void)RunScreen(code);
        }
    }
    return !m_ending;
}

int CScreenRouter::RunScreen(int code)
{
    const ScreenEntry& entry = m_table.screens.at(code);
    std::unique_ptr<CBaseDialog> screen = entry.make(m_userId, nullptr);
    if (!screen) {
        return ScreenCode::End;
    }
    const int result = screen->exec();
    // Must come before `screen` goes out of scope. An empty answer also replaces the previous id.
    if (entry.takeBack) {
        m_userId = entry.takeBack(*screen);
    }
    return result;
}

void OpenTableScreen(const ScreenTable& table, int templateId, QWidget* parent)
{
    const auto found = table.screens.find(CodeOfTemplate(templateId));
    if (found != table.screens.end()) {
        (void)RunModal(found->second.make({}, parent));
    }
}
