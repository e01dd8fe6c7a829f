// The core reader and swmgmt core backtrace on the lab's real cores: each
// fault named by its function and line, signatures that hold across runs
// and without symbols and differ across faults, symbols from the store and
// from a debuginfod server, the 32-bit cores of i386 and PowerPC read
// here, and hostile cores and archives answered, never trusted.

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core_analysis.h"
#include "core_archive.h"
#include "crash_lab.h"
#include "crash_signature.h"

namespace {

namespace fs = std::filesystem;
using crash::AnalysisOptions;
using crash::CoreAnalysis;
using crash_lab::archives;

CoreAnalysis analyse(const std::string &archive, AnalysisOptions o = {}) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << archive;
    CoreAnalysis r = crash::analyse_core_archive(fd, o);
    (void)close(fd);
    return r;
}

AnalysisOptions with_store(const std::string &target) {
    AnalysisOptions o;
    o.symbols_dir = crash_lab::store(target);
    return o;
}

// A core's bytes on a memory file, for the reader.
CoreAnalysis analyse_bytes(const std::string &bytes, AnalysisOptions o = {}) {
    const int fd = memfd_create("hostile", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    CoreAnalysis r = crash::analyse_core_file(fd, bytes.size(), o);
    (void)close(fd);
    return r;
}

// The raw core of an archive.
std::string core_of(const std::string &archive) {
    const int fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    crash::CoreImage image;
    EXPECT_EQ(crash::read_core_archive(fd, uint64_t{1} << 30, image), "");
    (void)close(fd);
    std::string bytes(image.size, '\0');
    EXPECT_EQ(pread(image.descriptor(), bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
    return bytes;
}

std::string base_of(const std::string &path) {
    return fs::path(path).filename();
}

// The fault of each program: the function, the source file and which
// frame of the signature holds the line marked "the fault" (the
// overflow's frame 0 faults in spf_visit's prologue, its caller's frame
// is the recursive call).
struct Fault {
    const char *program, *function, *source, *module;
    size_t signature_frame;
};
const Fault kFaults[] = {
    {"fcdomain", "principal_write", "fcdomain.c", "fcdomain", 0},
    {"zone", "zone_check", "zone.c", "zone", 0},
    {"port_mgr", "port_state_update", "port_mgr.c", "port_mgr", 0},
    {"fspf", "spf_visit", "fspf.c", "fspf", 1},
    {"snmpd", "swutil_table_lookup", "swutil.c", "libswutil.so", 0},
};

void expect_names_fault(const CoreAnalysis &r, const Fault &f,
                        const std::string &what) {
    ASSERT_EQ(r.error, "") << what;
    ASSERT_FALSE(r.threads.empty()) << what;
    ASSERT_GT(r.signature_frames.size(), f.signature_frame) << what;
    const crash::Frame &frame =
        r.threads[0].frames[r.signature_frames[f.signature_frame]];
    EXPECT_EQ(frame.function, f.function) << what;
    EXPECT_EQ(base_of(frame.file), f.source) << what;
    EXPECT_EQ(frame.line, crash_lab::fault_line(f.source)) << what;
    ASSERT_TRUE(frame.placed) << what;
    EXPECT_EQ(base_of(r.modules[frame.module].name), f.module) << what;
    EXPECT_FALSE(r.modules[frame.module].build_id.empty()) << what;
}

TEST(CrashBacktrace, EachProgramsFaultByFunctionAndLine) {
    for (const Fault &f : kFaults) {
        const auto a = archives("host", f.program);
        ASSERT_EQ(a.size(), 2u) << f.program;
        const CoreAnalysis r = analyse(a[0], with_store("host"));
        expect_names_fault(r, f, f.program);
        EXPECT_TRUE(r.threads[0].faulting);
        // The stripped binary at its recorded path, the debug
        // information from the store.
        const crash::Frame &top = r.threads[0].frames[r.signature_frames[0]];
        EXPECT_EQ(r.modules[top.module].debug_source, "store") << f.program;
    }
}

TEST(CrashBacktrace, SignalsThreadsAndTheirOrder) {
    const CoreAnalysis segv = analyse(archives("host", "fcdomain")[0]);
    EXPECT_EQ(segv.signal, 11);
    EXPECT_TRUE(segv.has_fault_address);
    EXPECT_EQ(segv.fault_address, 0u);
    EXPECT_EQ(crash::signal_name(segv.signal), "SIGSEGV");
    const CoreAnalysis abrt =
        analyse(archives("host", "zone")[0], with_store("host"));
    EXPECT_EQ(abrt.signal, 6);
    EXPECT_FALSE(abrt.has_fault_address);  // sent, not a fault
    // abort's frames in the C library lie above the check, outside the
    // signature.
    ASSERT_FALSE(abrt.signature_frames.empty());
    EXPECT_GT(abrt.signature_frames[0], 0u);
    for (size_t i = 0; i < abrt.signature_frames[0]; ++i)
        EXPECT_TRUE(crash::is_runtime_module(
            abrt.modules[abrt.threads[0].frames[i].module].name));
    // The poller faulted, the main thread waited: the poller comes first
    // though the main thread is the process.
    const std::string pm = archives("host", "port_mgr")[0];
    const CoreAnalysis threads = analyse(pm, with_store("host"));
    ASSERT_EQ(threads.threads.size(), 2u);
    const std::string pid = pm.substr(pm.rfind('.', pm.size() - 8) + 1);
    EXPECT_NE(std::to_string(threads.threads[0].tid) + ".tar.gz", pid);
    EXPECT_EQ(std::to_string(threads.threads[1].tid) + ".tar.gz", pid);
    EXPECT_TRUE(threads.threads[0].faulting);
    EXPECT_FALSE(threads.threads[1].faulting);
    bool main_in_join = false;
    for (const auto &f : threads.threads[1].frames)
        main_in_join |= f.function == "main";
    EXPECT_TRUE(main_in_join);
    // A cap of one thread: the faulting one, and the answer partial.
    AnalysisOptions one = with_store("host");
    one.max_threads = 1;
    const CoreAnalysis capped = analyse(pm, one);
    ASSERT_EQ(capped.error, "");
    ASSERT_EQ(capped.threads.size(), 1u);
    EXPECT_EQ(capped.threads[0].tid, threads.threads[0].tid);
    EXPECT_EQ(capped.signature, threads.signature);
    EXPECT_TRUE(capped.partial);
}

TEST(CrashSignature, RuntimeModulesByName) {
    struct Case {
        const char *name;
        bool runtime;
    } cases[] = {
        {"/lib/x86_64-linux-gnu/libc.so.6", true},
        {"/lib/libc-2.31.so", true},
        {"/usr/lib/libc-client.so.2007e", false},
        {"linux-vdso.so.1", true},
        {"[vdso]", true},
        {"linux-gate.so.1", true},
        {"/lib64/ld-linux-x86-64.so.2", true},
        {"/lib/ld.so.1", true},
        {"/lib/libpthread.so.0", true},
        {"/usr/lib/libstdc++.so.6", true},
        {"/lib/libgcc_s.so.1", true},
        {"/switch/lib/libswutil.so", false},
        {"/usr/lib/libcrypto.so.3", false},
        {"/switch/bin/fcdomain", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(crash::is_runtime_module(c.name), c.runtime) << c.name;
}

TEST(CrashBacktrace, SignaturesHoldAcrossRunsAndDifferAcrossFaults) {
    std::set<std::string> signatures, keys;
    for (const Fault &f : kFaults) {
        const auto a = archives("host", f.program);
        ASSERT_EQ(a.size(), 2u);
        const CoreAnalysis one = analyse(a[0], with_store("host"));
        const CoreAnalysis two = analyse(a[1], with_store("host"));
        ASSERT_EQ(one.error, "");
        ASSERT_EQ(two.error, "");
        // Other pids, other load addresses (randomisation on), one fault.
        EXPECT_NE(one.threads[0].tid, two.threads[0].tid) << f.program;
        EXPECT_NE(one.threads[0].frames[0].pc, two.threads[0].frames[0].pc)
            << f.program;
        EXPECT_EQ(one.signature, two.signature) << f.program;
        EXPECT_EQ(one.symbolic_key, two.symbolic_key) << f.program;
        EXPECT_EQ(one.signature.rfind("sig1:", 0), 0u) << one.signature;
        EXPECT_EQ(one.signature.size(), 5u + 16u);
        EXPECT_EQ(one.symbolic_key.rfind("sym1:", 0), 0u) << f.program;
        signatures.insert(one.signature);
        keys.insert(one.symbolic_key);
    }
    EXPECT_EQ(signatures.size(), 5u);
    EXPECT_EQ(keys.size(), 5u);
}

// Hides a folder for a scope: an empty tmpfs mounted over it (the test
// runs in a mount namespace of its own).
class Hidden {
public:
    explicit Hidden(const std::string &dir) : dir_(dir) {
        mounted_ = mount("none", dir.c_str(), "tmpfs", 0, nullptr) == 0;
    }
    ~Hidden() {
        if (mounted_) (void)umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string dir_;
    bool mounted_ = false;
};

TEST(CrashBacktrace, WithoutSymbolsOrBinariesTheSameSignature) {
    for (const Fault &f : kFaults) {
        const auto a = archives("host", f.program);
        const CoreAnalysis full = analyse(a[0], with_store("host"));
        // No store: the stripped binaries alone, no function or line of
        // the program's.
        const CoreAnalysis stripped = analyse(a[1]);
        ASSERT_EQ(stripped.error, "");
        const crash::Frame &top =
            stripped.threads[0].frames[stripped.signature_frames[0]];
        EXPECT_EQ(top.file, "") << f.program;
        EXPECT_EQ(stripped.signature, full.signature) << f.program;
        // A key by names only where the fault's frame has one (libswutil's
        // exported function keeps its dynamic symbol when stripped).
        EXPECT_EQ(stripped.symbolic_key.empty(), top.function.empty())
            << f.program;
        bool named = false;
        for (const auto &m : stripped.missing)
            named |= m.find("debug information of") != std::string::npos &&
                     m.find(f.module) != std::string::npos;
        EXPECT_TRUE(named) << f.program;
        // No binary either: module and offset still, the same signature.
        Hidden gone(crash_lab::on_switch("host"));
        ASSERT_TRUE(gone.mounted()) << strerror(errno);
        const CoreAnalysis bare = analyse(a[1]);
        ASSERT_EQ(bare.error, "");
        const crash::Frame &at =
            bare.threads[0].frames[bare.signature_frames[0]];
        ASSERT_TRUE(at.placed) << f.program;
        EXPECT_EQ(base_of(bare.modules[at.module].name), f.module);
        EXPECT_EQ(at.module_offset, top.module_offset);
        EXPECT_EQ(bare.signature, full.signature) << f.program;
    }
}

TEST(CrashBacktrace, OtherTargetsCoresReadHere) {
    for (const Fault &f : kFaults) {
        const auto a = archives("i386", f.program);
        ASSERT_EQ(a.size(), 1u) << f.program;
        const CoreAnalysis r = analyse(a[0], with_store("i386"));
        EXPECT_EQ(r.machine, "i386");
        EXPECT_EQ(r.bits, 32u);
        expect_names_fault(r, f, std::string("i386 ") + f.program);
    }
    for (const Fault &f : kFaults) {
        const auto a = archives("ppc", f.program);
        ASSERT_EQ(a.size(), 1u) << f.program;
        // qemu-user's core names no files: without the executable it
        // says so, and its frames lie in no module.
        const CoreAnalysis alone = analyse(a[0], with_store("ppc"));
        ASSERT_EQ(alone.error, "");
        EXPECT_EQ(alone.machine, "powerpc");
        EXPECT_TRUE(alone.big_endian);
        EXPECT_FALSE(alone.has_file_note);
        ASSERT_FALSE(alone.notes.empty());
        EXPECT_NE(alone.notes[0].find("names no mapped files"),
                  std::string::npos);
        EXPECT_TRUE(alone.partial);
        AnalysisOptions o = with_store("ppc");
        o.executable = crash_lab::on_switch("ppc") + "/" + f.program;
        o.sysroot = CRASH_PPC_ROOT;
        const CoreAnalysis r = analyse(a[0], o);
        expect_names_fault(r, f, std::string("ppc ") + f.program);
        // The frames it could not place are said.
        size_t unplaced = 0;
        for (const auto &fr : r.threads[0].frames) unplaced += !fr.placed;
        if (unplaced > 0) {
            EXPECT_TRUE(r.partial);
            bool said = false;
            for (const auto &why : r.partial_reasons)
                said |= why.find("in no module") != std::string::npos;
            EXPECT_TRUE(said);
        }
    }
}

TEST(CrashBacktrace, OverflowFramesCappedAndBounded) {
    // Well over a hundred thousand frames: libdwfl's unwinding costs more
    // per frame the deeper it goes, so the frame cap and the time limit
    // are what bound it.
    const std::string a = archives("host", "fspf")[0];
    AnalysisOptions o = with_store("host");
    const CoreAnalysis capped = analyse(a, o);
    ASSERT_EQ(capped.error, "");
    EXPECT_EQ(capped.threads[0].frames.size(), o.max_frames);
    EXPECT_TRUE(capped.threads[0].frames_cut);
    EXPECT_TRUE(capped.partial);
    for (size_t i = 0; i < capped.threads[0].frames.size(); ++i)
        EXPECT_EQ(capped.threads[0].frames[i].function, "spf_visit") << i;
    // No frame cap to speak of, a short time limit: partial, said so,
    // and the signature still the overflow's.
    o.max_frames = 10000000;
    o.time_limit_ms = 300;
    const CoreAnalysis hurried = analyse(a, o);
    ASSERT_EQ(hurried.error, "");
    EXPECT_TRUE(hurried.partial);
    EXPECT_FALSE(hurried.threads[0].frames_cut);
    EXPECT_GT(hurried.threads[0].frames.size(),
              capped.threads[0].frames.size());
    bool said = false;
    for (const auto &why : hurried.partial_reasons)
        said |= why.find("time limit") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(hurried.signature, capped.signature);
}

// swmgmt core backtrace over the reader: its JSON, its table, its
// options, and no server asked unless --debuginfod.
nlohmann::json json_of(const crash_lab::Outcome &o) {
    return nlohmann::json::parse(o.out, nullptr, false);
}

TEST(CoreBacktraceCommand, JsonTableAndExitStatus) {
    const std::string a = archives("host", "fcdomain")[0];
    const CoreAnalysis r = analyse(a, with_store("host"));
    // A server named in the environment is not asked without --debuginfod
    // (port 9 of loopback: no one listens there in this namespace).
    const crash_lab::Outcome o =
        crash_lab::run({CRASH_SWMGMT, "--json", "core", "backtrace",
                        "--symbols", crash_lab::store("host"), a},
                       {"DEBUGINFOD_URLS=http://127.0.0.1:9"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = json_of(o);
    ASSERT_FALSE(j.is_discarded()) << o.out;
    EXPECT_EQ(j["command"], "core backtrace");
    EXPECT_EQ(j["signature"], r.signature);
    EXPECT_EQ(j["symbolic_key"], r.symbolic_key);
    EXPECT_FALSE(r.symbolic_key.empty());
    EXPECT_EQ(j["signal_name"], "SIGSEGV");
    EXPECT_EQ(j["partial"], false);
    ASSERT_TRUE(j["warnings"].is_array());
    EXPECT_TRUE(j["warnings"].empty());
    for (const auto &n : j["notes"])
        EXPECT_EQ(n.get<std::string>().find("debuginfod"), std::string::npos);
    ASSERT_GT(j["count"].get<size_t>(), 3u);
    EXPECT_EQ(j["rows"][0]["function"], "principal_write");
    EXPECT_EQ(j["rows"][0]["line"], crash_lab::fault_line("fcdomain.c"));
    EXPECT_EQ(j["rows"][0]["in_signature"], true);
    EXPECT_EQ(j["rows"][0]["build_id"],
              r.modules[r.threads[0].frames[0].module].build_id);

    const crash_lab::Outcome table =
        crash_lab::run({CRASH_SWMGMT, "core", "backtrace", "--symbols",
                        crash_lab::store("host"), a});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("signature     " + r.signature), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("principal_write"), std::string::npos);
    EXPECT_NE(
        table.out.find("fcdomain.c:" +
                       std::to_string(crash_lab::fault_line("fcdomain.c"))),
        std::string::npos);

    // The overflow: partial (its frames capped), exit status 5.
    const crash_lab::Outcome cut =
        crash_lab::run({CRASH_SWMGMT, "--json", "core", "backtrace",
                        "--max-frames", "10", archives("host", "fspf")[0]});
    EXPECT_EQ(cut.status, 5);
    const nlohmann::json c = json_of(cut);
    ASSERT_FALSE(c.is_discarded());
    EXPECT_EQ(c["partial"], true);
    EXPECT_EQ(c["threads"][0]["frames"], 10);
    EXPECT_FALSE(c["warnings"].empty());

    // A core larger than --max-size is refused before it is read.
    const crash_lab::Outcome big = crash_lab::run(
        {CRASH_SWMGMT, "core", "backtrace", "--max-size", "64K", a});
    EXPECT_EQ(big.status, 1);
    EXPECT_NE(big.err.find("more than the limit"), std::string::npos)
        << big.err;
    const crash_lab::Outcome bad = crash_lab::run(
        {CRASH_SWMGMT, "core", "backtrace", "--max-frames", "0", a});
    EXPECT_EQ(bad.status, 2);
}

TEST(CoreBacktraceCommand, ArchiveByRowAndByUri) {
    // A simulated switch whose core directory is the lab's host cores
    // (through a short link: the system manager gives paths under 100
    // bytes).
    const std::string dir = "/tmp/crash-switch";
    fs::create_directories(dir);
    std::error_code ec;
    fs::remove(dir + "/cores", ec);
    fs::create_directory_symlink(crash_lab::kLab + "/host/cores",
                                 dir + "/cores");
    crash_lab::write_file(dir + "/switch.conf",
                          "directory 6 cores\nentity-map 22 16\n");
    const auto a = archives("host", "fcdomain");
    const std::string pid = a[1].substr(a[1].rfind("log.") + 4,
                                        a[1].size() - a[1].rfind("log.") - 11);
    const std::vector<std::string> base = {CRASH_SWMGMT, "--json",
                                           "--switch",   dir + "/switch.conf",
                                           "core",       "backtrace"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return crash_lab::run(args);
    };
    const crash_lab::Outcome row = with({"1", "fcdomain", "2"});
    ASSERT_EQ(row.status, 0) << row.err;
    const nlohmann::json j = json_of(row);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["archive"], dir + "/cores/" + base_of(a[1]));
    EXPECT_EQ(j["member"], "core." + pid);
    const crash_lab::Outcome uri = with({"core://1/" + pid});
    ASSERT_EQ(uri.status, 0) << uri.err;
    EXPECT_EQ(json_of(uri)["signature"], j["signature"]);
    EXPECT_EQ(with({"1", "fcdomain", "3"}).status, 3);
    EXPECT_EQ(with({"1", "fcdomain"}).status, 2);
}

TEST(CoreBacktraceCommand, SymbolsFromDebuginfod) {
    const std::string a = archives("host", "snmpd")[0];
    const CoreAnalysis r = analyse(a, with_store("host"));
    const crash::Frame &top = r.threads[0].frames[r.signature_frames[0]];
    const std::string id = r.modules[top.module].build_id;
    // The modules of every program's fault.
    std::vector<std::string> ids;
    for (const Fault &f : kFaults) {
        const CoreAnalysis fr =
            analyse(archives("host", f.program)[0], with_store("host"));
        ids.push_back(
            fr.modules[fr.threads[0].frames[fr.signature_frames[0]].module]
                .build_id);
    }
    const std::string work = "/tmp/crash-debuginfod";
    fs::create_directories(work);
    crash_lab::Debuginfod server(crash_lab::store("host"), work + "/db.sqlite",
                                 ids);
    ASSERT_TRUE(server.ready()) << crash_lab::read_file(server.log());
    const crash_lab::Outcome o = crash_lab::run(
        {CRASH_SWMGMT, "--json", "core", "backtrace", "--debuginfod", a},
        {"DEBUGINFOD_URLS=" + server.url(),
         "DEBUGINFOD_CACHE_PATH=" + work + "/cache"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = json_of(o);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["signature"], r.signature);
    EXPECT_EQ(j["symbolic_key"], r.symbolic_key);
    EXPECT_EQ(j["rows"][0]["function"], "swutil_table_lookup");
    EXPECT_EQ(j["rows"][0]["line"], crash_lab::fault_line("swutil.c"));
    bool from_server = false;
    for (const auto &m : j["modules"])
        from_server |= m["build_id"] == id && m["debug_source"] == "debuginfod";
    EXPECT_TRUE(from_server) << o.out;
    bool said = false;
    for (const auto &n : j["notes"])
        said |= n.get<std::string>() == "asked debuginfod at " + server.url();
    EXPECT_TRUE(said) << o.out;
    // The same server, not asked: no debug information for the program.
    const crash_lab::Outcome quiet =
        crash_lab::run({CRASH_SWMGMT, "--json", "core", "backtrace", a},
                       {"DEBUGINFOD_URLS=" + server.url(),
                        "DEBUGINFOD_CACHE_PATH=" + work + "/cache2"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    const nlohmann::json q = json_of(quiet);
    EXPECT_TRUE(q["rows"][0]["line"].is_null()) << quiet.out;
    EXPECT_EQ(q["signature"], r.signature);
    EXPECT_FALSE(fs::exists(work + "/cache2"));
    // Every program's stripped binary symbolized from the server alone.
    ASSERT_EQ(setenv("DEBUGINFOD_URLS", server.url().c_str(), 1), 0);
    ASSERT_EQ(setenv("DEBUGINFOD_CACHE_PATH", (work + "/cache3").c_str(), 1),
              0);
    AnalysisOptions o3;
    o3.debuginfod = true;
    for (const Fault &f : kFaults) {
        const CoreAnalysis fr = analyse(archives("host", f.program)[1], o3);
        expect_names_fault(fr, f, std::string("debuginfod ") + f.program);
        const crash::Frame &at = fr.threads[0].frames[fr.signature_frames[0]];
        EXPECT_EQ(fr.modules[at.module].debug_source, "debuginfod")
            << f.program;
    }
    (void)unsetenv("DEBUGINFOD_URLS");
    (void)unsetenv("DEBUGINFOD_CACHE_PATH");
}

// Hostile cores and archives: an error or a partial answer said as such,
// never a crash, in bounded time.

// A tar.gz of members (name, type, data), written by libarchive.
struct Member {
    std::string name;
    unsigned type = AE_IFREG;
    std::string data;
};
std::string tar_gz(const std::vector<Member> &members) {
    std::vector<char> buffer(64 << 20);
    size_t used = 0;
    archive *w = archive_write_new();
    (void)archive_write_set_format_pax_restricted(w);
    (void)archive_write_add_filter_gzip(w);
    (void)archive_write_open_memory(w, buffer.data(), buffer.size(), &used);
    for (const Member &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0600);
        if (m.type == AE_IFLNK) archive_entry_set_symlink(e, "core.9");
        archive_entry_set_size(e, m.type == AE_IFREG ? m.data.size() : 0);
        (void)archive_write_header(w, e);
        if (m.type == AE_IFREG)
            (void)archive_write_data(w, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    (void)archive_write_close(w);
    (void)archive_write_free(w);
    return std::string(buffer.data(), used);
}

CoreAnalysis analyse_archive_bytes(const std::string &bytes,
                                   AnalysisOptions o = {}) {
    const int fd = memfd_create("archive", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    CoreAnalysis r = crash::analyse_core_archive(fd, o);
    (void)close(fd);
    return r;
}

uint64_t le64(const std::string &b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}
void put_le64(std::string &b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// Where the first NT_PRSTATUS's descriptor lies in an x86-64 core (the
// faulting thread's), 0 when there is none.
size_t first_prstatus(const std::string &core) {
    const uint64_t phoff = le64(core, 32);
    const unsigned phnum = static_cast<unsigned char>(core[56]) |
                           static_cast<unsigned char>(core[57]) << 8;
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(le64(core, at) & 0xffffffffu);
    };
    for (unsigned i = 0; i < phnum; ++i) {
        if (static_cast<unsigned char>(core[phoff + 56 * i]) != PT_NOTE)
            continue;
        const uint64_t notes = le64(core, phoff + 56 * i + 8),
                       size = le64(core, phoff + 56 * i + 32);
        for (size_t at = notes; at + 12 <= notes + size;) {
            const uint32_t namesz = u32(at), descsz = u32(at + 4),
                           type = u32(at + 8);
            const size_t desc = at + 12 + ((namesz + 3) & ~3u);
            if (type == NT_PRSTATUS) return desc;
            at = desc + ((descsz + 3) & ~3u);
        }
    }
    return 0;
}

TEST(HostileCores, ArchivesThatHoldNoCore) {
    const std::string core = core_of(archives("host", "fcdomain")[0]);
    struct Case {
        const char *what;
        std::string archive;
        const char *error;
    } cases[] = {
        {"not an archive", std::string(4096, 'x'), "tar.gz"},
        {"no core member", tar_gz({{"notes.txt", AE_IFREG, "hello"}}),
         "no core"},
        {"a link named core.1", tar_gz({{"core.1", AE_IFLNK, ""}}), "no core"},
        {"a FIFO named core.1", tar_gz({{"core.1", AE_IFIFO, ""}}), "no core"},
        {"a core that is no ELF", tar_gz({{"core.1", AE_IFREG, "text"}}),
         "not an ELF"},
    };
    for (const Case &c : cases) {
        const CoreAnalysis r = analyse_archive_bytes(c.archive);
        EXPECT_NE(r.error.find(c.error), std::string::npos)
            << c.what << ": " << r.error;
    }
    // A core.<pid> is preferred over a plain core, and read.
    const CoreAnalysis two = analyse_archive_bytes(
        tar_gz({{"core", AE_IFREG, "junk"}, {"core.77", AE_IFREG, core}}));
    EXPECT_EQ(two.error, "");
    EXPECT_EQ(two.member, "core.77");
}

TEST(HostileCores, DescriptorOfTheCallerKeptAsItWas) {
    // A descriptor the caller has read to its end: the reader reads from
    // the start without moving it, and leaves it open.
    const std::string a = archives("host", "fcdomain")[0];
    const int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const off_t end = lseek(fd, 0, SEEK_END);
    const CoreAnalysis r = crash::analyse_core_archive(fd, {});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), end);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    (void)close(fd);
    // A FIFO named like an archive is refused at once, never read from.
    const std::string fifo = "/tmp/core_0x102_fifo_log.1.tar.gz";
    (void)unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const crash_lab::Outcome o =
        crash_lab::run({CRASH_SWMGMT, "core", "backtrace", fifo});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
    (void)unlink(fifo.c_str());
}

TEST(HostileCores, FileNoteNamingAFifo) {
    // The program's path in the core's file note made the path of a FIFO
    // of the same length: an open of it would wait for a writer for ever.
    const std::string a = archives("host", "fcdomain")[0];
    const CoreAnalysis real = analyse(a);
    std::string core = core_of(a);
    const std::string program = crash_lab::on_switch("host") + "/fcdomain";
    ASSERT_GT(program.size(), 6u);
    const std::string fifo = "/tmp/" + std::string(program.size() - 5, 'f');
    (void)unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    size_t replaced = 0;
    for (size_t at = core.find(program); at != std::string::npos;
         at = core.find(program, at + 1), ++replaced)
        core.replace(at, program.size(), fifo);
    ASSERT_GT(replaced, 0u);
    const CoreAnalysis r = analyse_bytes(core);
    (void)unlink(fifo.c_str());
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find(fifo + ", which is not a regular file"),
              std::string::npos)
        << r.notes[0];
    EXPECT_EQ(r.signature, real.signature);
}

TEST(HostileCores, FuzzCorpus) {
    // The core reader's seeds (heads of real cores: headers and program
    // headers whose segments lie past the end, notes cut): an error or an
    // answer, each.
    size_t seen = 0;
    for (const auto &e : fs::directory_iterator(
             std::string(CRASH_SOURCE) + "/fuzz/corpus/core_reader_fuzzer")) {
        const std::string bytes = crash_lab::read_file(e.path());
        const CoreAnalysis r = analyse_bytes(bytes);
        EXPECT_TRUE(!r.error.empty() || !r.threads.empty()) << e.path();
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

TEST(HostileCores, CutArchiveAndCutCore) {
    const std::string a = archives("host", "fcdomain")[0];
    const std::string bytes = crash_lab::read_file(a);
    // The archive cut at a quarter, half and three quarters: an error or
    // a partial answer, and either says the archive is cut short.
    for (size_t k = 1; k < 4; ++k) {
        const CoreAnalysis cut =
            analyse_archive_bytes(bytes.substr(0, bytes.size() * k / 4));
        const std::string said =
            cut.error.empty()
                ? (cut.partial_reasons.empty() ? "" : cut.partial_reasons[0])
                : cut.error;
        EXPECT_TRUE(cut.error.empty() == cut.partial) << k;
        EXPECT_NE(said.find("cut short"), std::string::npos)
            << k << ": " << said;
    }
    // The core cut at every sixteenth of its length: an error or an
    // answer, never a crash.
    const std::string core = core_of(a);
    for (size_t k = 1; k < 16; ++k) {
        const CoreAnalysis r =
            analyse_bytes(core.substr(0, core.size() * k / 16));
        EXPECT_TRUE(!r.error.empty() || !r.threads.empty()) << k;
    }
}

TEST(HostileCores, LyingHeadersAndNotes) {
    const std::string core = core_of(archives("host", "fcdomain")[0]);
    // Another architecture: refused by name.
    std::string other = core;
    other[18] = static_cast<char>(183);  // e_machine EM_AARCH64
    other[19] = 0;
    EXPECT_NE(analyse_bytes(other).error.find("architecture"),
              std::string::npos);
    // A thread note of thread id 0 (found by the fuzzer: libdwfl's walk
    // of the threads would end at it and keep a block).
    const size_t prstatus = first_prstatus(core);
    ASSERT_NE(prstatus, 0u);
    std::string no_tid = core;
    put_le64(no_tid, prstatus + 32, le64(core, prstatus + 32) & ~0xffffffffull);
    EXPECT_NE(analyse_bytes(no_tid).error.find("thread id 0"),
              std::string::npos);
    // Program headers said to lie past the end, and note segments that
    // say they are huge or hold sizes that overrun them.
    const uint64_t phoff = le64(core, 32);
    const unsigned phnum = static_cast<unsigned char>(core[56]) |
                           static_cast<unsigned char>(core[57]) << 8;
    std::string far = core;
    put_le64(far, 32, uint64_t{1} << 40);
    EXPECT_NE(analyse_bytes(far).error, "");
    for (unsigned i = 0; i < phnum; ++i) {
        const size_t ph = phoff + 56 * i;
        if (static_cast<unsigned char>(core[ph]) != PT_NOTE) continue;
        const uint64_t off = le64(core, ph + 8);
        std::string huge = core;
        put_le64(huge, ph + 32, uint64_t{1} << 40);  // p_filesz
        const CoreAnalysis h = analyse_bytes(huge);
        EXPECT_TRUE(!h.error.empty() || !h.threads.empty());
        // The first note's descriptor size overruns the segment.
        std::string overrun = core;
        overrun[off + 4] = overrun[off + 5] = overrun[off + 6] =
            static_cast<char>(0xff);
        const CoreAnalysis o = analyse_bytes(overrun);
        EXPECT_TRUE(!o.error.empty() || !o.threads.empty());
        // Every note's type made NT_PRSTATUS with sizes too small.
        std::string small = core;
        small[off + 4] = 4;
        small[off + 5] = small[off + 6] = small[off + 7] = 0;
        const CoreAnalysis s = analyse_bytes(small);
        EXPECT_TRUE(!s.error.empty() || !s.threads.empty());
    }
}

// The size of a file a header says, beyond what a supervisor holds.
TEST(HostileCores, TwoGigabyteCoreInASmallArchive) {
    // A ustar header of a 2 GiB core.1 followed by a few bytes: the stream
    // ends long before the member would.
    std::string header(512, '\0');
    memcpy(&header[0], "core.1", 6);
    memcpy(&header[100], "0000600", 7);
    memcpy(&header[108], "0000000", 7);
    memcpy(&header[116], "0000000", 7);
    memcpy(&header[124], "20000000000", 11);  // 2 GiB, octal
    memcpy(&header[136], "00000000000", 11);
    header[156] = '0';
    memcpy(&header[257], "ustar", 6);
    memcpy(&header[263], "00", 2);
    memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    snprintf(&header[148], 8, "%06o", sum);
    std::vector<char> out(1 << 20);
    size_t used = 0;
    archive *w = archive_write_new();
    (void)archive_write_set_format_raw(w);
    (void)archive_write_add_filter_gzip(w);
    (void)archive_write_open_memory(w, out.data(), out.size(), &used);
    archive_entry *e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    (void)archive_write_header(w, e);
    const std::string body = header + std::string(4096, '\x7f');
    (void)archive_write_data(w, body.data(), body.size());
    archive_entry_free(e);
    (void)archive_write_close(w);
    (void)archive_write_free(w);
    const std::string small(out.data(), used);
    ASSERT_LT(small.size(), 8192u);
    const CoreAnalysis r = analyse_archive_bytes(small);
    EXPECT_NE(r.error.find("more than the limit"), std::string::npos)
        << r.error;
    // Allowed by a larger cap, it is read as far as it goes: cut short.
    AnalysisOptions o;
    o.max_core_bytes = uint64_t{4} << 30;
    const CoreAnalysis cut = analyse_archive_bytes(small, o);
    EXPECT_NE(cut.error, "");
}

TEST(HostileCores, FrameChainThatLoops) {
    // The faulting thread's saved frame pointer made to point at itself:
    // every unwound frame is the same, and the cap ends it.
    std::string core = core_of(archives("host", "fcdomain")[0]);
    const uint64_t phoff = le64(core, 32);
    const unsigned phnum = static_cast<unsigned char>(core[56]) |
                           static_cast<unsigned char>(core[57]) << 8;
    // The first NT_PRSTATUS is the faulting thread's: rbp is the fifth
    // register of pr_reg, which starts at 112 in the descriptor.
    const size_t prstatus = first_prstatus(core);
    ASSERT_NE(prstatus, 0u);
    const uint64_t rbp = le64(core, prstatus + 112 + 4 * 8);
    ASSERT_NE(rbp, 0u);
    bool patched = false;
    for (unsigned i = 0; i < phnum; ++i) {
        const size_t ph = phoff + 56 * i;
        if (static_cast<unsigned char>(core[ph]) != PT_LOAD) continue;
        const uint64_t off = le64(core, ph + 8), vaddr = le64(core, ph + 16),
                       filesz = le64(core, ph + 32);
        if (rbp >= vaddr && rbp + 16 <= vaddr + filesz) {
            put_le64(core, off + (rbp - vaddr), rbp);  // saved rbp: itself
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    AnalysisOptions o;
    o.max_frames = 50000;
    const CoreAnalysis r = analyse_bytes(core, o);
    ASSERT_EQ(r.error, "");
    EXPECT_LE(r.threads[0].frames.size(), o.max_frames);
    EXPECT_TRUE(r.partial);
    EXPECT_FALSE(r.signature.empty());
    // The loop begins below the fault's own frame, which still leads.
    ASSERT_GE(r.threads[0].frames.size(), 2u);
    EXPECT_EQ(r.threads[0].frames[1].pc, r.threads[0].frames[2].pc);
}

}  // namespace
