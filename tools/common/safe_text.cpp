#include "common/safe_text.h"

#include <locale.h>
#include <wchar.h>

#include <cstdint>
#include <cstdio>

namespace front_end {
namespace {

// The length of the well-formed UTF-8 sequence at bytes[at] and its code
// point, or 0 when none begins there (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
size_t decode(std::string_view bytes, size_t at, char32_t &cp) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char c = b(at);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (at + len > bytes.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = b(at + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return 0;
        cp = (cp << 6) | (t & 0x3F);
    }
    return len;
}

bool bidi_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Widths from the C library's Unicode tables under C.UTF-8, whatever the
// caller's locale: the same data the host's terminal programs use, kept
// up to date with the C library.  -1 for a character it has no width for.
int columns_of(char32_t cp) {
    // Freed when the program ends or the module holding it is unloaded.
    static const struct Utf8 {
        locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        ~Utf8() {
            if (locale != nullptr) freelocale(locale);
        }
    } utf8;
    if (utf8.locale == nullptr)
        return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? -1 : 1;
    locale_t old = uselocale(utf8.locale);
    int w = wcwidth(static_cast<wchar_t>(cp));
    (void)uselocale(old);
    return w;
}

void append_utf8(std::string &out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The length of the run of plain ASCII at bytes[at]: printable characters
// other than the backslash, each one column wide and shown as it is.
size_t plain_run(std::string_view bytes, size_t at) {
    size_t end = at;
    while (end < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[end]);
        if (c < 0x20 || c >= 0x7F || c == '\\') break;
        ++end;
    }
    return end - at;
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t run = plain_run(bytes, i); run != 0) {
            out.append(bytes.substr(i, run));
            i += run;
            continue;
        }
        char32_t cp;
        size_t len = decode(bytes, i, cp);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t run = plain_run(bytes, i); run != 0) {
            i += run;
            continue;
        }
        char32_t cp;
        const size_t len = decode(bytes, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

CellText table_text(std::string_view bytes) {
    CellText cell{"", 0};
    cell.text.reserve(bytes.size());
    char esc[16];
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t run = plain_run(bytes, i); run != 0) {
            cell.text.append(bytes.substr(i, run));
            cell.columns += run;
            i += run;
            continue;
        }
        char32_t cp;
        size_t len = decode(bytes, i, cp);
        if (len == 0) {
            snprintf(esc, sizeof esc, "\\x%02x",
                     static_cast<unsigned char>(bytes[i]));
            cell.text += esc;
            cell.columns += 4;
            ++i;
            continue;
        }
        i += len;
        if (cp == '\\') {
            cell.text += "\\\\";
            cell.columns += 2;
            continue;
        }
        int w = cp < 0x20 || cp == 0x7F ? -1 : columns_of(cp);
        if (w < 0 || bidi_control(cp) || (cp >= 0x80 && cp < 0xA0)) {
            if (cp < 0x80)
                snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(cp));
            else if (cp < 0x10000)
                snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
            else
                snprintf(esc, sizeof esc, "\\U%08x", static_cast<unsigned>(cp));
            cell.text += esc;
            cell.columns += std::char_traits<char>::length(esc);
            continue;
        }
        append_utf8(cell.text, cp);
        cell.columns += static_cast<size_t>(w);
    }
    return cell;
}

size_t display_columns(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        size_t len = decode(utf8, i, cp);
        if (len == 0) {
            ++n;
            ++i;
            continue;
        }
        i += len;
        int w = columns_of(cp);
        n += w < 0 ? 1 : static_cast<size_t>(w);
    }
    return n;
}

std::string_view without_cut_sequence(std::string_view bytes) {
    // Look back over at most three continuation bytes for a lead byte whose
    // sequence runs past the end.
    size_t n = bytes.size();
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) return bytes.substr(0, n - back);
        break;
    }
    return bytes;
}

}  // namespace front_end
