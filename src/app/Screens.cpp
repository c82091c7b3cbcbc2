// The program's screens, by ScreenCode. One line per screen; a screen that is not listed here does
// not exist in this build, and the router treats its code as an unknown one.
//
//   {ScreenCode::Top, UserScreen<CTopDlg>()},                      // made as CTopDlg(userId, parent)
//   {ScreenCode::AdminMenu, PlainScreen<CAdminMenuDlg>()},         // made as CAdminMenuDlg(parent)
//   {ScreenCode::CardWait, TakingBackUser<CCardWaitDlg>(PlainScreen<CCardWaitDlg>(),
//                                                       &CCardWaitDlg::GetCardText)},

#include "app/ScreenTable.h"

#include "ui/common/ScreenCodes.h"
#include "ui/user/CardWaitDlg.h"
#include "ui/user/MessageCheckDlg.h"
#include "ui/user/MessageWriteDlg.h"
#include "ui/user/SentMessagesDlg.h"
#include "ui/user/SimpleMainDlg.h"
#include "ui/user/TopDlg.h"

ScreenTable BoardScreens()
{
    ScreenTable table;
    table.screens = {
        {ScreenCode::CardWait, TakingBackUser<CCardWaitDlg>(PlainScreen<CCardWaitDlg>(), &CCardWaitDlg::GetCardText)},
        {ScreenCode::SimpleMain, PlainScreen<CSimpleMainDlg>()},
        {ScreenCode::Top, UserScreen<CTopDlg>()},
        {ScreenCode::MessageCheck, UserScreen<CMessageCheckDlg>()},
        {ScreenCode::MessageWrite, UserScreen<CMessageWriteDlg>()},
        {ScreenCode::SentMessages, UserScreen<CSentMessagesDlg>()},
    };
    return table;
}
