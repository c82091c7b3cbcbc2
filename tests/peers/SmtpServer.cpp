/*
 * Turns the options into an Exim configuration, and the maildir files that Exim stores back into
 * ReceivedMail values. The two halves must agree: the transport in WriteConfig puts a prefix line
 * and two headers before each message, and ParseStored takes them off in the same order. Prepare,
 * WriteConfig and Command supply the directories, the configuration and the command line for the
 * base class. GetMails reads the directory anew on each call, so no mail is cached between calls.
 */
#include "peers/SmtpServer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

namespace {

constexpr const char* kExim = "/usr/sbin/exim4";

// Exim's authenticator for each mechanism name. The user and password are letters and digits, so
// they can stand in the expansion strings as they are.
std::string Authenticator(const std::string& mechanism, const SmtpServerOptions& options)
{
    const std::string& user = options.user;
    const std::string& password = options.password;
    if (mechanism == "CRAM-MD5") {
        // The client's user name arrives in $auth1. For another name the expansion is forced to
        // fail, which Exim treats as a failed authentication, not as an empty secret.
        return "cram:\n  driver = cram_md5\n  public_name = CRAM-MD5\n"
               "  server_secret = ${if eq{$auth1}{" + user + "}{" + password + "}fail}\n  server_set_id = $auth1\n";
    }
    if (mechanism == "LOGIN") {
        // A doubled colon is a literal colon inside Exim's colon-separated list, so the prompts
        // are "Username:" and "Password:". The two answers become $auth1 and $auth2.
        return "login:\n  driver = plaintext\n  public_name = LOGIN\n  server_prompts = Username:: : Password::\n"
               "  server_condition = ${if and{{eq{$auth1}{" + user + "}}{eq{$auth2}{" + password + "}}}}\n"
               "  server_set_id = $auth1\n";
    }
    if (mechanism == "PLAIN") {
        // A PLAIN response holds an authorization identity, the user and the password, separated
        // by NULs. The user is therefore $auth2 here, not $auth1 as for LOGIN.
        return "plain:\n  driver = plaintext\n  public_name = PLAIN\n  server_prompts = :\n"
               "  server_condition = ${if and{{eq{$auth2}{" + user + "}}{eq{$auth3}{" + password + "}}}}\n"
               "  server_set_id = $auth2\n";
    }
    // An unknown mechanism name adds nothing to the configuration and raises no error.
    return std::string();
}

// Orders maildir files as delivered: names begin "<seconds>.M<microseconds>P".
std::pair<long, long> DeliveryTime(const std::filesystem::path& path)
{
    // "1700000000.M42P7" gives {1700000000, 42}. The parts are compared as numbers because as text
    // "M9P" would sort after "M10P". A name without the ".M" part counts as 0 microseconds.
    const std::string name = path.filename().string();
    char* end = nullptr;
    const long seconds = std::strtol(name.c_str(), &end, 10);
    const long micros = end[0] == '.' && end[1] == 'M' ? std::strtol(end + 2, nullptr, 10) : 0;
    return {seconds, micros};
}

// The prefix line that the transport writes before each message: how it was received.
constexpr const char* kPrefix = "X-Memora-Peer: auth=";
constexpr const char* kCipher = " tls=";

// One stored file: the prefix line "X-Memora-Peer: auth=<authenticator> tls=<cipher>\n", then
// the headers Return-path and Envelope-to that Exim added on top, then the message as received.
ReceivedMail ParseStored(const std::string& stored)
{
    ReceivedMail mail;
    // The prefix line ends in a bare LF, unlike the CR LF lines after it, because Exim writes
    // message_prefix verbatim even with use_crlf.
    size_t at = stored.find('\n');
    const std::string prefix = stored.substr(0, at);
    const size_t cipher = prefix.find(kCipher);
    if (prefix.rfind(kPrefix, 0) == 0 && cipher != std::string::npos) {
        // In "X-Memora-Peer: auth=cram tls=" the prefix is 20 characters long and " tls=" starts
        // at 24, so the authenticator is the 4 characters "cram" and the cipher is empty.
        mail.authenticator = prefix.substr(std::strlen(kPrefix), cipher - std::strlen(kPrefix));
        mail.cipher = prefix.substr(cipher + std::strlen(kCipher));
    }
    at = at == std::string::npos ? stored.size() : at + 1;
    // Reads the header at the current offset and moves the offset past it. If another header
    // stands there, it returns "" and stays put, so the calls must follow the order in the file:
    // Return-path, then Envelope-to.
    auto header = [&](const std::string& name) {
        std::string value;
        if (stored.compare(at, name.size(), name) != 0) {
            return value;
        }
        size_t end = at + name.size();
        // A header line goes on while the next line begins with white space (folding).
        for (;;) {
            const size_t lineEnd = stored.find("\r\n", end);
            value += stored.substr(end, lineEnd - end);
            end = lineEnd == std::string::npos ? stored.size() : lineEnd + 2;
            if (end >= stored.size() || (stored[end] != ' ' && stored[end] != '\t')) {
                break;
            }
        }
        at = end;
        return value;
    };
    mail.sender = header("Return-path: ");
    // Bounce messages have the null sender "<>", which becomes an empty string here.
    if (mail.sender.size() >= 2 && mail.sender.front() == '<' && mail.sender.back() == '>') {
        mail.sender = mail.sender.substr(1, mail.sender.size() - 2);
    }
    std::istringstream recipients(header("Envelope-to: "));
    for (std::string address; std::getline(recipients, address, ',');) {
        // Drops the space after a comma and any folding white space that header kept. A piece of
        // nothing but white space is erased whole and then skipped.
        address.erase(0, address.find_first_not_of(" \t"));
        if (!address.empty()) {
            mail.recipients.push_back(address);
        }
    }
    mail.data = stored.substr(std::min(at, stored.size()));
    return mail;
}

} // namespace

// The base class is initialised before m_options, so it reads tls and certificateNames before the
// options are moved away.
CSmtpServer::CSmtpServer(SmtpServerOptions options)
    : CServerPeer({"exim", "memora-smtp-", "220", "exim.out", {"log/mainlog", "log/paniclog"}}, options.tls,
                  options.certificateNames),
      m_options(std::move(options))
{
}

bool CSmtpServer::Prepare()
{
    return MakeDirectories({Dir() + "/spool", Dir() + "/log", MailDir()}, true);
}

// -bdf: the daemon stays in the foreground, so it is our child and in our process group.
std::vector<std::string> CSmtpServer::Command() const
{
    // Ports 4025 and 4465 give "4025:4465". The items carry no address, so local_interfaces in the
    // configuration still keeps the listener on loopback, and tls_on_connect_ports there marks the
    // second port as TLS from the first byte.
    std::string ports = std::to_string(GetPort());
    if (GetTlsPort() != 0) {
        ports.append(":").append(std::to_string(GetTlsPort()));
    }
    return {kExim, "-C", Dir() + "/exim.conf", "-bdf", "-oX", ports};
}

bool CSmtpServer::WriteConfig() const
{
    const peers::RunAccount account = peers::ServerAccount();
    std::string refused;
    for (const std::string& address : m_options.refusedRecipients) {
        refused += (refused.empty() ? "" : " : ") + address;
    }
    // The empty received_header_text stops Exim from adding a Received header, which would
    // otherwise become part of ReceivedMail::data.
    std::string config =
        "primary_hostname = smtp.memora.test\n"
        "qualify_domain = memora.test\n"
        "spool_directory = " + Dir() + "/spool\n"
        "log_file_path = " + Dir() + "/log/%slog\n"
        "exim_user = " + account.user + "\n"
        "exim_group = " + account.group + "\n"
        "never_users =\n"
        "keep_environment =\n"
        "local_interfaces = 127.0.0.1\n"
        // No look-ups of any kind: the tests send no traffic beyond loopback.
        "host_lookup =\n"
        "rfc1413_hosts =\n"
        "received_header_text =\n"
        "acl_smtp_rcpt = acl_rcpt\n";
    if (m_options.authOnlyWithTls) {
        // Exim expands this for the session: without a cipher the host list is empty and AUTH is
        // not advertised; inside TLS it is "*", every host.
        config += "auth_advertise_hosts = ${if eq{$tls_in_cipher}{}{}{*}}\n";
    }
    if (m_options.tls) {
        config += "tls_certificate = " + Certificates().certFile + "\ntls_privatekey = " + Certificates().keyFile +
                  "\ntls_advertise_hosts = *\ntls_on_connect_ports = " + std::to_string(GetTlsPort()) + "\n";
    } else {
        // Set explicitly, because recent Exim offers STARTTLS to every host by default.
        config += "tls_advertise_hosts =\n";
    }
    // Exim tests the ACL statements from top to bottom. A refused recipient is thus denied even to
    // an authenticated client, and the closing accept is needed because an ACL that runs out of
    // statements denies.
    config += "begin acl\nacl_rcpt:\n";
    if (!refused.empty()) {
        config += "  deny recipients = " + refused + "\n";
    }
    if (m_options.requireAuth) {
        config += "  deny !authenticated = *\n       message = authentication required\n";
    }
    // The only router accepts every address, whatever its domain, so all mail ends in the maildir.
    // ParseStored relies on the header options: a Delivery-date line, for example, would be taken
    // for message data.
    config += "  accept\n"
              "begin routers\nstore:\n  driver = accept\n  transport = maildir\n"
              "begin transports\nmaildir:\n  driver = appendfile\n  directory = " + MailDir() +
              "\n  maildir_format\n  user = " + account.user + "\n  group = " + account.group +
              "\n  delivery_date_add = false\n  envelope_to_add = true\n  return_path_add = true\n"
              // All recipients of a message in one file, named together in Envelope-to.
              "  batch_max = 1000\n"
              "  message_prefix = \"" + std::string(kPrefix) + "$sender_host_authenticated" + kCipher + "$tls_in_cipher\\n\"\n"
              "  use_crlf\n"
              "begin authenticators\n";
    std::istringstream mechanisms(m_options.mechanisms);
    for (std::string mechanism; mechanisms >> mechanism;) {
        config += Authenticator(mechanism, m_options);
    }
    return peers::WriteFile(Dir() + "/exim.conf", config);
}

std::vector<ReceivedMail> CSmtpServer::GetMails() const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Prepare creates only the mail directory itself. While "new" does not exist, the error code
    // makes this an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(MailDir() + "/new", error)) {
        files.push_back(entry.path());
    }
    // Directory iteration has no defined order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return DeliveryTime(a) < DeliveryTime(b); });
    std::vector<ReceivedMail> mails;
    for (const auto& file : files) {
        mails.push_back(ParseStored(peers::ReadFile(file.string())));
    }
    return mails;
}

std::vector<ReceivedMail> CSmtpServer::WaitForMails(size_t count, std::chrono::milliseconds limit) const
{
    // The first look comes before any check of the clock, so a limit of zero still returns what is
    // there. When time runs out the result holds fewer than count mails, so callers must check its
    // size before indexing.
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<ReceivedMail> mails = GetMails();
    while (mails.size() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mails = GetMails();
    }
    return mails;
}
