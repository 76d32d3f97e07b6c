// tests/docs/docs_check.h
// Reading the user's guide under docs/ for the checks that keep it true: its
// tables of built-ins and of environment variables, and the programs it shows
// beside the files under docs/examples/ that run as program tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qob::docs {

// One row of a Markdown table, its cells trimmed and "\|" read as "|".
struct TableRow {
    std::string file;  // relative to the guide's folder
    int line = 0;
    std::vector<std::string> cells;
};

struct Table {
    std::vector<std::string> header;  // lower-cased
    std::vector<TableRow> rows;
};

// The cells of one table line ("| a | b |"); empty when the line is no table line.
[[nodiscard]] std::vector<std::string> SplitTableLine(std::string_view line);

// Every table of a Markdown text: a header line, a line of dashes, then rows.
[[nodiscard]] std::vector<Table> ReadTables(std::string_view text, const std::string& file);

// The name a cell gives in backticks ("`eval`" -> "eval"); empty when the
// cell is not one code span.
[[nodiscard]] std::string CodeName(std::string_view cell);

// A fenced block of a Markdown text and the file it shows: the fence's info
// word ("qob", "text", ...) and the path named by a "<!-- file: PATH -->"
// line right above the fence (empty when there is none).
struct CodeBlock {
    std::string file;  // the Markdown file, relative to the guide's folder
    int line = 0;      // of the opening fence
    std::string info;
    std::string shows;  // PATH, relative to the guide's folder
    std::string body;   // every line of the block, each ended by "\n"
};
[[nodiscard]] std::vector<CodeBlock> ReadCodeBlocks(std::string_view text, const std::string& file);

// Every .md file under the guide's folder, as paths relative to it, sorted.
[[nodiscard]] std::vector<std::string> MarkdownFiles(const std::filesystem::path& guide);
[[nodiscard]] std::string ReadFile(const std::filesystem::path& path);

// A registered name as the guide must show it.
struct RegisteredName {
    std::string name;
    int argumentCount = 0;  // for a fixed count
    bool anyCount = false;  // any number of arguments
    bool returnsValue = false;
    bool built = true;   // false: a placeholder stands in for its handler
    std::string chapter;  // where its row belongs, for the message
};

// A row of a table whose first column is "name": the built-in it documents
// and, when the table has them, its "arguments" and "result" cells.
struct DocumentedName {
    std::string name;
    std::string file;
    int line = 0;
    bool hasSignature = false;
    std::string arguments;
    std::string result;
};
[[nodiscard]] std::vector<DocumentedName> DocumentedNames(const std::vector<Table>& tables);

// What is wrong between the registered names and the guide's rows, one
// message a fault: a built name without a row (the message gives the row to
// add), a row naming no registered name or one not built yet, a name with two
// rows, and arguments or a result that disagree with the registration. An
// arguments cell is "—" for none, else the arguments separated by ","; "…"
// among them stands for any number. A result cell is "—" for none.
[[nodiscard]] std::vector<std::string> CompareNames(const std::vector<RegisteredName>& registered,
                                                    const std::vector<DocumentedName>& documented);

// The QOB_* names in double-quoted strings of the C++ sources under the
// given folders of root: the environment variables the code reads.
[[nodiscard]] std::vector<std::string> EnvironmentNamesInSources(const std::filesystem::path& root,
                                                                 const std::vector<std::string>& folders);
// The same scan over one source text.
[[nodiscard]] std::vector<std::string> EnvironmentNamesInText(std::string_view text);

}  // namespace qob::docs
