// tests/platform/resources_test.cpp
// The resource table: resources registered in memory and files under
// "resources/<TYPE>/<NAME>" of the application directory, by text or integer
// type and name, without regard to case.
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/temp_directory.h"
#include "platform/text_codec.h"

namespace qob::platform {
namespace {

using qob::testing::ScopedEnvironment;
using qob::testing::TempDirectory;

// A UTF-16 text that lives as long as the object.
struct Wide {
    // Decoding gives the UTF-16 units, and the pushed 0 terminates them, so units.data() can be
    // handed out as a zero-terminated text.
    explicit Wide(std::string_view text) : units(DecodeAnsi(text)) { units.push_back(0); }
    // The pointer goes into units, so a ResourceText taken from a Wide is valid only while that
    // Wide lives and units is unchanged.
    operator ResourceText() const { return units.data(); }
    std::vector<uint16_t> units;
};

// Each call goes through LoadResource and LockResource, and "<null>" stands for no data. Otherwise
// it copies exactly SizeofResource bytes, so embedded zeros survive: "\0\1\2" compares as three
// bytes.
std::string BytesOf(const void* module, ResourceHandle found) {
    const void* data = LockResource(LoadResource(module, found));
    if (!data) return "<null>";
    return std::string(static_cast<const char*>(data), SizeofResource(module, found));
}

class ResourcesTest : public ::testing::Test {
protected:
    // Registrations outlive a test, so both ends clear them and no test sees another's resources.
    void SetUp() override { ForgetRegisteredResources(); }
    void TearDown() override { ForgetRegisteredResources(); }
    TempDirectory dir;
    // Members are built in declaration order, so dir exists before its path goes into QOB_ROOT.
    // They are destroyed in reverse, so the variable is restored before the folder goes.
    ScopedEnvironment root{"QOB_ROOT", dir.Path().c_str()};
};

TEST_F(ResourcesTest, KeysOfTextsAndIntegers) {
    struct Case {
        ResourceText text;
        const char* key;
    };
    // Key rules traced: "#0101" and "0101" both become "101", with the '#' dropped and leading
    // zeros gone. Integers print in decimal, 0 and 65535 included. ASCII letters are upper-cased,
    // while the "ä" in "klänge" stays as it is.
    const Wide wave("wave"), hashed("#0101"), digits("0101"), mixed("Snd_1.x"), utf8("klänge");
    const Case kCases[] = {
        {MakeIntResource(101), "101"}, {MakeIntResource(0), "0"},     {MakeIntResource(65535), "65535"},
        {wave, "WAVE"},                {hashed, "101"},                {digits, "101"},
        {mixed, "SND_1.X"},            {utf8, "KLäNGE"},
    };
    for (const Case& c : kCases) EXPECT_EQ(ResourceKey(c.text), c.key) << c.key;
}

TEST_F(ResourcesTest, RegisteredResourcesAreFoundByTextOrIntegerWithoutRegardToCase) {
    // A text name made only of digits keys like the integer, so this entry is found by
    // MakeIntResource(101) and by "#101".
    RegisterResource("Wave", "101", "abc");
    RegisterResource("PTMOD", "Tune", std::string("\0\1\2", 3));
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, MakeIntResource(101), Wide("WAVE"))), "abc");
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, Wide("#101"), Wide("wave"))), "abc");
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, Wide("tune"), Wide("ptmod"))), std::string("\0\1\2", 3));
    // kExecutableModule finds the same registered entries as a null module.
    const auto executable = reinterpret_cast<const void*>(kExecutableModule);
    EXPECT_EQ(BytesOf(executable, FindResourceW(executable, Wide("TUNE"), Wide("PTMOD"))), std::string("\0\1\2", 3));

    EXPECT_EQ(FindResourceW(nullptr, MakeIntResource(102), Wide("WAVE")), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MakeIntResource(101), Wide("PTMOD")), nullptr);
    // Any other module value misses, even for a key that is registered.
    EXPECT_EQ(FindResourceW(reinterpret_cast<const void*>(0x20000), MakeIntResource(101), Wide("WAVE")), nullptr)
        << "another module carries no resources";
}

TEST_F(ResourcesTest, NullHandleGivesNoDataAndSizeZero) {
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(ResourcesTest, FilesBesideTheExecutableAreFoundWithoutRegardToCase) {
    dir.Write("resources/Wave/101", "file 101");
    dir.Write("resources/Wave/Boom.wav", "boom");
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, MakeIntResource(101), Wide("WAVE"))), "file 101");
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, Wide("BOOM.WAV"), Wide("wave"))), "boom");
    EXPECT_EQ(FindResourceW(nullptr, Wide("other"), Wide("WAVE")), nullptr);
    // On a case-sensitive disk this makes a second folder, "WAVE" beside "Wave". A lookup that
    // lands on a folder still gives null.
    dir.MakeDirectory("resources/WAVE/sub");
    EXPECT_EQ(FindResourceW(nullptr, Wide("sub"), Wide("WAVE")), nullptr) << "a folder is not a resource";
}

TEST_F(ResourcesTest, NamesThatWouldLeaveTheFolderAreNotFound) {
    dir.Write("resources/WAVE/x", "x");
    dir.Write("secret", "s");
    // Every one of these would name something other than a plain file directly inside the type's
    // folder: a climb out, the folder itself, nothing, or a subpath.
    for (const char* name : {"../../secret", "..", ".", "", "a/b", "a\\b"})
        EXPECT_EQ(FindResourceW(nullptr, Wide(name), Wide("WAVE")), nullptr) << name;
    // The type is checked the same way as the name.
    EXPECT_EQ(FindResourceW(nullptr, Wide("x"), Wide("..")), nullptr);
}

TEST_F(ResourcesTest, MemoryHidesFileAndReplacedDataStaysValid) {
    dir.Write("resources/WAVE/7", "from file");
    const ResourceHandle fromFile = FindResourceW(nullptr, MakeIntResource(7), Wide("WAVE"));
    const void* fileData = LockResource(LoadResource(nullptr, fromFile));
    // An entry in memory takes precedence over the file with the same key.
    RegisterResource("WAVE", "7", "first");
    const void* first = LockResource(LoadResource(nullptr, FindResourceW(nullptr, MakeIntResource(7), Wide("WAVE"))));
    // "#7" keys as "7", so this replaces the entry registered just before.
    RegisterResource("WAVE", "#7", "second");
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, MakeIntResource(7), Wide("WAVE"))), "second");
    // A pointer handed out before the replacement still reads the old bytes.
    EXPECT_EQ(std::memcmp(first, "first", 5), 0) << "data handed out before a replacement is kept";
    // Forgetting drops only the memory entries. The file's data stays readable, and the file is
    // found again.
    ForgetRegisteredResources();
    EXPECT_EQ(std::memcmp(fileData, "from file", 9), 0);
    EXPECT_EQ(BytesOf(nullptr, FindResourceW(nullptr, MakeIntResource(7), Wide("WAVE"))), "from file");
}

// The first lookup reads the file and keeps it. A later rewrite changes neither the handle nor the
// bytes.
TEST_F(ResourcesTest, FileIsReadOnceAndKept) {
    dir.Write("resources/WAVE/1", "one");
    const ResourceHandle found = FindResourceW(nullptr, MakeIntResource(1), Wide("WAVE"));
    dir.Write("resources/WAVE/1", "changed");
    EXPECT_EQ(FindResourceW(nullptr, MakeIntResource(1), Wide("WAVE")), found);
    EXPECT_EQ(BytesOf(nullptr, found), "one");
}

}  // namespace
}  // namespace qob::platform
