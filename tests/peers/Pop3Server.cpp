#include "peers/Pop3Server.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

namespace {

constexpr const char* kDovecot = "/usr/sbin/dovecot";

// The maildir file name without its ":2,..." flags, which Dovecot adds when a mail is read.
std::string BaseName(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    return name.substr(0, name.find(':'));
}

} // namespace

CPop3Server::CPop3Server(Pop3ServerOptions options)
    : CServerPeer({"dovecot", "memora-pop3-", "+OK", "dovecot.out", {"dovecot.log"}, SOCK_STREAM,
                   options.submissionRelayPort != 0 ? 2 : 0},
                  options.tls, options.certificateNames),
      m_options(std::move(options))
{
}

// The run and state directories stay with the master (root when the tests run as root); the
// home and the mailbox belong to the account the mail processes run as.
bool CPop3Server::Prepare()
{
    const std::string mailbox = MailDir();
    if (!MakeDirectories({Dir() + "/run", Dir() + "/state"}, false) ||
        !MakeDirectories({Dir() + "/home", mailbox, mailbox + "/new", mailbox + "/cur", mailbox + "/tmp"}, true)) {
        return false;
    }
    if (!peers::WriteFile(Dir() + "/passwd", m_options.user + ":{PLAIN}" + m_options.password + "\n")) {
        return Fail("cannot write the password file");
    }
    // Every token login asks the introspection endpoint; its "sub" must be the account logging in.
    if (!m_options.oauthIntrospectionUrl.empty() &&
        !peers::WriteFile(Dir() + "/oauth2.conf", "introspection_mode = post\n"
                                                  "introspection_url = " + m_options.oauthIntrospectionUrl + "\n"
                                                  "force_introspection = yes\n"
                                                  "username_attribute = sub\n"
                                                  "active_attribute = active\n"
                                                  "active_value = true\n"
                                                  "timeout_msecs = 5000\n")) {
        return Fail("cannot write the token check's settings");
    }
    return true;
}

std::vector<std::string> CPop3Server::Command() const
{
    return {kDovecot, "-F", "-c", Dir() + "/dovecot.conf"};
}

bool CPop3Server::WriteConfig() const
{
    const peers::RunAccount account = peers::ServerAccount();
    std::string config =
        "base_dir = " + Dir() + "/run\n"
        "state_dir = " + Dir() + "/state\n"
        "log_path = " + Dir() + "/dovecot.log\n"
        "instance_name = memora-test-pop3\n"
        "protocols = pop3" + std::string(m_options.submissionRelayPort != 0 ? " submission" : "") + "\n"
        "listen = 127.0.0.1\n"
        // Neither login nor mail processes may run as root; the server account owns the mailbox.
        "default_internal_user = " + account.user + "\n"
        "default_internal_group = " + account.group + "\n"
        "default_login_user = " + account.user + "\n"
        "first_valid_uid = " + std::to_string(account.uid) + "\n"
        "first_valid_gid = " + std::to_string(account.gid) + "\n"
        "disable_plaintext_auth = no\n"
        // Refused logins answer at once; the default two-second delay only slows the tests.
        "auth_failure_delay = 0\n" +
        PassdbConfig() +
        "userdb {\n  driver = static\n  args = uid=" + std::to_string(account.uid) + " gid=" + std::to_string(account.gid) +
        " home=" + Dir() + "/home mail=maildir:" + MailDir() + ":INDEX=" + Dir() + "/home/index\n}\n"
        // No chroot: a non-root test run cannot chroot, and the directory is ours anyway.
        // Without the penalty listener, refused logins do not slow the next ones from 127.0.0.1.
        "service anvil {\n  chroot =\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
        "service pop3-login {\n  chroot =\n"
        "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " + std::to_string(GetPort()) + "\n  }\n"
        "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " + std::to_string(GetTlsPort()) +
        "\n    ssl = yes\n  }\n}\n" +
        SubmissionConfig();
    if (m_options.tls) {
        config += "ssl = yes\nssl_cert = <" + Certificates().certFile + "\nssl_key = <" + Certificates().keyFile +
                  "\nssl_min_protocol = TLSv1.2\n";
    } else {
        config += "ssl = no\n";
    }
    return peers::WriteFile(Dir() + "/dovecot.conf", config);
}

std::string CPop3Server::PassdbConfig() const
{
    if (m_options.oauthIntrospectionUrl.empty()) {
        return "auth_mechanisms = plain apop\n"
               "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + Dir() + "/passwd\n}\n";
    }
    return "auth_mechanisms = xoauth2 oauthbearer\n"
           "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + Dir() + "/oauth2.conf\n}\n";
}

std::string CPop3Server::SubmissionConfig() const
{
    if (m_options.submissionRelayPort == 0) {
        return std::string();
    }
    return "hostname = localhost\n"
           "submission_relay_host = 127.0.0.1\n"
           "submission_relay_port = " + std::to_string(m_options.submissionRelayPort) + "\n"
           "submission_relay_ssl = no\n"
           "submission_relay_trusted = yes\n"
           "service submission-login {\n  chroot =\n"
           "  inet_listener submission {\n    address = 127.0.0.1\n    port = " + std::to_string(GetSubmissionPort()) + "\n  }\n"
           "  inet_listener submissions {\n    address = 127.0.0.1\n    port = " + std::to_string(GetSubmissionTlsPort()) +
           "\n    ssl = yes\n  }\n}\n";
}

bool CPop3Server::AddMail(const std::string& bytes)
{
    if (Dir().empty()) {
        return false;
    }
    // Dovecot numbers new mails in the order of their names: a zero-padded counter keeps the
    // order of AddMail.
    char name[64];
    std::snprintf(name, sizeof name, "%ld.%08d.memora", static_cast<long>(std::time(nullptr)), ++m_added);
    const std::string temporary = MailDir() + "/tmp/" + name;
    const std::string final = MailDir() + "/new/" + name;
    return peers::WriteFile(temporary, bytes) && peers::HandOver(temporary) && rename(temporary.c_str(), final.c_str()) == 0;
}

std::vector<std::string> CPop3Server::GetMails() const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const char* folder : {"/new", "/cur"}) {
        for (const auto& entry : std::filesystem::directory_iterator(MailDir() + folder, error)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return BaseName(a) < BaseName(b); });
    std::vector<std::string> mails;
    for (const auto& file : files) {
        mails.push_back(peers::ReadFile(file.string()));
    }
    return mails;
}
