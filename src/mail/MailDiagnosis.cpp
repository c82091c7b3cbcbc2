// Each failure is named by its step: the client's result says which command failed, the socket's
// recorded failure says why a connection or TLS start did, and the server's line says the rest.

#include "mail/MailDiagnosis.h"

#include "mail/Mailbox.h"
#include "mail/OutgoingMail.h"
#include "protocols/Charset.h"
#include "protocols/Pop3Client.h"
#include "protocols/SmtpClient.h"
#include "runtime/AsciiText.h"
#include "runtime/MailDate.h"
#include "runtime/PortNumber.h"
#include "runtime/StrList.h"

#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// A host name as the text shows it: names are ASCII, anything else is shown as "?".
std::string Shown(const std::string& host)
{
    return PrintableLine(host, 255);
}

std::string Sjis(std::string_view utf8)
{
    return Utf8ToSjis(utf8.data(), static_cast<int>(utf8.size())).GetText();
}

// " (サーバの応答: 550 ...)" when the server said something.
std::string ServerSaid(const std::string& line)
{
    return line.empty() ? std::string() : " (サーバの応答: " + line + ")";
}

std::string HostPort(const std::string& host, int port)
{
    return "「" + Shown(host) + ":" + std::to_string(port) + "」";
}

// The connection step, named by why the socket failed. `starttls` names the upgrade command of the
// protocol for a server that did not offer it.
std::string ConnectionText(SocketFailure failure, const std::string& host, int port)
{
    switch (failure) {
    case SocketFailure::NameNotFound:
        return "名前解決に失敗しました: サーバ「" + Shown(host) + "」が見つかりません。サーバ名を確認してください。";
    case SocketFailure::Refused:
        return "接続できません: " + HostPort(host, port) + "は接続を拒否しました。ポート番号を確認してください。";
    case SocketFailure::TimedOut:
        return "接続できません: " + HostPort(host, port) + "から時間内に応答がありません。";
    case SocketFailure::Unreachable:
        return "接続できません: " + HostPort(host, port) + "に到達できません。";
    case SocketFailure::Cancelled:
        return "中止しました。";
    case SocketFailure::Closed:
        return "サーバが接続を切断しました。";
    case SocketFailure::TlsNameMismatch:
        return "暗号化(TLS)できません: サーバの証明書は「" + Shown(host) + "」ではなく別の名前のものです。";
    case SocketFailure::TlsUntrusted:
        return "暗号化(TLS)できません: サーバの証明書を信頼できません（発行元が信頼されていないか、自己署名です）。";
    case SocketFailure::TlsCertificate:
        return "暗号化(TLS)できません: サーバの証明書に問題があります（有効期限など）。";
    case SocketFailure::TlsProtocol:
        return "暗号化(TLS)を開始できません。ポート番号と暗号化の方式を確認してください。";
    case SocketFailure::None:
    case SocketFailure::Other:
        break;
    }
    return "接続できません: " + HostPort(host, port);
}

std::string SendFailureText(const DeliveryReport& r)
{
    const std::string said = ServerSaid(r.serverLine);
    if (IsSmtpLoginFailure(r.result)) {
        return "ログインできません: " + r.authMechanism + "での認証が拒否されました" + said + "。サーバの対応する方式: " +
               r.offeredMechanisms + "。アカウントとパスワードを確認してください。";
    }
    switch (r.result) {
    case kSmtpConnectFailed:
        if (r.direct && r.host.empty()) {
            return "宛先のメールサーバ(MXレコード)が見つかりません。送信用メールサーバを指定してください。";
        }
        return ConnectionText(r.failure, r.host, r.port);
    case kSmtpBadGreeting:
        return "接続しましたが、メールサーバとして応答しません" + said + "。";
    case kSmtpHelloRefused:
        return "EHLO/HELOが拒否されました" + said + "。";
    case kSmtpTlsFailed:
        if (r.startTlsMissing) {
            return "暗号化(TLS)できません: サーバがSTARTTLSを提供していません" + said + "。";
        }
        return ConnectionText(r.failure, r.host, r.port);
    case kSmtpSenderRefused:
        return "送信者のメールアドレスが拒否されました" + said + "。";
    case kSmtpRecipientRefused:
        return "宛先のメールアドレスが拒否されました" + said + "。";
    case kSmtpDataRefused:
    case kSmtpMessageRefused:
        return "メール本文が拒否されました" + said + "。";
    default:
        // A send or receive that broke off: the socket knows why.
        return ConnectionText(r.failure, r.host, r.port) + said;
    }
}

// The context of one test: the screen's settings, and the time limits of a person waiting.
DeliveryContext CheckContext(const FieldMap& settings, DeliveryOptions options, const CancelCheck& cancel)
{
    options.timeLimits = SocketTimeLimits{kCheckConnectMs, kCheckWaitMs, kCheckSessionMs};
    return DeliveryContext{settings, std::move(options), cancel};
}

std::string ReceiveFailureText(const CPop3Client& client, Pop3Result result, const std::string& host, int port)
{
    const std::string said = ServerSaid(client.GetLastResponseLine());
    switch (result) {
    case kPop3ConnectFailed:
        return ConnectionText(client.GetLastFailure(), host, port);
    case kPop3BadGreeting:
        return "接続しましたが、POP3サーバとして応答しません" + said + "。";
    case kPop3TlsFailed:
        if (client.StlsMissing()) {
            return "暗号化(TLS)できません: サーバがSTLSを提供していません" + said + "。";
        }
        return ConnectionText(client.GetLastFailure(), host, port);
    case kPop3ApopRefused:
        return "ログインできません: APOPでの認証が拒否されました" + said + "。アカウントとパスワードを確認してください。";
    case kPop3UserRefused:
    case kPop3PassRefused:
        return "ログインできません: USER/PASSでの認証が拒否されました" + said + "。アカウントとパスワードを確認してください。";
    default:
        return ConnectionText(client.GetLastFailure(), host, port) + said;
    }
}

// The number of mails by STAT ("+OK n size"); -1 when it does not answer so.
int StatCount(CPop3Client& client)
{
    std::string reply;
    if (client.SendCommand("STAT\r\n", reply, false) != 0 || reply.rfind("+OK ", 0) != 0) {
        return -1;
    }
    return std::atoi(reply.c_str() + 4);
}

} // namespace

MailCheck TestSend(const FieldMap& settings, const DeliveryOptions& options, const CancelCheck& cancel)
{
    const std::string& address = FieldValue(settings, "mail_address");
    if (address.empty()) {
        return {false, "管理者メールアドレスが入力されていません。"};
    }
    FieldMap fields = settings;
    fields["recv_name"] = FieldValue(settings, "mail_user");
    fields["recv_mail"] = address;
    fields["title"] = Sjis("伝言板 送信テスト");
    fields["body"] = Sjis("伝言板の送信テストです。\r\nこのメールが届いていれば、送信の設定は正しく動いています。\r\n");
    const DeliveryReport report =
        DeliverReporting(CheckContext(settings, options, cancel), address, ComposeMessage(fields, MailDateNow().GetText()));
    if (cancel && cancel()) {
        return {false, "中止しました。"};
    }
    // A refused QUIT comes after the server took the message.
    if (report.result == kSmtpOk || report.result == kSmtpQuitRefused) {
        return {true, "送信しました" + ServerSaid(report.acceptedLine)};
    }
    return {false, SendFailureText(report)};
}

MailCheck TestReceive(const FieldMap& settings, const DeliveryOptions& options, const CancelCheck& cancel)
{
    const std::string& host = FieldValue(settings, "mail_pop_ip");
    if (host.empty()) {
        return {false, "POPサーバ名が入力されていません。"};
    }
    if (FieldValue(settings, "mail_pop_port").empty()) {
        return {false, "POP3のポート番号が入力されていません（詳細設定）。"};
    }
    // Without an account the client logs in not at all, and no mailbox would be seen.
    if (FieldValue(settings, "mail_pop_acount").empty()) {
        return {false, "POP3のアカウントが入力されていません。"};
    }
    const int port = ParsePortNumber(FieldValue(settings, "mail_pop_port"));
    CPop3Client client;
    client.SetAuth(FieldValue(settings, "mail_pop_acount").c_str(), FieldValue(settings, "mail_pop_password").c_str());
    const Pop3Result result = OpenMailbox(client, CheckContext(settings, options, cancel));
    if (cancel && cancel()) {
        return {false, "中止しました。"};
    }
    // A server that refuses UIDL has still logged the account in.
    if (result != kPop3Ok && result != kPop3ListRefused) {
        return {false, ReceiveFailureText(client, result, host, port)};
    }
    const bool uidl = result == kPop3Ok;
    const int count = uidl ? client.GetMessageCount() : StatCount(client);
    std::string text = "ログインしました。メール: " + (count >= 0 ? std::to_string(count) + "通" : std::string("不明")) +
                       "、UIDL: " + (uidl ? "対応" : "非対応（メールを区別できないため受信できません）") + "、暗号化: ";
    if (client.IsTls()) {
        text += client.GetTlsProtocol() + " (証明書: " + client.GetTlsPeerSubject() + ")";
    } else {
        text += "なし";
    }
    client.Quit();
    return {uidl, text};
}
