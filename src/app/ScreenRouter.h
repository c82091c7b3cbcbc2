#pragma once
// CScreenRouter: shows one modal screen at a time. Each screen ends with the ScreenCode of the
// next; -100 ends the loop. Before every screen but the simple main window it makes sure an
// administrator exists, else it runs the bootstrap chain: administrator registration (132; any
// answer but 1 ends the loop), mail environment (-20) and notification settings (-21), whatever
// those answer, then the administrator menu (-6). A store that cannot be read never counts as one
// without an administrator: the router says why and reads again, or ends when the person chooses
// to end. It carries the current user id from the screens
// that choose it (card wait, user selection) into the next ones.
//
// A code without a screen in the table (none of the program's screens answers one) goes to the
// card wait screen; when that is missing too, the loop ends.

#include "app/ScreenTable.h"

#include <string>

class CDataStore;

class CScreenRouter {
public:
    // `store` is start-up's connection, used for the administrator check; it outlives the router.
    CScreenRouter(ScreenTable table, CDataStore& store);

    // Runs the loop from `firstCode` until it ends.
    void Run(int firstCode);
    // No screen is started any more (the one running ends as its owner closes it): the loop ends
    // as on -100. May be called before Run or while a screen runs.
    void End() { m_ending = true; }

    const std::string& CurrentUserId() const { return m_userId; }

private:
    // existAdmin, read again for as long as it fails and the person asks to retry; kStoreReadFailed
    // when the person chose to end instead.
    int ExistAdmin();
    // False when the chain was cancelled: the loop ends.
    bool RunBootstrapChain();
    // `code` when the table has its screen (or it is -100), else -1, else -100.
    int KnownCode(int code) const;
    // One pass: makes, runs and destroys the screen of `code`; answers its result.
    int RunScreen(int code);

    ScreenTable m_table;
    CDataStore& m_store;
    std::string m_userId;
    bool m_ending = false;
};

// Runs the administration screen of dialog `templateId` (129, 130, 143 or 148) modally over
// `parent`, its result ignored; other ids open nothing. The simple main window's buttons use it.
void OpenTableScreen(const ScreenTable& table, int templateId, QWidget* parent);
