// What every swmgmt command shares: safe text in tables and JSON (hostile
// names, cut reasons), write errors, the switch description's checks, bad
// arguments, options' spellings and places, help, and the plain seam.

#include <set>

#include "swmgmt_harness.h"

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
    // Made an array from the start, since an empty text would otherwise leave null instead of [].
    json out = json::array();
    // Without the cast, where char is signed, the byte 0xff would be stored as -1 and not 255.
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
    // Unsigned, so that the bytes of UTF-8 letters, 0x80 and up, pass the check; as signed chars
    // they would be negative and fail c >= 0x20. The line end is the one control character a table
    // may hold.
    for (unsigned char c : tr.out) {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << int(c);
    }
    EXPECT_TRUE(testing_support::strict_utf8(tr.out)) << "tables are UTF-8 too";
    // The raw bytes of U+202E, which reverses the display order of text after it. It is valid
    // UTF-8, so the check above would let it through.
    EXPECT_EQ(tr.out.find("\xe2\x80\xae"), std::string::npos);
    std::vector<std::string> rows = lines(tr.out);
    // Measured in display columns because the names differ in bytes: the last one takes nine bytes
    // for three letters. Each row's pid must start at this same column.
    const size_t pid_at = columns(rows[0].substr(0, rows[0].find("PID")));
    for (const auto &row : j["rows"]) {
        // Undoes the numbering used when the archives were made, so the rows may come in a
        // different order from kHostile.
        const int i = row["pid"].get<int>() - 100;
        // Both bounds are checked before the cast to size_t, where a negative index would turn
        // into a huge one.
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int>(kHostile.size()));
        const HostileName &h = kHostile[static_cast<size_t>(i)];
        EXPECT_EQ(row["process"], h.json_text) << i;
        // Where the text had to change, the exact bytes beside it, so that
        // the file can still be named.
        const std::string name = "core_0x102_" + h.process + "_log." +
                                 std::to_string(100 + i) + ".tar.gz";
        // True for the four names that are not valid UTF-8: over, surr, high and ff. Their JSON
        // text has lost the original bytes, so the row must carry them separately.
        if (h.json_text != h.process) {
            EXPECT_EQ(row["process_bytes"], bytes_of(h.process)) << i;
            EXPECT_EQ(row["path_bytes"],
                      bytes_of("/tmp/cases/hostile/cores/" + name))
                << i;
        } else {
            // Names that JSON holds exactly get no byte arrays, so the presence of the key itself
            // tells a reader that the text was changed.
            EXPECT_FALSE(row.contains("process_bytes")) << row.dump();
            EXPECT_FALSE(row.contains("path_bytes")) << row.dump();
        }
        // The row of this archive in the table: its text where JSON has
        // it, and its pid in the PID column, counted in display columns.
        std::string pid = std::to_string(100 + i);
        bool found = false;
        for (const auto &line : rows) {
            // The two spaces on either side make the match cover a whole cell, so a name that is
            // part of a longer one does not count.
            size_t at = line.find("  " + h.table_text + "  ");
            if (at == std::string::npos ||
                line.find("  " + pid + "  ") == std::string::npos)
                continue;
            found = true;
            // The + 2 takes in the spaces before the pid, so the width measured ends where the
            // pid's first digit starts, as pid_at does for the heading.
            EXPECT_EQ(columns(line.substr(0, line.find("  " + pid + "  ") + 2)),
                      pid_at)
                << line;
        }
        EXPECT_TRUE(found) << h.table_text << "\n" << tr.out;
    }

    // Every other JSON object that names an archive does the same: a row of
    // cores prune, and one of what cores cannot list (module 0's).
    const std::string invalid = "core_0x102_ff\xff_log.100.tar.gz";
    // The module is the number above the low byte: 0x102 is module 1 and 0x2 is module 0. That
    // puts this archive among the unlisted and the other one in the rows. The bytes ff and fe
    // differ so that the two cannot be mistaken for each other, as both become U+FFFD in text.
    const std::string other = "core_0x2_ff\xfe_log.7.tar.gz";
    const std::string dir = "/tmp/cases/bytes/cores/";
    const std::string bytes_switch = make_switch("bytes", {{invalid}, {other}});
    j = document(swmgmt({"--json", "cores"}, bytes_switch));
    ASSERT_EQ(j["unlisted"].size(), 1u) << j.dump();
    EXPECT_EQ(j["unlisted"][0]["path_bytes"], bytes_of(dir + other));
    EXPECT_EQ(j["unlisted"][0]["process_bytes"], bytes_of("ff\xfe"));
    // Unlike the listing, prune covers module 0's archive too, so two rows are expected here
    // against one row and one unlisted entry above.
    j = document(swmgmt({"--json", "cores", "prune", "-n", "--keep-last", "0"},
                        bytes_switch));
    ASSERT_EQ(j["rows"].size(), 2u) << j.dump();
    // A set, because the order of prune's rows is not what is tested. It also shows that the two
    // paths are distinct.
    std::set<json> paths;
    for (const json &row : j["rows"]) paths.insert(row["path_bytes"]);
    EXPECT_EQ(paths,
              (std::set<json>{bytes_of(dir + invalid), bytes_of(dir + other)}));
}

// The reason is 4094 + 2 + 904 = 5000 bytes, with the two-byte letter at bytes 4095 and 4096. A
// cut at 4095 bytes would leave half a letter, which is not valid UTF-8, so the text must end
// before it, at 4094.
TEST_F(FabricFile, LongReasonsAreCutWithAMark) {
    // A 5000-byte reason whose 4095th byte falls inside a two-byte letter.
    std::string reason =
        std::string(4094, 'r') + "\xc3\xa9" + std::string(904, 's');
    // These pointers refer into reason's own buffer, so reason must stay unchanged until the
    // strings area is built.
    std::vector<const char *> texts = {reason.c_str(), "short"};
    // Asked for first, because the area must have its full size before the strings are written
    // into it.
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
    // The two records and the local switch, which has a row although the file holds no record for
    // it.
    ASSERT_EQ(j["rows"].size(), 3u);
    const json &cut = j["rows"][0];
    EXPECT_EQ(cut["reason"], std::string(4094, 'r'));
    EXPECT_EQ(cut["reason_cut"], true);
    EXPECT_EQ(j["rows"][1]["reason"], "short");
    EXPECT_EQ(j["rows"][1]["reason_cut"], false);
    // The ellipsis, U+2026, must follow the last kept letter directly and end the line.
    EXPECT_NE(t.out.find(std::string(4094, 'r') + "\xe2\x80\xa6\n"),
              std::string::npos)
        << "the table marks the cut with an ellipsis";
    EXPECT_EQ(t.out.find("short\xe2\x80\xa6"), std::string::npos);
}

// ---- Errors reported -----------------------------------------------------

// Lists are written row by row; the document is laid out exactly as the
// JSON library lays out the whole (two-space indents, keys in order).
TEST(Swmgmt, JsonWrittenRowByRowIsTheLibrarysLayout) {
    // The list covers commands that print rows as well as ones that print a single object, and a
    // process name that is not in the sample.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--json", "cores"},
             {"--json", "cores", "-p", "nothing"},
             {"--json", "core", "5", "snmpd", "1"},
             {"--json", "fabric-status", "-w", kLocalWwn},
             {"--json", "core-path", "core://1/77"},
             {"--json", "cores", "prune", "-n", "--max-bytes", "0"}}) {
        Outcome r = swmgmt(args);
        // ordered_json keeps keys in the order they were read; the plain json type sorts them, and
        // dumping it would not give the same text back. The false makes a parse error return a
        // discarded value instead of throwing, for the next line to report.
        const auto whole = nlohmann::ordered_json::parse(r.out, nullptr, false);
        ASSERT_FALSE(whole.is_discarded()) << args[1] << r.out;
        EXPECT_EQ(r.out, whole.dump(2) + "\n") << args[1];
    }
    // With the exact bytes of names and the list of what cores cannot
    // list.
    const std::string sw = make_switch(
        "layout",
        {{"core_0x102_ff\xff_log.1.tar.gz"}, {"core_0x2_ff\xff_log.2.tar.gz"}});
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--json", "cores"},
             {"--json", "cores", "prune", "-n", "--keep-last", "0"}}) {
        Outcome r = swmgmt(args, sw);
        const auto whole = nlohmann::ordered_json::parse(r.out, nullptr, false);
        ASSERT_FALSE(whole.is_discarded()) << args[1] << r.out;
        EXPECT_EQ(r.out, whole.dump(2) + "\n") << args[1];
        // Makes sure that these runs really contained byte arrays, so that their layout was
        // compared as well.
        EXPECT_NE(r.out.find("\"path_bytes\""), std::string::npos) << r.out;
    }
}

TEST(Swmgmt, WriteErrorsExitNonZero) {
    // The 6 in the arguments is the directory's index; the status 6 checked below is the exit code
    // for output that could not be written, and the two match by chance.
    Outcome r = run({{"dir", "6"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos)
        << r.err;
    r = run({{"--json", "cores"}, kSample, Stdout::kFull});
    EXPECT_EQ(r.status, 6);
    r = run({{"cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 6) << r.err;
    // The same closed output is harmless under -q, since with nothing to write no write can fail.
    r = run({{"-q", "cores"}, kSample, Stdout::kClosed});
    EXPECT_EQ(r.status, 0) << "-q writes nothing: " << r.err;
}

TEST(Swmgmt, SwitchDescriptionMustBeARegularReadableFile) {
    fs::create_directories("/tmp/cases/folder");
    (void)unlink("/tmp/cases/fifo");
    // mkfifo fails if the path exists, so a FIFO left by an earlier run is unlinked first. Nothing
    // ever writes to this one: a tool that simply opened it for reading would block, and the test
    // would hang rather than fail.
    ASSERT_EQ(mkfifo("/tmp/cases/fifo", 0644), 0);
    // The file is readable but its index is a word, so it fails when it is parsed, while the other
    // three fail before that.
    testing_support::write_file("/tmp/cases/bad.conf", "directory six x\n");
    for (const char *sw : {"/tmp/cases/folder", "/tmp/cases/fifo",
                           "/tmp/cases/absent.conf", "/tmp/cases/bad.conf"}) {
        Outcome r = swmgmt({"dir", "6"}, sw);
        EXPECT_EQ(r.status, 2) << sw << r.out;
        EXPECT_EQ(lines_of(r.err), 1u) << sw << r.err;
        // The message must name the path, since the one status 2 covers four different causes.
        EXPECT_NE(r.err.find(sw), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << sw;
    }
}

// ---- Habits --------------------------------------------------------------

TEST(Swmgmt, BadArgumentsExitWithStatus2AndOneLine) {
    // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit index can hold, and must be
    // refused rather than wrapped to 0. The empty entry is a call with no arguments at all.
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
        {"core", "1", std::string(100, 'p'), "1"},
        {"fabric-status", "--local-wwn", "20:00:00:0d:ec"},
        {"fabric-status", "--local-wwn", "zz:00:00:0d:ec:a0:00:30"},
        {"fabric-status"},
        {"--handle"},
        {"--handle=x", "dir", "6"},
        {"--frob", "dir", "6"},
    };
    for (const auto &args : cases) {
        std::string line;
        // Used only as a label, to show in a failure which command line was run.
        for (const auto &a : args) line += a + " ";
        Outcome r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << line << r.err;
        EXPECT_EQ(lines_of(r.err), 1u) << line << r.err;
        // rfind with position 0 can match only at the start, so this is a test for a prefix.
        EXPECT_EQ(r.err.rfind("swmgmt: ", 0), 0u) << line << r.err;
        EXPECT_TRUE(r.out.empty()) << line;
        std::vector<std::string> with_json = args;
        // Placed first so that it comes before the faulty argument; the error must then be a JSON
        // document too, with the same status 2.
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
            {{"cores", "-m", "1", "-m", "2"},
             "swmgmt: cores: --module given more than once"},
#ifdef SWMGMT_TEST_LIBARCHIVE
            {{"core", "extract", "x"},
             "swmgmt: core extract: missing --output"},
#endif
        };
    for (const auto &[args, wording] : wordings) {
        r = swmgmt(args);
        EXPECT_EQ(r.status, 2) << wording;
        // Only the beginning is compared, so a message may go on after it, as the list of commands
        // after "one of dir" does.
        EXPECT_EQ(r.err.rfind(wording, 0), 0u) << r.err;
        // Fragments of the parsing library's own messages; finding one means that an error went
        // out without being reworded.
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
    // Quiet drops the output but not the answer: the exit status, 3, is all that a script gets to
    // see.
    r = swmgmt({"--quiet", "core", "1", "fcdom", "1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.out.empty());
    // After --, a process name may begin with '-'.
    r = swmgmt({"core", "--", "1", "-x", "1"});
    // Status 3, not 2, shows that "-x" was taken as a process name and looked up; read as an
    // option it would have been a usage error.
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
    // The space in "core " matters: without it the word would also be found inside "cores" and
    // "core-path", and a missing entry would go unnoticed.
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core ",
                          "core-path", "fabric-status", "--switch", "--json",
                          "--no-legend", "--quiet", "--version", "Exit status"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
    for (const char *c : {"dir", "supervisor", "switchover", "cores", "core",
                          "core-path", "fabric-status"}) {
        // Help is asked for without the arguments a command requires, as with dir and its INDEX,
        // and must win over the complaint about them.
        r = swmgmt({c, "--help"});
        EXPECT_EQ(r.status, 0) << c;
        EXPECT_NE(r.out.find(std::string("swmgmt ") + c), std::string::npos)
            << r.out;
    }
}

// The front end as a switch build makes it: no --switch, the platform's
// defaults.
TEST(Swmgmt, PlainSeamBuildsWithoutTheSimulatedPlatformsHeader) {
    // The empty string is the switch argument, left empty because this program has no --switch;
    // the last value picks the program to run.
    Outcome r = run(
        {{"--help"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("--switch"), std::string::npos) << r.out;
    r = run(
        {{"dir", "6"}, "", Stdout::kPipe, false, "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("/var/sysmgr/core"), std::string::npos) << r.out;
    // Here --switch must be refused as a usage error, not merely be left out of the help.
    r = run({{"--switch", kSample, "dir", "6"},
             "",
             Stdout::kPipe,
             false,
             "tools/swmgmt/swmgmt-plain"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
