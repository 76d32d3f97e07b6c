// tests/app/main_test.cpp
// The qob executable as a user starts it: the command line and its switches,
// the start-up programs in their order, the exit status, and a compiled
// program carried inside a copy of the executable.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded_program.h"
#include "platform/files.h"
#include "platform/temp_directory.h"

namespace qob {
namespace {

using testing::TempDirectory;

// What one run left behind: the whole standard output and standard error, read back from the files
// they were sent to, and the exit status, or -1 when the shell did not exit normally (killed by a
// signal, say).
struct Outcome {
    std::string out;
    std::string err;
    int status;
};

// Wraps text in single quotes for the shell, and each quote inside is closed, escaped and
// reopened. For example, it's becomes 'it' + \' + 's', which the shell reads back as it's. No
// other character needs care inside single quotes.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each test gets a fresh temporary folder. Every run uses it as the working folder and points
// QOB_ROOT and QOB_REGISTRY into it, so a run sees only the files the test wrote there.
class ExecutableTest : public ::testing::Test {
protected:
    // Runs the executable in the work folder, which is also its root.
    // `environment`: settings put before the command, "NAME=value ...".
    Outcome Run(const std::vector<std::string>& arguments, const std::string& executable = QOB_EXECUTABLE,
                const std::string& environment = "") {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on a chain of "+".
        std::string command = "cd ";
        command += Quoted(root.Path());
        command += " && ";
        // The settings are shell assignments placed in front of the command, so they reach only
        // this one process. An empty string leaves just an extra space.
        command += environment;
        command += " QOB_ROOT=";
        // The root ends in a slash because programs join ROOT% directly with a bare file name, as
        // the writer in the start-up test does with ROOT% + "load.qob".
        command += Quoted(root.Path() + "/");
        command += " QOB_REGISTRY=";
        command += Quoted(root.Join("registry"));
        command += " ";
        command += Quoted(executable);
        for (const std::string& argument : arguments) {
            command += " ";
            command += Quoted(argument);
        }
        // The output goes to files inside the root rather than a pipe. Each run truncates them, so
        // an outcome holds only the current run's text.
        command += " > ";
        command += Quoted(root.Join("out.txt"));
        command += " 2> ";
        command += Quoted(root.Join("err.txt"));
        // std::system returns a wait status, not the exit code, hence WIFEXITED and WEXITSTATUS.
        // An output file that cannot be read counts as empty.
        const int status = std::system(command.c_str());
        return {platform::ReadFileBytes(root.Join("out.txt")).value_or(""),
                platform::ReadFileBytes(root.Join("err.txt")).value_or(""),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    // Writes a program whose only effect is one line of output, message. The message goes into a
    // string literal as it is, so it must not contain a double quote.
    void Program(const std::string& name, const std::string& message) {
        root.Write(name, "PROC MAIN\n  showmessage(\"" + message + "\");\nEND;\n");
    }

    TempDirectory root;
};

// The bundle test at the end appends the marker after these bytes, so the plain file is checked to
// contain no copy of it.
TEST_F(ExecutableTest, TheExecutableHoldsNoCopyOfTheEmbeddedProgramMarker) {
    const std::optional<std::string> bytes = platform::ReadFileBytes(QOB_EXECUTABLE);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(FindEmbeddedMarker({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}), std::nullopt);
}

// Separate arguments and one argument already joined with bars give the same CMDLINE% and ARGV%.
// "x y" stays a single element because the bar, not the space, separates arguments.
TEST_F(ExecutableTest, ArgumentsAreJoinedWithBars) {
    root.Write("args.qob",
               "PROC MAIN\n  showmessage(CMDLINE%);\n  FOREACH (ARGV%, a$)\n    showmessage(a$);\n  END;\nEND;\n");
    const std::string expected = "args.qob|Q|x y\nargs.qob\nQ\nx y\n";
    EXPECT_EQ(Run({"args.qob", "Q", "x y"}).out, expected);
    EXPECT_EQ(Run({"args.qob|Q|x y"}).out, expected);
}

// With no arguments, DEFAULT.QOB runs and then MAIN.QOB. A named program takes MAIN's place. ND
// leaves DEFAULT out. A name without an extension still finds prog.qob.
TEST_F(ExecutableTest, DefaultRunsFirstThenTheNamedProgramOrMain) {
    Program("DEFAULT.QOB", "default");
    Program("MAIN.QOB", "main");
    Program("prog.qob", "prog");
    EXPECT_EQ(Run({}).out, "default\nmain\n");
    EXPECT_EQ(Run({"prog.qob"}).out, "default\nprog\n");
    EXPECT_EQ(Run({"prog.qob", "ND"}).out, "prog\n");
    EXPECT_EQ(Run({"prog"}).out, "default\nprog\n") << "the name is resolved as a source file";
}

// The programs beside the executable are found in any case, and one that a
// program run before makes is found too.
TEST_F(ExecutableTest, StartUpProgramsInAnyCaseAndMadeByTheDefaultProgram) {
    // A DEFAULT.QOB that writes the program `name` (showing `message`) beside it.
    auto writer = [](const std::string& name, const std::string& message) {
        // The generated DEFAULT builds the new file's text at run time, with chr(34) for quotes
        // and chr(10) for line ends, and saves it under ROOT% before showing "default". The
        // expected output therefore requires the loader or main program to be looked up only after
        // DEFAULT has run.
        return "PROC MAIN\n  q$ = chr(34);\n  savestr(ROOT% + \"" + name +
               "\", \"PROC MAIN\" + chr(10) + \"  showmessage(\" + q$ + \"" + message +
               "\" + q$ + \");\" + chr(10) + \"END;\" + chr(10), -1);\n  showmessage(\"default\");\nEND;\n";
    };
    auto shows = [](const std::string& message) { return "PROC MAIN\n  showmessage(\"" + message + "\");\nEND;\n"; };
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // The cases show that default.qob, Load.Qob and main.Qob are found whatever their case, that
    // the loader still runs under ND, and that with neither DEFAULT nor a loader present only the
    // named program runs.
    const Case cases[] = {
        {{{"default.qob", shows("default")}, {"Load.Qob", shows("loader")}, {"prog.qob", shows("prog")}},
         {"prog.qob"},
         "default\nloader\nprog\n"},
        {{{"Load.Qob", shows("loader")}, {"prog.qob", shows("prog")}}, {"prog.qob", "ND"}, "loader\nprog\n"},
        {{{"main.Qob", shows("main")}}, {}, "main\n"},
        {{{"DEFAULT.QOB", writer("load.qob", "loader")}, {"prog.qob", shows("prog")}},
         {"prog.qob"},
         "default\nloader\nprog\n"},
        {{{"DEFAULT.QOB", writer("Main.qob", "main")}}, {}, "default\nmain\n"},
        {{{"prog.qob", shows("prog")}}, {"prog.qob"}, "prog\n"},
    };
    // The root is emptied before each case, so a file written for one case cannot add lines to the
    // next. Every case must also exit with status 0.
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(root.Path())) std::filesystem::remove_all(entry);
        for (const auto& [name, text] : c.files) root.Write(name, text);
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.out, c.expected) << outcome.err;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

// With a lower-case x the program runs despite its undeclared variable. With X and RC the same
// program stops before printing anything and exits with status 1.
TEST_F(ExecutableTest, SwitchesAreCaseSensitive) {
    root.Write("strict.qob", "PROC MAIN\n  x$ = undeclared$;\n  showmessage(\"ran\");\nEND;\n");
    const Outcome lower = Run({"strict.qob", "x"});
    EXPECT_EQ(lower.out, "ran\n");
    EXPECT_EQ(lower.status, 0);
    const Outcome upper = Run({"strict.qob", "X", "RC"});
    EXPECT_EQ(upper.out, "");
    EXPECT_EQ(upper.status, 1) << "a run-time error that no TRY caught";
    EXPECT_NE(upper.err.find("Variable UNDECLARED$ has not been defined!"), std::string::npos) << upper.err;
}

// Without a switch the program is compiled for the device: _WIN32_WCE is defined and PLATFORM% is
// 1. FPC gives _WIN32 and 0 instead.
TEST_F(ExecutableTest, TheDesktopPlatformSwitchChangesTheDefineAndPlatform) {
    root.Write("where.qob",
               "PROC MAIN\n#IFDEF _WIN32\n  showmessage(\"desktop \", PLATFORM%);\n#ENDIF\n"
               "#IFDEF _WIN32_WCE\n  showmessage(\"device \", PLATFORM%);\n#ENDIF\nEND;\n");
    EXPECT_EQ(Run({"where.qob"}).out, "device 1\n");
    EXPECT_EQ(Run({"where.qob", "FPC", "RC"}).out, "desktop 0\n");
}

// The folder follows I- directly. Without the switch the include is not found and the run exits
// with status 1.
TEST_F(ExecutableTest, TheIncludePathSwitchAddsAFolderForIncludes) {
    root.Write("inc/helpers.qob", "PROC helper\n  showmessage(\"included\");\nEND;\n");
    root.Write("uses.qob", "#INCLUDE \"helpers.qob\"\nPROC MAIN\n  helper();\nEND;\n");
    EXPECT_EQ(Run({"uses.qob"}).status, 1);
    const Outcome found = Run({"uses.qob", "I-" + root.Join("inc")});
    EXPECT_EQ(found.out, "included\n");
    EXPECT_EQ(found.status, 0) << found.err;
}

// C writes prog.qoc beside the source and runs nothing. CC writes names to CC.TXT in the working
// folder. Searching for "\nSHOWMESSAGE\n" requires SHOWMESSAGE to be a whole line that is not the
// first one.
TEST_F(ExecutableTest, CompileOnlySwitchesRunNothing) {
    Program("prog.qob", "prog");
    const Outcome compiled = Run({"prog.qob", "C"});
    EXPECT_EQ(compiled.out, "");
    EXPECT_EQ(compiled.status, 0);
    EXPECT_TRUE(std::filesystem::exists(root.Join("prog.qoc")));

    const Outcome listed = Run({"prog.qob", "CC"});
    EXPECT_EQ(listed.out, "");
    const std::string names = platform::ReadFileBytes(root.Join("CC.TXT")).value_or("");
    EXPECT_NE(names.find("\nSHOWMESSAGE\n"), std::string::npos);
    EXPECT_NE(names.find("MAIN\n"), std::string::npos);
}

TEST_F(ExecutableTest, TheExitStatusTellsHowTheRunEnded) {
    Program("good.qob", "fine");
    root.Write("bad.qob", "PROC MAIN\n  x$ = ;\nEND;\n");
    EXPECT_EQ(Run({"good.qob"}).status, 0);
    const Outcome bad = Run({"bad.qob"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "ERROR: error: (bad.qob) [Expression expected at ';' (2,8)]\n\n");
    const Outcome missing = Run({"none.qob"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Run error: Syntax error of file not found!\n\"none.qob\"\n");
}

// A start that names nothing to run, or asks for help, gets the usage on
// standard error; a name that is no program file keeps its own message.
TEST_F(ExecutableTest, TheUsageComesWhenNothingCanRunOrHelpIsAsked) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> arguments;
        bool usage;
        const char* err;  // the whole standard error when there is no usage
        int status;
    };
    const std::string main = "PROC MAIN\n  showmessage(\"main\");\nEND;\n";
    // Nothing to run gives the usage with status 2, and so does a DEFAULT.QOB alone, since it is
    // not enough by itself. A request for help gives the usage with status 0. A folder, or "help"
    // without dashes, is treated as a file name and gets its own message with status 1.
    const Case cases[] = {
        {{}, {}, true, "", 2},
        {{}, {"--help"}, true, "", 0},
        {{{"MAIN.QOB", main}}, {"-h"}, true, "", 0},
        {{{"MAIN.QOB", main}}, {}, false, "", 0},
        {{{"DEFAULT.QOB", main}}, {}, true, "", 2},
        {{{"games/x.qob", main}},
         {"games"},
         false,
         "Run error: Syntax error of file not found!\n\"games\" is a folder, not a program file\n",
         1},
        {{}, {"help"}, false, "Run error: Syntax error of file not found!\n\"help\"\n", 1},
    };
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(root.Path())) std::filesystem::remove_all(entry);
        for (const auto& [name, text] : c.files) root.Write(name, text);
        const Outcome outcome = Run(c.arguments);
        const std::string what = c.arguments.empty() ? "(no arguments)" : c.arguments[0];
        EXPECT_EQ(outcome.status, c.status) << what << "\n" << outcome.err;
        if (c.usage) {
            // rfind with position 0 matches only at the start, so the usage must be the very first
            // thing on standard error.
            EXPECT_EQ(outcome.err.rfind("usage: qob PROGRAM [SWITCH ...]\n", 0), 0u) << what << "\n" << outcome.err;
            EXPECT_NE(outcome.err.find("\n  I-path "), std::string::npos) << what << ": the switches are listed";
        } else {
            EXPECT_EQ(outcome.err, c.err) << what;
        }
    }
}

// The switch QOB_HEADLESS takes the usual spellings of yes (the form below
// would otherwise open a window on the display named), and each value that
// is not understood is told in one line on standard error, once.
TEST_F(ExecutableTest, SettingsNotUnderstoodAreReportedInOneLineEach) {
    // The program shows two message boxes, whose text is the expected standard output, starts the
    // sound, and then ends through killapp with status 0.
    root.Write("boxes.qob",
               "FUNC WINMAIN\n  newform(\"F\", \"FForm\", 0);\n  showmessage(\"one\");\n"
               "  showmessage(\"two\");\n  s_init(22050, 16, 1, 1, 8);\n  killapp(APPHANDLE$);\n"
               "  RETURN(1);\nEND;\n");
    struct Case {
        const char* environment;
        const char* err;
    };
    // The first two cases use valid values, so standard error must hold no report. The third gives
    // four bad values and expects one line each, in the order HEADLESS, MSGBOX_ANSWER, AUDIO,
    // AUDIO_PACE, which is not the order in which they are written.
    const Case kCases[] = {
        {"DISPLAY=:1234 QOB_HEADLESS=true QOB_AUDIO=none", ""},
        {"DISPLAY=:1234 QOB_HEADLESS=YES QOB_AUDIO=none QOB_MSGBOX_ANSWER=ok", ""},
        {"DISPLAY= QOB_HEADLESS=maybe QOB_AUDIO=bogus QOB_AUDIO_PACE=fast QOB_MSGBOX_ANSWER=sure",
         "QOB_HEADLESS: \"maybe\" is not understood: yes or no (1, true, yes, on; 0, false, no, off); taken as no\n"
         "QOB_MSGBOX_ANSWER: \"sure\" is not understood: OK, CANCEL, YES, NO, ABORT, RETRY or IGNORE; each box "
         "answers with its default button\n"
         "QOB_AUDIO: \"bogus\" is not understood: none or record:<file.wav>; the sound device is used\n"
         "QOB_AUDIO_PACE: \"fast\" is not understood: a number from 0 (a multiple of real time); 1 is used\n"},
    };
    for (const Case& c : kCases) {
        const Outcome outcome = Run({"boxes.qob"}, QOB_EXECUTABLE, c.environment);
        EXPECT_EQ(outcome.out, "one\ntwo\n") << c.environment;
        // The sound device, when one opens, may add lines of its own; the
        // reports come first.
        EXPECT_EQ(outcome.err.substr(0, std::string(c.err).size()), c.err) << c.environment;
        // An empty expected text means there must be no report anywhere on standard error, not
        // even after the lines the sound device adds.
        if (!*c.err) {
            EXPECT_EQ(outcome.err.find("not understood"), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

TEST_F(ExecutableTest, AProgramAppendedToTheExecutableRunsFirst) {
    Program("hello.qob", "carried inside");
    ASSERT_EQ(Run({"hello.qob", "C"}).status, 0);
    const std::string executable = platform::ReadFileBytes(QOB_EXECUTABLE).value();
    const std::string image = platform::ReadFileBytes(root.Join("hello.qoc")).value();
    // Write returns the path of the file it wrote, which is then made executable and run in place
    // of the normal executable.
    const std::string bundle = root.Write("bundle", executable + EmbeddedProgramMarker() + image);
    std::filesystem::permissions(bundle, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    Program("MAIN.QOB", "main afterwards");
    const Outcome outcome = Run({}, bundle);
    EXPECT_EQ(outcome.out, "carried inside\nmain afterwards\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
}  // namespace qob
