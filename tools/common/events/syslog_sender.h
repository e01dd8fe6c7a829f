// Where the front ends send their syslog messages: the local syslog socket
// (/dev/log, a unix datagram socket) or udp:HOST:PORT, one message a
// datagram.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>

#include "toolbox/ownership.h"

namespace swmgmt::syslog {

class Sender {
public:
    // TARGET: "" or a path (a unix datagram socket, /dev/log when ""), or
    // udp:HOST:PORT (an IPv6 HOST in brackets).  false with the reason in
    // error when it cannot be opened or resolved.
    bool open(const std::string &target, std::string &error);

    // Sends one message; false with the reason in error.
    bool send(const std::string &message, std::string &error) const;

    const std::string &target() const { return target_; }

private:
    std::string target_;
    std::optional<sysmgrcmi::ScopedFd> fd_;
    sockaddr_storage address_{};
    socklen_t length_ = 0;
};

}  // namespace swmgmt::syslog
