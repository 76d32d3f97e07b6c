// tests/engine/sprites/sprite_images_test.cpp
// Sprites from picture files and memory: frame strips of BMP, PNG and JPEG
// files, the errors of files that do not load, clones, replaced pictures,
// alpha surfaces, offsets and marking.

#include "engine/sprites/sprite_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "display/pixel_buffer.h"
#include "engine/sprites/image_loading.h"
#include "engine/sprites/sprite.h"
#include "image_strip_support.h"
#include "platform/memory.h"
#include "runtime/data/hash.h"
#include "runtime/vm/vm.h"
#include "sprite_test_support.h"
#include "windows/script_windows_support.h"

namespace qob {
namespace {

using testing::StripFormat;

// The procedure given to sprites prints its second argument after "event ". A sprite created with
// it therefore leaves "event 1" in the output, and returning 1 lets the event go on.
constexpr const char* kSpriteImageProcedures = R"(
FORCELINK FUNC plain(s$, m$, x$, y$)
  showmessage("event ", m$);
  RETURN(1);
END;
)";

// Every test starts with an emptied sprite world and a freshly loaded script application, and ends
// by emptying the world again, so sprites and flags from one test do not carry into the next.
class SpriteImagesTest : public testing::ScriptWindowsTest {
protected:
    void SetUp() override {
        ScriptWindowsTest::SetUp();
        testing::ResetSpriteWorld();
        // The loaded program is kept so that tests can look up the procedure "plain" and pass it
        // to a loader as the sprite's procedure.
        application = Load(kSpriteImageProcedures);
    }
    void TearDown() override {
        testing::ResetSpriteWorld();
        // Reported clears StopFlag after reading an error, and this does the same for a report no
        // check read, before the base teardown runs.
        StopFlag = false;
        ScriptWindowsTest::TearDown();
    }
    // Writes a test strip of the given format and size into the application folder and returns its
    // full path. A failed write fails the test, naming the file, but the path is still returned.
    std::string Write(const char* name, StripFormat format, int32_t width, int32_t height) {
        const std::string path = root.Path() + "/" + name;
        EXPECT_TRUE(testing::WriteStrip(path, format, width, height)) << name;
        return path;
    }
    // The report of a file that did not load names the path tried: a bare
    // name in the application folder.
    std::string Tried(const std::string& name) const { return "Error loading image " + root.Path() + "/" + name; }
    // The error report (the box's text) that the last load gave, if any.
    bool Reported(const std::string& message) {
        // Reading the output also empties it, which is why other checks call Output() first to
        // discard old text. Each call here therefore sees only what was printed since the last
        // read.
        const std::string output = Output();
        StopFlag = false;
        // A substring match, so a report carrying more text around the message still counts.
        return output.find(message) != std::string::npos;
    }
    ProgramContext* application = nullptr;
};

// Gives the strip's expected pixel at (x, y) packed as 5-6-5 RGB: the top 5 bits of red, 6 of
// green and 5 of blue. For example, (255, 128, 8) gives 0xF800 | 0x0400 | 0x0001 = 0xFC01.
uint16_t StripColour(int32_t x, int32_t y) {
    uint8_t rgb[3];
    testing::StripPixel(x, y, rgb);
    return static_cast<uint16_t>(((rgb[0] & 0xF8) << 8) | ((rgb[1] & 0xFC) << 3) | (rgb[2] >> 3));
}

TEST_F(SpriteImagesTest, StripsLoadIntoFramesOfTheImageWidthOverTheFrameCount) {
    struct Case {
        const char* file;
        StripFormat format;
        int32_t width, frames;
        int32_t frameCount, frameWidth;
    };
    // The frame width is the image width divided by the frame count, truncated: 100 / 3 gives 33.
    // A count of 0 or below gives one full-width frame. Counts above 512 are held to 512, and 100
    // / 512 then truncates to a frame width of 0.
    const Case cases[] = {
        {"strip.bmp", StripFormat::Bmp, 100, 3, 3, 33},
        {"strip.png", StripFormat::Png, 100, 3, 3, 33},
        {"strip.jpg", StripFormat::Jpeg, 100, 3, 3, 33},
        {"one.png", StripFormat::Png, 100, 0, 1, 100},
        {"negative.bmp", StripFormat::Bmp, 64, -4, 1, 64},
        {"many.png", StripFormat::Png, 100, 600, 512, 0},
        {"exact.bmp", StripFormat::Bmp, 64, 512, 512, 0},
        {"four.jpg", StripFormat::Jpeg, 64, 4, 4, 16},
    };
    for (const Case& c : cases) {
        Write(c.file, c.format, c.width, 12);
        // The three flags are cleared so the later sum of 3 shows that the load itself raised each
        // of them.
        LightDirty = SceneDirty = RebuildDrawList = 0;
        // The key is -1 and the animation speed is 7, with no procedure. Every case is 12 pixels
        // high.
        Sprite* s = LoadSprite(c.file, -1, c.frames, 7, nullptr);
        ASSERT_NE(s, nullptr) << c.file;
        EXPECT_EQ(s->frameCount, c.frameCount) << c.file;
        EXPECT_EQ(s->lastFrame, c.frameCount - 1) << c.file;
        EXPECT_EQ(s->width, c.frameWidth) << c.file;
        EXPECT_EQ(s->height, 12) << c.file;
        EXPECT_EQ(s->animSpeed, 7) << c.file;
        EXPECT_EQ(s->ownsImage, 1) << c.file;
        // Frames run left to right along the strip: frame i spans i × w to (i + 1) × w. For
        // strip.bmp, frame 2 is {66, 0, 99, 12}, and column 99 is left unused.
        for (int32_t i = 0; i < c.frameCount; ++i)
            ASSERT_EQ(s->frameRects[i], (Rect{i * c.frameWidth, 0, (i + 1) * c.frameWidth, 12})) << c.file << " " << i;
        // Past the last frame the call may give no rectangle; any rectangle it does give must be
        // empty.
        if (const Rect* after = SpriteFrameRect(*s, c.frameCount)) {
            EXPECT_EQ(*after, (Rect{})) << c.file;
        }
        // The sprite sits at the origin, so its screen rectangle is exactly one frame.
        EXPECT_EQ(s->screenRect, (Rect{0, 0, c.frameWidth, 12})) << c.file;
        EXPECT_EQ(LightDirty + SceneDirty + RebuildDrawList, 3) << c.file;
        EXPECT_EQ(s->needsFullDraw, 0) << c.file;
        // JPEG is lossy, so pixels are compared only for BMP and PNG.
        const bool lossless = c.format != StripFormat::Jpeg;
        // Every strip here is at least 64 wide and 12 high, so (33, 5) is inside each one.
        for (auto [x, y] : {std::pair{0, 0}, {c.width - 1, 11}, {33, 5}}) {
            if (!lossless) continue;
            EXPECT_EQ(*PixelAt(*s->image->buffer, x, y), StripColour(x, y)) << c.file << " " << x;
        }
        DeleteSprite(s);
    }
}

TEST_F(SpriteImagesTest, SpritesLoadFromBmpAndPngBytesInMemory) {
    const std::vector<uint8_t> bmp = testing::BmpBytes(30, 4);
    Write("m.png", StripFormat::Png, 30, 4);
    const std::vector<uint8_t> png = testing::ReadWholeFile(root.Path() + "/m.png");
    for (const std::vector<uint8_t>* bytes : {&bmp, &png}) {
        void* block = platform::AllocateBlock(bytes->size());
        std::copy(bytes->begin(), bytes->end(), static_cast<uint8_t*>(block));
        // Arguments: the block and its length, colour key 0x40, 2 frames and speed 0. With 2
        // frames, 30 / 2 gives frame 1 as {15, 0, 30, 4}.
        Sprite* s = LoadSpriteFromMemory(block, static_cast<int32_t>(bytes->size()), 0x40, 2, 0, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frameRects[1], (Rect{15, 0, 30, 4}));
        EXPECT_EQ(s->image->colorKey, 0x40);
        // The bottom-right pixel checks that the decoded picture matches the strip, for both BMP
        // and PNG bytes.
        EXPECT_EQ(*PixelAt(*s->image->buffer, 29, 3), StripColour(29, 3));
        platform::FreeBlock(block);
    }
    EXPECT_EQ(testing::ListOrders().size(), 2u);
}

// A picture in a block of the allocator, whole and followed by spare bytes,
// read from its start or from inside the block: a length that stays in the
// block loads; one that runs past the block's end is refused with the load's
// error (the bytes past it would be read otherwise), by every memory loader.
TEST_F(SpriteImagesTest, MemoryLoadsRefuseALengthRunningPastTheirBlock) {
    const std::vector<uint8_t> bmp = testing::BmpBytes(30, 4);
    const auto size = static_cast<int32_t>(bmp.size());
    struct Case {
        const char* name;
        int32_t at;       // where the picture starts in the block
        int32_t spare;    // bytes of the block after the picture
        int32_t length;   // told to the loader
        bool loads;
    };
    // Example: "inside the block, one byte past it" builds a block of 16 + size + 8 bytes with the
    // picture at 16. A length of size + 9 then ends one byte beyond the block.
    const Case cases[] = {
        {"the whole block", 0, 0, size, true},
        {"less than the block", 0, 40, size, true},
        {"up to the block's end", 0, 40, size + 40, true},
        {"one byte past the block", 0, 40, size + 41, false},
        {"far past the block", 0, 0, size + 100000, false},
        {"inside the block, up to its end", 16, 8, size + 8, true},
        {"inside the block, one byte past it", 16, 8, size + 9, false},
    };
    for (const Case& c : cases) {
        // The block is zeroed, so the spare bytes after the picture hold defined values.
        auto* block = static_cast<uint8_t*>(platform::AllocateZeroedBlock(size_t(c.at + size + c.spare)));
        ASSERT_NE(block, nullptr);
        std::copy(bmp.begin(), bmp.end(), block + c.at);
        const uint8_t* picture = block + c.at;
        // Discards any earlier output, so only this round's reports are checked.
        Output();
        Sprite* s = LoadSpriteFromMemory(picture, c.length, -1, 1, 0, nullptr);
        EXPECT_EQ(s != nullptr, c.loads) << c.name;
        // Reported clears the output and StopFlag, so each of the three loaders is judged on its
        // own report.
        EXPECT_EQ(Reported("Error loading image from memory"), !c.loads) << c.name;
        PixelSurface* surface = LoadSurfaceFromMemory(picture, c.length, -1);
        EXPECT_EQ(surface != nullptr, c.loads) << c.name;
        EXPECT_EQ(Reported("Error loading image from memory"), !c.loads) << c.name;
        // The alpha loader returns nothing, so a holder sprite is placed and the result is read
        // from its alphaSurface.
        Sprite* holder = testing::PlaceSprite(0, 0);
        LoadSpriteAlphaFromMemory(holder, picture, c.length);
        EXPECT_EQ(holder->alphaSurface != nullptr, c.loads) << c.name;
        EXPECT_EQ(Reported("Error loading image from memory"), !c.loads) << c.name;
        FreeImageSurface(surface);
        // The reset takes away the sprite loaded from memory, the holder and its alpha surface
        // before the block is freed.
        testing::ResetSpriteWorld();
        platform::FreeBlock(block);
    }
}

TEST_F(SpriteImagesTest, FilesThatDoNotLoadReportTheNameAndLeaveNoSprite) {
    Write("good.png", StripFormat::Png, 40, 8);
    std::vector<uint8_t> bytes = testing::ReadWholeFile(root.Path() + "/good.png");
    {
        // cut.png is the first 30 bytes of a valid PNG, and junk.png is plain text. The inner
        // scope closes both streams, so the files are complete before any load.
        std::ofstream cut(root.Path() + "/cut.png", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(bytes.data()), 30);
        std::ofstream junk(root.Path() + "/junk.png", std::ios::binary);
        junk << "this is no picture at all, just words";
    }
    const char* names[] = {"missing.png", "cut.png", "junk.png"};
    for (const char* name : names) {
        Output();
        EXPECT_EQ(LoadSprite(name, -1, 1, 0, nullptr), nullptr) << name;
        EXPECT_TRUE(Reported(Tried(name))) << name;
        // A failed file load must not leave even a partly built sprite in the list.
        EXPECT_EQ(SpriteListHead, nullptr) << name;
        EXPECT_EQ(LoadSurface(name, -1), nullptr) << name;
        EXPECT_TRUE(Reported(Tried(name))) << name;
    }
    // A name from the root of the file system is tried as it stands.
    const std::string absolute = root.Path() + "/nowhere/missing.png";
    // The absolute path is reported unchanged, not prefixed with the application folder.
    EXPECT_EQ(LoadSurface(absolute.c_str(), -1), nullptr);
    EXPECT_TRUE(Reported("Error loading image " + absolute));
    // The bytes start like a BMP but hold nothing after. sizeof includes the trailing NUL.
    const char junk[] = "BM but nothing after";
    EXPECT_EQ(LoadSpriteFromMemory(junk, sizeof junk, -1, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(Reported("Error loading image from memory"));
    EXPECT_EQ(LoadSurfaceFromMemory(junk, sizeof junk, -1), nullptr);
    EXPECT_TRUE(Reported("Error loading image from memory"));
    // A null pointer with a nonzero length is refused with the same memory-load report.
    EXPECT_EQ(LoadSpriteFromMemory(nullptr, 100, -1, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(Reported("Error loading image from memory"));
    EXPECT_EQ(SpriteListHead, nullptr);
}

TEST_F(SpriteImagesTest, TheProcedureHearsTheCreationEventAndTheKeyIsSet) {
    Write("p.bmp", StripFormat::Bmp, 20, 2);
    // The sprite is loaded with colour key 0xF800, one frame and the script procedure "plain".
    Sprite* s = LoadSprite("p.bmp", 0xF800, 1, 0, Procedure(application, "plain"));
    ASSERT_NE(s, nullptr);
    // The procedure runs during creation, so its message is already in the output when LoadSprite
    // returns.
    EXPECT_EQ(Output(), "event 1\n");
    EXPECT_EQ(s->image->colorKey, 0xF800);
    PixelSurface* surface = LoadSurface("p.bmp", 0x1234);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->colorKey, 0x1234);
    FreeImageSurface(surface);
    // A key of -1 leaves a negative colorKey, which differs from the explicit keys above.
    surface = LoadSurface("p.bmp", -1);
    EXPECT_LT(surface->colorKey, 0);
    FreeImageSurface(surface);
}

TEST_F(SpriteImagesTest, AClonesDeletionLeavesTheSourcesSurfacesAlive) {
    Write("c.png", StripFormat::Png, 40, 10);
    Sprite* source = LoadSprite("c.png", -1, 4, 3, Procedure(application, "plain"));
    // Of option bits 2, 26 and 9, the clone is checked to keep only bit 9.
    source->options = SpriteOptionBit(2) | SpriteOptionBit(26) | SpriteOptionBit(9);
    source->alphaSurface = NewSurface(40, 10);
    // Marked as owned, so the source's own deletion must free this surface.
    source->ownsAlpha = 1;
    source->x = 12.5;
    source->zOrder = 4;
    source->userData = 99;
    char id[] = "ship";
    // The id text is put in an allocator block. The clone must get its own copy with the same
    // text, not the same pointer.
    source->idText = static_cast<char*>(platform::AllocateBlock(sizeof id));
    std::copy(std::begin(id), std::end(id), source->idText);
    // Grid range words set on the source are not inherited: the clone's come out as -1.
    source->gridRange[2] = source->gridRange[3] = 5;
    Sprite* clone = CloneSprite(source);
    EXPECT_EQ(clone->image, source->image);
    EXPECT_EQ(clone->alphaSurface, source->alphaSurface);
    EXPECT_EQ(clone->ownsImage, 0);
    EXPECT_EQ(clone->ownsAlpha, 0);
    EXPECT_EQ(clone->options, SpriteOptionBit(9));
    EXPECT_EQ(clone->frameCount, 4);
    // 40 / 4 gives frames 10 wide, so frame 3 is {30, 0, 40, 10}.
    EXPECT_EQ(clone->frameRects[3], (Rect{30, 0, 40, 10}));
    EXPECT_EQ(clone->x, 12.5);
    EXPECT_EQ(clone->zOrder, 4);
    EXPECT_EQ(clone->userData, 99);
    EXPECT_EQ(clone->procedure, source->procedure);
    EXPECT_EQ(clone->creationOrder, source->creationOrder + 1);
    EXPECT_EQ(clone->gridRange[3], -1);
    ASSERT_NE(clone->idText, nullptr);
    EXPECT_NE(clone->idText, source->idText);
    EXPECT_STREQ(clone->idText, "ship");
    // x = 12.5 truncates to 12, and one frame is 10 × 10, so the rectangle is {12, 0, 22, 10}.
    EXPECT_EQ(clone->screenRect, (Rect{12, 0, 22, 10}));
    // The newest sprite is placed at the head of the list.
    EXPECT_EQ(SpriteListHead, clone);
    PixelSurface* image = source->image;
    PixelSurface* alpha = source->alphaSurface;
    // The source's grid words are set back to -1, as on the clone, before either sprite is
    // deleted.
    source->gridRange[2] = source->gridRange[3] = -1;
    DeleteSprite(clone);
    // The clone owned neither surface, so deleting it frees nothing.
    EXPECT_TRUE(IsLiveSurface(image));
    EXPECT_TRUE(IsLiveSurface(alpha));
    EXPECT_NE(image->buffer, nullptr);
    // The source owns both surfaces, so deleting it frees them.
    DeleteSprite(source);
    EXPECT_FALSE(IsLiveSurface(image));
    EXPECT_FALSE(IsLiveSurface(alpha));
}

// The surfaces a deleted or re-pictured sprite owned stay alive while
// another sprite still draws them: that sprite takes them over, and the last
// one to let go frees them.
TEST_F(SpriteImagesTest, ASharedPictureOutlivesItsOwnerUntilTheLastSpriteLetsGo) {
    Write("t.png", StripFormat::Png, 40, 10);
    Write("u.bmp", StripFormat::Bmp, 20, 10);
    Sprite* source = LoadSprite("t.png", -1, 2, 0, nullptr);
    LoadSpriteAlpha(source, "t.png");
    PixelSurface* image = source->image;
    PixelSurface* alpha = source->alphaSurface;
    Sprite* older = CloneSprite(source);
    Sprite* newer = CloneSprite(source);
    // Deleting the owner passes ownership of both surfaces to the newest sprite still sharing
    // them, not to the older clone.
    DeleteSprite(source);
    ASSERT_TRUE(IsLiveSurface(image));
    ASSERT_TRUE(IsLiveSurface(alpha));
    EXPECT_EQ(newer->ownsImage, 1);  // the newest sharer
    EXPECT_EQ(newer->ownsAlpha, 1);
    EXPECT_EQ(older->ownsImage, 0);
    // With the newest sharer gone, ownership moves on to the remaining clone.
    DeleteSprite(newer);
    ASSERT_TRUE(IsLiveSurface(image));
    EXPECT_EQ(older->ownsImage, 1);
    // The last sharer letting go frees it.
    SetSpriteSurface(older, nullptr, 1, 0);
    EXPECT_FALSE(IsLiveSurface(image));
    EXPECT_TRUE(IsLiveSurface(alpha));
    // A new picture for a sprite whose clone shares the old one keeps the
    // old one for the clone (a freed one could come back as the new one).
    EXPECT_EQ(ReplaceSprite(older, "u.bmp", -1, 1, 0, nullptr), older);
    PixelSurface* second = older->image;
    Sprite* clone = CloneSprite(older);
    // The clone shares second, so replacing older's picture hands second to the clone instead of
    // freeing it.
    EXPECT_EQ(ReplaceSprite(older, "t.png", -1, 1, 0, nullptr), older);
    ASSERT_TRUE(IsLiveSurface(second));
    EXPECT_NE(older->image, second);
    EXPECT_EQ(clone->image, second);
    EXPECT_EQ(clone->ownsImage, 1);
    // t.png is loaded as a single frame, so the width is the full 40.
    EXPECT_EQ(older->width, 40);
    DeleteSprite(clone);
    // The clone became second's owner, so deleting it frees second.
    EXPECT_FALSE(IsLiveSurface(second));
    DeleteSprite(older);
    // older still owns the alpha surface taken over when source was deleted, so deleting older
    // frees it.
    EXPECT_FALSE(IsLiveSurface(alpha));
}

// A sprite given back its own picture or alpha surface keeps it, owned as
// before, instead of freeing it under itself; a picture that is also its
// alpha surface is freed once.
TEST_F(SpriteImagesTest, ASpritesOwnSurfacesGivenBackStayItsOwn) {
    Write("v.png", StripFormat::Png, 30, 6);
    Sprite* s = LoadSprite("v.png", -1, 1, 0, nullptr);
    LoadSpriteAlpha(s, "v.png");
    PixelSurface* image = s->image;
    PixelSurface* alpha = s->alphaSurface;
    // The sprite gets its own picture back with 3 frames: 30 / 3 gives frame 2 as {20, 0, 30, 6}.
    // The picture is not freed, and ownership is kept.
    SetSpriteSurface(s, image, 3, 0);
    ASSERT_TRUE(IsLiveSurface(image));
    EXPECT_EQ(s->image, image);
    EXPECT_EQ(s->ownsImage, 1);
    EXPECT_EQ(s->frameRects[2], (Rect{20, 0, 30, 6}));
    SetSpriteAlphaSurface(s, alpha);
    ASSERT_TRUE(IsLiveSurface(alpha));
    EXPECT_EQ(s->ownsAlpha, 1);
    // The picture as its alpha surface too: the old alpha surface goes, the
    // picture stays and is freed once with the sprite.
    SetSpriteAlphaSurface(s, image);
    EXPECT_FALSE(IsLiveSurface(alpha));
    EXPECT_TRUE(IsLiveSurface(image));
    // The picture now serves as both image and alpha surface, so deleting the sprite frees it and
    // the check expects it gone.
    DeleteSprite(s);
    EXPECT_FALSE(IsLiveSurface(image));
}

// A load that fails inside a pass (deletions deferred) still leaves no
// sprite behind, not even a marked one.
TEST_F(SpriteImagesTest, AFailedLoadDuringAPassLeavesNoSprite) {
    Sprite* listed = CreateSprite();
    {
        // While this guard lives, deletions are deferred. The failed loads below run inside it.
        SpriteDeletionDeferral pass;
        EXPECT_EQ(LoadSprite("absent.png", -1, 1, 0, nullptr), nullptr);
        EXPECT_TRUE(Reported(Tried("absent.png")));
        const char junk[] = "no picture";
        EXPECT_EQ(LoadSpriteFromMemory(junk, sizeof junk, -1, 1, 0, nullptr), nullptr);
        EXPECT_TRUE(Reported("Error loading image from memory"));
    }
    // Only the sprite created before the guard remains, as both head and tail, so nothing was left
    // marked for a later flush.
    EXPECT_EQ(SpriteListHead, listed);
    EXPECT_EQ(SpriteListTail, listed);
}

TEST_F(SpriteImagesTest, ACloneBuildsItsMasksAndReadsItsCollideList) {
    // Static counters, because the hook lambdas capture nothing.
    static int builds, parses;
    builds = parses = 0;
    // Both hooks are replaced with counters to see which steps a clone takes.
    SpriteLinks.buildMasks = [](Sprite*) { ++builds; };
    SpriteLinks.parseCollideList = [](Sprite*) { ++parses; };
    Sprite* source = CreateSprite();
    CloneSprite(source);
    // Without option bit 22, no masks are built.
    EXPECT_EQ(builds, 0);
    source->options = SpriteOptionBit(22);
    CloneSprite(source);
    EXPECT_EQ(builds, 1);
    // The collide list is read for both clones, whatever the options.
    EXPECT_EQ(parses, 2);
}

TEST_F(SpriteImagesTest, ReplacingThePictureFreesTheOldOneAndAFailureDeletesTheSprite) {
    Write("a.bmp", StripFormat::Bmp, 30, 5);
    Write("b.png", StripFormat::Png, 80, 6);
    Sprite* s = LoadSprite("a.bmp", -1, 3, 0, nullptr);
    // The old picture is released (a leak shows in the leak check at exit).
    EXPECT_EQ(ReplaceSprite(s, "b.png", 7, 2, 9, Procedure(application, "plain")), s);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->width, 40);
    EXPECT_EQ(s->height, 6);
    EXPECT_EQ(s->animSpeed, 9);
    EXPECT_EQ(s->image->colorKey, 7);
    // The frame table is rebuilt, so a frame beyond the new count is empty.
    EXPECT_EQ(s->frameRects[2], (Rect{}));  // the third frame of before is gone
    Output();
    // A replacement whose file fails to load returns null and deletes the sprite itself, leaving
    // the list empty.
    EXPECT_EQ(ReplaceSprite(s, "nothing.png", -1, 1, 0, nullptr), nullptr);
    EXPECT_TRUE(Reported(Tried("nothing.png")));
    EXPECT_EQ(SpriteListHead, nullptr);
}

TEST_F(SpriteImagesTest, AlphaSurfacesAreOwnedWhenLoadedAndKeptWhenALoadFails) {
    Write("s.png", StripFormat::Png, 10, 10);
    Write("alpha.bmp", StripFormat::Bmp, 10, 10);
    Sprite* s = LoadSprite("s.png", -1, 1, 0, nullptr);
    // Mode 1 makes the dirty-rectangle list record entries, so the alpha load is seen to add one.
    GameDirtyRects.mode = 1;
    LoadSpriteAlpha(s, "alpha.bmp");
    ASSERT_NE(s->alphaSurface, nullptr);
    EXPECT_EQ(s->ownsAlpha, 1);
    EXPECT_EQ(GameDirtyRects.count, 1);
    PixelSurface* owned = s->alphaSurface;
    // A failed alpha load reports the path and leaves the previous alpha surface in place.
    LoadSpriteAlpha(s, "none.bmp");
    EXPECT_TRUE(Reported(Tried("none.bmp")));
    EXPECT_EQ(s->alphaSurface, owned);
    PixelSurface* given = NewSurface(10, 10);
    // A surface given by the caller replaces the owned one, which is freed. The new one is not
    // owned.
    SetSpriteAlphaSurface(s, given);
    EXPECT_FALSE(IsLiveSurface(owned));
    EXPECT_EQ(s->ownsAlpha, 0);
    const std::vector<uint8_t> bmp = testing::BmpBytes(10, 10);
    // Loading over a surface the sprite does not own replaces it without freeing it. The loaded
    // one is owned.
    LoadSpriteAlphaFromMemory(s, bmp.data(), static_cast<int32_t>(bmp.size()));
    EXPECT_TRUE(IsLiveSurface(given));
    EXPECT_EQ(s->ownsAlpha, 1);
    DeleteSprite(s);
    // The given surface was never the sprite's, so the caller frees it.
    EXPECT_TRUE(IsLiveSurface(given));
    FreeImageSurface(given);
}

TEST_F(SpriteImagesTest, ASurfaceGivenToASpriteStaysTheCallers) {
    PixelSurface* surface = NewSurface(60, 8);
    Sprite* s = CreateSprite();
    // 60 / 3 gives frame 2 as {40, 0, 60, 8}. The trailing argument is 2.
    SetSpriteSurface(s, surface, 3, 2);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->frameRects[2], (Rect{40, 0, 60, 8}));
    EXPECT_EQ(s->ownsImage, 0);
    EXPECT_EQ(s->needsFullDraw, 0);
    // With no image the sprite needs the full drawing path.
    SetSpriteSurface(s, nullptr, 1, 0);
    EXPECT_EQ(s->image, nullptr);
    EXPECT_EQ(s->needsFullDraw, 1);
    // The surface is given back before deletion, to show that deleting the sprite leaves an
    // unowned surface alive.
    SetSpriteSurface(s, surface, 1, 0);
    DeleteSprite(s);
    EXPECT_TRUE(IsLiveSurface(surface));
    FreeImageSurface(surface);
}

TEST_F(SpriteImagesTest, OffsetsMoveTheSpriteAndRaiseFlagsOnlyWhenItEntersOrLeavesTheList) {
    Sprite* s = testing::PlaceSprite(10, 10);
    // Building the draw list first puts the sprite in it and clears the flags, so only later
    // changes raise them.
    RebuildDrawList = 1;
    UpdateDrawList();
    LightDirty = 0;
    // From (10, 10) the sprite moves to (15, 7.5). The top truncates to 7, giving {15, 7, 25, 17}
    // for a 10 × 10 sprite.
    OffsetSprite(s, 5, -2.5);
    EXPECT_EQ(s->x, 15);
    EXPECT_EQ(s->y, 7.5);
    EXPECT_EQ(s->screenRect, (Rect{15, 7, 25, 17}));
    // Moving within the screen keeps the sprite listed, so no flag rises.
    EXPECT_EQ(SceneDirty, 0);
    // Leaving the screen takes the sprite out of the list, which raises both flags.
    OffsetSprite(s, 1000, 0);  // off the screen
    EXPECT_EQ(SceneDirty, 1);
    EXPECT_EQ(LightDirty, 1);
    SceneDirty = 0;
    s->rectChanged = 0;
    // A zero offset does not count as a change of rectangle.
    OffsetSprite(s, 0, 0);
    EXPECT_EQ(s->rectChanged, 0);
}

TEST_F(SpriteImagesTest, MarkingByIdOrMapCountsAndMarks) {
    Sprite* ships[3];
    for (Sprite*& s : ships) s = CreateSprite();
    const char id[] = "ship";
    // Both sprites get the hash of "ship", and the search for "SHIP" still finds them.
    ships[0]->idHash = ships[2]->idHash = HashName(id, 4);
    ships[1]->mapId = 4;
    ships[2]->mapId = 4;
    EXPECT_EQ(MarkSpritesById("SHIP"), 2);
    EXPECT_EQ(ships[0]->deletePending, 1);
    EXPECT_EQ(ships[1]->deletePending, 0);
    EXPECT_EQ(MarkSpritesById("rock"), 0);
    // Counts both sprites of map 4, including the one already marked by id.
    EXPECT_EQ(MarkSpritesOfMap(4), 2);
    EXPECT_EQ(ships[1]->deletePending, 1);
    Sprite* other = CreateSprite();
    // Map 0 marks every sprite whatever its map: the three ships plus other.
    EXPECT_EQ(MarkSpritesOfMap(0), 4);
    EXPECT_EQ(other->deletePending, 1);
    // Flushing deletes every marked sprite and returns how many it deleted.
    EXPECT_EQ(FlushSprites(), 4);
    Sprite* fresh = CreateSprite();
    EXPECT_EQ(MarkSpritesById(""), 1);
    EXPECT_EQ(fresh->deletePending, 1);
}

}  // namespace
}  // namespace qob
