/*
 * Turns start-up failures into the Japanese text shown to the person at the screen. Each function
 * picks a message by status and fills in the path concerned, so that the text names what to check
 * or repair. Nothing here reads files or keeps state; paths and the creation command come from the
 * caller.
 */
#include "app/StartupTexts.h"

namespace {

// Decodes the path as UTF-8, which the lock file's Japanese name needs.
QString Path(const std::string& path) { return QString::fromStdString(path); }

// Starts as a sentence of its own, yet also reads on after 「移してから」 in the store text; a new
// wording must fit both places.
QString CreateHint(const QString& initdbCommand)
{
    return QStringLiteral("次のコマンドで作成してください:\n%1").arg(initdbCommand);
}

}  // namespace

QString AlreadyRunningText() { return QStringLiteral("すでに起動しています。"); }

QString LockFailedText(const std::string& lockFile)
{
    return QStringLiteral("起動できません。ロックファイル %1 を作成できません。\n"
                          "このディレクトリに書き込めるか確認してください。")
        .arg(Path(lockFile));
}

// Statuses other than missing and unreadable count as wrong content, so a newly added one would
// get that text too.
QString ConfFailureText(ConfStatus status, const std::string& confPath, const QString& initdbCommand)
{
    switch (status) {
    case ConfStatus::Missing:
        // Both values go into one arg call, which replaces them in a single pass: a path
        // containing "%2" stays as it is. Two chained calls would put the command into the path.
        return QStringLiteral("設定ファイル %1 がありません。\n%2").arg(Path(confPath), CreateHint(initdbCommand));
    case ConfStatus::Unreadable:
        return QStringLiteral("設定ファイル %1 を読めません。\nファイルの所有者と権限を確認してください。")
            .arg(Path(confPath));
    default:
        return QStringLiteral("設定ファイル %1 の内容が正しくありません"
                              "（[store] の password がないか、読めない行があります）。\n"
                              "memora-initdb が作成したときの形に直してください。")
            .arg(Path(confPath));
    }
}

QString StoreFailureText(MdbOpenStatus status, const std::string& storePath, const QString& initdbCommand)
{
    switch (status) {
    case MdbOpenStatus::Missing:
        return QStringLiteral("データファイル %1 がありません。\n%2").arg(Path(storePath), CreateHint(initdbCommand));
    case MdbOpenStatus::Refused:
    case MdbOpenStatus::BadConnectText:
        // The existing file has to be moved away before the creation command is run, hence the
        // hint comes last.
        return QStringLiteral("データファイル %1 を開けません。\n"
                              "パスワードが違うか、暗号化されたデータファイルではありません。\n"
                              "memora.conf のパスワードを確認してください。新しく作り直すときは、"
                              "このファイルを移してから%2")
            .arg(Path(storePath), CreateHint(initdbCommand));
    case MdbOpenStatus::Busy:
        return QStringLiteral("データファイル %1 はほかのプログラムに使われているため、開けませんでした。\n"
                              "しばらくしてからもう一度起動してください。")
            .arg(Path(storePath));
    case MdbOpenStatus::NoCipher:
        return QStringLiteral("データファイル %1 を開けません。\n"
                              "読み込まれた SQLite ライブラリが暗号化に対応していません。\n"
                              "SQLCipher (libsqlcipher1) を入れ直してください。")
            .arg(Path(storePath));
    default:
        return QStringLiteral("データファイル %1 を開けません。\n"
                              "ファイルとディレクトリの権限、ディスクの空きを確認してください。")
            .arg(Path(storePath));
    }
}

// For a store on a database server: no data file or creation command is named, just the
// configuration file that holds the connection settings.
QString ServerStoreFailureText(MdbOpenStatus status, const std::string& confPath)
{
    // The same status means a password problem for a data file, but unusable connection settings
    // here. Every other status, Busy included, gets the general connection text below.
    if (status == MdbOpenStatus::BadConnectText) {
        return QStringLiteral("設定ファイル %1 のデータベース接続設定を使えません。\n"
                              "conninfo にパスワードを書かず、passfile は所有者だけが読めるように (0600) "
                              "してください。")
            .arg(Path(confPath));
    }
    return QStringLiteral("データベースサーバに接続できません。\n"
                          "設定ファイル %1 の conninfo (サーバ名、ポート、データベース名、ユーザ) と passfile、"
                          "サーバが動いているかを確認してください。")
        .arg(Path(confPath));
}
