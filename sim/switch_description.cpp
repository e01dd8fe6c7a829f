// Reads a simulated switch's state from its text description (format in
// sysmgrsim.h), on top of the defaults; with reread-on-change, its
// directories and supervisors again whenever the file changes.

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "switch_state.h"
#include "sysmgrsim.h"
#include "toolbox/ownership.h"

namespace {

// The longest setting, a supervisor line, has a key and six numbers, so 7 fields. The eighth place
// lets apply see a surplus field and reject the line by its count.
constexpr size_t kMaxFields = 8;

// Splits a line into blank-separated fields, in place; a '#' starts a
// comment.  The last field may be the rest of the line (for paths).
size_t split(char *line, char **fields, size_t max_fields) {
    size_t n = 0;
    char *p = line;
    while (n < max_fields) {
        while (*p == ' ' || *p == '\t') ++p;
        // A comment starts only where a field could: "a #b" gives the field "a", while "a#b" is
        // one field.
        if (*p == '\0' || *p == '#' || *p == '\n' || *p == '\r') break;
        fields[n++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' &&
               *p != '\r')
            ++p;
        // The NUL written below replaces a blank or a line ending. At the string's own end there
        // is nothing to step over, and going on would read past the buffer.
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return n;
}

// Base 0 takes decimal, hex and octal: "22", "0x16" and "026" all give 22. Signs are refused first
// because strtoull accepts them and would turn "-1" into a huge value. out is written only on
// success.
bool parse_u32(const char *text, uint32_t &out) {
    if (text[0] == '-' || text[0] == '+' || text[0] == '\0') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 0);
    // Three separate failures: errno for a value beyond 64 bits, *end for trailing text as in
    // "12x", and the last test for a value such as 4294967296 that fits 64 bits but not 32.
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// The settings a description read again sets.
bool reread_setting(const char *key) {
    // Must stay in step with apply_reread_defaults and the copy kept in reread_if_changed: a key
    // listed here alone would keep its old value after its line is deleted from the file.
    static const char *const kKeys[] = {"directory", "directory-count",
                                        "directory-flags", "local-supervisor",
                                        "peer-supervisor"};
    for (const char *k : kKeys)
        if (strcmp(key, k) == 0) return true;
    return false;
}

// Device and inode tell a file replaced by another from one edited in place; size and modification
// time, to the nanosecond, tell the edit.
bool same_file(const sysmgrsim::SwitchState &s, const struct stat &st) {
    return s.description_dev == st.st_dev && s.description_ino == st.st_ino &&
           s.description_size == st.st_size &&
           s.description_mtime.tv_sec == st.st_mtim.tv_sec &&
           s.description_mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// One pass over one description. apply writes each line straight into the shared state, so lines
// before a failing one have already taken effect. The path and error buffers are borrowed and must
// outlive the Reader.
class Reader {
public:
    // again: the description read again, its reread settings alone.
    Reader(const char *path, char *error, size_t error_len, bool again = false)
        : path_(path), error_(error), error_len_(error_len), again_(again) {
        // Length of the path's directory part, without the slash: "/etc/sim/a.txt" gives 8.
        // "/a.txt" also gives 0, as a path with no slash does, so has_base_ tells the two apart.
        const char *slash = strrchr(path, '/');
        base_len_ = slash != nullptr ? static_cast<size_t>(slash - path) : 0;
        has_base_ = slash != nullptr;
    }

    // Stops at the first bad line and returns its code; 0 means every line was read.
    uint32_t run() {
        sysmgrcmi::FilePtr f(fopen(path_, "re"));
        if (!f) return fail("cannot open: %s", strerror(errno));
        // The file as read, so that a change after the reading is seen.
        if (fstat(fileno(f.get()), &read_) != 0)
            return fail("cannot stat: %s", strerror(errno));
        char line[1024];
        while (fgets(line, sizeof line, f.get()) != nullptr) {
            ++line_no_;
            // Without a newline the buffer holds only part of a line, unless the file ended there:
            // a last line may lack its newline.
            if (strchr(line, '\n') == nullptr && !feof(f.get()))
                return fail("line too long");
            char *fields[kMaxFields];
            size_t n = split(line, fields, kMaxFields);
            if (n == 0) continue;
            // Skipped before apply, so other settings keep their current values and mistakes in
            // them do not fail the second reading.
            if (again_ && !reread_setting(fields[0])) continue;
            if (uint32_t rc = apply(fields, n); rc != 0) return rc;
        }
        return 0;
    }

    // Holds the file's details only once run has got past its fstat; callers use it after run
    // returned 0.
    const struct stat &read() const { return read_; }

private:
    // The format is argument 2 because the object itself counts as argument 1. The result is the
    // same code each time, so a caller can return fail(...) directly.
    uint32_t fail(const char *format, ...)
        __attribute__((format(printf, 2, 3))) {
        if (error_ != nullptr && error_len_ > 0) {
            int used =
                line_no_ > 0
                    ? snprintf(error_, error_len_, "%s:%u: ", path_, line_no_)
                    : snprintf(error_, error_len_, "%s: ", path_);
            if (used < 0) used = 0;
            // snprintf returns the length it wanted, not what it wrote. A long path can bring that
            // to error_len_ or more, and the subtraction below would then wrap.
            if (static_cast<size_t>(used) < error_len_) {
                va_list args;
                va_start(args, format);
                (void)vsnprintf(error_ + used,
                                error_len_ - static_cast<size_t>(used), format,
                                args);
                va_end(args);
            }
        }
        return SIM_ERR_DESCRIPTION;
    }

    // Callers test the field count first, since fields beyond it are unset pointers. On failure,
    // numbers before the bad one are already in out.
    bool numbers(char **fields, size_t n, uint32_t *out) {
        for (size_t i = 0; i < n; ++i)
            if (!parse_u32(fields[i], out[i])) return false;
        return true;
    }

    uint32_t apply(char **f, size_t n) {
        sysmgrsim::SwitchState &s = sysmgrsim::state();
        uint32_t v[6] = {};
        const char *key = f[0];
        if (strcmp(key, "directory") == 0) {
            if (n != 3 || !numbers(f + 1, 1, v) || v[0] >= SIM_MAX_DIRS)
                return fail("expected: directory INDEX PATH (INDEX below %u)",
                            SIM_MAX_DIRS);
            char path[SIM_DIR_PATH_MAX];
            // A relative directory is taken from the description's own place: "directory 3 logs"
            // in "/etc/sim/a.txt" sets "/etc/sim/logs". If the description's path has no slash,
            // the text is used as written.
            if (f[2][0] != '/' && has_base_)
                (void)snprintf(path, sizeof path, "%.*s/%s",
                               static_cast<int>(base_len_), path_, f[2]);
            else
                (void)snprintf(path, sizeof path, "%s", f[2]);
            sim_set_directory(v[0], path);
        } else if (strcmp(key, "directory-count") == 0) {
            if (n != 2 || !numbers(f + 1, 1, v))
                return fail("expected: directory-count N");
            sim_set_directory_count(v[0]);
        } else if (strcmp(key, "directory-flags") == 0) {
            if (n != 4 || !numbers(f + 1, 3, v))
                return fail(
                    "expected: directory-flags WORD0 AVAILABILITY "
                    "STARTUP-CONFIG");
            sim_set_directory_flags(v[0], v[1], v[2]);
        } else if (strcmp(key, "local-supervisor") == 0 ||
                   strcmp(key, "peer-supervisor") == 0) {
            if (n != 7 || !numbers(f + 1, 6, v))
                return fail(
                    "expected: %s STATUS DUAL REDUNDANCY WORD3 STATE "
                    "PEER-NODE",
                    key);
            sim_supervisor sup{v[0], v[1], v[2], v[3], v[4], v[5]};
            (key[0] == 'l' ? s.local_sup : s.peer_sup) = sup;
        } else if (strcmp(key, "switchover-status") == 0) {
            if (n != 2 || !numbers(f + 1, 1, v))
                return fail("expected: switchover-status STATUS");
            s.swover_status = v[0];
        } else if (strcmp(key, "vdc-id") == 0) {
            if (n != 2 || !numbers(f + 1, 1, v))
                return fail("expected: vdc-id ID");
            s.vdc_id = v[0];
        } else if (strcmp(key, "reread-on-change") == 0) {
            if (n != 1) return fail("expected: reread-on-change");
            // sim_load_description copies the path into this array after the reading; a cut path
            // would make later checks look at another file.
            if (strlen(path_) >= sizeof s.description)
                return fail("path too long for reread-on-change");
            s.reread = true;
        } else if (strcmp(key, "stat-fault") == 0) {
            // Code 0 and overlong text are refused here because sim_set_stat_fault takes either as
            // a request to clear the fault.
            if (n < 2 || n > 3 || !numbers(f + 1, 1, v) || v[0] == 0 ||
                (n == 3 && strlen(f[2]) >= SIM_STAT_FAULT_TEXT_MAX))
                return fail(
                    "expected: stat-fault CODE [TEXT] (CODE not 0, TEXT "
                    "shorter than %u bytes)",
                    SIM_STAT_FAULT_TEXT_MAX);
            sim_set_stat_fault(n == 3 ? f[2] : "", v[0]);
        } else if (strcmp(key, "entity-map") == 0) {
            if (n != 3 || !numbers(f + 1, 2, v))
                return fail("expected: entity-map BASE SLOTS");
            sim_set_entity_map(v[0], v[1]);
        } else {
            return fail("unknown setting '%s'", key);
        }
        return 0;
    }

    const char *path_;
    char *error_;
    size_t error_len_;
    bool again_;
    struct stat read_ {};
    size_t base_len_ = 0;
    bool has_base_ = false;
    // 0 until the first line is read; fail then leaves the number out, as for a file that cannot
    // be opened.
    unsigned line_no_ = 0;
};

}  // namespace

namespace sysmgrsim {

namespace {

// The file a reading read, so that a change after it is seen.
void remember(SwitchState &s, const struct stat &st) {
    s.description_dev = st.st_dev;
    s.description_ino = st.st_ino;
    s.description_size = st.st_size;
    s.description_mtime = st.st_mtim;
}

}  // namespace

// A file that cannot be examined leaves the state alone. After a failed reading the remembered
// details stay old, so the next call tries again.
void reread_if_changed() {
    SwitchState &s = state();
    struct stat st {};
    if (!s.reread || stat(s.description, &st) != 0 || same_file(s, st)) return;
    // Read over the defaults; a reading that fails puts back what was.
    struct {
        uint32_t dir_count;
        char dirs[SIM_MAX_DIRS][SIM_DIR_PATH_MAX];
        uint32_t dir_word0, availability, startup_config;
        sim_supervisor local_sup, peer_sup;
    } before;
    // Every field that apply_reread_defaults sets must be copied here and put back below.
    before.dir_count = s.dir_count;
    memcpy(before.dirs, s.dirs, sizeof s.dirs);
    before.dir_word0 = s.dir_word0;
    before.availability = s.availability;
    before.startup_config = s.startup_config;
    before.local_sup = s.local_sup;
    before.peer_sup = s.peer_sup;
    // The reading changes errno, through its file calls and parse_u32; the caller gets this value
    // back.
    const int saved_errno = errno;
    // Defaults go in first so that a setting whose line was deleted returns to its default, not to
    // its last value.
    apply_reread_defaults(s);
    Reader again(s.description, nullptr, 0, true);
    if (again.run() == 0) {
        // Taken from the opened file rather than from st, since the file can change between the
        // stat and the open.
        remember(s, again.read());
    } else {
        s.dir_count = before.dir_count;
        memcpy(s.dirs, before.dirs, sizeof s.dirs);
        s.dir_word0 = before.dir_word0;
        s.availability = before.availability;
        s.startup_config = before.startup_config;
        s.local_sup = before.local_sup;
        s.peer_sup = before.peer_sup;
    }
    errno = saved_errno;
}

}  // namespace sysmgrsim

// Replaces the whole state, call log included. After a failure, the settings read before the bad
// line remain, and only rereading is turned off.
extern "C" uint32_t sim_load_description(const char *path, char *error,
                                         size_t error_len) {
    sim_reset();
    if (error != nullptr && error_len > 0) error[0] = '\0';
    Reader reader(path, error, error_len);
    const uint32_t rc = reader.run();
    sysmgrsim::SwitchState &s = sysmgrsim::state();
    // s.reread was cleared by sim_reset, so it is set here only if this description asked for it.
    if (rc == 0 && s.reread) {
        (void)snprintf(s.description, sizeof s.description, "%s", path);
        sysmgrsim::remember(s, reader.read());
    } else {
        s.reread = false;
    }
    return rc;
}
