// What every swmgmt command shares: safe text in tables and JSON (hostile
// names, cut reasons), write errors, the switch description's checks, bad
// arguments, options' spellings and places, help, and the plain seam.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "swmgmt_harness.h"
#include "sysmgrcmi.h"

namespace {

using namespace swmgmt_harness;

// ---- Safe text -------------------------------------------------------------

struct HostileName {
    std::string process;     // bytes of the process name
    std::string json_text;   // what JSON holds
    std::string table_text;  // what the table shows
};

const std::vector<HostileName> kHostile = {
    {"esc\x1b[31m", "esc\x1b[31m", "esc\\x1b[31m"},
    {"del\x7f", "del\x7f", "del\\x7f"},
    {"c1\xc2\x9b", "c1\xc2\x9b", "c1\\u009b"},
    {"bidi\xe2\x80\xae", "bidi\xe2\x80\xae", "bidi\\u202e"},
    {"tab\tcr\rnl\n", "tab\tcr\rnl\n", "tab\\x09cr\\x0dnl\\x0a"},
    {"over\xc0\xaf", "over\xef\xbf\xbd\xef\xbf\xbd", "over\\xc0\\xaf"},
    {"surr\xed\xa0\x80", "surr\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
     "surr\\xed\\xa0\\x80"},
    {"high\xf5\x80\x80\x80",
     "high\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd",
     "high\\xf5\\x80\\x80\\x80"},
    {"ff\xff", "ff\xef\xbf\xbd", "ff\\xff"},
    {"back\\slash", "back\\slash", "back\\\\slash"},
    {"r\xc3\xa9_s\xc3\xa9", "r\xc3\xa9_s\xc3\xa9", "r\xc3\xa9_s\xc3\xa9"},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
};

// A text's bytes as JSON's array of byte values.
json bytes_of(const std::string &text) {
    json out = json::array();
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
}

TEST(Swmgmt, HostileNamesAreValidJsonAndVisibleInTables) {
    std::vector<Archive> archives;
    for (size_t i = 0; i < kHostile.size(); ++i)
        archives.push_back({"core_0x102_" + kHostile[i].process + "_log." +
                            std::to_string(100 + i) + ".tar.gz"});
    const std::string sw = make_switch("hostile", archives);
    Outcome jr = swmgmt({"--json", "cores"}, sw);
    ASSERT_EQ(jr.status, 0) << jr.err;
    json j = document(jr);
    ASSERT_EQ(j["rows"].size(), kHostile.size());
    Outcome tr = swmgmt({"cores"}, sw);
    ASSERT_EQ(tr.status, 0) << tr.err;
    for (unsigned char c : tr.out) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
    }
    EXPECT_TRUE(testing_support::strict_utf8(tr.out)) << "tables are UTF-8 too";
    EXPECT_EQ(tr.out.find("\xe2\x80\xae"), std::string::npos);
    std::vector<std::string> rows = lines(tr.out);
    const size_t pid_at = columns(rows[0].substr(0, rows[0].find("PID")));
    for (const auto &row : j["rows"]) {
        const int i = row["pid"].get<int>() - 100;
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int>(kHostile.size()));
        const HostileName &h = kHostile[static_cast<size_t>(i)];
        EXPECT_EQ(row["process"], h.json_text) << i;
        // Where the text had to change, the exact bytes beside it, so that
        // the file can still be named.
        const std::string name = "core_0x102_" + h.process + "_log." +
                                 std::to_string(100 + i) + ".tar.gz";
        if (h.json_text != h.process) {
            EXPECT_EQ(row["process_bytes"], bytes_of(h.process)) << i;
            EXPECT_EQ(row["path_bytes"],
                      bytes_of("/tmp/cases/hostile/cores/" + name))
                << i;
        } else {
            EXPECT_FALSE(row.contains("process_bytes")) << row.dump();
            EXPECT_FALSE(row.contains("path_bytes")) << row.dump();
        }
        // The row of this archive in the table: its text where JSON has
        // it, and its pid in the PID column, counted in display columns.
        std::string pid = std::to_string(100 + i);
        bool found = false;
        for (const auto &line : rows) {
            size_t at = line.find("  " + h.table_text + "  ");
            if (at == std::string::npos ||
                line.find("  " + pid + "  ") == std::string::npos)
                continue;
            found = true;
            EXPECT_EQ(columns(line.substr(0, line.find("  " + pid + "  ") + 2)),
                      pid_at)
                << line;
        }
        EXPECT_TRUE(found) << h.table_text << "\n" << tr.out;
    }

    // Every other JSON object that names an archive does the same: a row of
    // cores prune, and one of what cores cannot list (module 0's).
    const std::string invalid = "core_0x102_ff\xff_log.100.tar.gz";
    const std::string other = "core_0x2_ff\xfe_log.7.tar.gz";
    const std::string dir = "/tmp/cases/bytes/cores/";
    const std::string bytes_switch = make_switch("bytes", {{invalid}, {other}});
    j = document(swmgmt({"--json", "cores"}, bytes_switch));
    ASSERT_EQ(j["unlisted"].size(), 1u) << j.dump();
    EXPECT_EQ(j["unlisted"][0]["path_bytes"], bytes_of(dir + other));
    EXPECT_EQ(j["unlisted"][0]["process_bytes"], bytes_of("ff\xfe"));
    j = document(swmgmt({"--json", "cores", "prune", "-n", "--keep-last", "0"},
                        bytes_switch));
    ASSERT_EQ(j["rows"].size(), 2u) << j.dump();
    std::set<json> paths;
    for (const json &row : j["rows"]) paths.insert(row["path_bytes"]);
    EXPECT_EQ(paths,
              (std::set<json>{bytes_of(dir + invalid), bytes_of(dir + other)}));
}

TEST_F(FabricFile, LongReasonsAreCutWithAMark) {
    // A 5000-byte reason whose 4095th byte falls inside a two-byte letter.
    std::string reason =
        std::string(4094, 'r') + "\xc3\xa9" + std::string(904, 's');
    std::vector<const char *> texts = {reason.c_str(), "short"};
    uint32_t size = sysmgr_strings_size(texts.data(), 2);
    testing_support::StatusFile f;
    f.strings_area.resize(size);
    ASSERT_EQ(
        sysmgr_strings_build(f.strings_area.data(), size, texts.data(), 2), 0u);
    f.records.resize(2);
    f.records[0].wwn = 0x2000000DEC000001ull;
    f.records[1].wwn = 0x2000000DEC000002ull;
    f.write();
    Outcome t = swmgmt({"fabric-status", "--local-wwn", kLocalWwn});
    json j =
        document(swmgmt({"--json", "fabric-status", "--local-wwn", kLocalWwn}));
    ASSERT_EQ(t.status, 0) << t.err;
    ASSERT_EQ(j["rows"].size(), 3u);
    const json &cut = j["rows"][0];
    EXPECT_EQ(cut["reason"], std::string(4094, 'r'));
    EXPECT_EQ(cut["reason_cut"], true);
    EXPECT_EQ(j["rows"][1]["reason"], "short");
    EXPECT_EQ(j["rows"][1]["reason_cut"], false);
    EXPECT_NE(t.out.find(std::string(4094, 'r') + "\xe2\x80\xa6\n"),
              std::string::npos)
        << "the table marks the cut with an ellipsis";
    EXPECT_EQ(t.out.find("short\xe2\x80\xa6"), std::string::npos);
}

// ---- Errors reported -----------------------------------------------------

// Waits (60 s at most, far beyond the 2 s it takes) until every file of dir
// last changed more than 2 s ago, the age at which prune may remove it.
static void wait_until_settled(const std::string &dir) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        bool settled = true;
        struct timespec now {};
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
        for (const auto &f : std::filesystem::directory_iterator(dir)) {
            struct stat st {};
            if (lstat(f.path().c_str(), &st) != 0) continue;
            const int64_t age_ms =
                (int64_t{now.tv_sec} - st.st_ctim.tv_sec) * 1000 +
                (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
            if (age_ms <= 2100) settled = false;
        }
        if (settled) return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << dir << " never settled";
        usleep(100 * 1000);
    }
}

// Lists are written row by row; the document is laid out exactly as the
// JSON library lays out the whole: two-space indents and keys in order
// (--json, --json=pretty, -j), or on one line without blanks
// (--json=short), failures' documents too; --json=off is the table.
TEST(Swmgmt, JsonWrittenRowByRowIsTheLibrarysLayout) {
    // prune keeps what changed in the last 2 s: every run below must see
    // the staged archives alike, so the test starts once they are older.
    wait_until_settled("/tmp/switch/cores");
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"cores"},
             {"cores", "-p", "nothing"},
             {"cores", "--group"},
             {"core", "5", "snmpd", "1"},
             {"core", "5", "snmpd", "9"},
             {"fabric-status", "-w", kLocalWwn},
             {"core-path", "core://1/77"},
             {"cores", "prune", "-n", "--max-bytes", "0"},
             {"dir", "x"}}) {
        const Outcome table = swmgmt(args);
        for (const char *style :
             {"--json", "-j", "--json=pretty", "--json=short", "--json=off"}) {
            std::vector<std::string> line = args;
            line.insert(line.begin(), style);
            const Outcome r = swmgmt(line);
            EXPECT_EQ(r.status, table.status) << style << " " << args[0];
            if (std::string(style) == "--json=off") {
                EXPECT_EQ(r.out, table.out) << args[0];
                continue;
            }
            const auto whole =
                nlohmann::ordered_json::parse(r.out, nullptr, false);
            ASSERT_FALSE(whole.is_discarded()) << args[0] << r.out;
            const bool compact = std::string(style) == "--json=short";
            EXPECT_EQ(r.out, whole.dump(compact ? -1 : 2) + "\n")
                << style << " " << args[0];
        }
    }
    // With the exact bytes of names, the list of what cores cannot list and
    // prune's shortfall.
    const std::string sw = make_switch(
        "layout",
        {{"core_0x102_ff\xff_log.1.tar.gz"}, {"core_0x2_ff\xff_log.2.tar.gz"}});
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"cores"}, {"cores", "prune", "-n", "--keep-last", "0"}}) {
        for (const char *style : {"--json", "--json=short"}) {
            std::vector<std::string> line = args;
            line.insert(line.begin(), style);
            const Outcome out = swmgmt(line, sw);
            const auto whole =
                nlohmann::ordered_json::parse(out.out, nullptr, false);
            ASSERT_FALSE(whole.is_discarded()) << args[0] << out.out;
            const bool compact = std::string(style) == "--json=short";
            EXPECT_EQ(out.out, whole.dump(compact ? -1 : 2) + "\n")
                << style << " " << args.back();
            EXPECT_NE(out.out.find("\"path_bytes\""), std::string::npos)
                << out.out;
        }
    }
    // The value only in the = form: "--json cores" is --json and a command.
    Outcome r = swmgmt({"--json", "short", "cores"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unexpected argument 'short'"), std::string::npos)
        << r.err;
    r = swmgmt({"cores", "-m", "5", "--json=short"});
    EXPECT_EQ(lines_of(r.out), 1u) << r.out;
    EXPECT_EQ(document(r)["count"], 3);
}

TEST(Swmgmt, WriteErrorsExitNonZero) {
    Outcome r = run({{"dir", "6"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos)
        << r.err;
    r = run({{"--json", "cores"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    r = run({{"cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 6) << r.err;
    r = run({{"-q", "cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 0) << "-q writes nothing: " << r.err;
}

TEST(Swmgmt, SwitchDescriptionMustBeARegularReadableFile) {
    fs::create_directories("/tmp/cases/folder");
    (void)unlink("/tmp/cases/fifo");
    ASSERT_EQ(mkfifo("/tmp/cases/fifo", 0644), 0);
    testing_support::write_file("/tmp/cases/bad.conf", "directory six x\n");
    for (const char *sw : {"/tmp/cases/folder", "/tmp/cases/fifo",
                           "/tmp/cases/absent.conf", "/tmp/cases/bad.conf"}) {
        Outcome r = swmgmt({"dir", "6"}, sw);
        EXPECT_EQ(r.status, 2) << sw << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << sw << r.err;
        EXPECT_NE(r.err.find(sw), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << sw;
    }
}

// ---- Habits --------------------------------------------------------------

TEST(Swmgmt, BadArgumentsExitWithStatus2AndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {},
        {"dir", "six"},
        {"dir", "4294967296"},
        {"switchover", "1"},
        {"switchover", "1", "-1"},
        {"cores", "--module", "x"},
        {"core", "1", "fcdomain", "0"},
        {"core", "1", "fcdomain"},
        {"core", "0", "fcdomain", "1"},
        {"core", "1", std::string(SYSMGRCMI_PROC_NAME_SIZE, 'p'), "1"},
        {"fabric-status", "--local-wwn", "20:00:00:0d:ec"},
        {"fabric-status", "--local-wwn", "zz:00:00:0d:ec:a0:00:30"},
        {"fabric-status"},
        {"--handle"},
        {"--handle=x", "dir", "6"},
        {"--frob", "dir", "6"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const auto &a : args) line += a + " ";
        Outcome r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << line << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        EXPECT_EQ(r.err.rfind("swmgmt: ", 0), 0u) << line << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
        std::vector<std::string> with_json = args;
        with_json.insert(with_json.begin(), "--json");
        Outcome j = swmgmt(with_json);
        EXPECT_EQ(j.status, 2) << line;
        EXPECT_EQ(document(j)["error"]["kind"], "usage") << line;
    }
    Outcome r = swmgmt({"dir", "six"});
    EXPECT_NE(r.err.find("'six'"), std::string::npos)
        << "names what was wrong: " << r.err;
    // The command line's faults in the tool's words, never CLI11's own
    // texts, each after the command that was being read.
    const std::vector<std::pair<std::vector<std::string>, std::string>>
        wordings = {
            {{"frobnicate"},
             "swmgmt: unknown command 'frobnicate' (one of dir"},
            {{}, "swmgmt: no command given"},
            {{"switchover", "1"},
             "swmgmt: switchover: expected CFG1 CFG2 (2 values), got 1"},
            {{"cores", "--sort=size"},
             "swmgmt: cores: --sort 'size' is not one of module, time, name"},
            {{"cores", "--module"}, "swmgmt: cores: --module needs a value"},
            {{"--frob", "dir", "6"}, "swmgmt: dir: unknown option '--frob'"},
            {{"dir", "6", "7", "8"}, "swmgmt: dir: unexpected argument '8'"},
            {{"dir"}, "swmgmt: dir: missing INDEX"},
            // An unknown option with a value: the option, not its value.
            {{"cores", "-Z", "2027-01-01"},
             "swmgmt: cores: unknown option '-Z'"},
            {{"cores", "--frob", "2027-01-01", "x"},
             "swmgmt: cores: unknown option '--frob'"},
            {{"dir", "-1"}, "swmgmt: dir: unknown option '-1'"},
            {{"core", "1", "zone", "-1"}, "swmgmt: core: unknown option '-1'"},
            {{"--json=xml", "cores"},
             "swmgmt: cores: --json 'xml' is not one of short, pretty, off"},
            {{"cores", "-m", "1", "-m", "2"},
             "swmgmt: cores: --module given more than once"},
#ifdef SWMGMT_TEST_LIBARCHIVE
            {{"core", "extract", "x"},
             "swmgmt: core extract: missing --output"},
            {{"core", "info", "-1"}, "swmgmt: core info: unknown option '-1'"},
            {{"core", "dump", "-2", "-o", "f"},
             "swmgmt: core dump: unknown option '-2'"},
#endif
        };
    for (const auto &[args, wording] : wordings) {
        r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << wording;
        EXPECT_EQ(r.err.rfind(wording, 0), 0u) << r.err;
        for (const char *raw :
             {"subcommand", "not expected", "required", "At least", "At Most",
              "not in {", "Could not convert"})
            EXPECT_EQ(r.err.find(raw), std::string::npos) << r.err;
    }
}

TEST(Swmgmt, OptionsAnywhereShortLongAndEndOfOptions) {
    // Global options after the command, --opt=value, short options.
    json j = document(swmgmt({"cores", "-m", "5", "--json", "--handle=7"}));
    EXPECT_EQ(j["count"], 3);
    Outcome r = swmgmt({"-q", "cores"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty());
    r = swmgmt({"--quiet", "core", "1", "fcdom", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.out.empty());
    // After --, a process name may begin with '-'.
    r = swmgmt({"core", "--", "1", "-x", "1"});
    EXPECT_EQ(r.status, 3) << r.err;
    r = swmgmt({"--no-legend", "core-path", "core://5/7012"});
    EXPECT_EQ(r.out,
              "core://5/7012\n/tmp/switch/cores/"
              "core_0x502_vsan_mgr_log.7012.tar.gz\n");
    r = swmgmt({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("swmgmt 1.0.0", 0), 0u) << r.out;
    r = swmgmt({"-V"});
    EXPECT_EQ(r.out.rfind("swmgmt 1.0.0", 0), 0u) << r.out;
}

TEST(Swmgmt, HelpForTheProgramAndEachCommand) {
    Outcome r = swmgmt({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core ",
                          "core-path", "fabric-status", "--switch", "--json",
                          "--no-legend", "--quiet", "--version", "Exit status"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core",
                          "core-path", "fabric-status"}) {
        r = swmgmt({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_NE(r.out.find(std::string("swmgmt ") + c), std::string::npos)
            << r.out;
    }
}

// A command is named alike in its answers and its failures: the JSON
// document's "command" and the prefix of its messages are its words.
TEST(Swmgmt, CommandsAreNamedAlikeInAnswersAndFailures) {
    struct Case {
        std::string words;
        std::vector<std::string> answered, failed;
    };
    const std::vector<Case> cases = {
        {"cores", {"cores"}, {"cores", "--sort=size"}},
        {"core", {"core", "5", "snmpd", "1"}, {"core", "5", "snmpd", "x"}},
        {"cores prune",
         {"cores", "prune", "-n", "--keep-last", "9"},
         {"cores", "prune", "--keep-last", "x"}},
#ifdef SWMGMT_TEST_LIBARCHIVE
        {"core info",
         {"core", "info", "core://1/2201"},
         {"core", "info", "/tmp/switch/absent.tar.gz"}},
        {"core info",
         {"core", "info", "core://1/2201"},
         {"core", "info", "-1"}},
        {"core extract",
         {"core", "extract", "core://1/2201", "-o", "/tmp/cases/named"},
         {"core", "extract", "core://1/2201", "-o", "/tmp/cases/named"}},
        {"core dump",
         {"core", "dump", "core://1/2201", "-o", "/tmp/cases/named.core"},
         {"core", "dump", "core://1/2201", "-o", "/tmp/cases/named.core"}},
#endif
    };
    fs::remove_all("/tmp/cases/named");
    fs::remove_all("/tmp/cases/named.core");
    fs::create_directories("/tmp/cases");
    for (const Case &c : cases) {
        std::vector<std::string> args = c.answered;
        args.insert(args.begin(), "--json");
        Outcome r = swmgmt(args);
        EXPECT_EQ(r.status, 0) << c.words << r.err;
        EXPECT_EQ(document(r)["command"], c.words);
        args = c.failed;
        args.insert(args.begin(), "--json");
        r = swmgmt(args);
        EXPECT_NE(r.status, 0) << c.words;
        EXPECT_EQ(document(r)["command"], c.words) << r.out;
        EXPECT_EQ(r.err.rfind("swmgmt: " + c.words + ": ", 0), 0u) << r.err;
    }
#ifdef SWMGMT_TEST_LIBARCHIVE
    // After "--" a word like -1 is an argument again.
    Outcome r = swmgmt({"core", "info", "--", "-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("swmgmt: core info: -1: ", 0), 0u) << r.err;
#endif
}

// The words of a roff page as man shows them: font changes, escapes and
// request names dropped, one line of text per line.
std::vector<std::string> man_text(const std::string &page) {
    std::vector<std::string> out;
    std::ifstream in(page);
    for (std::string line; std::getline(in, line);) {
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char c = line[++i];
                if (c == 'f' && i + 1 < line.size()) ++i;  // \fB, \fR
                if (c == '-') text += '-';
                continue;  // \&, \c
            }
            if (line[i] != '"') text += line[i];
        }
        // A request with words: its words (".TP" alone stays).
        if (const size_t space = text.find(' ');
            !text.empty() && text[0] == '.' && space != std::string::npos)
            text.erase(0, space + 1);
        out.push_back(text);
    }
    return out;
}

// Whether text names an option: name, not inside a longer one.
bool mentions(const std::string &text, const std::string &name) {
    const auto part = [](char c) { return isalnum(c) || c == '-'; };
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + 1))
        if ((at == 0 || !part(text[at - 1])) &&
            (at + name.size() == text.size() || !part(text[at + name.size()])))
            return true;
    return false;
}

// One help style, read from every command's own help: the program's help
// lists every command (its Commands, and theirs), each usage line shows
// required arguments bare and optional ones in brackets (a command run
// without its bare arguments is refused; one whose arguments are all
// optional is not), every option's value is named by what it takes,
// nothing is in CLI11's own words; and swmgmt(1) documents every command
// and every option.
TEST(Swmgmt, EveryCommandsHelpIsInOneStyle) {
    const Outcome top = swmgmt({"--help"});
    ASSERT_EQ(top.status, 0);
    // "  cores [OPTIONS] [PROCESS|PID]" under Commands: words and form.
    const auto listed_in = [](const std::string &help) {
        std::vector<std::pair<std::string, std::string>> out;
        bool in_commands = false;
        for (const std::string &l : lines(help)) {
            if (l == "Commands:") in_commands = true;
            if (!in_commands || l.size() < 3 || l.compare(0, 2, "  ") != 0 ||
                l[2] == ' ')
                continue;
            std::string words;
            std::istringstream in(l.substr(2));
            for (std::string w; in >> w;) {
                if (!islower(static_cast<unsigned char>(w[0]))) break;
                words += (words.empty() ? "" : " ") + w;
            }
            out.emplace_back(words, l.substr(2));
        }
        return out;
    };
    const auto commands = listed_in(top.out);
    std::set<std::string> names;
    for (const auto &[words, form] : commands) names.insert(words);
    for (const char *c :
         {"dir", "supervisor", "switchover", "cores", "cores prune", "core",
          "core-path", "watch", "fabric-status"})
        EXPECT_TRUE(names.count(c)) << c << "\n" << top.out;
#ifdef SWMGMT_TEST_LIBARCHIVE
    for (const char *c : {"core info", "core extract", "core dump"})
        EXPECT_TRUE(names.count(c)) << c << "\n" << top.out;
#endif
    const std::vector<std::string> page = man_text("man/swmgmt.1");
    std::string page_text;
    for (const std::string &l : page) page_text += " " + l + " ";
    fs::create_directories("/tmp/cases");
    testing_support::write_file("/tmp/cases/no-core-directory.conf", "\n");
    const std::regex option_line(
        "  (-[A-Za-z0-9](, --[a-z][a-z-]*)?|    --[a-z][a-z-]*)"
        "(\\[=[A-Za-z|]+\\]| [A-Za-z|]+)?( {2,}\\S.*)?");
    for (const auto &[words, form] : commands) {
        std::vector<std::string> args;
        std::istringstream split(words);
        for (std::string w; split >> w;) args.push_back(w);
        args.push_back("--help");
        const Outcome h = swmgmt(args);
        ASSERT_EQ(h.status, 0) << words;
        const std::vector<std::string> l = lines(h.out);
        ASSERT_FALSE(l.empty()) << words;
        EXPECT_EQ(l[0], "Usage: swmgmt " + form) << words;
        for (const char *raw : {"TEXT", "REQUIRED", "Env:", "SUBCOMMAND", ":{",
                                "Print this help", "Display program"})
            EXPECT_EQ(h.out.find(raw), std::string::npos)
                << words << ": " << raw;
        bool in_options = false;
        for (const std::string &line : l) {
            if (!line.empty() && line.back() == ':')
                in_options = line == "Options:";
            // Not an option's line: another section's, or the rest of an
            // option's description.
            if (!in_options || line.empty() || line == "Options:" ||
                line.find_first_not_of(' ') > 6)
                continue;
            EXPECT_TRUE(std::regex_match(line, option_line))
                << words << ": '" << line << "'";
            // Every option is in the manual.
            std::istringstream names_of(line);
            for (std::string name; names_of >> name && name[0] == '-';) {
                name = name.substr(0, name.find_first_of(",[="));
                EXPECT_TRUE(mentions(page_text, name))
                    << words << ": " << name << " is not in swmgmt(1)";
                if (line.find(", ") == std::string::npos) break;
            }
        }
        // Every subcommand it lists is one the program lists.
        for (const auto &[sub, sub_form] : listed_in(h.out))
            EXPECT_TRUE(names.count(sub)) << sub << " of " << words;
        // The manual has an entry for it: a tagged paragraph starting with
        // its words.
        bool documented = false;
        for (size_t i = 0; i + 1 < page.size(); ++i)
            documented |=
                page[i] == ".TP" && (page[i + 1] == words ||
                                     page[i + 1].rfind(words + " ", 0) == 0);
        EXPECT_TRUE(documented) << words << " has no entry in swmgmt(1)";
        // Bare arguments are required; a command whose arguments are all
        // in brackets runs without them (on a switch without a core
        // directory, so that nothing waits).
        const std::string bare = std::regex_replace(
            form.substr(words.size()), std::regex("\\[[^\\]]*\\]"), "");
        const bool needs = bare.find_first_not_of(' ') != std::string::npos;
        args.pop_back();
        Invocation how{args, "/tmp/cases/no-core-directory.conf"};
        how.kill_after_seconds = 60;
        const Outcome r = run(how);
        if (needs)
            EXPECT_EQ(r.status, 2) << words << ": " << r.err;
        else
            EXPECT_NE(r.status, 2) << words << ": " << r.err;
    }
}

// The front end as a switch build makes it: no --switch, the platform's
// defaults.
TEST(Swmgmt, PlainSeamBuildsWithoutTheSimulatedPlatformsHeader) {
    Outcome r = run(
        {{"--help"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("--switch"), std::string::npos) << r.out;
    r = run(
        {{"dir", "6"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/var/sysmgr/core"), std::string::npos) << r.out;
    r = run({{"--switch", kSample, "dir", "6"},
             "",
             Stdout::kPipe,
             false,
             "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
