// host/command_line.cpp
// Splitting the command line and applying its switches.

#include "host/command_line.h"

namespace qob {

namespace {

// "M-name", "MD-name", "I-path": the text after the prefix, when there is one.
bool TakePrefixed(std::string_view token, std::string_view prefix, std::string& value) {
    // The token must be longer than the prefix, so a bare "M-" or "I-" is not taken and returns
    // false; on false, value is left as it was. Example: "I-lib" with prefix "I-" sets value to
    // "lib".
    if (token.size() <= prefix.size() || token.substr(0, prefix.size()) != prefix) return false;
    value = token.substr(prefix.size());
    return true;
}

}  // namespace

// Each stretch between bars becomes a token, and stretches of length zero are dropped. Example:
// "a||b|" yields "a" and "b", and an empty command line yields no tokens.
std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> tokens;
    size_t start = 0;
    // The <= lets the stretch after the last bar be taken: with no bar left, bar becomes the size,
    // and start = bar + 1 then passes the size and ends the loop.
    while (start <= commandLine.size()) {
        size_t bar = commandLine.find('|', start);
        if (bar == std::string_view::npos) bar = commandLine.size();
        if (bar > start) tokens.emplace_back(commandLine.substr(start, bar - start));
        start = bar + 1;
    }
    return tokens;
}

// Matching is exact and case-sensitive, so "m" or "p" is no switch.
bool ApplySwitch(std::string_view token, RuntimeSwitches& switches) {
    // Build mode also sets compileOnly. "MD-x" cannot be caught by the "M-" test, since its second
    // character differs, so the order of the two tests does not matter.
    if (TakePrefixed(token, "M-", switches.makeName) || TakePrefixed(token, "MD-", switches.makeName) ||
        token == "M") {
        switches.makeMode = true;
        switches.compileOnly = true;
        return true;
    }
    // Each "I-" token replaces the folder of an earlier one: only the last is kept.
    if (TakePrefixed(token, "I-", switches.includePath)) return true;
    struct Flag {
        std::string_view name;
        bool RuntimeSwitches::* flag;
    };
    // Each name turns its bool on through a member pointer. No token turns a flag off, and a
    // repeated token changes nothing.
    static constexpr Flag kFlags[] = {
        {"P", &RuntimeSwitches::profiling},      {"Y", &RuntimeSwitches::memoryTracking},
        {"D", &RuntimeSwitches::debugMode},      {"Q", &RuntimeSwitches::quiet},
        {"C", &RuntimeSwitches::compileOnly},    {"RC", &RuntimeSwitches::recompile},
        {"ND", &RuntimeSwitches::noDefaultProgram}, {"R", &RuntimeSwitches::rangeCheck},
        {"W", &RuntimeSwitches::warnings},       {"W1", &RuntimeSwitches::parserWarnings},
        {"X", &RuntimeSwitches::explicitDeclarations}, {"CC", &RuntimeSwitches::completionList},
        {"NO", &RuntimeSwitches::optimiserOff},  {"FPC", &RuntimeSwitches::desktopPlatform},
        {"DM", &RuntimeSwitches::noErrorDisplay},
    };
    for (const Flag& entry : kFlags)
        if (token == entry.name) {
            switches.*entry.flag = true;
            return true;
        }
    struct LinkPasses {
        std::string_view name;
        int32_t count;
    };
    // These share one count, so among NL, L1 and LM the last token given decides the number of
    // link passes.
    static constexpr LinkPasses kLinkPasses[] = {{"NL", 0}, {"L1", 1}, {"LM", 999}};
    for (const LinkPasses& entry : kLinkPasses)
        if (token == entry.name) {
            switches.linkPassCount = entry.count;
            return true;
        }
    // Accepted without a further effect.
    return token == "B" || token == "FQOC";
}

// Only these three exact spellings ask for the usage; "--HELP" or "/?" does not.
bool AsksForUsage(std::string_view firstToken) {
    return firstToken == "--help" || firstToken == "-h" || firstToken == "-?";
}

// One text ending in a newline. B and FQOC, which ApplySwitch accepts, are not listed.
std::string UsageText() {
    return "usage: qob PROGRAM [SWITCH ...]\n"
           "       qob \"PROGRAM|SWITCH|...\"\n"
           "Compiles and runs PROGRAM (a .qob source, or a .qoc compiled file). Without\n"
           "one, qob runs \"MAIN.QOB\" of the application folder (QOB_ROOT, else the\n"
           "folder of the executable).\n"
           "Switches:\n"
           "  C            compile only, do not run\n"
           "  RC           compile again even when the compiled file is current\n"
           "  Q            quiet: no progress window while compiling\n"
           "  W, W1        report warnings; W1 also the parser's warnings\n"
           "  X            variables must be given a value before they are read\n"
           "  R            range checking of array indexes\n"
           "  D            debug mode, for an outside debugger\n"
           "  P            profile: \"profile.txt\" is written at the end of the run\n"
           "  Y            track memory: \"memory.txt\" is written at the end of the run\n"
           "  NO           no optimisation\n"
           "  NL, L1, LM   linking: none, one pass, or passes until nothing is dropped\n"
           "  ND           do not run \"DEFAULT.QOB\" first\n"
           "  FPC          compile for the desktop: _WIN32 instead of _WIN32_WCE\n"
           "  DM           no error box\n"
           "  CC           write a completion list of the program's names\n"
           "  M, M-name    build mode: compile the program for an executable\n"
           "  I-path       a folder to search for #INCLUDE files\n"
           "The guide is docs/ of the source tree; docs/getting-started.md comes first.\n";
}

}  // namespace qob
