/*
 * Turns a target text into a socket and a stored destination address, then sends each message as
 * one datagram to that address. open() must succeed before send(), which relies on the descriptor,
 * address and length it leaves behind. The socket is never connected, so the address goes with
 * every sendto(). A failed send is counted, and its reason is returned only when the send before
 * it had not failed.
 */
#include "common/events/syslog_sender.h"

#include <netdb.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace front_end::syslog {

namespace {

struct AddrInfoFree {
    void operator()(addrinfo *a) const { freeaddrinfo(a); }
};

}  // namespace

bool Sender::open(const std::string &target, std::string &error) {
    target_ = target.empty() ? "/dev/log" : target;
    const std::string udp = "udp:";
    if (target_.compare(0, udp.size(), udp) == 0) {
        std::string rest = target_.substr(udp.size());
        // The last colon divides host from port, so an IPv6 host keeps its own: "[::1]:514" gives
        // "[::1]" and "514".
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos || colon + 1 == rest.size()) {
            error = "expected udp:HOST:PORT";
            return false;
        }
        std::string host = rest.substr(0, colon), port = rest.substr(colon + 1);
        // getaddrinfo takes a number past 65535 and sends to another port.
        if (!parse_port(port)) {
            error = "port '" + port + "' is not a number from 1 to 65535";
            return false;
        }
        // The brackets only mark off the host in the target; getaddrinfo wants the bare address,
        // "::1".
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *found = nullptr;
        if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            rc != 0) {
            error = gai_strerror(rc);
            return false;
        }
        // Owns the whole result list, so it is freed on leaving the block; only its first address
        // is copied out and used.
        std::unique_ptr<addrinfo, AddrInfoFree> owned(found);
        memcpy(&address_, found->ai_addr, found->ai_addrlen);
        length_ = found->ai_addrlen;
        fd_.reset(socket(found->ai_family,
                         SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    } else {
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        // A length equal to sun_path's size is refused too, since the copy below also writes the
        // terminating NUL.
        if (target_.size() >= sizeof un.sun_path) {
            error = "socket path too long";
            return false;
        }
        memcpy(un.sun_path, target_.c_str(), target_.size() + 1);
        memcpy(&address_, &un, sizeof un);
        length_ = sizeof un;
        fd_.reset(
            socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    }
    if (!fd_.valid()) {
        error = strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::string> Sender::send(const std::string &message) {
    // Unconnected: a receiver that is away for a while (a refused datagram,
    // a syslog daemon restarting) does not break the later sends.
    // Non-blocking: a receiver that stops reading never stops the sender.
    if (sendto(fd_.get(), message.data(), message.size(),
               MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr *>(&address_), length_) >= 0) {
        failing_ = false;
        return std::nullopt;
    }
    const std::string why = strerror(errno);
    ++dropped_;
    // Of three failures in a row only the first returns its text, though all three are counted; a
    // success clears the flag, and the next failure is told again.
    if (failing_) return std::nullopt;
    failing_ = true;
    return why;
}

std::optional<uint16_t> parse_port(const std::string &text) {
    // Five digits at most keep the sum within 99999, so it cannot overflow before the range check.
    // Leading zeros pass: "00514" is 514.
    if (text.empty() || text.size() > 5) return std::nullopt;
    uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

}  // namespace front_end::syslog
