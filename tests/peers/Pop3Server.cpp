#include "peers/Pop3Server.h"

#include <sys/stat.h>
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

CPop3Server::CPop3Server(Pop3ServerOptions options) : m_options(std::move(options))
{
}

CPop3Server::~CPop3Server()
{
    Stop();
}

bool CPop3Server::Start()
{
    Stop();
    m_error.clear();
    m_dir = peers::MakeTempDir("memora-pop3-");
    if (m_dir.empty()) {
        m_error = "no temporary directory";
        return false;
    }
    const std::string mailbox = MailDir();
    for (const std::string& dir : {m_dir + "/run", m_dir + "/state", m_dir + "/home", mailbox, mailbox + "/new",
                                   mailbox + "/cur", mailbox + "/tmp"}) {
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            m_error = "cannot create " + dir;
            return false;
        }
    }
    for (const std::string& dir : {m_dir + "/home", mailbox, mailbox + "/new", mailbox + "/cur", mailbox + "/tmp"}) {
        peers::HandOver(dir);
    }
    if (m_options.tls && !peers::MakeTestCertificates(m_dir, m_options.certificateNames, m_certificates)) {
        m_error = "cannot make certificates: " + peers::ReadFile(m_dir + "/openssl.log");
        return false;
    }
    if (!peers::WriteFile(m_dir + "/passwd", m_options.user + ":{PLAIN}" + m_options.password + "\n")) {
        m_error = "cannot write the password file";
        return false;
    }
    const peers::ServerLaunch launch{[this] { return WriteConfig(); },
                                     [this] { return std::vector<std::string>{kDovecot, "-F", "-c", m_dir + "/dovecot.conf"}; },
                                     m_dir + "/dovecot.out", m_dir, "+OK"};
    if (peers::LaunchOnFreePorts(m_process, launch, m_options.tls, m_port, m_tlsPort)) {
        return true;
    }
    m_error = "dovecot did not start: " + GetLog();
    return false;
}

void CPop3Server::Stop()
{
    m_process.Stop();
    peers::RemoveTree(m_dir);
    m_dir.clear();
    m_port = 0;
    m_tlsPort = 0;
}

bool CPop3Server::WriteConfig() const
{
    const peers::RunAccount account = peers::ServerAccount();
    std::string config =
        "base_dir = " + m_dir + "/run\n"
        "state_dir = " + m_dir + "/state\n"
        "log_path = " + m_dir + "/dovecot.log\n"
        "instance_name = memora-test-pop3\n"
        "protocols = pop3\n"
        "listen = 127.0.0.1\n"
        // Neither login nor mail processes may run as root; the server account owns the mailbox.
        "default_internal_user = " + account.user + "\n"
        "default_internal_group = " + account.group + "\n"
        "default_login_user = " + account.user + "\n"
        "first_valid_uid = " + std::to_string(account.uid) + "\n"
        "first_valid_gid = " + std::to_string(account.gid) + "\n"
        "disable_plaintext_auth = no\n"
        "auth_mechanisms = plain apop\n"
        // Refused logins answer at once; the default two-second delay only slows the tests.
        "auth_failure_delay = 0\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + m_dir + "/passwd\n}\n"
        "userdb {\n  driver = static\n  args = uid=" + std::to_string(account.uid) + " gid=" + std::to_string(account.gid) +
        " home=" + m_dir + "/home mail=maildir:" + MailDir() + ":INDEX=" + m_dir + "/home/index\n}\n"
        // No chroot: a non-root test run cannot chroot, and the directory is ours anyway.
        "service anvil {\n  chroot =\n}\n"
        "service pop3-login {\n  chroot =\n"
        "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " + std::to_string(m_port) + "\n  }\n"
        "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " + std::to_string(m_tlsPort) +
        "\n    ssl = yes\n  }\n}\n";
    if (m_options.tls) {
        config += "ssl = yes\nssl_cert = <" + m_certificates.certFile + "\nssl_key = <" + m_certificates.keyFile +
                  "\nssl_min_protocol = TLSv1.2\n";
    } else {
        config += "ssl = no\n";
    }
    return peers::WriteFile(m_dir + "/dovecot.conf", config);
}

std::string CPop3Server::GetLog() const
{
    return m_dir.empty() ? std::string() : peers::ReadFile(m_dir + "/dovecot.log") + peers::ReadFile(m_dir + "/dovecot.out");
}

bool CPop3Server::AddMail(const std::string& bytes)
{
    if (m_dir.empty()) {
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
