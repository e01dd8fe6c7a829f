/*
 * Answers Net-SNMP's GET and GETNEXT requests for read-only tables and scalars from row and scalar
 * sources. Registration ties a Table or Scalar to a handler, which Net-SNMP calls with a list of
 * varbinds; the handler looks each one up in its source and stores the value in place. While a
 * handler runs, a file-wide pointer names its request, so that a source can learn whether it was
 * already asked in that request. The pointer and the list of registrations have no lock:
 * everything here must run in the agent's one thread.
 */
#include "plumbing/mib_table.h"

#include <algorithm>
#include <cstdio>
#include <memory>

// After the agent headers (mib_table.h), which it needs.
#include <net-snmp/agent/agent_callbacks.h>

namespace agentx {

bool Value::store(netsnmp_variable_list *vb) const {
    switch (type) {
        case ASN_UNSIGNED: {
            // Net-SNMP takes integer values as long-sized objects, so the number is widened first
            // and the size passed is that of the long, not of the 32-bit number.
            u_long v = number;
            return snmp_set_var_typed_value(vb, ASN_UNSIGNED, &v, sizeof v) ==
                   0;
        }
        case ASN_COUNTER:
        case ASN_TIMETICKS: {
            u_long v = number;
            return snmp_set_var_typed_value(vb, type, &v, sizeof v) == 0;
        }
        case ASN_INTEGER: {
            // Going through int32_t restores the sign before widening: 0xFFFFFFFF is stored as -1,
            // not 4294967295.
            long v = static_cast<int32_t>(number);
            return snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof v) == 0;
        }
        case ASN_OCTET_STR:
            return snmp_set_var_typed_value(vb, ASN_OCTET_STR, bytes.data(),
                                            bytes.size()) == 0;
        default:
            return false;
    }
}

namespace {

// The request a handler is answering, while it does.
netsnmp_agent_request_info *answering = nullptr;

// Sets the current request for one scope, and clears it also when an exception leaves that scope,
// so the pointer does not outlast the handler's call. It resets to null rather than to an earlier
// value, so scopes must not nest.
class Answering {
public:
    explicit Answering(netsnmp_agent_request_info *r) { answering = r; }
    ~Answering() { answering = nullptr; }
    Answering(const Answering &) = delete;
    Answering &operator=(const Answering &) = delete;
};

}  // namespace

// Outside a handler the answer is always true. Inside one, the first call for an asker leaves a
// mark under a name made from its address, and later calls in the same request find it, even from
// another handler's call.
bool first_ask_in_request(const void *asker) {
    if (answering == nullptr) return true;
    // A mark in the request's own data list, which Net-SNMP frees with the
    // request.
    char name[48];
    (void)snprintf(name, sizeof name, "swmgmt-agentx asked %p", asker);
    if (netsnmp_agent_get_list_data(answering, name) != nullptr) return false;
    // Only the mark's address matters: it must be non-null, since null means that nothing was
    // found. It is static and added without a free function, so Net-SNMP has nothing to free but
    // the node. If no node can be made, the next call also returns true.
    static char mark;
    if (netsnmp_data_list *node =
            netsnmp_create_data_list(name, &mark, nullptr))
        netsnmp_agent_add_list_data(answering, node);
    return true;
}

namespace {

// What a table's handler works on. It borrows the source, which must outlive the registration, and
// remembers one lookup because a manager often asks several columns of one row together, each
// needing the same index.
struct Table {
    Oid entry;  // table_oid.1
    unsigned first_column, last_column;
    RowSource *source;

    // The last GETNEXT's lookup: the index asked, the row found (if any),
    // of the reading then served.
    struct Found {
        // 0 marks the memory as empty; a source whose reading_id() is 0 is therefore never
        // answered from it.
        uint64_t reading = 0;
        Oid asked;
        bool found = false;
        Row row;
    } last;

    // source->after, or the last lookup's answer when it asked the same
    // index of the same reading (the next column of the same row).
    bool after(const oid *index, size_t len, Row *row) {
        const uint64_t reading = source->reading_id();
        if (reading != 0 && reading == last.reading &&
            last.asked.size() == len &&
            std::equal(last.asked.begin(), last.asked.end(), index)) {
            // A remembered miss counts as an answer too: it returns false, leaving *row untouched,
            // without asking the source again.
            if (last.found) *row = last.row;
            return last.found;
        }
        // The lookup and the copies below can throw. With the id cleared first and set last, a
        // half-replaced answer is never taken for a valid one.
        last.reading = 0;  // until the new answer is in place
        const bool found = source->after(index, len, row);
        if (reading == 0) return found;
        last.asked.assign(index, index + len);
        last.found = found;
        if (found) last.row = *row;
        last.reading = reading;
        return found;
    }
};

// Unlike a Table, it owns its source, which is deleted with it on unregistration.
struct Scalar {
    Oid instance;  // object_oid.0
    std::unique_ptr<ScalarSource> source;
};

bool starts_with(const oid *name, size_t len, const Oid &prefix) {
    // The length is tested first, so that the comparison does not read past a name shorter than
    // the prefix.
    return len >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), name);
}

void answer_table_get(const Table &t, netsnmp_agent_request_info *reqinfo,
                      netsnmp_request_info *r) {
    const netsnmp_variable_list *vb = r->requestvb;
    const size_t n = t.entry.size();
    // The order matters: vb->name[n] may be read only once the name is known to be longer than the
    // entry.
    if (!starts_with(vb->name, vb->name_length, t.entry) ||
        vb->name_length == n || vb->name[n] < t.first_column ||
        vb->name[n] > t.last_column) {
        netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
        return;
    }
    const unsigned column = static_cast<unsigned>(vb->name[n]);
    Row row;
    if (!t.source->exact(vb->name + n + 1, vb->name_length - n - 1, &row))
        netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
    else if (!row.cells.at(column - t.first_column).accessible())
        netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
    else if (!row.cells.at(column - t.first_column).store(r->requestvb))
        netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
}

// Finds the first served cell after the name asked. Leaving the varbind untouched means there is
// none here, and Net-SNMP goes on to the next registration.
void answer_table_getnext(Table &t, netsnmp_request_info *r) {
    netsnmp_variable_list *vb = r->requestvb;
    const size_t n = t.entry.size();
    unsigned column = t.first_column;
    const oid *index = nullptr;
    size_t index_len = 0;
    if (starts_with(vb->name, vb->name_length, t.entry)) {
        if (vb->name_length > n) {
            if (vb->name[n] > t.last_column) return;
            // A column below the first served one leaves the defaults in place, so the search
            // starts at the first column's first row.
            if (vb->name[n] >= t.first_column) {
                column = static_cast<unsigned>(vb->name[n]);
                index = vb->name + n + 1;
                index_len = vb->name_length - n - 1;
            }
        }
    } else if (snmp_oid_compare(vb->name, vb->name_length, t.entry.data(), n) >
               0) {
        return;  // past the table: the next registration answers
    }
    // Each further column starts with an empty index, that is, from its first row. With columns 3
    // to 8, asking after the last row of column 4 yields the first row of column 5; after the last
    // row of column 8 the loop ends without an answer.
    for (; column <= t.last_column; ++column, index = nullptr, index_len = 0) {
        Row row;
        if (!t.after(index, index_len, &row)) {
            // No row after the start of a column: the table is empty.
            if (index_len == 0) return;
            continue;
        }
        // Moves to the next column, not the next row, so a column is expected to be accessible in
        // all its rows or in none.
        if (!row.cells.at(column - t.first_column).accessible()) continue;
        Oid name = t.entry;
        name.push_back(column);
        name.insert(name.end(), row.index.begin(), row.index.end());
        if (snmp_set_var_objid(vb, name.data(), name.size()) != 0 ||
            !row.cells.at(column - t.first_column).store(vb))
            return;
        return;
    }
}

// The varbinds of requests not yet answered, answered genErr: after an
// exception, which must not go on into Net-SNMP.
void fail_unanswered(netsnmp_agent_request_info *reqinfo,
                     netsnmp_request_info *requests) {
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next)
        if (!r->processed)
            netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
}

int table_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *,
                  netsnmp_agent_request_info *reqinfo,
                  netsnmp_request_info *requests) {
    Table &t = *static_cast<Table *>(handler->myvoid);
    // Must come before refresh(), so that a source calling first_ask_in_request there is tied to
    // this request.
    const Answering answering_now(reqinfo);
    // Net-SNMP calls this handler from C, so exceptions are stopped here; false leads to genErr
    // for the varbinds.
    if (!guarded("a table request", [&] {
            if (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT)
                t.source->refresh();
            for (netsnmp_request_info *r = requests; r != nullptr;
                 r = r->next) {
                if (r->processed) continue;
                switch (reqinfo->mode) {
                    case MODE_GET:
                        answer_table_get(t, reqinfo, r);
                        break;
                    case MODE_GETNEXT:
                        answer_table_getnext(t, r);
                        break;
                    default:
                        netsnmp_set_request_error(reqinfo, r,
                                                  SNMP_ERR_NOTWRITABLE);
                        break;
                }
            }
        }))
        fail_unanswered(reqinfo, requests);
    // Errors are set on the single varbinds, so the handler itself reports success.
    return SNMP_ERR_NOERROR;
}

void answer_scalar(const Scalar &s, netsnmp_agent_request_info *reqinfo,
                   netsnmp_request_info *requests) {
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        netsnmp_variable_list *vb = r->requestvb;
        const bool exact =
            snmp_oid_compare(vb->name, vb->name_length, s.instance.data(),
                             s.instance.size()) == 0;
        Value v;
        switch (reqinfo->mode) {
            case MODE_GET:
                // A GET must name the .0 instance exactly; the source is asked only then.
                if (!exact || !s.source->value(&v) || !v.store(vb))
                    netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
                break;
            case MODE_GETNEXT:
                // Only the one instance, and only for a name before it.
                if (snmp_oid_compare(vb->name, vb->name_length,
                                     s.instance.data(),
                                     s.instance.size()) < 0 &&
                    s.source->value(&v) &&
                    snmp_set_var_objid(vb, s.instance.data(),
                                       s.instance.size()) == 0)
                    (void)v.store(vb);
                break;
            default:
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
                break;
        }
    }
}

int scalar_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *,
                   netsnmp_agent_request_info *reqinfo,
                   netsnmp_request_info *requests) {
    const Scalar &s = *static_cast<const Scalar *>(handler->myvoid);
    const Answering answering_now(reqinfo);
    if (!guarded("a scalar request",
                 [&] { answer_scalar(s, reqinfo, requests); }))
        fail_unanswered(reqinfo, requests);
    return SNMP_ERR_NOERROR;
}

// Every registration made, for unregister_all; Net-SNMP frees each one,
// its handler's data with it (free_data), when it is unregistered.
std::vector<netsnmp_handler_registration *> registered;

// Net-SNMP holds the data as void *, so the type is fixed here for the right destructor to run.
template <typename T>
void free_data(void *data) {
    delete static_cast<T *>(data);
}

template <typename T>
bool register_at(const char *name, const Oid &at, Netsnmp_Node_Handler *fn,
                 T *data) {
    // Room is made before registering, so that the push_back below cannot throw and leave a live
    // registration that unregister_all does not know of.
    registered.reserve(registered.size() + 1);
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        name, fn, at.data(), at.size(), HANDLER_CAN_RONLY);
    if (reg == nullptr) {
        // No registration took the data over, so it is deleted here.
        delete data;
        return false;
    }
    reg->handler->myvoid = data;
    reg->handler->data_free = free_data<T>;
    // A registration that fails is freed by Net-SNMP, its data with it.
    if (netsnmp_register_handler(reg) != MIB_REGISTERED_OK) return false;
    registered.push_back(reg);
    return true;
}

}  // namespace

bool register_table(const char *name, const Oid &table_oid,
                    unsigned first_column, unsigned last_column,
                    RowSource *source) {
    // Rows lie under the entry, table_oid.1: column 3 of a table at T is T.1.3 followed by the
    // row's index.
    Oid entry = table_oid;
    entry.push_back(1);
    return register_at(name, table_oid, table_handler,
                       new Table{entry, first_column, last_column, source, {}});
}

bool register_scalar(const char *name, const Oid &object_oid,
                     ScalarSource *source) {
    // The handler is registered at the object while the value lies at object.0, so a GETNEXT for
    // the bare object still reaches it and finds the instance.
    Oid instance = object_oid;
    instance.push_back(0);
    return register_at(
        name, object_oid, scalar_handler,
        new Scalar{instance, std::unique_ptr<ScalarSource>(source)});
}

// Undoes the registrations, newest first. Each Table and Scalar is freed here, and a scalar's
// source with it, so no pointer to those may be used afterwards; table sources stay with their
// owners.
void unregister_all() {
    for (auto it = registered.rbegin(); it != registered.rend(); ++it)
        (void)netsnmp_unregister_handler(*it);
    registered.clear();
    registered.shrink_to_fit();
}

// One callback serves both events and must tell opening from closing by its minor argument; no
// client data is passed to it.
void follow_agentx_session(SNMPCallback *on_session) {
    (void)snmp_register_callback(SNMP_CALLBACK_APPLICATION,
                                 SNMPD_CALLBACK_INDEX_START, on_session,
                                 nullptr);
    (void)snmp_register_callback(SNMP_CALLBACK_APPLICATION,
                                 SNMPD_CALLBACK_INDEX_STOP, on_session,
                                 nullptr);
}

}  // namespace agentx
