#pragma once
// A real POP3 server for the tests: Dovecot on 127.0.0.1 and a free port, with its whole
// configuration, state and one maildir mailbox in a temporary directory. One account with a
// plain-text password, so that both APOP (the greeting carries a time stamp) and USER/PASS work.
// With tls, the plain port offers STLS and a second port speaks TLS from the first byte, with a
// certificate of a test CA (GetCaFile) for the names given.
//
//     CPop3Server server;                       // account "board", password "secret"
//     ASSERT_TRUE(server.Start()) << server.GetError();
//     server.AddMail("Subject: a\r\n\r\nbody\r\n");
//     ... connect a client to 127.0.0.1:server.GetPort() ...
//     EXPECT_EQ(server.GetMails().size(), 1u);  // nothing deleted
//
// With oauthIntrospectionUrl, logins are judged by bearer tokens (AUTH XOAUTH2 and OAUTHBEARER)
// at that introspection endpoint (see COAuthServer) instead of the password. With
// submissionRelayPort (and tls), the same Dovecot also runs its submission service on two more
// ports (STARTTLS and implicit TLS), which relays accepted mail to 127.0.0.1:submissionRelayPort
// (a CSmtpServer of the test), so one server judges the logins of both POP3 and SMTP.
//
// Stop (or the destructor) ends the server and removes the directory; if the test program dies,
// a watchdog does it. Mails may be added while the server runs.

#include "peers/ServerPeer.h"

#include <string>
#include <vector>

struct Pop3ServerOptions {
    std::string user = "board";      // letters and digits
    std::string password = "secret"; // letters and digits
    bool tls = false;
    std::vector<std::string> certificateNames = {"localhost", "127.0.0.1"};
    std::string oauthIntrospectionUrl{};  // "": the password decides
    int submissionRelayPort = 0;        // 0: no submission service
};

class CPop3Server : public peers::CServerPeer {
public:
    explicit CPop3Server(Pop3ServerOptions options = {});

    // Start (Dovecot, until it greets), Stop, GetPort, GetError and GetLog come from CServerPeer.
    using CServerPeer::GetCaFile;
    using CServerPeer::GetTlsPort;  // implicit TLS; 0 without tls
    const Pop3ServerOptions& GetOptions() const { return m_options; }
    // The submission service's STARTTLS and implicit TLS ports; 0 without submissionRelayPort.
    int GetSubmissionPort() const { return GetExtraPort(0); }
    int GetSubmissionTlsPort() const { return GetExtraPort(1); }

    // Puts one mail into the mailbox as a new message, as Dovecot stores it (LF or CR LF line
    // ends; POP3 serves every line end as CR LF). Messages are listed in the order added.
    bool AddMail(const std::string& bytes);
    // The contents of the mails now in the mailbox, in the order added.
    std::vector<std::string> GetMails() const;

private:
    bool Prepare() override;
    bool WriteConfig() const override;
    std::vector<std::string> Command() const override;
    std::string MailDir() const { return Dir() + "/mail"; }
    std::string PassdbConfig() const;
    std::string SubmissionConfig() const;

    Pop3ServerOptions m_options;
    int m_added = 0;
};
