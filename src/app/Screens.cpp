// The program's screens, by ScreenCode. One line per screen; a screen that is not listed here does
// not exist in this build, and the router treats its code as an unknown one.
//
//   {ScreenCode::Top, UserScreen<CTopDlg>()},                      // made as CTopDlg(userId, parent)
//   {ScreenCode::AdminMenu, PlainScreen<CAdminMenuDlg>()},         // made as CAdminMenuDlg(parent)
//   {ScreenCode::CardWait, TakingBackUser<CCardWaitDlg>(PlainScreen<CCardWaitDlg>(),
//                                                       &CCardWaitDlg::GetCardText)},

#include "app/ScreenTable.h"

#include "ui/admin/AdminMenuDlg.h"
#include "ui/admin/AdminRegistDlg.h"
#include "ui/admin/MailEnvDlg.h"
#include "ui/admin/MailErrorDlg.h"
#include "ui/admin/MailNotifyDlg.h"
#include "ui/admin/OptionDlg.h"
#include "ui/admin/UserChangeDlg.h"
#include "ui/admin/UserDeleteDlg.h"
#include "ui/admin/UserRegistDlg.h"
#include "ui/admin/UserSelectDlg.h"
#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/MessageWriteDlg.h"
#include "ui/user/SentMessagesDlg.h"
#include "ui/user/SimpleMainDlg.h"
#include "ui/user/TopDlg.h"

// Builds a new table on each call. It holds only functions, so no dialog is constructed here; that
// happens when an entry's `make` is called, and the caller owns the result. The card wait and user
// selection screens are the two that replace the current user id; after the others it stays as it
// was.
ScreenTable BoardScreens()
{
    ScreenTable table;
    // The codes are map keys: of two lines with the same code just one would survive, without a
    // compile error.
    table.screens = {
        {ScreenCode::CardWait, TakingBackUser<CCardWaitDlg>(PlainScreen<CCardWaitDlg>(), &CCardWaitDlg::GetCardText)},
        {ScreenCode::SimpleMain, PlainScreen<CSimpleMainDlg>()},
        {ScreenCode::Top, UserScreen<CTopDlg>()},
        {ScreenCode::MessageCheck, UserScreen<CMessageCheckDlg>()},
        {ScreenCode::MessageWrite, UserScreen<CMessageWriteDlg>()},
        {ScreenCode::SentMessages, UserScreen<CSentMessagesDlg>()},
        {ScreenCode::AdminMenu, PlainScreen<CAdminMenuDlg>()},
        {ScreenCode::UserRegist, PlainScreen<CUserRegistDlg>()},
        {ScreenCode::UserDelete, PlainScreen<CUserDeleteDlg>()},
        {ScreenCode::UserSelect, TakingBackUser<CUserSelectDlg>(PlainScreen<CUserSelectDlg>(), &CUserSelectDlg::SelectedUserId)},
        {ScreenCode::UserChange, {[](const std::string& userId, QWidget* parent) {
                                      // Written out because this dialog's constructor takes only
                                      // the parent, so neither PlainScreen nor UserScreen fits.
                                      auto screen = std::make_unique<CUserChangeDlg>(parent);
                                      // Set before the screen is handed over, so the dialog has
                                      // its user by the time exec runs. If user selection gave
                                      // back "7" and answered this screen's code, "7" arrives
                                      // here.
                                      screen->SetUserId(userId);
                                      return screen;
                                  }, {}}},
        {ScreenCode::MailEnv, PlainScreen<CMailEnvDlg>()},
        {ScreenCode::MailNotify, PlainScreen<CMailNotifyDlg>()},
        {ScreenCode::Option, PlainScreen<COptionDlg>()},
        {ScreenCode::MailError, PlainScreen<CMailErrorDlg>()},
    };
    // Kept outside the map, so no screen's result can lead to it, and it gets no user id: the
    // router reaches it through the bootstrap chain alone.
    table.adminRegist = [](QWidget* parent) { return std::make_unique<CAdminRegistDlg>(parent); };
    return table;
}
