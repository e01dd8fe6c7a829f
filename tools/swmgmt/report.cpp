#include "report.h"

#include <algorithm>

namespace swmgmt {

std::string Value::human() const {
    switch (kind_) {
        case Kind::kText:
            return text_;
        case Kind::kUnsigned:
            return std::to_string(unsigned_);
        case Kind::kSigned:
            return std::to_string(signed_);
        case Kind::kBool:
            return unsigned_ != 0 ? "yes" : "no";
        case Kind::kNull:
            return "-";
    }
    return "";
}

std::string Value::json() const {
    switch (kind_) {
        case Kind::kText:
            return json_string(text_);
        case Kind::kUnsigned:
            return std::to_string(unsigned_);
        case Kind::kSigned:
            return std::to_string(signed_);
        case Kind::kBool:
            return unsigned_ != 0 ? "true" : "false";
        case Kind::kNull:
            return "null";
    }
    return "null";
}

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // Bytes that are not UTF-8 would make the document invalid: replace
    // each with U+FFFD.
    std::string valid;
    for (size_t i = 0; i < out.size();) {
        auto c = static_cast<unsigned char>(out[i]);
        size_t len = c < 0x80         ? 1
                     : (c >> 5) == 6  ? 2
                     : (c >> 4) == 14 ? 3
                     : (c >> 3) == 30 ? 4
                                      : 0;
        bool ok = len != 0 && i + len <= out.size();
        for (size_t k = 1; ok && k < len; ++k)
            ok = (static_cast<unsigned char>(out[i + k]) >> 6) == 2;
        if (ok) {
            valid.append(out, i, len);
            i += len;
        } else {
            valid += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return valid + "\"";
}

// Text shown in a table cell: one line, control characters as '?'.
static std::string cell(const Value &v) {
    std::string s = v.human();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return s;
}

void print_human(FILE *out, const Report &r) {
    size_t key_width = 0;
    for (const auto &f : r.fields)
        key_width = std::max(key_width, f.key.size());
    for (const auto &f : r.fields)
        fprintf(out, "%-*s  %s\n", static_cast<int>(key_width), f.key.c_str(),
                cell(f.value).c_str());
    if (!r.has_table) return;
    if (!r.fields.empty()) fputc('\n', out);
    std::vector<size_t> width(r.columns.size());
    for (size_t c = 0; c < r.columns.size(); ++c)
        width[c] = r.columns[c].size();
    std::vector<std::vector<std::string>> cells;
    for (const auto &row : r.rows) {
        cells.emplace_back();
        for (size_t c = 0; c < row.size() && c < width.size(); ++c) {
            cells.back().push_back(cell(row[c]));
            width[c] = std::max(width[c], cells.back().back().size());
        }
    }
    auto print_row = [&](const std::vector<std::string> &values) {
        std::string line;
        for (size_t c = 0; c < values.size(); ++c) {
            line += values[c];
            if (c + 1 < values.size())
                line += std::string(width[c] - values[c].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        fprintf(out, "%s\n", line.c_str());
    };
    std::vector<std::string> header;
    for (const auto &c : r.columns) {
        std::string upper = c;
        for (char &ch : upper) ch = static_cast<char>(toupper(ch));
        header.push_back(upper);
    }
    print_row(header);
    for (const auto &row : cells) print_row(row);
    if (r.rows.empty()) fprintf(out, "(none)\n");
}

void print_json(FILE *out, const Report &r) {
    std::string doc = "{\"command\": " + json_string(r.command);
    for (const auto &f : r.fields)
        doc += ", " + json_string(f.key) + ": " + f.value.json();
    if (r.has_table) {
        doc += ", \"rows\": [";
        for (size_t i = 0; i < r.rows.size(); ++i) {
            doc += i == 0 ? "\n  {" : ",\n  {";
            for (size_t c = 0; c < r.rows[i].size() && c < r.columns.size();
                 ++c)
                doc += (c == 0 ? "" : ", ") + json_string(r.columns[c]) + ": " +
                       r.rows[i][c].json();
            doc += "}";
        }
        doc += r.rows.empty() ? "]" : "\n]";
    }
    doc += "}\n";
    fputs(doc.c_str(), out);
}

}  // namespace swmgmt
