// ReadReply (SMTP) and ReadResponse (POP3) on any bytes a server may send, through a socket pair
// whose far end closes after the bytes: every read ends (a complete reply, or -3 at the end of the
// bytes) and a reply never exceeds what arrived.

#include "protocols/Pop3Client.h"
#include "protocols/SmtpClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// More than the socket buffer would block the writer: fuzz inputs are far smaller anyway.
constexpr std::size_t kMaxInput = 64 * 1024;

// Hands the bytes to socket through a socket pair whose other end is closed afterwards.
bool Feed(CTcpSocket& socket, const std::uint8_t* data, std::size_t size)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    const int buffer = static_cast<int>(2 * kMaxInput);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t count = write(fds[1], data + sent, size - sent);
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    close(fds[1]);
    socket.Attach(fds[0]);
    socket.SetTimeLimits({.connectMs = 100, .waitMs = 1000, .sessionMs = 5000});
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    size = std::min(size, kMaxInput);
    CStr reply;

    // One client each for all inputs, as a client reads many responses: its buffers stay.
    static CSmtpClient smtp("fuzz.example");
    if (Feed(smtp, data, size)) {
        while (smtp.ReadReply(reply) == 0) {
            if (static_cast<std::size_t>(reply.GetLength()) > size) {
                __builtin_trap();
            }
        }
    }

    // The first byte chooses single-line or multi-line responses.
    static CPop3Client pop3;
    const bool multiLine = size > 0 && (data[0] & 1) != 0;
    std::string response;
    if (Feed(pop3, data, size)) {
        while (pop3.ReadResponse(response, multiLine) == 0) {
            if (response.size() > size) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
