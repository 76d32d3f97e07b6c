// tests/docs/docs_check_support.cpp
// The readers of the guide's tables, code blocks and the sources' variables,
// and the comparison of the built-in rows with the registered names.
#include "docs_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace qob::docs {
namespace {

// Both markers are multi-byte UTF-8 sequences; every comparison and search with them is byte by
// byte.
constexpr std::string_view kNone = "—";
constexpr std::string_view kAnyMore = "…";

// The unsigned char casts keep std::isspace defined for bytes above 127, such as those of the
// markers; the result views the caller's text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Splits on '\n' without keeping it: "a\n\nb" gives {"a", "", "b"}, a final newline adds no empty
// line, empty text gives none, and a '\r' stays on its line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// True when every cell is non-empty and made only of '-' and ':', as in "---" or ":--:".
bool IsDelimiterLine(const std::vector<std::string>& cells) {
    if (cells.empty()) return false;
    return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
        return !cell.empty() && cell.find_first_not_of("-:") == std::string::npos;
    });
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The arguments of a cell: none for "—", else the items between commas.
struct Arguments {
    int count = 0;
    bool anyCount = false;
    bool wellFormed = true;
};

// Counts items between commas; an item containing "…" sets anyCount instead of counting. "x, …"
// gives count 1 with anyCount; "a,,b" gives count 3 but not well formed; an empty cell is not well
// formed; "—" gives 0.
Arguments ReadArguments(std::string_view cell) {
    Arguments arguments;
    cell = Trim(cell);
    if (cell == kNone) return arguments;
    if (cell.empty()) {
        arguments.wellFormed = false;
        return arguments;
    }
    std::string_view rest = cell;
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view item = Trim(rest.substr(0, comma));
        if (item.empty()) arguments.wellFormed = false;
        if (item.find(kAnyMore) != std::string_view::npos)
            arguments.anyCount = true;
        else
            ++arguments.count;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return arguments;
}

// The row the guide lacks for a registered name, ready to paste.
std::string RowFor(const RegisteredName& name) {
    std::string arguments;
    if (name.anyCount) {
        arguments = std::string(kAnyMore);
    } else if (name.argumentCount == 0) {
        arguments = std::string(kNone);
    } else {
        for (int i = 0; i < name.argumentCount; ++i) arguments += (i ? ", arg" : "arg") + std::to_string(i + 1);
    }
    std::string shown = name.name;
    // Each '|' gets a backslash before it so the row splits back to the same name; searching on
    // from at + 2 skips the pipe just escaped.
    for (size_t at = shown.find('|'); at != std::string::npos; at = shown.find('|', at + 2)) shown.insert(at, 1, '\\');
    return "| `" + shown + "` | " + arguments + " | " + (name.returnsValue ? "value" : std::string(kNone)) +
           " | what it does |";
}

// The "file:line: " prefix of every message about a row.
std::string Where(const DocumentedName& row) {
    return row.file + ":" + std::to_string(row.line) + ": ";
}

}  // namespace

// Both outer pipes are required; "\|" becomes a literal pipe inside a cell, so "| `a\|b` | 2 |"
// gives {"`a|b`", "2"}. "||" gives one empty cell, never an empty vector.
std::vector<std::string> SplitTableLine(std::string_view line) {
    line = Trim(line);
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') return {};
    line = line.substr(1, line.size() - 2);
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            cells.emplace_back(Trim(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    cells.emplace_back(Trim(cell));
    return cells;
}

// A table is a table line followed by a delimiter line; rows run to the first line that is not a
// table line, and row numbers are 1-based.
std::vector<Table> ReadTables(std::string_view text, const std::string& file) {
    const std::vector<std::string_view> lines = Lines(text);
    std::vector<Table> tables;
    bool inFence = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The fence toggles before the skip, so lines inside a fenced block are never read as
        // tables.
        if (Trim(lines[i]).starts_with("```")) inFence = !inFence;
        if (inFence || i + 1 >= lines.size()) continue;
        std::vector<std::string> header = SplitTableLine(lines[i]);
        if (header.empty() || !IsDelimiterLine(SplitTableLine(lines[i + 1]))) continue;
        Table table;
        for (std::string& cell : header) table.header.push_back(Lower(cell));
        size_t row = i + 2;
        for (; row < lines.size(); ++row) {
            std::vector<std::string> cells = SplitTableLine(lines[row]);
            if (cells.empty()) break;
            table.rows.push_back({file, static_cast<int>(row + 1), std::move(cells)});
        }
        tables.push_back(std::move(table));
        // The loop's increment then lands on the line that ended the table, which is checked again
        // for a fence or a new table.
        i = row - 1;
    }
    return tables;
}

// At least three characters, so the name inside is never empty; a second backtick, as in "`a` and
// `b`", makes the cell no single code span.
std::string CodeName(std::string_view cell) {
    cell = Trim(cell);
    if (cell.size() < 3 || cell.front() != '`' || cell.back() != '`') return {};
    const std::string_view inner = cell.substr(1, cell.size() - 2);
    if (inner.find('`') != std::string_view::npos) return {};
    return std::string(inner);
}

// The regex is built once; it must match the whole line directly above the fence, and PATH cannot
// contain spaces.
std::vector<CodeBlock> ReadCodeBlocks(std::string_view text, const std::string& file) {
    static const std::regex kShows(R"(^\s*<!--\s*file:\s*(\S+)\s*-->\s*$)");
    const std::vector<std::string_view> lines = Lines(text);
    std::vector<CodeBlock> blocks;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view opening = Trim(lines[i]);
        if (!opening.starts_with("```")) continue;
        CodeBlock block;
        block.file = file;
        block.line = static_cast<int>(i + 1);
        // The info word is what follows the three backticks, so "```qob" gives "qob".
        block.info = std::string(Trim(opening.substr(3)));
        std::cmatch match;
        const std::string above = i > 0 ? std::string(lines[i - 1]) : std::string();
        if (std::regex_match(above.c_str(), match, kShows)) block.shows = match[1];
        size_t end = i + 1;
        // The closing fence is not part of the body; a block never closed runs to the end of the
        // text.
        for (; end < lines.size() && !Trim(lines[end]).starts_with("```"); ++end) {
            block.body += lines[end];
            block.body += '\n';
        }
        blocks.push_back(std::move(block));
        // Setting i to the closing fence lets the loop resume after it, so that fence does not
        // open a new block.
        i = end;
    }
    return blocks;
}

// generic_string gives '/' separators on every platform, and sorting makes the order independent
// of directory listing order.
std::vector<std::string> MarkdownFiles(const std::filesystem::path& guide) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(guide))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            files.push_back(std::filesystem::relative(entry.path(), guide).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps line endings byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Only tables whose first header, already lower-cased, is "name" are read; a cell not in backticks
// is taken as its name as written.
std::vector<DocumentedName> DocumentedNames(const std::vector<Table>& tables) {
    std::vector<DocumentedName> names;
    for (const Table& table : tables) {
        if (table.header.empty() || table.header[0] != "name") continue;
        const auto column = [&](std::string_view title) {
            const auto found = std::find(table.header.begin(), table.header.end(), title);
            return found == table.header.end() ? -1 : static_cast<int>(found - table.header.begin());
        };
        const int arguments = column("arguments");
        const int result = column("result");
        for (const TableRow& row : table.rows) {
            DocumentedName name;
            name.name = CodeName(row.cells[0]);
            if (name.name.empty()) name.name = row.cells[0];
            name.file = row.file;
            name.line = row.line;
            // A signature needs both columns; a row shorter than the header leaves its cell empty,
            // which ReadArguments reports as not well formed.
            name.hasSignature = arguments >= 0 && result >= 0;
            if (name.hasSignature) {
                if (arguments < static_cast<int>(row.cells.size())) name.arguments = row.cells[arguments];
                if (result < static_cast<int>(row.cells.size())) name.result = row.cells[result];
            }
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<std::string> CompareNames(const std::vector<RegisteredName>& registered,
                                      const std::vector<DocumentedName>& documented) {
    std::vector<std::string> faults;
    std::map<std::string, const RegisteredName*> byName;
    // If a name is registered twice, the later entry wins.
    for (const RegisteredName& name : registered) byName[name.name] = &name;

    // The first row seen for each built name; pointers into documented stay valid because the
    // vector is not changed here.
    std::map<std::string, const DocumentedName*> rows;
    for (const DocumentedName& row : documented) {
        const auto found = byName.find(row.name);
        if (found == byName.end()) {
            faults.push_back(Where(row) + "`" + row.name + "` names no registered built-in: take the row out or "
                             "correct its name (names are written as their registration row spells them)");
            continue;
        }
        const RegisteredName& name = *found->second;
        // The checks go in order — unregistered, not built, repeated — and each of these stops all
        // later checks for that row.
        if (!name.built) {
            faults.push_back(Where(row) + "`" + row.name + "` is not built yet (a placeholder stands in for it): "
                             "its row comes with its handler");
            continue;
        }
        if (const auto [first, added] = rows.emplace(row.name, &row); !added) {
            faults.push_back(Where(row) + "`" + row.name + "` has a second row; the first is at " +
                             first->second->file + ":" + std::to_string(first->second->line));
            continue;
        }
        if (!row.hasSignature) continue;
        const Arguments arguments = ReadArguments(row.arguments);
        if (!arguments.wellFormed) {
            faults.push_back(Where(row) + "`" + row.name + "`: the arguments cell \"" + row.arguments +
                             "\" is neither \"—\" nor a list of names separated by \",\"");
        } else if (name.anyCount != arguments.anyCount || (!name.anyCount && arguments.count != name.argumentCount)) {
            const std::string wanted = name.anyCount ? "any number of arguments (write \"…\" among them)"
                                                     : std::to_string(name.argumentCount) + " argument(s)";
            faults.push_back(Where(row) + "`" + row.name + "` takes " + wanted + ", the row shows \"" +
                             row.arguments + "\"");
        }
        // Anything but "—" counts as returning a value, including an empty cell.
        const bool rowReturns = Trim(row.result) != kNone;
        if (rowReturns != name.returnsValue)
            faults.push_back(Where(row) + "`" + row.name + "` " +
                             (name.returnsValue ? "returns a value, the row's result is \"—\""
                                                : "returns nothing: its result cell must be \"—\""));
    }
    // Rows already reported as unregistered, unbuilt or repeated never enter rows, so this pass
    // sees only missing built names.
    for (const RegisteredName& name : registered) {
        if (!name.built || rows.contains(name.name)) continue;
        faults.push_back("`" + name.name + "` is built but has no row in docs/: add to the table of its family in " +
                         name.chapter + " the row\n    " + RowFor(name));
    }
    return faults;
}

// Each match must follow a double quote and add at least one uppercase letter, digit or underscore
// after QOB_; the name stops at the first other byte, so getenv("QOB_TRACE") gives QOB_TRACE
// without quotes. The set removes repeats and sorts.
std::vector<std::string> EnvironmentNamesInText(std::string_view text) {
    constexpr std::string_view kStart = "\"QOB_";
    std::set<std::string> names;
    for (size_t at = text.find(kStart); at != std::string_view::npos; at = text.find(kStart, at + 1)) {
        size_t end = at + kStart.size();
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) ||
                                     std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        if (end > at + kStart.size()) names.emplace(text.substr(at + 1, end - at - 1));
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> EnvironmentNamesInSources(const std::filesystem::path& root,
                                                   const std::vector<std::string>& folders) {
    std::set<std::string> names;
    for (const std::string& folder : folders) {
        const std::filesystem::path dir = root / folder;
        // A folder that does not exist under root is skipped; only .cpp and .h files are scanned,
        // and names from all of them are merged and sorted.
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            for (std::string& name : EnvironmentNamesInText(ReadFile(entry.path()))) names.insert(std::move(name));
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace qob::docs
