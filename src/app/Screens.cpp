// The program's screens, by ScreenCode. One line per screen; a screen that is not listed here does
// not exist in this build, and the router treats its code as an unknown one.
//
//   {ScreenCode::Top, UserScreen<CTopDlg>()},                      // made as CTopDlg(userId, parent)
//   {ScreenCode::AdminMenu, PlainScreen<CAdminMenuDlg>()},         // made as CAdminMenuDlg(parent)
//   {ScreenCode::CardWait, TakingBackUser<CCardWaitDlg>(PlainScreen<CCardWaitDlg>(),
//                                                       &CCardWaitDlg::GetCardText)},

#include "app/ScreenTable.h"

#include "ui/common/ScreenCodes.h"

ScreenTable BoardScreens()
{
    ScreenTable table;
    table.screens = {
    };
    return table;
}
