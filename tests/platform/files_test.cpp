// tests/platform/files_test.cpp
// Path resolution without regard to case, the file helpers, wildcard
// existence tests and the application directory, on real temporary files.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/temp_directory.h"

namespace qob::platform {
namespace {

using qob::testing::TempDirectory;
using qob::testing::ScopedEnvironment;

// Each case gives a path, whether IsAbsolutePath must call it absolute, and the host form
// ToHostPath must give. Every backslash becomes a forward slash, and a leading backslash counts as
// absolute just as a leading slash does. The empty path is relative and maps to the empty string.
TEST(Paths, SeparatorsAndAbsolutePaths) {
    struct Case {
        const char* path;
        bool absolute;
        const char* host;
    };
    constexpr Case kCases[] = {
        {"\\Windows\\file.txt", true, "/Windows/file.txt"},
        {"/tmp/a\\b", true, "/tmp/a/b"},
        {"Lib\\util.qob", false, "Lib/util.qob"},
        {"", false, ""},
        {"name", false, "name"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
        EXPECT_EQ(ToHostPath(c.path), c.host) << c.path;
    }
}

TEST(ResolvePath, FindsNestedComponentsWithoutRegardToCase) {
    TempDirectory dir;
    const std::string real = dir.Write("Dir/Sub Folder/File.TXT", "x");
    // Backslashed turns the slashes of the temporary directory itself into backslashes, so the
    // whole path, root included, arrives in the other form and only the case of the last three
    // names differs from the disk.
    const std::string asked = TempDirectory::Backslashed(dir.Path()) + "\\DIR\\sub folder\\file.txt";
    EXPECT_EQ(ResolvePath(asked), real);
    EXPECT_EQ(ResolvePath(dir.Join("dir/SUB FOLDER/FILE.txt")), real);
    // A trailing separator survives resolution. The answer for a folder keeps it, with each
    // component in the case it really has.
    EXPECT_EQ(ResolvePath(dir.Join("dir/sub folder/")), dir.Join("Dir/Sub Folder/"));
    EXPECT_EQ(ResolvePath(real), real);
}

// One component that cannot be found is enough to give nothing, even when every other one exists.
TEST(ResolvePath, MissingComponentGivesNothing) {
    TempDirectory dir;
    dir.Write("Dir/File.txt", "x");
    EXPECT_FALSE(ResolvePath(dir.Join("dir/other.txt")));
    EXPECT_FALSE(ResolvePath(dir.Join("nodir/file.txt")));
    // A real file used as if it were a folder also gives nothing.
    EXPECT_FALSE(ResolvePath(dir.Join("dir/file.txt/more")));
    EXPECT_FALSE(ResolvePath(""));
}

// Three files differ only in case, so the tie-break is what is being checked.
TEST(ResolvePath, PrefersTheNameAsWrittenThenTheFirstInByteOrder) {
    TempDirectory dir;
    dir.Write("File", "1");
    dir.Write("FILE", "2");
    dir.Write("file", "3");
    EXPECT_EQ(ResolvePath(dir.Join("File")), dir.Join("File"));
    // "fILE" matches none of the three exactly, so the first candidate in byte order wins. "FILE"
    // sorts before "File", and "File" before "file", because an uppercase letter has the smaller
    // byte value.
    EXPECT_EQ(ResolvePath(dir.Join("fILE")), dir.Join("FILE"));
}

// A folder that exists as written is taken whole and only the last name is
// looked up; the answers must be those of the walk over every component.
TEST(ResolvePath, LastNameInAFolderThatExistsAsWritten) {
    TempDirectory dir;
    dir.Write("Dir/Sub/File.TXT", "x");
    dir.Write("Dir/Sub/twin", "1");
    dir.Write("Dir/Sub/TWIN", "2");
    dir.Write("Dir/Plain", "x");
    // A link whose target does not exist, used below as if it were a folder.
    std::filesystem::create_symlink(dir.Join("nowhere"), dir.Join("Dir/Dangling"));
    struct Case {
        const char* asked;
        const char* forRead;   // null: nothing
        const char* forWrite;  // null: nothing
    };
    // ResolvePath needs the last name to exist, while ResolvePathForWrite keeps a missing last
    // name as written. "//" comes back as one slash and ".." is kept as written. "Twin" matches
    // neither twin exactly, so it takes "TWIN" by byte order. A wrongly cased folder is corrected
    // even when the last name is new. Under a plain file or a dangling link, the write answer is
    // still the asked path.
    constexpr Case kCases[] = {
        {"Dir/Sub/file.txt", "Dir/Sub/File.TXT", "Dir/Sub/File.TXT"},
        {"Dir//Sub/FILE.txt", "Dir/Sub/File.TXT", "Dir/Sub/File.TXT"},
        {"Dir/Sub/../Sub/file.txt", "Dir/Sub/../Sub/File.TXT", "Dir/Sub/../Sub/File.TXT"},
        {"Dir/Sub/Twin", "Dir/Sub/TWIN", "Dir/Sub/TWIN"},
        {"Dir/Sub/missing", nullptr, "Dir/Sub/missing"},
        {"Dir/Sub/SUB/", nullptr, "Dir/Sub/SUB/"},
        {"Dir/sub/missing", nullptr, "Dir/Sub/missing"},
        {"dir/SUB/file.txt", "Dir/Sub/File.TXT", "Dir/Sub/File.TXT"},
        {"Dir/Plain/file", nullptr, "Dir/Plain/file"},
        {"Dir/Dangling/file", nullptr, "Dir/Dangling/file"},
    };
    for (const Case& c : kCases) {
        const std::optional<std::string> read = ResolvePath(dir.Join(c.asked));
        const std::optional<std::string> write = ResolvePathForWrite(dir.Join(c.asked));
        // A null expectation becomes std::nullopt, so each case checks both whether there is an
        // answer and its exact text.
        EXPECT_EQ(read, c.forRead ? std::optional(dir.Join(c.forRead)) : std::nullopt) << c.asked;
        EXPECT_EQ(write, c.forWrite ? std::optional(dir.Join(c.forWrite)) : std::nullopt) << c.asked;
    }
}

TEST(ResolvePath, RelativePathsStartAtTheWorkingDirectory) {
    TempDirectory dir;
    const std::string real = dir.Write("Sub/Name.qob", "x");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    // A backslashed relative name in the wrong case is resolved from the working directory. It
    // comes back relative ("Sub/Name.qob") with the real case, not as an absolute path.
    const auto resolved = ResolvePath("SUB\\name.QOB");
    // The previous working directory is put back before the check and before the temporary
    // directory is removed at the end of the scope.
    std::filesystem::current_path(previous);
    EXPECT_EQ(resolved, "Sub/Name.qob");
}

TEST(ResolvePathForWrite, KeepsANewNameAndReusesAnExistingOne) {
    TempDirectory dir;
    dir.Write("Out/Existing.Txt", "x");
    // The folder takes its real case "Out", while the new last name keeps the case it was asked
    // in.
    EXPECT_EQ(ResolvePathForWrite(dir.Join("OUT/New.txt")), dir.Join("Out/New.txt"));
    // An existing file asked in another case is answered with its real name, so a write reaches it
    // instead of making a second file that differs only in case.
    EXPECT_EQ(ResolvePathForWrite(dir.Join("out/EXISTING.TXT")), dir.Join("Out/Existing.Txt"));
    EXPECT_FALSE(ResolvePathForWrite(dir.Join("missing/New.txt")));
}

TEST(OpenFile, ReadsAnyCaseAndWritesBesideTheRealDirectory) {
    TempDirectory dir;
    dir.Write("Data/In.bin", "abc");
    std::FILE* in = OpenFile(dir.Join("DATA/in.BIN"), "rb");
    ASSERT_NE(in, nullptr);
    // Four zeroed bytes hold the three read plus a terminating zero, which EXPECT_STREQ needs.
    char buffer[4] = {};
    EXPECT_EQ(std::fread(buffer, 1, 3, in), 3u);
    std::fclose(in);
    EXPECT_STREQ(buffer, "abc");

    // Opening for writing with the folder in the wrong case must create the file inside the real
    // "Data" folder, not beside it.
    std::FILE* out = OpenFile(dir.Join("data/Out.bin"), "wb");
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    EXPECT_TRUE(std::filesystem::exists(dir.Join("Data/Out.bin")));

    // errno is cleared first so the check after the call sees only what OpenFile set: ENOENT for a
    // missing file, EISDIR for a folder further down.
    errno = 0;
    EXPECT_EQ(OpenFile(dir.Join("data/none.bin"), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(OpenFile, RefusesADirectory) {
    TempDirectory dir;
    dir.MakeDirectory("Folder");
    errno = 0;
    EXPECT_EQ(OpenFile(dir.Join("folder"), "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
}

TEST(WriteFileBytes, ReplacesTheExistingFileOfAnyCaseAndLeavesNoTemporary) {
    TempDirectory dir;
    dir.Write("Prog.QOC", "old content");
    // The bytes hold an embedded zero, and the explicit length of 9 keeps all of them. The round
    // trip therefore fails if anything stops at the zero.
    const std::string bytes("new\0bytes", 9);
    // The file is asked for as "prog.qoc" with backslashes, while the disk has "Prog.QOC".
    ASSERT_TRUE(WriteFileBytes(TempDirectory::Backslashed(dir.Join("prog.qoc")), bytes));
    EXPECT_EQ(ReadFileBytes(dir.Join("PROG.qoc")), bytes);
    // Counting every entry catches a leftover temporary and a second file in the asked case. Only
    // "Prog.QOC", with its original case, may remain.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_EQ(entry.path().filename(), "Prog.QOC");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileBytes, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissing) {
    TempDirectory dir;
    EXPECT_FALSE(WriteFileBytes(dir.Join("missing/file"), "x"));
    // A failed write with a missing folder must leave the temporary directory with no entries at
    // all, so no temporary file is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// A rewrite must end with exactly the new bytes, whatever was there before:
// longer, shorter, empty or no file at all (a tail of old bytes is the fault).
TEST(OpenFileForRewrite, LeavesExactlyWhatWasWritten) {
    struct Case {
        const char* old;  // nullptr: no file before
        const char* written;
    };
    constexpr Case kCases[] = {
        {nullptr, "new"}, {"", "new"}, {"a much longer old content", "new"}, {"old", "longer new content"},
        {"old content", ""},
    };
    for (const Case& c : kCases) {
        TempDirectory dir;
        if (c.old) dir.Write("Log.txt", c.old);
        // The file is opened as "log.TXT" and read back as "LOG.txt", so both names must reach the
        // same "Log.txt".
        std::FILE* file = OpenFileForRewrite(dir.Join("log.TXT"));
        ASSERT_NE(file, nullptr) << c.written;
        std::fputs(c.written, file);
        CloseRewrittenFile(file);
        EXPECT_EQ(ReadFileBytes(dir.Join("LOG.txt")), c.written) << (c.old ? c.old : "(none)");
    }
}

// The close cuts at the end of what this writer wrote even when the file has
// grown beyond it meanwhile (another process writing the same log), or when
// what was written ends exactly where the file already did.
TEST(OpenFileForRewrite, CloseCutsAFileThatGrewBehindTheWriter) {
    struct Case {
        const char* written;
        // otherAt 10 with "zzz" grows the file to at least 13 bytes, past the 3 written. Offset 3
        // with "d" starts exactly where "abc" ends. The two cases at offset 0 land inside what was
        // written, or write at the very start when nothing was written.
        off_t otherAt;      // where another descriptor writes
        const char* other;  // what it writes
    };
    constexpr Case kCases[] = {
        {"abc", 10, "zzz"}, {"abc", 3, "d"}, {"", 0, "x"}, {"abc", 0, "x"},
    };
    for (const Case& c : kCases) {
        TempDirectory dir;
        dir.Write("Log.txt", "old content");
        std::FILE* file = OpenFileForRewrite(dir.Join("log.txt"));
        ASSERT_NE(file, nullptr) << c.written;
        std::fputs(c.written, file);
        // The flush puts the written bytes in the file before the other descriptor writes.
        // Otherwise the stream's buffer could reach the file after the pwrite.
        std::fflush(file);
        // A second descriptor on the real name stands for another writer. pwrite writes at an
        // explicit offset and leaves both file positions where they were.
        const int other = open(dir.Join("Log.txt").c_str(), O_WRONLY);
        ASSERT_GE(other, 0);
        ASSERT_EQ(pwrite(other, c.other, std::strlen(c.other), c.otherAt), static_cast<ssize_t>(std::strlen(c.other)));
        close(other);
        CloseRewrittenFile(file);
        const std::optional<std::string> bytes = ReadFileBytes(dir.Join("Log.txt"));
        ASSERT_TRUE(bytes.has_value());
        // Only the size is checked, because the other writer may have overwritten some of the
        // bytes that were written. The size must still equal the length this writer wrote, for
        // example 3 after "zzz" at offset 10.
        EXPECT_EQ(bytes->size(), std::strlen(c.written)) << c.written << " / " << c.other;
    }
}

TEST(OpenFileForRewrite, RefusesADirectoryAndAMissingFolder) {
    TempDirectory dir;
    std::filesystem::create_directory(dir.Join("folder"));
    errno = 0;
    // A folder is refused with EISDIR. For the missing folder below, only the null result is
    // checked, not errno.
    EXPECT_EQ(OpenFileForRewrite(dir.Join("FOLDER")), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(OpenFileForRewrite(dir.Join("missing/log.txt")), nullptr);
}

// A process killed with the rewrite open, before it wrote or after (the
// stream not flushed), leaves none of the old lines.
TEST(OpenFileForRewrite, AKilledWriterLeavesNoOldLines) {
    for (const bool writes : {false, true}) {
        TempDirectory dir;
        const std::string path = dir.Write("log.txt", "old line 1\nold line 2\n");
        // EXPECT_EXIT runs the block in a child process. std::_Exit ends it at once, without exit
        // handlers or stdio flushing, much like a kill. If the open fails, exit code 2 fails the
        // expectation.
        EXPECT_EXIT(
            {
                std::FILE* file = OpenFileForRewrite(path);
                if (!file) std::_Exit(2);
                if (writes) std::fputs("new", file);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        // After the child dies, the file holds a single newline: neither old line and, when the
        // child wrote, not the unflushed "new" either.
        EXPECT_EQ(ReadFileBytes(path), "\n") << writes;
    }
}

// A process that exits with the rewrite still open leaves no old tail.
TEST(OpenFileForRewrite, ExitCutsAnOpenRewrite) {
    TempDirectory dir;
    const std::string path = dir.Write("log.txt", "old content that is longer");
    // Unlike std::_Exit, std::exit runs exit handlers and flushes open streams. The expected "new"
    // shows the write was kept and the longer old tail was cut, even though the stream was never
    // closed.
    EXPECT_EXIT(
        {
            std::FILE* file = OpenFileForRewrite(path);
            if (!file) std::_Exit(2);
            std::fputs("new", file);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes(path), "new");
}

// Only the name as written takes the quick append; every other case is left
// untouched for the usual way.
TEST(AppendToFileAsWritten, AppendsOnlyToTheFileOfThatExactName) {
    struct Case {
        const char* asked;
        bool appended;
    };
    constexpr Case kCases[] = {
        {"Log.txt", true}, {"log.txt", false}, {"Missing.txt", false}, {"Folder", false}, {"Folder/Log.txt", false},
    };
    for (const Case& c : kCases) {
        TempDirectory dir;
        dir.Write("Log.txt", "old\n");
        dir.MakeDirectory("Folder");
        EXPECT_EQ(AppendToFileAsWritten(dir.Join(c.asked), "new line\n"), c.appended) << c.asked;
        EXPECT_EQ(ReadFileBytes(dir.Join("Log.txt")), c.appended ? "old\nnew line\n" : "old\n") << c.asked;
        // These two checks make sure a false answer created nothing: no "Missing.txt" and no
        // "Folder/Log.txt".
        EXPECT_FALSE(std::filesystem::exists(dir.Join("Missing.txt"))) << c.asked;
        EXPECT_FALSE(std::filesystem::exists(dir.Join("Folder/Log.txt"))) << c.asked;
    }
    EXPECT_FALSE(AppendToFileAsWritten("", "x"));
}

// The quick append takes the host's separators as every other helper does,
// and writes a long text whole.
TEST(AppendToFileAsWritten, BackslashedPathAndALongText) {
    TempDirectory dir;
    dir.Write("Sub/Log.txt", "");
    // A 200000-byte text must arrive whole, not as the first part of a partial write.
    const std::string text(200000, 'x');
    ASSERT_TRUE(AppendToFileAsWritten(TempDirectory::Backslashed(dir.Join("Sub/Log.txt")), text));
    EXPECT_EQ(ReadFileBytes(dir.Join("Sub/Log.txt")), text);
}

TEST(ReadFileBytes, EmptyFileAndMissingFile) {
    TempDirectory dir;
    dir.Write("empty", "");
    // An empty file reads as an empty string, not as nothing. Only a missing file gives
    // std::nullopt.
    EXPECT_EQ(ReadFileBytes(dir.Join("EMPTY")), "");
    EXPECT_FALSE(ReadFileBytes(dir.Join("none")));
}

// A regular file comes back whole in one read of its size; a file whose
// size the system does not know (0 for the kernel's own files) is read to
// its end all the same.
TEST(ReadFileBytes, LongFilesAndFilesOfUnknownSize) {
    TempDirectory dir;
    std::string longText(300001, '\0');
    // Each byte is i * 7 % 251, so values vary along the file and include zeros. A read that is
    // shifted, cut short or stops at a zero therefore fails.
    for (size_t i = 0; i < longText.size(); ++i) longText[i] = static_cast<char>(i * 7 % 251);
    EXPECT_EQ(ReadFileBytes(dir.Write("long.bin", longText)), longText);
    // /proc/self/status reports a size of 0 but has content. The "Name:" line is found only if the
    // read continues to the end of the data.
    const std::optional<std::string> status = ReadFileBytes("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST(FileHelpers, KindSizeTimeDeleteAndRename) {
    TempDirectory dir;
    const std::string file = dir.Write("Folder/Five.dat", "12345");
    EXPECT_EQ(GetPathKind(dir.Join("FOLDER")), PathKind::Directory);
    EXPECT_EQ(GetPathKind(dir.Join("folder/five.DAT")), PathKind::File);
    EXPECT_EQ(GetPathKind(dir.Join("folder/six.dat")), PathKind::Missing);

    EXPECT_EQ(GetFileSize(dir.Join("folder/FIVE.dat")), 5);
    // A folder has no size, and neither does a missing name.
    EXPECT_FALSE(GetFileSize(dir.Join("folder")));
    EXPECT_FALSE(GetFileSize(dir.Join("none")));

    // The first timespec is the access time and the second the write time. GetFileWriteTime gives
    // nanoseconds since the epoch: 1234567890 s and 123 ns make 1234567890000000123.
    const timespec times[2] = {{1000, 0}, {1234567890, 123}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(GetFileWriteTime(dir.Join("FOLDER/five.dat")), 1234567890LL * 1000000000 + 123);
    EXPECT_FALSE(GetFileWriteTime(dir.Join("none")));

    ASSERT_TRUE(RenameFile(dir.Join("folder/five.dat"), dir.Join("FOLDER/Renamed.dat")));
    EXPECT_TRUE(std::filesystem::exists(dir.Join("Folder/Renamed.dat")));
    EXPECT_FALSE(std::filesystem::exists(file));
    // The old name is gone after the rename, so renaming it again fails.
    EXPECT_FALSE(RenameFile(dir.Join("folder/five.dat"), dir.Join("x")));

    EXPECT_TRUE(DeleteFile(dir.Join("folder/RENAMED.DAT")));
    EXPECT_FALSE(std::filesystem::exists(dir.Join("Folder/Renamed.dat")));
    EXPECT_FALSE(DeleteFile(dir.Join("folder/renamed.dat")));
    // DeleteFile refuses a folder as well as a name that no longer exists.
    EXPECT_FALSE(DeleteFile(dir.Join("folder")));
}

// Names as written are answered by one look at the entry; the answers must be
// those of the look-up without regard to case, links included.
TEST(FileHelpers, KindSizeAndTimeOfNamesAsWritten) {
    TempDirectory dir;
    const std::string file = dir.Write("Folder/Five.dat", "12345");
    const timespec times[2] = {{1000, 0}, {1234567890, 123}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::filesystem::create_symlink(dir.Join("nowhere"), dir.Join("Dangling"));
    std::filesystem::create_symlink(dir.Join("Folder"), dir.Join("FolderLink"));
    std::filesystem::create_symlink(file, dir.Join("FileLink"));
    struct Case {
        const char* asked;
        PathKind kind;
        std::optional<std::int64_t> size;
        bool hasTime;
    };
    // Links to a file or a folder report what they point to. A dangling link still counts as a
    // File, but it has neither a size nor a time.
    const Case kCases[] = {
        {"Folder/Five.dat", PathKind::File, 5, true},
        {"Folder", PathKind::Directory, std::nullopt, true},
        {"Folder/", PathKind::Directory, std::nullopt, true},
        {"FileLink", PathKind::File, 5, true},
        {"FolderLink", PathKind::Directory, std::nullopt, true},
        {"Dangling", PathKind::File, std::nullopt, false},
        {"Folder/Six.dat", PathKind::Missing, std::nullopt, false},
    };
    for (const Case& c : kCases) {
        // Each name is asked once with slashes and once with backslashes, and both must give the
        // same kind, size and time.
        for (const std::string& asked : {dir.Join(c.asked), TempDirectory::Backslashed(dir.Join(c.asked))}) {
            EXPECT_EQ(GetPathKind(asked), c.kind) << asked;
            EXPECT_EQ(GetFileSize(asked), c.size) << asked;
            EXPECT_EQ(GetFileWriteTime(asked).has_value(), c.hasTime) << asked;
        }
    }
    // The time through FileLink is the one set on the file it points to.
    EXPECT_EQ(GetFileWriteTime(dir.Join("FileLink")), 1234567890LL * 1000000000 + 123);
    EXPECT_EQ(GetPathKind(""), PathKind::Missing);
    EXPECT_FALSE(GetFileSize(""));
}

TEST(FileExists, WildcardsMatchTheLastNameWithoutRegardToCase) {
    TempDirectory dir;
    dir.Write("Docs/Report.TXT", "");
    dir.Write("Docs/noext", "");
    dir.Write("Docs/[x].bin", "");
    dir.MakeDirectory("Docs/Inner");
    dir.MakeDirectory("Empty");
    struct Case {
        const char* relative;
        bool exists;
    };
    constexpr Case kCases[] = {
        {"docs\\*.txt", true},       {"DOCS\\report.???", true},  {"docs\\r?port.txt", true},
        {"docs\\*.doc", false},      {"docs\\*.*", true},         {"empty\\*.*", false},
        {"empty\\*", false},         {"docs\\NOEXT", true},       {"docs\\[x].BIN", true},
        {"docs\\x.bin", false},      {"docs\\in*", true},         {"nodir\\*", false},
        {"docs\\report.txt\\*", false}, {"docs", true},           {"docs\\", true},
        {"docs\\report.txt", true},  {"docs\\report.tx", false},
    };
    // The base already ends with a backslash, so each relative name is appended as it stands.
    const std::string base = TempDirectory::Backslashed(dir.Path()) + "\\";
    for (const Case& c : kCases) EXPECT_EQ(FileExists(base + c.relative), c.exists) << c.relative;
    EXPECT_FALSE(FileExists(""));
}

// One look at a folder answers as FileExists would for each name.
TEST(EntriesExist, AnswersAsFileExistsForEachName) {
    TempDirectory dir;
    dir.Write("App/default.qob", "x");
    dir.Write("App/Main.QOB", "x");
    // LOAD.QOB is a folder, yet it counts as existing, just as FileExists answers for it.
    dir.MakeDirectory("App/LOAD.QOB");
    dir.Write("Plain", "x");
    // The names are all uppercase while the disk has "default.qob" and "Main.QOB", so matching
    // ignores case. A folder named with or without a trailing slash, in any case, gives the same
    // answer.
    constexpr std::string_view kNames[] = {"DEFAULT.QOB", "LOAD.QOB", "MAIN.QOB", "OTHER.QOB"};
    struct Case {
        const char* folder;
        std::vector<bool> expected;
    };
    const Case kCases[] = {
        {"App/", {true, true, true, false}},
        {"app", {true, true, true, false}},
        {"APP/", {true, true, true, false}},
        {"Missing/", {false, false, false, false}},
        {"Plain/", {false, false, false, false}},
    };
    for (const Case& c : kCases) {
        const std::string folder = dir.Join(c.folder);
        EXPECT_EQ(EntriesExist(folder, kNames), c.expected) << c.folder;
        // A slash is added only when the folder lacks one, so FileExists gets the folder and the
        // name joined once.
        const std::string slashed = folder.back() == '/' ? folder : folder + "/";
        for (size_t i = 0; i < std::size(kNames); ++i)
            EXPECT_EQ(FileExists(slashed + std::string(kNames[i])), c.expected[i]) << c.folder << kNames[i];
    }
    // An empty list of names gives an empty list of answers.
    EXPECT_TRUE(EntriesExist(dir.Join("App/"), {}).empty());
}

TEST(GetApplicationDirectory, IsTheExecutablesDirectoryWithATrailingSeparator) {
    // Clearing QOB_ROOT for this scope makes the executable's own folder the answer.
    ScopedEnvironment noRoot("QOB_ROOT", nullptr);
    const std::string directory = GetApplicationDirectory();
    // canonical resolves the /proc/self/exe link to the real file, whose folder is the expected
    // answer.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(directory, exe.parent_path().string() + "/");
    EXPECT_TRUE(std::filesystem::exists(directory + exe.filename().string()));
}

TEST(GetApplicationDirectory, QobRootOverridesIt) {
    struct Case {
        const char* root;
        const char* expected;
    };
    constexpr Case kCases[] = {
        {"/opt/qob", "/opt/qob/"},
        {"/opt/qob/", "/opt/qob/"},
        {"\\Program Files\\QOB\\", "\\Program Files\\QOB\\"},
    };
    for (const Case& c : kCases) {
        ScopedEnvironment root("QOB_ROOT", c.root);
        EXPECT_EQ(GetApplicationDirectory(), c.expected) << c.root;
    }
    // An empty QOB_ROOT is not used as the root. The answer is not "/", which is what an empty
    // root plus a separator would give, and it still ends in a separator.
    ScopedEnvironment emptyRoot("QOB_ROOT", "");
    EXPECT_NE(GetApplicationDirectory(), "/");
    EXPECT_EQ(GetApplicationDirectory().back(), '/');
}

}  // namespace
}  // namespace qob::platform
