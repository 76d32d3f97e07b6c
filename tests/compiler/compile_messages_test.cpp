// tests/compiler/compile_messages_test.cpp
// Message forms byte for byte, counts and caps, the compile log and ERROR%,
// and the program file-name helpers.
#include "compiler/compile_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/front_end/token_list.h"
#include "platform/temp_directory.h"
#include "runtime/data/hash.h"

namespace qob {
namespace {

std::vector<std::string> gErrorVariableTexts;
void RecordErrorVariable(std::string_view text) { gErrorVariableTexts.emplace_back(text); }

// Opens in binary mode so the log's bytes, line endings included, come back unchanged; a file that
// cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Each test starts with warnings and logging on, no pending separator, zero counts, an open empty
// log in its own temporary directory, and the recording error-variable writer installed.
class CompileMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting comes first so the switches set below are not overwritten, and the log opens
        // only once the state is known.
        ResetCompileMessages();
        CompileMessageState& state = GetCompileMessageState();
        state.warningsEnabled = true;
        state.logEnabled = true;
        state.separatorPending = false;
        // ASSERT here stops the test at once, because every later check reads the log file.
        ASSERT_TRUE(OpenCompileLog(LogPath()));
        gErrorVariableTexts.clear();
        // Routes each text meant for ERROR% into gErrorVariableTexts, which was just emptied.
        SetErrorVariableWriter(RecordErrorVariable);
    }
    void TearDown() override {
        // The log is closed before the writer is removed and the state reset, so later fixtures
        // never write into this test's file or vector.
        CloseCompileLog();
        SetErrorVariableWriter(nullptr);
        ResetCompileMessages();
    }

    std::string LogPath() const { return directory.Join(kCompileLogName); }
    std::string LogText() {
        // Flushes first: without it, lines still in the stream's buffer would be missing from what
        // is read back.
        std::fflush(GetCompileMessageState().logStream);
        return ReadWholeFile(LogPath());
    }
    // Appends a token to the fixture's one list.
    TokenNode* Token(const char* text, const char* file, int line, int column) {
        TokenNode& node = nodes.emplace_back();
        // Only the pointer is kept, so the text must outlive the node; string literals do.
        node.text = const_cast<char*>(text);
        node.hash = HashName(text, std::strlen(text));
        SetTokenFile(&node, file);
        node.line = line;
        node.column = static_cast<uint16_t>(column);
        // Links the new node after the current tail, so a test's tokens form one doubly linked
        // list in the order they were made.
        node.previous = tokens;
        if (tokens != nullptr) tokens->next = &node;
        tokens = &node;
        return tokens;
    }

    testing::TempDirectory directory;
    std::deque<TokenNode> nodes;  // stable addresses
    // The newest token, the tail of the list; null until the first Token call.
    TokenNode* tokens = nullptr;
};

TEST_F(CompileMessagesTest, FormsAreWrittenByteForByte) {
    TokenNode* x = Token("x", "demo.qob", 12, 5);
    TokenNode* noFile = Token("y", nullptr, 3, 7);
    struct Case {
        const char* fileName;
        const char* text;
        const TokenNode* token;
        int charPos;
        bool isWarning;
        const char* shortForm;  // what ERROR% receives (errors only)
        const char* longForm;   // the log line
    };
    // Nine cases, seven errors and two warnings, which the counts after the loop check.
    const Case cases[] = {
        {"demo.qob", "Syntax error", x, -1, false, "error: (demo.qob) [Syntax error at 'x' (12,5)]\n",
         "** error ** (demo.qob) Syntax error at 'x' (12,5)\n"},
        // The token's own file replaces the one given.
        {"main.qob", "Syntax error", x, -1, false, "error: (demo.qob) [Syntax error at 'x' (12,5)]\n",
         "** error ** (demo.qob) Syntax error at 'x' (12,5)\n"},
        // No file name: the file part is empty even though the token has a file.
        {nullptr, "Bad", x, -1, false, "error:  [Bad at 'x' (12,5)]\n", "** error **  Bad at 'x' (12,5)\n"},
        {"a.qob", "Bad", noFile, -1, false, "error: (a.qob) [Bad at 'y' (3,7)]\n",
         "** error ** (a.qob) Bad at 'y' (3,7)\n"},
        {"a.qob", "Invalid character '`'", nullptr, 42, false,
         "error: (a.qob) [Invalid character '`' at character position 42]\n",
         "** error ** (a.qob) Invalid character '`' at character position 42\n"},
        {"a.qob", "No main entry point defined", nullptr, -1, false,
         "error: (a.qob) [No main entry point defined]\n", "** error ** (a.qob) No main entry point defined\n"},
        {nullptr, "Library x not found", nullptr, -1, true, nullptr, "** warning **  Library x not found\n"},
        {"a.qob", "Unused", nullptr, 0, true, nullptr, "** warning ** (a.qob) Unused at character position 0\n"},
        // A "%" in the text is never read as a format.
        {"a.qob", "100%s %d", nullptr, -1, false, "error: (a.qob) [100%s %d]\n", "** error ** (a.qob) 100%s %d\n"},
    };
    std::string expectedLog;
    std::string expectedErrors;
    for (const Case& c : cases) {
        ReportCompileMessage(c.fileName, c.text, c.token, c.charPos, c.isWarning);
        expectedLog += c.longForm;
        // Only errors add to the error text, so warnings leave expectedErrors as it was.
        if (c.shortForm != nullptr) expectedErrors += c.shortForm;
        // The error text accumulates over all reports, so it is compared after each one to tie a
        // difference to its case.
        EXPECT_EQ(GetCompileMessageState().compileErrors, expectedErrors) << c.text;
    }
    EXPECT_EQ(LogText(), expectedLog);
    EXPECT_EQ(GetCompileMessageState().errorCount, 7);
    EXPECT_EQ(GetCompileMessageState().warningCount, 2);
}

TEST_F(CompileMessagesTest, ErrorVariableGetsTheWholeTextAfterEachErrorAndNeverAWarning) {
    ReportCompileMessage("a.qob", "one", nullptr, -1, false);
    ReportCompileMessage("a.qob", "careful", nullptr, -1, true);
    ReportCompileMessage("a.qob", "two", nullptr, -1, false);
    // The warning triggers no write; after each error the writer gets the whole accumulated text,
    // so the second write repeats the first error.
    ASSERT_EQ(gErrorVariableTexts.size(), 2u);
    EXPECT_EQ(gErrorVariableTexts[0], "error: (a.qob) [one]\n");
    EXPECT_EQ(gErrorVariableTexts[1], "error: (a.qob) [one]\nerror: (a.qob) [two]\n");
}

// Resetting keeps the error variable as it is (the driver moves it to
// LASTERROR% itself); clearing, as an assembly starts, empties it as well.
TEST_F(CompileMessagesTest, ClearingEmptiesTheErrorVariableAndResettingLeavesIt) {
    struct Case {
        void (*start)();
        std::vector<std::string> written;
    };
    // Both calls zero the counts and the text; only ClearCompileErrors also writes an empty text,
    // which shows as a second entry.
    const Case cases[] = {
        {ResetCompileMessages, {"error: (a.qob) [one]\n"}},
        {ClearCompileErrors, {"error: (a.qob) [one]\n", ""}},
    };
    // Each case reports one error and one warning first, so the error variable has been written
    // once before the start function runs.
    for (const Case& c : cases) {
        gErrorVariableTexts.clear();
        ReportCompileMessage("a.qob", "one", nullptr, -1, false);
        ReportCompileMessage("a.qob", "careful", nullptr, -1, true);
        c.start();
        EXPECT_EQ(gErrorVariableTexts, c.written);
        EXPECT_EQ(GetCompileMessageState().compileErrors, "");
        EXPECT_EQ(GetCompileMessageState().errorCount, 0);
        EXPECT_EQ(GetCompileMessageState().warningCount, 0);
    }
}

// Tokens are __DEBUG, 7 and PRINT: a message at the marker names PRINT, two tokens on, with
// PRINT's own line and column.
TEST_F(CompileMessagesTest, MessageAtDebugMarkerNamesTheTokenTwoFurtherOn) {
    Token("__DEBUG", "p.qob", 1, 1);
    TokenNode* debug = tokens;
    Token("7", "p.qob", 4, 1);
    Token("PRINT", "p.qob", 4, 3);
    ReportCompileMessage("p.qob", "Oops", debug, -1, false);
    EXPECT_EQ(GetCompileMessageState().compileErrors, "error: (p.qob) [Oops at 'PRINT' (4,3)]\n");

    // With only one token after the marker, the message stops there.
    ResetCompileMessages();
    // Resetting clears messages, not the fixture's token list, so these tokens are appended after
    // PRINT.
    Token("__DEBUG", "p.qob", 5, 1);
    TokenNode* lastDebug = tokens;
    Token("END", "p.qob", 6, 2);
    ReportCompileMessage("p.qob", "Oops", lastDebug, -1, false);
    EXPECT_EQ(GetCompileMessageState().compileErrors, "error: (p.qob) [Oops at 'END' (6,2)]\n");
}

TEST_F(CompileMessagesTest, ErrorsStopAfterTheCapWithANoteOnTheLast) {
    // Up to 256 errors, each is counted and logged with no note.
    for (int i = 1; i <= 256; ++i) ReportCompileMessage(nullptr, "e", nullptr, -1, false);
    EXPECT_EQ(GetCompileMessageState().errorCount, 256);
    EXPECT_EQ(LogText().find("Too many"), std::string::npos);

    // The 257th error is the last one counted, and the log adds the note after its line.
    ReportCompileMessage(nullptr, "last", nullptr, -1, false);
    EXPECT_EQ(GetCompileMessageState().errorCount, 257);
    const std::string log = LogText();
    EXPECT_TRUE(log.ends_with("** error **  last\nToo many errors!\n")) << log;
    const std::string errors = GetCompileMessageState().compileErrors;
    EXPECT_TRUE(errors.ends_with("error:  [last]\n"));  // the note is for the log only

    // The 258th is neither counted, logged nor added to the error text.
    ReportCompileMessage(nullptr, "dropped", nullptr, -1, false);
    EXPECT_EQ(GetCompileMessageState().errorCount, 257);
    EXPECT_EQ(LogText(), log);
    EXPECT_EQ(GetCompileMessageState().compileErrors, errors);

    // A warning still reaches the log, and carries the errors' note.
    ReportCompileMessage(nullptr, "w", nullptr, -1, true);
    EXPECT_TRUE(LogText().ends_with("** warning **  w\nToo many errors!\n"));
}

TEST_F(CompileMessagesTest, WarningsStopAfterTheCapWithANoteOnTheLast) {
    // Warnings stop at the same count, 257, with their own note after the last.
    for (int i = 1; i <= 257; ++i) ReportCompileMessage(nullptr, "w", nullptr, -1, true);
    EXPECT_EQ(GetCompileMessageState().warningCount, 257);
    EXPECT_TRUE(LogText().ends_with("** warning **  w\nToo many warnings!\n"));
    // The 258th warning changes nothing, and warnings never touch the error count or text.
    ReportCompileMessage(nullptr, "w", nullptr, -1, true);
    EXPECT_EQ(GetCompileMessageState().warningCount, 257);
    EXPECT_EQ(GetCompileMessageState().errorCount, 0);
    EXPECT_TRUE(GetCompileMessageState().compileErrors.empty());
    // An error after the warnings' cap carries their note in the log.
    ReportCompileMessage(nullptr, "e", nullptr, -1, false);
    EXPECT_TRUE(LogText().ends_with("** error **  e\nToo many warnings!\n"));
}

TEST_F(CompileMessagesTest, DisabledWarningsChangeNothing) {
    // With warnings switched off, a warning is neither counted nor logged.
    GetCompileMessageState().warningsEnabled = false;
    ReportCompileMessage("a.qob", "w", nullptr, -1, true);
    EXPECT_EQ(GetCompileMessageState().warningCount, 0);
    EXPECT_EQ(LogText(), "");
}

TEST_F(CompileMessagesTest, LogLinesFollowTheSwitchAndTheSeparator) {
    // With the log switched off, nothing is written, but the error is still counted.
    GetCompileMessageState().logEnabled = false;
    ReportCompileMessage(nullptr, "quiet", nullptr, -1, false);
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(GetCompileMessageState().errorCount, 1);

    GetCompileMessageState().logEnabled = true;
    // No line break is added here, so "Linking..." stays open for text that follows.
    WriteLogLine("Linking...");
    // The pending separator makes the next message begin on a new line, as the expected
    // "Linking...\n" shows; WriteLogLine text after it is appended as given.
    GetCompileMessageState().separatorPending = true;
    ReportCompileMessage(nullptr, "loud", nullptr, -1, false);
    WriteLogLine(" (3 ms)\n");
    EXPECT_EQ(LogText(), "Linking...\n** error **  loud\n (3 ms)\n");

    CloseCompileLog();
    WriteLogLine("nowhere\n");  // no log open: dropped
    // The file still holds only what was written while the log was open.
    EXPECT_EQ(ReadWholeFile(LogPath()), "Linking...\n** error **  loud\n (3 ms)\n");
}

// Order of choice, as the cases show: the name itself if a regular file has it, else the name with
// its extension replaced by .qob, else by .qoc, else the name unchanged.
TEST(FindCompiledFileTest, PicksTheSourceOrTheCompiledFile) {
    testing::TempDirectory directory;
    const std::string only = directory.Join("only");
    directory.Write("only.qob", "");
    const std::string compiled = directory.Join("compiled");
    directory.Write("compiled.qoc", "");
    directory.Write("both.qob", "");
    directory.Write("both.qoc", "");
    directory.Write("both.txt", "");
    directory.MakeDirectory("folder.qob");
    struct Case {
        std::string name;
        std::string expected;
    };
    // "both" has .qob, .qoc and .txt files, so "both.bas" shows .qob is tried before .qoc;
    // "folder" finds only a directory named folder.qob, so the name stays as given.
    const Case cases[] = {
        {only, only + ".qob"},
        {compiled, compiled + ".qoc"},
        {directory.Join("none"), directory.Join("none")},
        {directory.Join("both.txt"), directory.Join("both.txt")},    // exists as named
        {directory.Join("both.bas"), directory.Join("both.qob")},    // extension replaced
        {directory.Join("folder"), directory.Join("folder")},        // a directory is no file
        {directory.Join("only.qob"), directory.Join("only.qob")},
        // Names longer than the device's 259 characters are no problem.
        {directory.Join(std::string(300, 'n') + "/x.y"), directory.Join(std::string(300, 'n') + "/x.y")},
    };
    for (const Case& c : cases) EXPECT_EQ(FindCompiledFile(c.name), c.expected) << c.name;
}

// Only the last path part can carry an extension: "dir.v2/prog" gains .qob instead of being cut to
// "dir", so dir.qob is never chosen.
TEST(FindCompiledFileTest, DotInADirectoryNameIsNoExtension) {
    testing::TempDirectory directory;
    directory.Write("dir.qob", "");  // what cutting at the first "." would find
    directory.Write("dir.v2/prog.qob", "");
    EXPECT_EQ(FindCompiledFile(directory.Join("dir.v2/prog")), directory.Join("dir.v2/prog.qob"));
    // No file matches other, so the name comes back unchanged despite the dot in the directory
    // name.
    EXPECT_EQ(FindCompiledFile(directory.Join("dir.v2/other")), directory.Join("dir.v2/other"));
}

// The name must end in ".qoc" with the dot, compared without regard to case; a longer suffix or a
// bare "qoc" fails.
TEST(IsCompiledFileNameTest, EndsInQocInAnyCase) {
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {{"PROG.QOC", true}, {"prog.qoc", true}, {"a.QoC", true}, {".qoc", true},
                          {"prog.qob", false}, {"qoc", false}, {"", false}, {"prog.qocx", false}};
    for (const Case& c : cases) EXPECT_EQ(IsCompiledFileName(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace qob
