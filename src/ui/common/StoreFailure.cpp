/*
 * Words a failed store read by whether the store was busy, and offers another try. The text
 * depends on the store's last operation, so ask for it before using that store again.
 */
#include "ui/common/StoreFailure.h"

#include "store/DataStore.h"
#include "ui/common/MessageBox.h"

QString StoreReadFailedText(const CDataStore& store)
{
    if (store.LastOperationBusy()) {
        return QStringLiteral("データファイルがほかのプログラムに使われているため、読み込めませんでした。\n"
                              "しばらくしてからもう一度お試しください。");
    }
    return QStringLiteral("データファイルを読み込めませんでした。\n"
                          "ファイルとディレクトリの権限、ディスクの空きを確認してください。");
}

bool AskToRetryStoreRead(QWidget* parent, const CDataStore& store)
{
    // A box that closes because its screen ended answers No, so the result is false then too.
    return CMessageBox::Show(parent, StoreReadFailedText(store), {}, BoxButtons::RetryEnd) == BoxAnswer::Retry;
}
