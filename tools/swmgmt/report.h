// What a command answers, printed as an aligned text table or as one JSON
// document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace swmgmt {

// A value of a field: text, an unsigned or signed number, a truth value, or
// nothing.
class Value {
public:
    enum class Kind { kText, kUnsigned, kSigned, kBool, kNull };

    static Value text(std::string s) {
        return Value(Kind::kText, std::move(s), 0, 0);
    }
    static Value number(uint64_t v) { return Value(Kind::kUnsigned, "", v, 0); }
    static Value signed_number(int64_t v) {
        return Value(Kind::kSigned, "", 0, v);
    }
    static Value boolean(bool v) { return Value(Kind::kBool, "", v, 0); }
    static Value null() { return Value(Kind::kNull, "", 0, 0); }

    // As shown in a text table.
    std::string human() const;
    // As a JSON value.
    std::string json() const;

private:
    Value(Kind k, std::string s, uint64_t u, int64_t i)
        : kind_(k), text_(std::move(s)), unsigned_(u), signed_(i) {}
    Kind kind_;
    std::string text_;
    uint64_t unsigned_;
    int64_t signed_;
};

struct Field {
    std::string key;
    Value value;
};

// A command's answer: named fields, and optionally a table of rows whose
// fields follow the column keys.
struct Report {
    std::string command;
    std::vector<Field> fields;
    std::vector<std::string> columns;
    std::vector<std::vector<Value>> rows;
    bool has_table = false;
};

void print_human(FILE *out, const Report &r);
void print_json(FILE *out, const Report &r);

// JSON string literal of s, with every control character escaped.
std::string json_string(const std::string &s);

}  // namespace swmgmt
