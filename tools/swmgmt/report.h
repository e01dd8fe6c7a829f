// What a command answers, printed as an aligned text table or as one JSON
// document (layout in the README).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace swmgmt {

// A value of a field: text (any bytes; made safe when printed), a number,
// a truth value, a result code, or nothing.
class Value {
public:
    enum class Kind { kText, kUnsigned, kSigned, kBool, kNull, kCode };

    // cut: the text was cut to fit a buffer; the table marks it with "…"
    // and JSON says so in "KEY_cut".
    static Value text(std::string s, bool cut = false) {
        Value v(Kind::kText);
        v.text_ = std::move(s);
        v.cut_ = cut;
        return v;
    }
    // A text that may be cut, not cut.
    static Value cuttable(std::string s, bool cut) {
        Value v = text(std::move(s), cut);
        v.cuttable_ = true;
        return v;
    }
    static Value number(uint64_t n) {
        Value v(Kind::kUnsigned);
        v.unsigned_ = n;
        return v;
    }
    static Value signed_number(int64_t n) {
        Value v(Kind::kSigned);
        v.signed_ = n;
        return v;
    }
    static Value boolean(bool b) {
        Value v(Kind::kBool);
        v.unsigned_ = b;
        return v;
    }
    // A size in bytes: a number in JSON; in a table a number, or in human
    // units when the report asks for them (size_text).
    static Value bytes(uint64_t n) {
        Value v = number(n);
        v.size_ = true;
        return v;
    }
    static Value null() { return Value(Kind::kNull); }
    // A result code: its name in a table; {"number", "name", "text"} in
    // JSON.
    static Value code(uint32_t c) {
        Value v(Kind::kCode);
        v.unsigned_ = c;
        return v;
    }

    Kind kind() const { return kind_; }
    const std::string &raw_text() const { return text_; }
    uint64_t unsigned_value() const { return unsigned_; }
    int64_t signed_value() const { return signed_; }
    bool cut() const { return cut_; }
    bool cuttable() const { return cuttable_; }
    bool is_size() const { return size_; }

private:
    explicit Value(Kind k) : kind_(k) {}
    Kind kind_;
    std::string text_;
    uint64_t unsigned_ = 0;
    int64_t signed_ = 0;
    bool cut_ = false;
    bool cuttable_ = false;
    bool size_ = false;
};

struct Field {
    std::string key;
    Value value;
};

// A command's answer: named fields, and optionally a table of rows whose
// values follow the column keys, with the noun its count footer uses.
struct Report {
    Report(std::string c, std::vector<Field> f = {},
           std::vector<std::string> cols = {},
           std::vector<std::vector<Value>> r = {}, bool table = false)
        : command(std::move(c)),
          fields(std::move(f)),
          columns(std::move(cols)),
          rows(std::move(r)),
          has_table(table) {}

    std::string command;
    std::vector<Field> fields;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    // Rows made when printed, in place of rows (a long list then never
    // holds all its values at once): how many, and the i-th.
    size_t generated = 0;
    std::function<std::vector<Value>(size_t)> row_at;
    bool has_table = false;
    const char *singular = "row";
    const char *plural = "rows";
    // Parts of the answer that could not be had; on stderr and in JSON.
    std::vector<std::string> warnings;
    // Sizes in human units in the table (--human-readable).
    bool human_sizes = false;
    // After the rows: fields JSON carries after "count", and the line the
    // table shows below its count footer ("" for none).
    std::vector<Field> totals;
    std::string footer;
};

// A size as a table shows it: decimal bytes, or in human units (powers of
// 1,024, rounded up as ls -h and du -h round: 1023, 1.5K, 157K, 2.0G).
std::string size_text(uint64_t bytes, bool human);

// The number of rows, held or generated.
size_t row_count(const Report &r);

// One value as the JSON documents carry it (a result code as its number,
// name and text).
nlohmann::ordered_json value_json(const Value &v);

// legend: the table's header line and its count footer (field reports:
// the keys before the values).
void print_human(FILE *out, const Report &r, bool legend);
// compact: the document on one line, as dump() without indents writes it
// (--json=short); else with two-space indents, as dump(2).
void print_json(FILE *out, const Report &r, bool compact);

// One JSON document {"command": ..., "error": {...}} for a failed command.
// code_present: the error carries a result code.  compact: on one line,
// as --json=short and watch's JSON lines write it.
void print_json_error(FILE *out, const std::string &command, const char *kind,
                      const std::string &message, bool code_present,
                      uint32_t code, bool compact);

}  // namespace swmgmt
