/*
 * Answers the agent's GET and GETNEXT requests from row and scalar sources. The two register
 * functions pair a source with its OID and hang the pair on a Net-SNMP registration; the agent
 * then calls table_handler or scalar_handler, which take the pair back from myvoid and write each
 * answer into the request's varbind through Value::store. While a handler runs, a file-wide
 * pointer names its request, so that first_ask_in_request can tell a source whether it was already
 * asked within it.
 */
#include "mib_table.h"

#include <algorithm>
#include <cstdio>

namespace agentx {

// The numbers are widened to long or u_long because the library reads integer values in those
// sizes. False, for an unlisted type or a failed copy, leaves it to the caller to answer with an
// error or stop.
bool Value::store(netsnmp_variable_list *vb) const {
    switch (type) {
        case ASN_UNSIGNED: {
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
            // Read as signed 32 bits before it is widened: 0xFFFFFFFF is stored as -1, not as
            // 4294967295 where long has 64 bits.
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

// Clears the pointer on every way out of a handler, so no later caller sees a finished request. It
// resets to null, not to an earlier value, so two must not be nested.
class Answering {
public:
    explicit Answering(netsnmp_agent_request_info *r) { answering = r; }
    ~Answering() { answering = nullptr; }
    Answering(const Answering &) = delete;
    Answering &operator=(const Answering &) = delete;
};

}  // namespace

// True for an asker's first call within a request and for any call outside a handler. The mark's
// name holds the asker's address, so askers do not hide each other's first call.
bool first_ask_in_request(const void *asker) {
    if (answering == nullptr) return true;
    // A mark in the request's own data list, which Net-SNMP frees with the
    // request.
    char name[48];
    (void)snprintf(name, sizeof name, "swmgmt-agentx asked %p", asker);
    if (netsnmp_agent_get_list_data(answering, name) != nullptr) return false;
    // Only the address counts: a non-null pointer tells a marked name from an absent one. It is
    // static, so the list gets no function to free it with.
    static char mark;
    if (netsnmp_data_list *node =
            netsnmp_create_data_list(name, &mark, nullptr))
        netsnmp_agent_add_list_data(answering, node);
    return true;
}

namespace {

// Both ends of the column range are included, and cells are numbered from first_column: with a
// first column of 2, column 5 is cells[3].
struct Table {
    Oid entry;  // table_oid.1
    unsigned first_column, last_column;
    RowSource *source;
};

struct Scalar {
    Oid instance;  // object_oid.0
    ScalarSource *source;
};

// The length is compared first, so std::equal does not read past the end of a shorter name.
bool starts_with(const oid *name, size_t len, const Oid &prefix) {
    return len >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), name);
}

// The name is read as entry, column, index. A column out of range or not accessible is
// noSuchObject, a row that is not there noSuchInstance. The length is tested before name[n] is
// read.
void answer_table_get(const Table &t, netsnmp_agent_request_info *reqinfo,
                      netsnmp_request_info *r) {
    const netsnmp_variable_list *vb = r->requestvb;
    const size_t n = t.entry.size();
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

// Walks column by column, and by row within each. When nothing follows, the varbind is left as it
// came.
void answer_table_getnext(const Table &t, netsnmp_request_info *r) {
    netsnmp_variable_list *vb = r->requestvb;
    const size_t n = t.entry.size();
    unsigned column = t.first_column;
    const oid *index = nullptr;
    size_t index_len = 0;
    if (starts_with(vb->name, vb->name_length, t.entry)) {
        if (vb->name_length > n) {
            // A column past the last has nothing after it. One below the first falls through with
            // no index, so the walk begins at the first row of first_column.
            if (vb->name[n] > t.last_column) return;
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
    // After a column's last row the index is dropped, so the next column starts at its first row:
    // from the last row in column 2 the answer is the first row in column 3.
    for (; column <= t.last_column; ++column, index = nullptr, index_len = 0) {
        Row row;
        if (!t.source->after(index, index_len, &row)) {
            // No row after the start of a column: the table is empty.
            if (index_len == 0) return;
            continue;
        }
        if (!row.cells.at(column - t.first_column).accessible()) continue;
        Oid name = t.entry;
        name.push_back(column);
        name.insert(name.end(), row.index.begin(), row.index.end());
        // The index points into the varbind's own name, which this call replaces, so the loop must
        // not go round again after it.
        if (snmp_set_var_objid(vb, name.data(), name.size()) != 0 ||
            !row.cells.at(column - t.first_column).store(vb))
            return;
        return;
    }
}

int table_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *,
                  netsnmp_agent_request_info *reqinfo,
                  netsnmp_request_info *requests) {
    const Table &t = *static_cast<const Table *>(handler->myvoid);
    const Answering answering_now(reqinfo);
    // Once for the whole call, before the first varbind, rather than once for each.
    if (reqinfo->mode == MODE_GET || reqinfo->mode == MODE_GETNEXT)
        t.source->refresh();
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        switch (reqinfo->mode) {
            case MODE_GET:
                answer_table_get(t, reqinfo, r);
                break;
            case MODE_GETNEXT:
                answer_table_getnext(t, r);
                break;
            default:
                netsnmp_set_request_error(reqinfo, r, SNMP_ERR_NOTWRITABLE);
                break;
        }
    }
    return SNMP_ERR_NOERROR;
}

int scalar_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *,
                   netsnmp_agent_request_info *reqinfo,
                   netsnmp_request_info *requests) {
    const Scalar &s = *static_cast<const Scalar *>(handler->myvoid);
    const Answering answering_now(reqinfo);
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) {
        if (r->processed) continue;
        netsnmp_variable_list *vb = r->requestvb;
        const bool exact =
            snmp_oid_compare(vb->name, vb->name_length, s.instance.data(),
                             s.instance.size()) == 0;
        Value v;
        switch (reqinfo->mode) {
            case MODE_GET:
                if (!exact || !s.source->value(&v) || !v.store(vb))
                    netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
                break;
            // The value is fetched before the name is changed: a source without one leaves the
            // varbind untouched, and the walk goes on to the next object.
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
    return SNMP_ERR_NOERROR;
}

bool register_at(const char *name, const Oid &at, Netsnmp_Node_Handler *fn,
                 void *data) {
    // GETBULK is not among these modes, so Net-SNMP turns it into GETNEXT calls before the handler
    // sees it.
    netsnmp_handler_registration *reg = netsnmp_create_handler_registration(
        name, fn, at.data(), at.size(), HANDLER_CAN_RONLY);
    if (reg == nullptr) return false;
    // Set before the registration, since the handler reads it on every call.
    reg->handler->myvoid = data;
    return netsnmp_register_handler(reg) == MIB_REGISTERED_OK;
}

}  // namespace

// Registered at the table's own OID, one level above the entry, so a GETNEXT on the bare table OID
// arrives here too. The source is kept as a plain pointer and must outlive the registration.
bool register_table(const char *name, const Oid &table_oid,
                    unsigned first_column, unsigned last_column,
                    RowSource *source) {
    Oid entry = table_oid;
    entry.push_back(1);
    // Lives as long as the registration, that is for the process.
    auto *t = new Table{entry, first_column, last_column, source};
    return register_at(name, table_oid, table_handler, t);
}

// Registered without the final 0, so a GET of the bare object reaches the handler and is answered
// noSuchInstance.
bool register_scalar(const char *name, const Oid &object_oid,
                     ScalarSource *source) {
    Oid instance = object_oid;
    instance.push_back(0);
    auto *s = new Scalar{instance, source};
    return register_at(name, object_oid, scalar_handler, s);
}

}  // namespace agentx
