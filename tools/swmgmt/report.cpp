#include "report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "result_names.h"
#include "safe_text.h"

namespace swmgmt {
namespace {

using nlohmann::ordered_json;

ordered_json code_json(uint32_t code) {
    return {{"number", code},
            {"name", result_name(code)},
            {"text", valid_utf8(result_text(code))}};
}

ordered_json to_json(const Value &v) {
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

void put(ordered_json &object, const std::string &key, const Value &v) {
    object[key] = to_json(v);
    if (v.cuttable()) object[key + "_cut"] = v.cut();
}

CellText cell(const Value &v) {
    switch (v.kind()) {
        case Value::Kind::kText: {
            CellText c = table_text(v.raw_text());
            if (v.cut()) {
                c.text += "\u2026";
                c.columns += 1;
            }
            return c;
        }
        case Value::Kind::kUnsigned:
            return table_text(std::to_string(v.unsigned_value()));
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

void write_document(FILE *out, const ordered_json &doc) {
    // Every text went through valid_utf8, so the strict handler never
    // throws; it stays strict so that a mistake shows instead of a bad
    // document.
    std::string text =
        doc.dump(2, ' ', false, ordered_json::error_handler_t::strict);
    text += '\n';
    (void)fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

void print_human(FILE *out, const Report &r, bool legend) {
    size_t key_width = 0;
    for (const auto &f : r.fields)
        key_width = std::max(key_width, display_columns(f.key));
    for (const auto &f : r.fields) {
        CellText c = cell(f.value);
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
    std::vector<std::vector<CellText>> cells;
    for (const auto &row : r.rows) {
        cells.emplace_back();
        for (size_t c = 0; c < row.size() && c < width.size(); ++c) {
            cells.back().push_back(cell(row[c]));
            width[c] = std::max(width[c], cells.back().back().columns);
        }
    }
    auto print_row = [&](const std::vector<CellText> &values) {
        std::string line;
        for (size_t c = 0; c < values.size(); ++c) {
            line += values[c].text;
            if (c + 1 < values.size())
                line += std::string(width[c] - values[c].columns + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        fprintf(out, "%s\n", line.c_str());
    };
    if (legend) print_row(header);
    for (const auto &row : cells) print_row(row);
    if (legend)
        fprintf(out, "\n%zu %s\n", r.rows.size(),
                r.rows.size() == 1 ? r.singular : r.plural);
}

void print_json(FILE *out, const Report &r) {
    ordered_json doc;
    doc["command"] = r.command;
    for (const auto &f : r.fields) put(doc, f.key, f.value);
    if (r.has_table) {
        ordered_json rows = ordered_json::array();
        for (const auto &row : r.rows) {
            ordered_json o = ordered_json::object();
            for (size_t c = 0; c < row.size() && c < r.columns.size(); ++c)
                put(o, r.columns[c], row[c]);
            rows.push_back(std::move(o));
        }
        doc["rows"] = std::move(rows);
        doc["count"] = r.rows.size();
    }
    ordered_json warnings = ordered_json::array();
    for (const auto &w : r.warnings) warnings.push_back(valid_utf8(w));
    doc["warnings"] = std::move(warnings);
    write_document(out, doc);
}

void print_json_error(FILE *out, const std::string &command, const char *kind,
                      const std::string &message, bool code_present,
                      uint32_t code) {
    ordered_json error;
    error["kind"] = kind;
    error["message"] = valid_utf8(message);
    error["syserr"] = code_present ? code_json(code) : ordered_json(nullptr);
    ordered_json doc;
    doc["command"] = command.empty() ? ordered_json(nullptr)
                                     : ordered_json(valid_utf8(command));
    doc["error"] = std::move(error);
    write_document(out, doc);
}

}  // namespace swmgmt
