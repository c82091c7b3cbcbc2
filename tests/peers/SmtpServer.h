#pragma once
// A real SMTP server for the tests: Exim (exim4-daemon-light) on 127.0.0.1 and a free port, with
// its own configuration, spool and log in a temporary directory. It verifies AUTH CRAM-MD5,
// LOGIN and PLAIN for one account (offering the mechanisms chosen, in that order), accepts every
// recipient unless told otherwise, and stores each accepted message byte for byte as it arrived
// after DATA, with the transparency dots removed and CR LF line ends. Nothing is relayed.
// With tls, the plain port offers STARTTLS and a second port speaks TLS from the first byte, with
// a certificate of a test CA (GetCaFile) for the names given.
//
//     CSmtpServer server({.mechanisms = "LOGIN"});
//     ASSERT_TRUE(server.Start()) << server.GetError();
//     ... send a mail to 127.0.0.1:server.GetPort() ...
//     auto mails = server.WaitForMails(1);
//     EXPECT_EQ(mails[0].data, expectedBytes);
//
// Stop (or the destructor) ends the server and every helper it started and removes the
// directory; if the test program dies, a watchdog does it.

#include "peers/ServerPeer.h"

#include <chrono>
#include <string>
#include <vector>

struct SmtpServerOptions {
    std::string user = "board";                  // letters and digits
    std::string password = "secret";             // letters and digits
    std::string mechanisms = "CRAM-MD5 LOGIN PLAIN";  // offered in this order; "" offers no AUTH
    bool requireAuth = false;                    // refuse RCPT TO from unauthenticated clients
    bool authOnlyWithTls = false;                // offer AUTH only after STARTTLS (or on the TLS port)
    std::vector<std::string> refusedRecipients{};// addresses RCPT TO refuses with 550
    bool tls = false;
    std::vector<std::string> certificateNames = {"localhost", "127.0.0.1"};
};

struct ReceivedMail {
    std::string sender;                   // MAIL FROM address, without brackets
    std::vector<std::string> recipients;  // accepted RCPT TO addresses
    std::string authenticator;            // "cram", "login", "plain", or "" when none was used
    std::string cipher;                   // the TLS cipher of the session, "" in the clear
    std::string data;                     // the message as it arrived, dots removed, CR LF line ends
};

class CSmtpServer : public peers::CServerPeer {
public:
    explicit CSmtpServer(SmtpServerOptions options = {});

    // Start (Exim, until it greets), Stop, GetPort, GetError and GetLog come from CServerPeer.
    using CServerPeer::GetCaFile;
    using CServerPeer::GetTlsPort;  // implicit TLS; 0 without tls
    const SmtpServerOptions& GetOptions() const { return m_options; }

    // The messages stored so far, in the order received. Storing runs just after the server's
    // final 250, so a test that expects mail waits for it with WaitForMails.
    std::vector<ReceivedMail> GetMails() const;
    // Waits until at least count messages are stored or the limit ends; returns GetMails().
    std::vector<ReceivedMail> WaitForMails(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    bool Prepare() override;
    bool WriteConfig() const override;
    std::vector<std::string> Command() const override;
    std::string MailDir() const { return Dir() + "/mail"; }

    SmtpServerOptions m_options;
};
