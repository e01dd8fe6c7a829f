// The subagent's framework: read-only tables and scalars registered with
// Net-SNMP's agent, each answered by a source of rows.  GET asks the source
// for the row of exactly one index, GETNEXT for the first row after an
// index; every other request answers notWritable.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "plumbing/net_snmp.h"

namespace agentx {

using Oid = std::vector<oid>;

// One value as it goes into a varbind.
struct Value {
    u_char type = ASN_NULL;
    uint32_t number = 0;  // ASN_UNSIGNED (Gauge32), ASN_COUNTER, ASN_TIMETICKS
                          // and ASN_INTEGER (bits)
    std::string bytes;    // ASN_OCTET_STR

    static Value unsigned32(uint32_t v) { return {ASN_UNSIGNED, v, {}}; }
    static Value integer32(int32_t v) {
        return {ASN_INTEGER, static_cast<uint32_t>(v), {}};
    }
    static Value octets(std::string s) {
        return {ASN_OCTET_STR, 0, std::move(s)};
    }
    static Value truth(bool v) { return integer32(v ? 1 : 2); }
    static Value counter32(uint32_t v) { return {ASN_COUNTER, v, {}}; }
    static Value timeticks(uint32_t v) { return {ASN_TIMETICKS, v, {}}; }
    // The cell of a not-accessible column (an index) between accessible
    // ones: GET answers noSuchObject, GETNEXT passes over the column.
    static Value not_accessible() { return {}; }
    bool accessible() const { return type != ASN_NULL; }

    // Writes the value into the varbind; false when Net-SNMP refuses it.
    bool store(netsnmp_variable_list *vb) const;
};

// A row: its index (the OID after the column) and one value per column,
// from the table's first column on.
struct Row {
    Oid index;
    std::vector<Value> cells;
};

// Whether asker asks for the first time during the request being answered
// (one PDU, all the repetitions of a GETBULK included): a source that keeps
// a reading of the switch takes a new one at most once per request, so that
// every varbind of a request is answered from one reading.  Outside a
// request (a copy taken at start), always true.
bool first_ask_in_request(const void *asker);

class RowSource {
public:
    virtual ~RowSource() = default;
    // Called before the lookups of each handler call: a source that keeps
    // a reading checks here, once per request (first_ask_in_request),
    // whether it still holds.
    virtual void refresh() {}
    // The row whose index is exactly index[0..len); false when none.
    virtual bool exact(const oid *index, size_t len, Row *row) = 0;
    // The first row whose index orders after index[0..len) as OIDs do;
    // false when none.
    virtual bool after(const oid *index, size_t len, Row *row) = 0;
    // Names the reading the rows come from: the same non-zero number for
    // as long as the rows stay the same, so that the row found for one
    // column answers the next column's GETNEXT at the same index.  0: the
    // rows are not kept, every lookup asks anew.
    virtual uint64_t reading_id() const { return 0; }
};

// Registers a table at table_oid (its entry is table_oid.1) with columns
// first_column..last_column.  The source outlives the registration.
bool register_table(const char *name, const Oid &table_oid,
                    unsigned first_column, unsigned last_column,
                    RowSource *source);

// A scalar: fills *value and returns true, or false for noSuchInstance.
class ScalarSource {
public:
    virtual ~ScalarSource() = default;
    virtual bool value(Value *value) = 0;
};

// Registers the scalar object at object_oid (its instance is
// object_oid.0).  The registration owns the source, which goes with it.
bool register_scalar(const char *name, const Oid &object_oid,
                     ScalarSource *source);

// Unregisters every table and scalar registered so far (their scalar
// sources are freed), as a module unloaded from the master does.
void unregister_all();

// Calls on_session (Net-SNMP's callback: minor is
// SNMPD_CALLBACK_INDEX_START or SNMPD_CALLBACK_INDEX_STOP) each time the
// AgentX session with the master opens or closes.
void follow_agentx_session(SNMPCallback *on_session);

// Runs what Net-SNMP calls into (a handler, an alarm, a module's entry
// point) so that no exception goes on into the C code: true when it
// returned, false (logged with what) when it threw.
template <typename F>
bool guarded(const char *what, F &&f) noexcept {
    try {
        f();
        return true;
    } catch (const std::exception &e) {
        snmp_log(LOG_ERR, "swmgmt: %s: %s\n", what, e.what());
    } catch (...) {
        snmp_log(LOG_ERR, "swmgmt: %s: an unknown exception\n", what);
    }
    return false;
}

}  // namespace agentx
