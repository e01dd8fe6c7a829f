// The events both front ends tell (swmgmt watch on standard output and in
// syslog, the subagent in syslog beside its notifications): each event's
// name, syslog severity and fields, named as swmgmt's answers name them,
// and the event's RFC 5424 message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/events/file_digest.h"
#include "common/events/syslog_message.h"
#include "common/events/syslog_sender.h"

namespace front_end::events {

// A field's value: none (null), text (any bytes), or a number.
using FieldValue = std::variant<std::monostate, std::string, uint64_t, int64_t>;

struct EventField {
    std::string key;
    FieldValue value;
};

struct Event {
    std::string name;
    front_end::syslog::Severity severity;
    uint32_t time;  // when it was seen, seconds since the epoch
    std::vector<EventField> fields;
};

// A core archive's row as swmgmt cores names its fields; entity_index,
// instance and taken are none for an archive the library's walk does not
// hand out.
struct CoreArchive {
    uint32_t module = 0;
    std::optional<uint32_t> entity_index;
    std::string process;
    std::optional<uint32_t> instance;
    int32_t pid = 0;
    std::optional<uint32_t> taken;
    std::string path;
};

// core-created: the row, then the archive's size and SHA-256 (null when
// the archive could not be read, or the SHA-256 alone without libcrypto).
Event core_created(const CoreArchive &a,
                   const std::optional<front_end::FileDigest> &digest,
                   uint32_t time);
// core-analysed, after an archive's core-created once its analysis is
// done: the row, then its crash signature and symbolic key, the top frame
// of the signature, and why there is none (error; null when there is one).
struct CoreAnalysed {
    std::string signature, symbolic_key, top_frame, error;
};
Event core_analysed(const CoreArchive &a, const CoreAnalysed &r, uint32_t time);
// core-removed: the row the archive had.
Event core_removed(const CoreArchive &a, uint32_t time);
// fabric-copy-failed: how many switches' copies failed, the first of them
// in the status walk's order, and the fabric status file's time.
Event fabric_copy_failed(uint32_t failed, uint64_t first_wwn,
                         uint32_t file_time, uint32_t time);

// An archive swmgmt cores prune removed: its module, process and pid, when
// it was taken (its own status's time, in seconds, not cut to 32 bits),
// the path it had, its size, and why it went.
struct PrunedArchive {
    uint32_t module = 0;
    std::string process;
    int32_t pid = 0;
    int64_t taken = 0;
    std::string path;
    uint64_t size = 0;
    std::string reason;
};
// core-pruned: the archive removed, as PrunedArchive names its fields.
Event core_pruned(const PrunedArchive &a, uint32_t time);

struct Supervisor {
    uint32_t state = 0, redundancy_mode = 0, peer_state = 0;
    bool operator==(const Supervisor &) const = default;
};
// supervisor-changed: the new values, then each previous_.
Event supervisor_changed(const Supervisor &was, const Supervisor &now,
                         uint32_t time);

// A value as text (table lines, syslog); none for null.
std::optional<std::string> text_of(const FieldValue &v);

// The event's message: MSGID and the first parameter the event's name,
// then each field that has a value; the header's time the event's.
front_end::syslog::Message syslog_message(const Event &e);

// Events sent to a syslog target as this host and process, under the
// program's name (APP-NAME).
class SyslogNotices {
public:
    // TARGET as Sender::open takes it; false with the reason in error.
    bool open(const std::string &target, const std::string &app_name,
              std::string &error);

    // Sends the event's message now, or drops it (Sender::send): the
    // reason to tell when it is the first dropped since one was sent.
    std::optional<std::string> send(const Event &e);

    const std::string &target() const { return sender_.target(); }
    // The messages dropped so far.
    uint64_t dropped() const { return sender_.dropped(); }

private:
    front_end::syslog::Sender sender_;
    std::string hostname_, app_name_;
};

}  // namespace front_end::events
