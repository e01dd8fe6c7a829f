#include "report.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/safe_text.h"
#include "result_names.h"

namespace swmgmt {

// The front ends' shared code (tools/common) by its plain names.
using namespace front_end;
namespace {

using nlohmann::ordered_json;

ordered_json code_json(uint32_t code) {
    return {{"number", code},
            {"name", result_name(code)},
            {"text", valid_utf8(result_text(code))}};
}

// The exact bytes of a name that valid UTF-8 had to change, as an array of
// byte values (the convention of systemd's journal export); nothing when
// the text is its bytes.
std::optional<ordered_json> exact_bytes(const Value &v) {
    if (v.kind() != Value::Kind::kText || !v.is_name() ||
        is_valid_utf8(v.raw_text()))
        return std::nullopt;
    ordered_json bytes = ordered_json::array();
    for (char c : v.raw_text()) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

CellText cell(const Value &v, bool human_sizes) {
    switch (v.kind()) {
        case Value::Kind::kText: {
            CellText c = table_text(v.raw_text());
            // The ellipsis is three bytes in UTF-8 but one column on screen, so text and columns
            // are advanced separately; padding is worked out from columns.
            if (v.cut()) {
                c.text += "\u2026";
                c.columns += 1;
            }
            return c;
        }
        case Value::Kind::kUnsigned:
            return table_text(v.is_size()
                                  ? size_text(v.unsigned_value(), human_sizes)
                                  : std::to_string(v.unsigned_value()));
        case Value::Kind::kSigned:
            return table_text(std::to_string(v.signed_value()));
        case Value::Kind::kBool:
            return table_text(v.unsigned_value() != 0 ? "yes" : "no");
        case Value::Kind::kNull:
            return table_text("-");
        case Value::Kind::kCode:
            return table_text(
                result_name(static_cast<uint32_t>(v.unsigned_value())));
    }
    return {"", 0};
}

void write_document(FILE *out, const ordered_json &doc, bool compact) {
    // Every text went through valid_utf8, so the strict handler never
    // throws; it stays strict so that a mistake shows instead of a bad
    // document.
    std::string text = doc.dump(compact ? -1 : 2, ' ', false,
                                ordered_json::error_handler_t::strict);
    text += '\n';
    (void)fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

ordered_json value_json(const Value &v) {
    switch (v.kind()) {
        case Value::Kind::kText:
            return valid_utf8(v.raw_text());
        case Value::Kind::kUnsigned:
            return v.unsigned_value();
        case Value::Kind::kSigned:
            return v.signed_value();
        case Value::Kind::kBool:
            return v.unsigned_value() != 0;
        case Value::Kind::kNull:
            return nullptr;
        case Value::Kind::kCode:
            return code_json(static_cast<uint32_t>(v.unsigned_value()));
    }
    return nullptr;
}

std::string size_text(uint64_t bytes, bool human) {
    if (!human || bytes < 1024) return std::to_string(bytes);
    static const char kUnits[] = "KMGTPE";
    unsigned u = 0;
    uint64_t unit = 1024;
    // sizeof counts the terminating NUL, hence the minus 1: u stops at 5, the E unit, where unit
    // is 2^60 and one more shift would pass the last letter.
    while (u + 1 < sizeof kUnits - 1 && bytes / unit >= 1024) {
        unit <<= 10;
        ++u;
    }
    for (;;) {
        // For 1536 bytes whole is 1 and rest 512, so tenths is 10 + (5120 + 1023) / 1024 = 15,
        // shown as 1.5K. With 1025 bytes the single spare byte rounds up to 1.1K.
        const uint64_t whole = bytes / unit, rest = bytes % unit;
        // Tenths rounded up; rest * 10 stays under 2^64 for every unit.
        const uint64_t tenths = whole * 10 + (rest * 10 + unit - 1) / unit;
        std::string text;
        // The test is made on the rounded tenths: 10189 bytes gives exactly 100 and so prints as
        // 10K, not 10.0K.
        if (tenths < 100) {
            text =
                std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
        } else {
            const uint64_t up = whole + (rest != 0 ? 1 : 0);
            // Rounding up can reach the next unit. 1048575 bytes is 1023K and a rest, which rounds
            // to 1024, so the loop runs again with M and gives 1.0M. At E there is no larger unit
            // and the number stands.
            if (up >= 1024 && u + 1 < sizeof kUnits - 1) {
                unit <<= 10;
                ++u;
                continue;
            }
            text = std::to_string(up);
        }
        return text + kUnits[u];
    }
}

void put_json(ordered_json &object, const std::string &key, const Value &v) {
    object[key] = value_json(v);
    if (v.cuttable()) object[key + "_cut"] = v.cut();
    if (std::optional<ordered_json> bytes = exact_bytes(v))
        object[key + "_bytes"] = std::move(*bytes);
}

size_t row_count(const Report &r) {
    return r.row_at ? r.generated : r.rows.size();
}

void print_human(FILE *out, const Report &r, bool legend) {
    size_t key_width = 0;
    for (const auto &f : r.fields)
        key_width = std::max(key_width, display_columns(f.key));
    for (const auto &f : r.fields) {
        CellText c = cell(f.value, r.human_sizes);
        if (legend)
            fprintf(
                out, "%s%s  %s\n", f.key.c_str(),
                std::string(key_width - display_columns(f.key), ' ').c_str(),
                c.text.c_str());
        else
            fprintf(out, "%s\n", c.text.c_str());
    }
    if (!r.has_table) return;
    if (!r.fields.empty() && legend) fputc('\n', out);
    std::vector<size_t> width(r.columns.size());
    std::vector<CellText> header;
    for (size_t c = 0; c < r.columns.size(); ++c) {
        std::string upper = r.columns[c];
        for (char &ch : upper) ch = static_cast<char>(toupper(ch));
        header.push_back(table_text(upper));
        width[c] = legend ? header.back().columns : 0;
    }
    const size_t n = row_count(r);
    // The cells of row i; generated rows are made again for each pass.
    auto cells_of = [&](size_t i) {
        const std::vector<Value> generated =
            r.row_at ? r.row_at(i) : std::vector<Value>{};
        const std::vector<Value> &row = r.row_at ? generated : r.rows[i];
        std::vector<CellText> cells;
        for (size_t c = 0; c < row.size() && c < width.size(); ++c)
            cells.push_back(cell(row[c], r.human_sizes));
        return cells;
    };
    // Held rows keep their cells between the passes; generated ones do not.
    std::vector<std::vector<CellText>> kept;
    for (size_t i = 0; i < n; ++i) {
        std::vector<CellText> cells = cells_of(i);
        for (size_t c = 0; c < cells.size(); ++c)
            width[c] = std::max(width[c], cells[c].columns);
        if (!r.row_at) kept.push_back(std::move(cells));
    }
    std::string line;
    auto print_row = [&](const std::vector<CellText> &values) {
        line.clear();
        for (size_t c = 0; c < values.size(); ++c) {
            line += values[c].text;
            if (c + 1 < values.size())
                line.append(width[c] - values[c].columns + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        (void)fwrite(line.data(), 1, line.size(), out);
    };
    if (legend) print_row(header);
    for (size_t i = 0; i < n; ++i) print_row(r.row_at ? cells_of(i) : kept[i]);
    if (legend) fprintf(out, "\n%zu %s\n", n, n == 1 ? r.singular : r.plural);
    if (!legend || r.footer.empty()) return;
    size_t at = 0;
    for (size_t nl = 0; nl != std::string::npos; at = nl + 1) {
        nl = r.footer.find('\n', at);
        const std::string_view footer_line =
            std::string_view(r.footer).substr(at, nl - at);
        fprintf(out, "%s\n", table_text(footer_line).text.c_str());
    }
}

namespace {

std::string dumped(const ordered_json &v, bool compact) {
    return v.dump(compact ? -1 : 2, ' ', false,
                  ordered_json::error_handler_t::strict);
}

// text with every line after the first indented by depth spaces.
std::string indented(std::string text, size_t depth) {
    // JSON strings carry line breaks escaped, so a raw newline in dumped text comes from the
    // layout and can be indented without altering a value.
    if (text.find('\n') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(depth, ' ');
    }
    return out;
}

// The two layouts of nlohmann-json's dump: two-space indents (pretty), or
// none and no blanks at all (short: the document on one line).
struct Layout {
    bool compact;

    // What stands before a member or element at depth.
    std::string at(size_t depth) const {
        if (compact) return std::string();
        // Made in place: g++ 12 at -O3 warns of a false overlap
        // (-Wrestrict) in "\n" + std::string(...).
        std::string text(1 + 2 * depth, ' ');
        text[0] = '\n';
        return text;
    }
    const char *colon() const { return compact ? ":" : ": "; }
    // A value as dump() writes it at depth.
    std::string value(const ordered_json &v, size_t depth) const {
        return compact ? dumped(v, true)
                       : indented(dumped(v, false), 2 * depth);
    }
};

// A row's value as dump() writes it at the row's depth: numbers, truth
// values and null as they are (no document made for them), texts and codes
// through the JSON library.
std::string row_value_text(const Value &v, const Layout &l) {
    switch (v.kind()) {
        case Value::Kind::kUnsigned:
            return std::to_string(v.unsigned_value());
        case Value::Kind::kSigned:
            return std::to_string(v.signed_value());
        case Value::Kind::kBool:
            return v.unsigned_value() != 0 ? "true" : "false";
        case Value::Kind::kNull:
            return "null";
        case Value::Kind::kText:
        case Value::Kind::kCode:
            break;
    }
    return l.value(value_json(v), 3);
}

void write_text(FILE *out, const std::string &text) {
    (void)fwrite(text.data(), 1, text.size(), out);
}

// Writes the array of objects a list's rows make, as dump() lays it out as
// a member's value at depth 1: each row the object put_json() would make
// of it, written member by member (the columns' keys dumped once, no
// object built for a row).  Returns how many rows.
size_t write_rows(FILE *out, const Layout &l,
                  const std::vector<std::string> &columns, size_t n,
                  const std::function<std::vector<Value>(size_t)> &row_at,
                  const std::vector<std::vector<Value>> *held) {
    std::vector<std::string> keys, cut_keys, bytes_keys;
    for (const auto &c : columns) {
        keys.push_back(dumped(ordered_json(c), l.compact) + l.colon());
        cut_keys.push_back(dumped(ordered_json(c + "_cut"), l.compact) +
                           l.colon());
        bytes_keys.push_back(dumped(ordered_json(c + "_bytes"), l.compact) +
                             l.colon());
    }
    const std::string first = l.at(3), next = "," + l.at(3);
    std::string text;
    write_text(out, "[");
    for (size_t i = 0; i < n; ++i) {
        const std::vector<Value> generated =
            held == nullptr ? row_at(i) : std::vector<Value>{};
        const std::vector<Value> &row =
            held == nullptr ? generated : (*held)[i];
        text.assign(i == 0 ? "" : ",");
        text += l.at(2);
        text += '{';
        const std::string *before = &first;
        for (size_t c = 0; c < row.size() && c < columns.size(); ++c) {
            text += *before;
            text += keys[c];
            text += row_value_text(row[c], l);
            before = &next;
            if (row[c].cuttable()) {
                text += *before;
                text += cut_keys[c];
                text += row[c].cut() ? "true" : "false";
            }
            if (std::optional<ordered_json> bytes = exact_bytes(row[c])) {
                text += *before;
                text += bytes_keys[c];
                text += l.value(*bytes, 3);
            }
        }
        text += row.empty() || columns.empty() ? "}" : l.at(2) + "}";
        write_text(out, text);
    }
    write_text(out, n == 0 ? "]" : l.at(1) + "]");
    return n;
}

}  // namespace

// The document as nlohmann-json's dump lays it out, written member by
// member and row by row, so that a long list is never held whole.
void print_json(FILE *out, const Report &r, bool compact) {
    const Layout l{compact};
    ordered_json head;
    head["command"] = r.command;
    for (const auto &f : r.fields) put_json(head, f.key, f.value);
    write_text(out, "{");
    const char *sep = "";
    const auto member = [&](const std::string &key, const std::string &value) {
        write_text(out, sep + l.at(1) + key + l.colon() + value);
        sep = ",";
    };
    for (const auto &[key, value] : head.items())
        member(dumped(ordered_json(key), compact), l.value(value, 1));
    if (r.has_table) {
        member("\"rows\"", "");
        const size_t n = write_rows(out, l, r.columns, row_count(r), r.row_at,
                                    r.row_at ? nullptr : &r.rows);
        member("\"count\"", std::to_string(n));
    }
    for (const auto &f : r.totals) {
        ordered_json o;
        put_json(o, f.key, f.value);
        for (const auto &[key, value] : o.items())
            member(dumped(ordered_json(key), compact), l.value(value, 1));
    }
    for (const ObjectList &list : r.lists) {
        const std::string key = dumped(ordered_json(list.key), compact);
        if (!list.known) {
            member(key, "null");
            continue;
        }
        member(key, "");
        (void)write_rows(out, l, list.columns, list.rows.size(), nullptr,
                         &list.rows);
    }
    ordered_json warnings = ordered_json::array();
    for (const auto &w : r.warnings) warnings.push_back(valid_utf8(w));
    member("\"warnings\"", l.value(warnings, 1));
    write_text(out, l.at(0) + "}\n");
}

void print_json_error(FILE *out, const std::string &command, const char *kind,
                      const std::string &message, bool code_present,
                      uint32_t code, bool compact) {
    ordered_json error;
    error["kind"] = kind;
    error["message"] = valid_utf8(message);
    error["syserr"] = code_present ? code_json(code) : ordered_json(nullptr);
    ordered_json doc;
    doc["command"] = command.empty() ? ordered_json(nullptr)
                                     : ordered_json(valid_utf8(command));
    doc["error"] = std::move(error);
    write_document(out, doc, compact);
}

}  // namespace swmgmt
