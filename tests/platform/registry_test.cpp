// tests/platform/registry_test.cpp
// The registry store: values round-trip, names ignore case, writes are
// atomic, and two processes see each other's values.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_directory.h"

namespace qob::platform {
namespace {

using qob::testing::ScopedEnvironment;
using qob::testing::TempDirectory;

// The string's char16_t units are viewed as uint16_t without copying, so the span is only valid
// while the text it views is alive.
std::span<const uint16_t> RegistryUnits(std::u16string_view text) {
    return {reinterpret_cast<const uint16_t*>(text.data()), text.size()};
}

// REG_SZ data: the text's units and a terminating 0 unit, as bytes.
std::vector<uint8_t> TextData(std::u16string_view text) {
    // Zero-filled to (size + 1) * 2 bytes, so the last two bytes form the terminating unit; for
    // example, u"first" gives 12 bytes.
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

// The narrow text's bytes with no terminator; "abcd" gives the four bytes used as a DWORD.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// result holds the code of the last registry call Query made, and type and data are what that call
// returned.
struct Value {
    int32_t result;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Reads a value whatever its size; a value that grows between asking for
// the size and reading is read again.
Value Query(HKEY key, std::u16string_view name) {
    Value value;
    uint32_t size = 0;
    // The first call passes no buffer and asks only for the type and the size needed.
    value.result = RegQueryValueExW(key, RegistryUnits(name), &value.type, nullptr, &size);
    // Each pass sizes the buffer to the last reported size and reads again; ERROR_MORE_DATA means
    // the value grew and size now holds the new need, while any other code ends the loop.
    while (value.result == ERROR_SUCCESS) {
        value.data.resize(size);
        value.result = RegQueryValueExW(key, RegistryUnits(name), &value.type, value.data.data(), &size);
        if (value.result != ERROR_MORE_DATA) break;
        value.result = ERROR_SUCCESS;
    }
    // Trims the data to the size last reported, so a value that shrank between the two calls comes
    // back without trailing bytes.
    value.data.resize(size);
    return value;
}

class RegistryTest : public ::testing::Test {
protected:
    // store is declared before location, so the directory exists before QOB_REGISTRY is pointed at
    // it, because members are built in declaration order.
    TempDirectory store;
    ScopedEnvironment location{"QOB_REGISTRY", store.Path().c_str()};

    // EXPECT rather than ASSERT, because this helper returns a value; on failure the key comes
    // back as nullptr.
    HKEY Create(HKEY root, std::u16string_view path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, RegistryUnits(path), &key), ERROR_SUCCESS);
        return key;
    }
};

TEST_F(RegistryTest, ValuesRoundTrip) {
    HKEY key = Create(HKEY_CURRENT_USER, u"QOBDEBUGGER");
    // The little-endian bytes of 0x12345678.
    const uint8_t dword[4] = {0x78, 0x56, 0x34, 0x12};
    const uint8_t binary[5] = {0, 1, 0xFF, 0, 7};
    struct Case {
        std::u16string_view name;
        uint32_t type;
        std::vector<uint8_t> data;
    };
    // The cases cover plain text, text with newlines and non-ASCII units, a DWORD, binary data
    // holding zero bytes, zero-length data, and the empty name used for the default value.
    const Case cases[] = {
        {u"IDE", REG_SZ, TextData(u"BREAK|main.qob|12")},
        {u"RUNTIME", REG_SZ, TextData(u"\nBREAK\n\u00e9t\u00e9.qob\n3")},
        {u"Count", REG_DWORD, {dword, dword + 4}},
        {u"Owner", REG_BINARY, {binary, binary + 5}},
        {u"Empty", REG_BINARY, {}},
        {u"", REG_SZ, TextData(u"the default value")},
    };
    // All values are written before any is read, so each read also shows that later writes did not
    // disturb earlier values.
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(key, RegistryUnits(c.name), c.type, c.data), ERROR_SUCCESS);
    for (const Case& c : cases) {
        const Value value = Query(key, c.name);
        ASSERT_EQ(value.result, ERROR_SUCCESS);
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.data, c.data);
    }
    // A second handle on the same key sees the same values.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RegistryUnits(u"QOBDEBUGGER"), &again), ERROR_SUCCESS);
    EXPECT_EQ(Query(again, u"IDE").data, TextData(u"BREAK|main.qob|12"));
    RegCloseKey(again);
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryReportsTheSizeNeeded) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Sizes");
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"v"), REG_BINARY, Bytes("0123456789")), ERROR_SUCCESS);
    uint8_t buffer[16] = {};
    // 4 bytes is too small for the 10-byte value.
    uint32_t size = 4;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValueExW(key, RegistryUnits(u"v"), &type, buffer, &size), ERROR_MORE_DATA);
    // Even though it fails, the call reports the 10 bytes the value needs.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], 0) << "nothing is written into a buffer that is too small";
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, RegistryUnits(u"v"), nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "0123456789");
    // A buffer without a size pointer is refused outright.
    EXPECT_EQ(RegQueryValueExW(key, RegistryUnits(u"v"), nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    uint32_t disposition = 0;
    HKEY key = nullptr;
    // The backslash path creates both levels in one call.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RegistryUnits(u"ControlPanel\\Owner"), &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"Notes"), REG_SZ, TextData(u"first")), ERROR_SUCCESS);
    RegCloseKey(key);

    // Other cases, a leading backslash, a doubled separator and a trailing one all resolve to the
    // same key.
    for (std::u16string_view spelling : {u"controlpanel\\OWNER", u"\\ControlPanel\\Owner", u"CONTROLPANEL\\\\owner\\"}) {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RegistryUnits(spelling), &key, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        EXPECT_EQ(Query(key, u"NOTES").data, TextData(u"first"));
        RegCloseKey(key);
    }
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RegistryUnits(u"controlpanel\\owner"), &key), ERROR_SUCCESS);
    // A write under another case replaces the value but keeps its first spelling, as the file list
    // below confirms.
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"nOtEs"), REG_SZ, TextData(u"second")), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, u"Notes").data, TextData(u"second"));
    RegCloseKey(key);

    // On disk, each root and key is a folder, and each value is a file named with '=' before the
    // value name.
    const std::string folder = store.Join("HKEY_CURRENT_USER/ControlPanel/Owner");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"=Notes"}) << "one value, first spelling, no temporary file left";
}

// A name looked up in another case finds the entry of its own kind: not a
// value of the same name, nor a stray file or folder that only looks like one.
TEST_F(RegistryTest, ANameInAnotherCaseFindsAnEntryOfItsOwnKind) {
    HKEY box = Create(HKEY_CURRENT_USER, u"Box");
    HKEY inner = Create(box, u"Shared");
    ASSERT_EQ(RegSetValueExW(inner, RegistryUnits(u"Where"), REG_SZ, TextData(u"key")), ERROR_SUCCESS);
    RegCloseKey(inner);
    // This value shares the key's name, differing only in case.
    ASSERT_EQ(RegSetValueExW(box, RegistryUnits(u"shared"), REG_SZ, TextData(u"value")), ERROR_SUCCESS);
    const std::string folder = store.Join("HKEY_CURRENT_USER/Box");
    // The stray folder is shaped like a value file and the stray file like a key folder; a lookup
    // must pass over both.
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/=SHAREd"));
    {
        std::FILE* stray = std::fopen((folder + "/SHAREd").c_str(), "wb");
        ASSERT_NE(stray, nullptr);
        std::fclose(stray);
    }
    for (std::u16string_view spelling : {u"sHARED", u"SHARED", u"shared"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(box, RegistryUnits(spelling), &key), ERROR_SUCCESS);
        EXPECT_EQ(Query(key, u"WHERE").data, TextData(u"key"));
        RegCloseKey(key);
        // The value lookup finds the "shared" value, not the "=SHAREd" folder.
        EXPECT_EQ(Query(box, spelling).data, TextData(u"value"));
    }
    RegCloseKey(box);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreReported) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RegistryUnits(u"Nothing\\Here"), &key), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle nullptr.
    EXPECT_EQ(key, nullptr);
    key = Create(HKEY_CURRENT_USER, u"Something");
    EXPECT_EQ(Query(key, u"absent").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, RegistryUnits(u"absent")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"RUNNING"), REG_SZ, TextData(u"1")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, RegistryUnits(u"running")), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, u"RUNNING").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(nullptr, RegistryUnits(u"x"), &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, AKeyDeletedMeanwhileRefusesWrites) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Gone");
    // The key's folder is removed while a handle to it is still open.
    std::filesystem::remove_all(store.Join("HKEY_CURRENT_USER/Gone"));
    // A write to a deleted key is refused, rather than bringing the folder back.
    EXPECT_EQ(RegSetValueExW(key, RegistryUnits(u"v"), REG_SZ, TextData(u"lost?")), ERROR_KEY_DELETED);
    EXPECT_EQ(Query(key, u"v").result, ERROR_FILE_NOT_FOUND);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, RegistryUnits(u"child"), &child), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, RootKeysAreSeparate) {
    HKEY user = Create(HKEY_CURRENT_USER, u"Same");
    HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Same");
    ASSERT_EQ(RegSetValueExW(user, RegistryUnits(u"v"), REG_SZ, TextData(u"user")), ERROR_SUCCESS);
    EXPECT_EQ(Query(machine, u"v").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(user);
    RegCloseKey(machine);
    // Creating a key makes its folder under its own root even when it holds no values.
    EXPECT_TRUE(std::filesystem::is_directory(store.Join("HKEY_LOCAL_MACHINE/Same")));
}

TEST_F(RegistryTest, AnyNameSurvivesAndSubKeysEnumerate) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID");
    // The names include a slash, "..", a leading dot, '=', '%', a space and non-ASCII units, all
    // of which must come back unchanged as both key and value names.
    const std::u16string_view names[] = {u"text/plain", u"..", u".hidden", u"=x", u"100%", u"\u00e9t\u00e9", u"Zeta",
                                         u"alpha", u"a b"};
    for (std::u16string_view name : names) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key, RegistryUnits(name), &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
        // A value may share its name with a sub-key.
        ASSERT_EQ(RegSetValueExW(key, RegistryUnits(name), REG_SZ, TextData(name)), ERROR_SUCCESS);
    }
    for (std::u16string_view name : names) EXPECT_EQ(Query(key, name).data, TextData(name));

    std::vector<std::u16string> listed;
    uint16_t buffer[260];
    // length is reset on every pass, because each call writes the name's length back into it.
    for (uint32_t index = 0;; ++index) {
        uint32_t length = 260;
        const int32_t result = RegEnumKeyExW(key, index, buffer, &length);
        if (result == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(result, ERROR_SUCCESS);
        // The name is followed by a 0 unit that length does not count.
        ASSERT_EQ(buffer[length], 0);
        listed.emplace_back(reinterpret_cast<const char16_t*>(buffer), length);
    }
    // Listed in order ignoring case: Zeta falls after text/plain even though 'Z' sorts before
    // lowercase letters, and été, whose first unit is 0xE9, comes last.
    const std::vector<std::u16string> expected = {u"..",     u".hidden", u"100%",  u"=x",         u"a b",
                                                  u"alpha", u"text/plain", u"Zeta", u"\u00e9t\u00e9"};
    EXPECT_EQ(listed, expected);

    uint32_t tooShort = 4;
    // Index 6 is text/plain, whose 10 units plus the terminator do not fit in 4.
    EXPECT_EQ(RegEnumKeyExW(key, 6, buffer, &tooShort), ERROR_MORE_DATA) << "text/plain needs 11 units";
    RegCloseKey(key);
}

TEST_F(RegistryTest, TheStoreDefaultsToTheHomeFolder) {
    TempDirectory home;
    // With QOB_REGISTRY unset, the store falls under $HOME/.qob/registry, and HOME here points at
    // the temporary folder.
    ScopedEnvironment noStore("QOB_REGISTRY", nullptr);
    ScopedEnvironment homeFolder("HOME", home.Path().c_str());
    HKEY key = Create(HKEY_CURRENT_USER, u"Default");
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"v"), REG_DWORD, Bytes("abcd")), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(std::filesystem::is_regular_file(home.Join(".qob/registry/HKEY_CURRENT_USER/Default/=v")));
}

// Runs child in a forked process; returns its exit code (or -1).
template <typename Child>
int RunInChildProcess(Child child) {
    const pid_t pid = fork();
    // The child leaves through _exit with its return value as the exit code, skipping the test
    // framework's teardown and atexit handlers in the copied process.
    if (pid == 0) _exit(child());
    int status = 0;
    // -1 covers a failed fork, a failed wait and a child that did not exit normally.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(RegistryTest, TwoProcessesSeeEachOthersWrites) {
    HKEY key = Create(HKEY_CURRENT_USER, u"QOBDEBUGGER");
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"IDE"), REG_SZ, TextData(u"STOP")), ERROR_SUCCESS);
    const int childResult = RunInChildProcess([] {
        HKEY own = nullptr;
        // Opening under another case, and each distinct return code, shows which step failed in
        // the child.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RegistryUnits(u"qobdebugger"), &own) != ERROR_SUCCESS) return 1;
        if (Query(own, u"IDE").data != TextData(u"STOP")) return 2;
        if (RegSetValueExW(own, RegistryUnits(u"RUNTIME"), REG_SZ, TextData(u"\nBREAK\nx.qob\n7")) != ERROR_SUCCESS) return 3;
        if (RegDeleteValueW(own, RegistryUnits(u"IDE")) != ERROR_SUCCESS) return 4;
        return 0;
    });
    ASSERT_EQ(childResult, 0);
    EXPECT_EQ(Query(key, u"RUNTIME").data, TextData(u"\nBREAK\nx.qob\n7"));
    // The child's delete is visible to the parent's open handle.
    EXPECT_EQ(Query(key, u"IDE").result, ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// One process rewrites a value with two contents of different lengths while
// the other reads it: every read must give one whole content.
TEST_F(RegistryTest, ReadersNeverSeeAHalfWrittenValue) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Atomic");
    // Lengths of 1000 and 50000 bytes make a torn read show up as a wrong length or mixed bytes.
    const std::vector<uint8_t> shortValue(1000, 'a');
    const std::vector<uint8_t> longValue(50000, 'b');
    ASSERT_EQ(RegSetValueExW(key, RegistryUnits(u"v"), REG_BINARY, shortValue), ERROR_SUCCESS);

    const pid_t writer = fork();
    if (writer == 0) {
        // Even passes write the long content and odd passes the short one; the child uses the key
        // handle it inherited through fork.
        for (int i = 0; i < 400; ++i)
            if (RegSetValueExW(key, RegistryUnits(u"v"), REG_BINARY, i % 2 ? shortValue : longValue) != ERROR_SUCCESS) _exit(1);
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    int reads = 0, torn = 0, status = 0;
    bool writerDone = false;
    // Reads continue until the writer has exited, with at least one read in any case.
    while (!writerDone || reads == 0) {
        // WNOHANG polls without blocking, and once the writer is reaped the flag stays true, so
        // the reaped pid is not waited on again.
        writerDone = writerDone || waitpid(writer, &status, WNOHANG) == writer;
        const Value value = Query(key, u"v");
        ++reads;
        // A failed read, or data matching neither content, counts as torn.
        if (value.result != ERROR_SUCCESS || (value.data != shortValue && value.data != longValue)) ++torn;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // The last pass, i = 399, is odd and so wrote the short content.
    EXPECT_EQ(Query(key, u"v").data, shortValue) << "the last write wins";
    RegCloseKey(key);
}

}  // namespace
}  // namespace qob::platform
