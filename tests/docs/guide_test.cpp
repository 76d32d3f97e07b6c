// tests/docs/guide_test.cpp
// The user's guide against the code: every built name has its row with the
// registered arguments and result, every QOB_* variable the code reads has
// its row, and every program the guide shows is the file that runs as a
// program test. The readers themselves are checked on small texts first.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "builtins/builtin_registrations.h"
#include "docs_check.h"
#include "engine/engine_registrations.h"
#include "host/command_line.h"
#include "host/builtin_registry.h"
#include "native/native_registrations.h"
#include "runtime/registry/placeholder_handlers.h"
#include "sound/sound_registrations.h"
#include "windows/windows_registrations.h"

namespace qob::docs {
namespace {

// Checks the guide in two stages. First, the docs_check readers and CompareNames are fed small
// inline texts whose cells, tables, names and fault fragments are spelled out. Then the same
// functions run over the real docs folder against the registration tables, the sources, the usage
// text and the example files. Joined and Contains turn a fault list into printable text and a
// substring test, so each expectation pins only a fragment of a message. RegisteredNames builds
// the registered side from RowsInRegistrationOrder, and ChapterOf supplies the chapter a
// missing-row fault points to.
const std::filesystem::path kRoot = QOB_SOURCE_ROOT;
const std::filesystem::path kGuide = kRoot / "docs";

// Each fault ends with its own newline, so an empty list gives the empty string that the
// agreeing-rows test compares against.
std::string Joined(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults) text += fault + "\n";
    return text;
}

// True when any fault holds part as a substring; an empty fault list gives false.
bool Contains(const std::vector<std::string>& faults, std::string_view part) {
    return std::any_of(faults.begin(), faults.end(),
                       [&](const std::string& fault) { return fault.find(part) != std::string::npos; });
}

// --- the readers -----------------------------------------------------------

TEST(GuideReaders, TableLinesSplitAtUnescapedBars) {
    struct Case {
        const char* line;
        std::vector<std::string> cells;
    };
    // An escaped bar stays inside its cell with the backslash dropped, and spaces around the cells
    // and around the line are trimmed. A line that does not both start and end with a bar gives no
    // cells at all.
    const Case kCases[] = {
        {"| `mid` | text, start, count | text | a part |", {"`mid`", "text, start, count", "text", "a part"}},
        {"| `\\|` | — | — | bitwise or |", {"`|`", "—", "—", "bitwise or"}},
        {"|`\\|=`|a|b|", {"`|=`", "a", "b"}},
        {"  | a |  ", {"a"}},
        {"not | a table", {}},
        {"| opened but not closed", {}},
    };
    for (const Case& c : kCases) EXPECT_EQ(SplitTableLine(c.line), c.cells) << c.line;
}

TEST(GuideReaders, TablesNeedTheirDashLineAndEndAtTheFirstOtherLine) {
    // Only the first block is a table: its header is followed by a dash line, colons allowed, and
    // the table ends at the prose line. The second header has no dash line, and the fenced header
    // is skipped.
    const std::string text =
        "| name | arguments | result | meaning |\n"
        "|---|:---|---:|---|\n"
        "| `a` | x | — | one |\n"
        "| `b` | — | value | two |\n"
        "after the table\n"
        "| name | no dash line follows |\n"
        "| `c` | x |\n"
        "```\n"
        "| name | inside a fence |\n"
        "|---|---|\n"
        "```\n";
    const std::vector<Table> tables = ReadTables(text, "t.md");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].header, (std::vector<std::string>{"name", "arguments", "result", "meaning"}));
    ASSERT_EQ(tables[0].rows.size(), 2u);
    EXPECT_EQ(tables[0].rows[1].line, 4);
    EXPECT_EQ(tables[0].rows[1].cells[0], "`b`");
}

TEST(GuideReaders, CodeNamesAreOneCodeSpan) {
    struct Case {
        const char* cell;
        const char* name;
    };
    // A name is exactly one backquoted span with spaces around it trimmed. Plain text, two spans
    // or an empty span all give the empty name.
    constexpr Case kCases[] = {
        {"`eval`", "eval"}, {" `+=` ", "+="}, {"eval", ""}, {"`a` and `b`", ""}, {"``", ""},
    };
    for (const Case& c : kCases) EXPECT_EQ(CodeName(c.cell), c.name) << c.cell;
}

TEST(GuideReaders, CodeBlocksTakeTheFileNamedRightAboveThem) {
    // The label must be the line right above the opening fence, and its path is taken as written.
    const std::string text =
        "<!-- file: examples/a.qob -->\n"
        "```qob\n"
        "PROC MAIN\n"
        "END;\n"
        "```\n"
        "<!-- file: examples/a.out -->\n"
        "\n"
        "```text\n"
        "out\n"
        "```\n";
    const std::vector<CodeBlock> blocks = ReadCodeBlocks(text, "c.md");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].info, "qob");
    EXPECT_EQ(blocks[0].shows, "examples/a.qob");
    EXPECT_EQ(blocks[0].body, "PROC MAIN\nEND;\n");
    // line is the 1-based line of the opening fence. The body holds the lines between the fences,
    // each with its newline.
    EXPECT_EQ(blocks[0].line, 2);
    EXPECT_EQ(blocks[1].shows, "") << "a blank line parts the label from its block";
}

TEST(GuideReaders, EnvironmentNamesAreTheQuotedOnes) {
    // A name counts only inside double quotes, even as the start of a quoted message as in
    // QOB_INPUT. The one that appears only in a comment is left out.
    const std::string source =
        "const char* a = std::getenv(\"QOB_AUDIO\");\n"
        "// QOB_NOT_READ is only mentioned in a comment\n"
        "std::fprintf(stderr, \"QOB_INPUT: cannot read\");\n"
        "Read(\"QOB_DEVICE_ID\"); Read(\"QOB_AUDIO\");\n";
    // The result comes in name order, not source order, with the repeated QOB_AUDIO given once.
    EXPECT_EQ(EnvironmentNamesInText(source), (std::vector<std::string>{"QOB_AUDIO", "QOB_DEVICE_ID", "QOB_INPUT"}));
}

// --- the comparison of rows and registrations -------------------------------

class CompareNamesTest : public ::testing::Test {
protected:
    // Fields in RegisteredNames order: name, fixed argument count, takes any number, returns a
    // value, built (not kNotBuilt), and the chapter named for a missing row. g_init is the one not
    // built.
    std::vector<RegisteredName> registered = {
        {"mid", 3, false, true, true, "docs/builtins/texts.md"},
        {"printf", 0, true, false, true, "docs/builtins/texts.md"},
        {"s_shut", 0, false, false, true, "docs/sound.md"},
        {"|", 0, false, false, true, "docs/language.md"},
        {"g_init", 5, false, false, false, "docs/games.md"},
    };
    // Starts from four rows that agree with the registered names. Each changed row replaces the
    // row of the same name, or is appended when its name is new, so a case states only the row it
    // breaks.
    std::vector<DocumentedName> Rows(std::vector<DocumentedName> changed) {
        std::vector<DocumentedName> rows = {
            {"mid", "t.md", 1, true, "text, start, count", "text"},
            {"printf", "t.md", 2, true, "format, …", "—"},
            {"s_shut", "s.md", 3, true, "—", "—"},
            {"|", "l.md", 4, false, "", ""},
        };
        for (DocumentedName& row : changed) {
            auto same = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.name == row.name; });
            if (same != rows.end()) *same = row;
            else rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(CompareNamesTest, AgreeingRowsGiveNoFault) {
    EXPECT_EQ(Joined(CompareNames(registered, Rows({}))), "");
}

TEST_F(CompareNamesTest, EachDisagreementIsNamed) {
    struct Case {
        const char* what;
        std::vector<DocumentedName> rows;
        const char* fault;
    };
    // One row per case, with a fragment of the expected message. A fixed count must match the
    // comma-separated items, "…" stands for any number, and "—" for no arguments or no result. An
    // empty cell or an empty item between commas is rejected, and a row for the unbuilt g_init is
    // a fault.
    const Case kCases[] = {
        {"too few arguments", {{"mid", "t.md", 1, true, "text, start", "text"}}, "t.md:1: `mid` takes 3 argument(s)"},
        {"any count not shown", {{"printf", "t.md", 2, true, "format", "—"}}, "`printf` takes any number"},
        {"any count shown for a fixed one", {{"mid", "t.md", 1, true, "text, …", "text"}}, "`mid` takes 3"},
        {"result where none", {{"s_shut", "s.md", 3, true, "—", "value"}}, "`s_shut` returns nothing"},
        {"no result shown", {{"mid", "t.md", 1, true, "a, b, c", "—"}}, "`mid` returns a value"},
        {"empty arguments cell", {{"s_shut", "s.md", 3, true, "", "—"}}, "neither \"—\""},
        {"an empty item", {{"mid", "t.md", 1, true, "a,, c", "text"}}, "neither \"—\""},
        {"unknown name", {{"midd", "t.md", 9, true, "a", "b"}}, "t.md:9: `midd` names no registered built-in"},
        {"placeholder", {{"g_init", "g.md", 5, true, "a, b, c, d, e", "—"}}, "`g_init` is not built yet"},
    };
    for (const Case& c : kCases) {
        const std::vector<std::string> faults = CompareNames(registered, Rows(c.rows));
        EXPECT_TRUE(Contains(faults, c.fault)) << c.what << "\n" << Joined(faults);
    }
}

TEST_F(CompareNamesTest, AMissingRowIsGivenReadyToAdd) {
    std::vector<DocumentedName> rows = Rows({});
    rows.erase(rows.begin());  // mid
    rows.pop_back();           // |
    const std::vector<std::string> faults = CompareNames(registered, rows);
    // One fault per removed row and none for g_init, whose registration is not built.
    ASSERT_EQ(faults.size(), 2u) << Joined(faults);
    // The fault names the registration's chapter and a row to paste, with argN placeholders and
    // "value". For `|` the bar comes back escaped and both cells are "—", since its count is 0 and
    // it returns nothing.
    EXPECT_TRUE(Contains(faults, "in docs/builtins/texts.md the row\n    | `mid` | arg1, arg2, arg3 | value | what it does |"))
        << Joined(faults);
    EXPECT_TRUE(Contains(faults, "| `\\|` | — | — |")) << Joined(faults);
}

TEST_F(CompareNamesTest, ASecondRowIsAFault) {
    std::vector<DocumentedName> rows = Rows({});
    // The duplicate's message points back to the first row's file and line.
    rows.push_back({"mid", "u.md", 7, true, "text, start, count", "text"});
    EXPECT_TRUE(Contains(CompareNames(registered, rows), "u.md:7: `mid` has a second row; the first is at t.md:1"));
}

TEST_F(CompareNamesTest, APlaceholderNeedsNoRow) {
    EXPECT_FALSE(Contains(CompareNames(registered, Rows({})), "g_init"));
}

// --- the guide itself --------------------------------------------------------

// Where a layer's names are documented, for the message that asks for a row.
std::string ChapterOf(const BuiltinRegistration* row) {
    // A row belongs to a table when its address lies inside that table's span. Tables are tried in
    // this order, and a row in none of them falls to the built-ins' chapters.
    const auto in = [row](std::span<const BuiltinRegistration> table) {
        return row >= table.data() && row < table.data() + table.size();
    };
    if (in(EngineRegistrations())) return "docs/games.md (the engine's chapter)";
    if (in(SoundRegistrations())) return "docs/sound.md";
    if (in(NativeRegistrations())) return "docs/native.md";
    if (in(WindowsRegistrations())) return "docs/windows.md or docs/com.md";
    if (in(KeywordRegistrations())) return "docs/language.md";
    return "docs/builtins/ (the file of its family) or docs/language.md";
}

// One entry per registration row, in registration order. Any arity other than Fixed counts as "any
// number", and a handler equal to kNotBuilt marks a placeholder.
std::vector<RegisteredName> RegisteredNames() {
    std::vector<RegisteredName> names;
    for (const BuiltinRegistration* row : RowsInRegistrationOrder())
        names.push_back({std::string(row->name), row->argumentCount, row->arity != Arity::Fixed,
                         row->returns == Returns::Value, row->handler != kNotBuilt, ChapterOf(row)});
    return names;
}

std::vector<Table> GuideTables() {
    std::vector<Table> tables;
    for (const std::string& file : MarkdownFiles(kGuide))
        for (Table& table : ReadTables(ReadFile(kGuide / file), "docs/" + file)) tables.push_back(std::move(table));
    return tables;
}

TEST(Guide, EveryBuiltNameHasItsRowAndEveryRowItsName) {
    const std::vector<std::string> faults = CompareNames(RegisteredNames(), DocumentedNames(GuideTables()));
    EXPECT_TRUE(faults.empty()) << faults.size() << " fault(s) between docs/ and the registration tables:\n"
                                << Joined(faults);
}

TEST(Guide, EveryVariableTheCodeReadsHasItsRow) {
    // Only these top-level folders are scanned; a variable read in any other folder is not seen
    // here.
    const std::vector<std::string> read = EnvironmentNamesInSources(
        kRoot, {"platform", "runtime", "compiler", "builtins", "windows", "native", "display", "sound", "engine",
                "host", "app"});
    // An empty list would pass both loops without checking anything.
    ASSERT_FALSE(read.empty());
    std::set<std::string> documented;
    // Only tables whose first header cell is "variable" count. A first cell that is not one code
    // span adds the empty name, which the second loop then reports.
    for (const Table& table : ReadTables(ReadFile(kGuide / "environment.md"), "environment.md")) {
        if (table.header.empty() || table.header[0] != "variable") continue;
        for (const TableRow& row : table.rows) documented.insert(CodeName(row.cells[0]));
    }
    for (const std::string& name : read)
        EXPECT_TRUE(documented.contains(name)) << name << " is read by the code but has no row in docs/environment.md";
    for (const std::string& name : documented)
        EXPECT_TRUE(std::find(read.begin(), read.end(), name) != read.end())
            << "docs/environment.md has a row for " << name << ", which no source reads";
}

TEST(Guide, EveryProgramShownIsTheFileThatRuns) {
    // Holds the labelled paths relative to docs, for the pass over docs/examples below.
    std::set<std::string> shown;
    for (const std::string& file : MarkdownFiles(kGuide)) {
        for (const CodeBlock& block : ReadCodeBlocks(ReadFile(kGuide / file), file)) {
            // Every qob block needs a label. A labelled block of another kind, such as a .out
            // text, is checked against its file too.
            if (block.info == "qob") {
                EXPECT_FALSE(block.shows.empty())
                    << file << ":" << block.line << ": a program without its file: put "
                    << "\"<!-- file: examples/... -->\" right above the fence and keep the file beside its .out";
            }
            if (block.shows.empty()) continue;
            const std::filesystem::path path = kGuide / block.shows;
            // ASSERT ends the test at the first label naming a missing file.
            ASSERT_TRUE(std::filesystem::exists(path)) << file << ":" << block.line << ": no file " << block.shows;
            // The block body must equal the file byte for byte, final newline included.
            EXPECT_EQ(block.body, ReadFile(path)) << file << ":" << block.line << " differs from " << block.shows;
            shown.insert(block.shows);
        }
    }
    // Each program under docs/examples (and each file one includes, kept in
    // its <name>.files/ or beside it), and the output it must give, is shown
    // by a chapter.
    std::set<std::filesystem::path> includedBeside;
    // First pass: collects every file named by an #INCLUDE in a .qob program, resolved against
    // that program's folder. These are parts of a program and need no .out of their own.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kGuide / "examples")) {
        if (entry.path().extension() != ".qob") continue;
        const std::string source = ReadFile(entry.path());
        for (size_t at = source.find("#INCLUDE \""); at != std::string::npos; at = source.find("#INCLUDE \"", at + 1)) {
            // 10 is the length of `#INCLUDE "`, so start is the first character of the name. A
            // name with no closing quote is skipped, and the next search begins one past the
            // match.
            const size_t start = at + 10;
            const size_t end = source.find('"', start);
            if (end != std::string::npos)
                includedBeside.insert(entry.path().parent_path() / source.substr(start, end - start));
        }
    }
    int programs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kGuide / "examples")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".qob" && extension != ".out") continue;
        // generic_string gives forward slashes, matching how labels are written.
        const std::string relative = std::filesystem::relative(entry.path(), kGuide).generic_string();
        // An empty output needs no block: the chapter says nothing is printed.
        const bool empty = extension == ".out" && std::filesystem::file_size(entry.path()) == 0;
        EXPECT_TRUE(empty || shown.contains(relative)) << relative << " is not shown by any chapter";
        // A file in a folder ending in .files, or named by an include, must still be shown but is
        // not counted as a program.
        const bool included =
            entry.path().parent_path().extension() == ".files" || includedBeside.contains(entry.path());
        if (extension != ".qob" || included) continue;
        ++programs;
        std::filesystem::path out = entry.path();
        // replace_extension changes out itself, which is why the entry's path is copied first.
        EXPECT_TRUE(std::filesystem::exists(out.replace_extension(".out"))) << relative << " has no .out";
    }
    // Guards against an empty or missing examples folder passing silently.
    EXPECT_GT(programs, 0);
}

// `qob --help` lists the switches that the guide's table of switches gives,
// each as a word of its own.
TEST(Guide, TheUsageNamesEverySwitchOfTheGuide) {
    std::set<std::string> words;
    std::string word;
    // The appended space flushes the last word. Splitting at spaces, commas and newlines makes
    // "-x, --long" two words.
    for (const char c : UsageText() + " ") {
        if (c == ' ' || c == ',' || c == '\n') {
            if (!word.empty()) words.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    int switches = 0;
    for (const Table& table : ReadTables(ReadFile(kGuide / "getting-started.md"), "getting-started.md")) {
        // Only tables whose first header cell is "switch" list switches.
        if (table.header.empty() || table.header[0] != "switch") continue;
        for (const TableRow& row : table.rows) {
            std::string cell = row.cells[0];
            // A cell may list several switches separated by commas. Each part, with leading spaces
            // removed, must be one code span. Because the loop runs while start <= size, an empty
            // cell or a trailing comma yields an empty part, which fails.
            for (size_t start = 0; start <= cell.size();) {
                size_t comma = cell.find(',', start);
                if (comma == std::string::npos) comma = cell.size();
                std::string part = cell.substr(start, comma - start);
                while (!part.empty() && part.front() == ' ') part.erase(0, 1);
                const std::string name = CodeName(part);
                EXPECT_FALSE(name.empty()) << "getting-started.md:" << row.line << ": \"" << part << "\" is no `switch`";
                EXPECT_TRUE(words.contains(name)) << "the usage of qob --help does not list the switch " << name;
                ++switches;
                start = comma + 1;
            }
        }
    }
    // Guards against the table of switches being renamed or removed.
    EXPECT_GT(switches, 0) << "getting-started.md has no table of switches";
}

}  // namespace
}  // namespace qob::docs
