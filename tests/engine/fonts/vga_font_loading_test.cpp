// tests/engine/fonts/vga_font_loading_test.cpp
// Raw 8 x 16 fonts from files and memory blocks: cell sizes kept, glyph data
// always 256 glyphs (short data padded blank, long data cut), a missing file
// without data, names found without regard to case.
#include "engine/fonts/vga_font_loading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/memory.h"

namespace qob {
namespace {

// A unique folder under /tmp from mkdtemp, which fills in the XXXXXX of the array in place; the
// destructor removes each written file first, since rmdir needs an empty folder.
class TempFolder {
public:
    TempFolder() {
        char name[] = "/tmp/qob_vga_fontXXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempFolder() {
        for (const std::string& file : files_) std::remove(file.c_str());
        rmdir(path_.c_str());
    }
    // Each written file is recorded so the destructor can remove it.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        files_.push_back(file);
        return file;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> files_;
};

// A varied byte sequence, so a dropped, shifted or extra byte changes the compared data.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// The glyph data must be exactly 256 glyphs: the given bytes, then blanks.
void ExpectGlyphs(const VgaFont* font, const std::vector<uint8_t>& given) {
    ASSERT_NE(font->data, nullptr);
    // The allocation itself must be exactly the glyph-set size, whatever was given.
    ASSERT_EQ(platform::GetBlockSize(font->data), size_t(kVgaFontDataBytes));
    for (size_t i = 0; i < size_t(kVgaFontDataBytes); ++i)
        ASSERT_EQ(font->data[i], i < given.size() ? given[i] : 0) << i;
}

TEST(VgaFontLoading, FilesOfAnyLengthGiveAWholeGlyphSet) {
    TempFolder folder;
    // 0, 10 and 4095 bytes are padded with blanks, 4096 is taken whole and 5000 is cut to its
    // first 4096.
    for (const size_t size : {size_t{0}, size_t{10}, size_t{4095}, size_t{4096}, size_t{5000}}) {
        const std::vector<uint8_t> bytes = Pattern(size);
        const std::string file = folder.Write("font" + std::to_string(size) + ".fnt", bytes);
        // Cell sizes are kept as given even though the glyph data keeps one fixed size.
        VgaFont* font = LoadVgaFontFile(file, 9, 18);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->cellWidth, 9);
        EXPECT_EQ(font->cellHeight, 18);
        ExpectGlyphs(font, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(size, 4096)));
        FreeVgaFont(font);
    }
}

TEST(VgaFontLoading, NamesAreFoundWithoutRegardToCase) {
    TempFolder folder;
    const std::vector<uint8_t> bytes = Pattern(4096);
    (void)folder.Write("Small.FNT", bytes);
    // Written as Small.FNT and asked for as small.fnt.
    VgaFont* font = LoadVgaFontFile(folder.Path() + "/small.fnt", 8, 16);
    ASSERT_NE(font, nullptr);
    ExpectGlyphs(font, bytes);
    FreeVgaFont(font);
}

TEST(VgaFontLoading, AMissingFileGivesAFontWithoutData) {
    // A missing file still yields a font object with its cell sizes, only without data.
    VgaFont* font = LoadVgaFontFile("/tmp/qob_no_such_folder/none.fnt", 8, 16);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->data, nullptr);
    EXPECT_EQ(font->cellWidth, 8);
    FreeVgaFont(font);
}

TEST(VgaFontLoading, BlocksGiveTheirAllocationSize) {
    for (const size_t size : {size_t{1}, size_t{32}, size_t{4096}, size_t{6000}}) {
        const std::vector<uint8_t> bytes = Pattern(size);
        // Made through the platform allocator, so the loader can take the length from the block's
        // own size.
        auto* block = static_cast<uint8_t*>(platform::AllocateBlock(size));
        std::copy(bytes.begin(), bytes.end(), block);
        VgaFont* font = LoadVgaFontFromBlock(block, 6, 12);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->cellWidth, 6);
        EXPECT_EQ(font->cellHeight, 12);
        ExpectGlyphs(font, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(size, 4096)));
        // The font holds a copy: the block may go.
        EXPECT_NE(font->data, block);
        // An address inside the block starts none: blank glyphs.
        VgaFont* inside = LoadVgaFontFromBlock(block + (size > 1 ? 1 : 0), 8, 16);
        // Only checked for sizes above 1, where the address really lies inside the block.
        if (size > 1) ExpectGlyphs(inside, {});
        platform::FreeBlock(block);
        FreeVgaFont(font);
        FreeVgaFont(inside);
    }
    // A null block also yields a font with blank glyph data, not a font without data.
    VgaFont* none = LoadVgaFontFromBlock(nullptr, 8, 16);
    ExpectGlyphs(none, {});
    FreeVgaFont(none);
}

}  // namespace
}  // namespace qob
