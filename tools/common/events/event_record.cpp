/*
 * Builds events as a name, a severity, a time and an ordered list of fields, and turns them into
 * syslog messages. The created, analysed and removed events start from one shared archive row; the
 * others list their own fields. syslog_message fills in what follows from the event alone, and
 * SyslogNotices::send adds host, program and process before it formats and sends.
 * SyslogNotices::open comes first, since it opens the sender and stores the names that send uses.
 */
#include "common/events/event_record.h"

#include <unistd.h>

#include "common/utc_time.h"
#include "toolbox/wwn.h"

namespace front_end::events {

namespace {

using front_end::syslog::Severity;

FieldValue optional_number(const std::optional<uint32_t> &n) {
    // Widened by hand: a plain uint32_t converts equally well to both number types of FieldValue,
    // which would not compile.
    if (n) return uint64_t{*n};
    return {};
}

FieldValue optional_time(const std::optional<uint32_t> &t) {
    if (t) return front_end::utc_text(*t);
    return {};
}

// A value the archive lacks stays in the row as null, so the keys and their order are the same for
// every archive.
std::vector<EventField> core_fields(const CoreArchive &a) {
    return {{"module", uint64_t{a.module}},
            {"entity_index", optional_number(a.entity_index)},
            {"process", a.process},
            {"instance", optional_number(a.instance)},
            {"pid", int64_t{a.pid}},
            {"taken", optional_time(a.taken)},
            {"path", a.path}};
}

}  // namespace

Event core_created(const CoreArchive &a,
                   const std::optional<front_end::FileDigest> &digest,
                   uint32_t time) {
    Event e{"core-created", Severity::kWarning, time, core_fields(a)};
    e.fields.push_back(
        {"size", digest ? FieldValue(digest->size) : FieldValue()});
    e.fields.push_back({"sha256", digest && digest->sha256
                                      ? FieldValue(*digest->sha256)
                                      : FieldValue()});
    return e;
}

Event core_analysed(const CoreArchive &a, const CoreAnalysed &r,
                    uint32_t time) {
    // Empty text becomes null here, which also keeps the field out of the syslog message, since
    // text_of gives none for it.
    auto or_null = [](const std::string &t) {
        return t.empty() ? FieldValue() : FieldValue(t);
    };
    Event e{"core-analysed", Severity::kNotice, time, core_fields(a)};
    e.fields.push_back({"signature", or_null(r.signature)});
    e.fields.push_back({"symbolic_key", or_null(r.symbolic_key)});
    e.fields.push_back({"top_frame", or_null(r.top_frame)});
    e.fields.push_back({"error", or_null(r.error)});
    return e;
}

Event core_removed(const CoreArchive &a, uint32_t time) {
    return {"core-removed", Severity::kNotice, time, core_fields(a)};
}

Event fabric_copy_failed(uint32_t failed, uint64_t first_wwn,
                         uint32_t file_time, uint32_t time) {
    return {"fabric-copy-failed",
            Severity::kError,
            time,
            {{"failed", uint64_t{failed}},
             {"first_failed_wwn", sysmgrcmi::format_wwn(first_wwn)},
             {"file_time", front_end::utc_text(file_time)}}};
}

Event core_pruned(const PrunedArchive &a, uint32_t time) {
    return {"core-pruned",
            Severity::kNotice,
            time,
            {{"module", uint64_t{a.module}},
             {"process", a.process},
             {"pid", int64_t{a.pid}},
             {"taken", front_end::utc_text_of_file_time(a.taken)},
             {"path", a.path},
             {"size", a.size},
             {"reason", a.reason}}};
}

Event supervisor_changed(const Supervisor &was, const Supervisor &now,
                         uint32_t time) {
    return {"supervisor-changed",
            Severity::kWarning,
            time,
            {{"state", uint64_t{now.state}},
             {"redundancy_mode", uint64_t{now.redundancy_mode}},
             {"peer_state", uint64_t{now.peer_state}},
             {"previous_state", uint64_t{was.state}},
             {"previous_redundancy_mode", uint64_t{was.redundancy_mode}},
             {"previous_peer_state", uint64_t{was.peer_state}}}};
}

// An empty string is still a value and comes back as empty text; only the null alternative reaches
// the end.
std::optional<std::string> text_of(const FieldValue &v) {
    if (const auto *t = std::get_if<std::string>(&v)) return *t;
    if (const auto *u = std::get_if<uint64_t>(&v)) return std::to_string(*u);
    if (const auto *s = std::get_if<int64_t>(&v)) return std::to_string(*s);
    return std::nullopt;
}

front_end::syslog::Message syslog_message(const Event &e) {
    front_end::syslog::Message m;
    m.severity = e.severity;
    m.timestamp = front_end::utc_text(e.time);
    m.msgid = e.name;
    m.params.emplace_back("event", e.name);
    // Parameters keep the order of the fields. A core-created event without a digest has neither a
    // size nor a sha256 parameter.
    for (const EventField &f : e.fields)
        if (auto t = text_of(f.value)) m.params.emplace_back(f.key, *t);
    return m;
}

bool SyslogNotices::open(const std::string &target, const std::string &app_name,
                         std::string &error) {
    if (!sender_.open(target, error)) return false;
    app_name_ = app_name;
    char host[256] = {};
    // The last byte is held back, so host ends in NUL even if a long name is cut. When the call
    // fails, hostname_ stays as it was and open still succeeds.
    if (gethostname(host, sizeof host - 1) == 0) hostname_ = host;
    return true;
}

std::optional<std::string> SyslogNotices::send(const Event &e) {
    front_end::syslog::Message m = syslog_message(e);
    m.hostname = hostname_;
    m.app_name = app_name_;
    // Asked for at each send, so a process forked after open reports its own pid.
    m.procid = std::to_string(getpid());
    return sender_.send(front_end::syslog::format(m));
}

}  // namespace front_end::events
