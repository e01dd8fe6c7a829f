// Where the front ends send their syslog messages: the local syslog socket
// (/dev/log, a unix datagram socket) or udp:HOST:PORT, one message a
// datagram.  Sending never waits: a message that cannot go at once (a
// receiver whose queue is full, one that is away) is dropped and counted,
// and the failure is told once, until a message goes again.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

#include "toolbox/ownership.h"

namespace front_end::syslog {

class Sender {
public:
    // TARGET: "" or a path (a unix datagram socket, /dev/log when ""), or
    // udp:HOST:PORT (an IPv6 HOST in brackets, PORT 1 to 65535 in
    // decimal).  false with the reason in error when it cannot be opened or
    // resolved.
    bool open(const std::string &target, std::string &error);

    // Sends one message now, or drops it.  The reason when it is the first
    // dropped since one was sent (the failure to tell, once); none when it
    // was sent or the failure was told already.
    std::optional<std::string> send(const std::string &message);

    const std::string &target() const { return target_; }
    // The messages dropped since open().
    uint64_t dropped() const { return dropped_; }

private:
    std::string target_;
    sysmgrcmi::ScopedFd fd_;
    sockaddr_storage address_{};
    socklen_t length_ = 0;
    uint64_t dropped_ = 0;
    bool failing_ = false;
};

// The UDP port of a target in decimal, 1 to 65535; nothing for any other
// text.
std::optional<uint16_t> parse_port(const std::string &text);

}  // namespace front_end::syslog
