// The URI parser of the simulated platform: scheme://host/path, with an
// optional ?query and #fragment that it drops.

#include <cstring>

#include "sysmgrcmi/platform/byte_order.h"
#include "sysmgrcmi/platform/strings_table.h"
#include "sysmgrcmi/platform/uri_parser.h"
#include "sysmgrcmi/platform/wire.h"
#include "sysmgrsim.h"

using sysmgrcmi::load_be32;

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The null test must come first, as the others read the buffer. The size is the one stored in the
// buffer, and must leave room for at least the table's header.
bool valid_buffer(const void *buf) {
    return buf != nullptr &&
           load_be32(buf, URIPARSE_TAG_OFFSET) == URIPARSE_BUFFER_TAG &&
           load_be32(buf, URIPARSE_SIZE_OFFSET) >=
               URIPARSE_TABLE_OFFSET + SYSMGR_STRINGS_HEADER;
}

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(const char *text, size_t length) {
    if (length == 0 || !is_alpha(text[0])) return false;
    for (size_t i = 1; i < length; ++i)
        if (!is_alpha(text[i]) && !is_digit(text[i]) && text[i] != '+' &&
            text[i] != '-' && text[i] != '.')
            return false;
    return true;
}

bool has_control_or_space(const char *text) {
    // Without the cast, bytes above 0x7F would be negative where char is signed, and would be
    // refused as control characters.
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) <= ' ' || *text == 0x7F)
            return true;
    return false;
}

// The count covers only the leading well-formed entries, so a part at or after a damaged one reads
// as "". Otherwise the pointer leads into buf and lives as long as it does.
const char *part_of(const void *buf, uint32_t part) {
    if (!valid_buffer(buf)) return "";
    const auto *table =
        static_cast<const uint8_t *>(buf) + URIPARSE_TABLE_OFFSET;
    if (sysmgr_strings_num_strings_get(table) <= part) return "";
    return sysmgr_strings_get(table, part);
}

}  // namespace

// Appends to the buffer's table without emptying it, while the getters use fixed indexes, so the
// table must be initialised and empty beforehand. Parts added before a failure stay in it.
extern "C" uint32_t uriparse_parse(const char *uri, void *buf, uint32_t flags) {
    if (!valid_buffer(buf)) return SIM_ERR_URI_BAD_BUFFER;
    if (uri == nullptr || has_control_or_space(uri))
        return SIM_ERR_URI_MALFORMED;
    const char *separator = strstr(uri, "://");
    if (separator == nullptr ||
        !valid_scheme(uri, static_cast<size_t>(separator - uri)))
        return SIM_ERR_URI_MALFORMED;

    const char *host = separator + 3;
    size_t host_length = strcspn(host, "/?#");
    const char *path = host + host_length;
    size_t path_length = *path == '/' ? strcspn(path, "?#") : 0;
    if ((flags & URIPARSE_RELATIVE_PATH) != 0 && path_length > 0) {
        ++path;
        --path_length;
    }

    void *table = static_cast<uint8_t *>(buf) + URIPARSE_TABLE_OFFSET;
    // The parts are slices of uri without their own NUL, hence the lengths. Their order must match
    // the URIPARSE_PART_ indexes the getters use.
    const struct {
        const char *text;
        size_t length;
    } parts[] = {{uri, static_cast<size_t>(separator - uri)},
                 {host, host_length},
                 {path, path_length}};
    for (const auto &p : parts) {
        uint32_t result = sysmgr_strings_add_n(table, p.text, p.length);
        // No room means too few free slots as well as too few bytes.
        if (result == SIM_ERR_STRINGS_NO_ROOM) return SIM_ERR_URI_TOO_LONG;
        if (result != 0) return SIM_ERR_URI_BAD_BUFFER;
    }
    return 0;
}

extern "C" const char *uriparse_scheme_get(const void *buf) {
    return part_of(buf, URIPARSE_PART_SCHEME);
}

extern "C" const char *uriparse_host_get(const void *buf) {
    return part_of(buf, URIPARSE_PART_HOST);
}

extern "C" const char *uriparse_path_get(const void *buf) {
    return part_of(buf, URIPARSE_PART_PATH);
}
