// compiler/compiled_file/compiled_file.cpp
// Reading compiled files: a file read whole (or prepared at start-up),
// deciphered and decoded, on a helper thread for a large one while its
// program is built, and the test of whether a compiled file is current.

#include "compiler/compiled_file/compiled_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compiled_file/followed_image.h"
#include "compiler/compiled_file/program_loader.h"
#include "compiler/compiled_file/record_layout.h"
#include "compiler/progress_window.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "platform/memory.h"
#include "runtime/data/cipher.h"
#include "runtime/data/prefix_coder.h"
#include "runtime/memory/node_room_ahead.h"
#include "runtime/memory/pool.h"
#include "runtime/vm/program_context.h"
#include "runtime/vm/version.h"

namespace qob {

namespace {

using namespace compiled;

// A buffer of the process heap, not cleared when made. Freed, its pages go
// back to the allocator, where the program's own blocks take them over
// instead of faulting in fresh ones. A large buffer (a whole file, its
// decoded image) is filled at once: it starts on a huge-page boundary inside
// a block taken that much longer, advised for huge pages, so that filling it
// costs a fault per 2 MiB rather than one per 4 KiB page.
class HeapBuffer {
public:
    explicit HeapBuffer(size_t size) : size(size) {
        if (size < kLargeBuffer) {
            block = platform::AllocateBlock(size);
            bytes = static_cast<uint8_t*>(block);
            return;
        }
        constexpr size_t kMask = platform::kHugePageSize - 1;
        const size_t whole = (size + kMask) & ~kMask;
        block = platform::AllocateBlock(whole + platform::kHugePageSize);
        if (!block) return;
        bytes = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block) + kMask) & ~uintptr_t{kMask});
        platform::AdviseHugePages(bytes, whole);
    }
    HeapBuffer(HeapBuffer&& other) noexcept
        : block(std::exchange(other.block, nullptr)), bytes(std::exchange(other.bytes, nullptr)), size(other.size) {}
    HeapBuffer& operator=(HeapBuffer&& other) noexcept {
        if (this != &other) {
            platform::FreeBlock(block);
            block = std::exchange(other.block, nullptr);
            bytes = std::exchange(other.bytes, nullptr);
            size = other.size;
        }
        return *this;
    }
    HeapBuffer(const HeapBuffer&) = delete;
    ~HeapBuffer() { platform::FreeBlock(block); }

    bool Made() const { return bytes != nullptr; }
    // The buffer becomes its first length bytes; the block stays whole.
    void Shorten(size_t length) { size = std::min(size, length); }
    // Whether a buffer of this size starts on a huge page.
    static bool IsLarge(size_t size) { return size >= kLargeBuffer; }
    std::span<uint8_t> Bytes() { return {bytes, bytes ? size : 0}; }
    std::span<const uint8_t> Bytes() const { return {bytes, bytes ? size : 0}; }
    // The allocator's block, now the caller's to free; the buffer is empty.
    void* Release() {
        bytes = nullptr;
        return std::exchange(block, nullptr);
    }

private:
    static constexpr size_t kLargeBuffer = size_t{1} << 20;

    void* block = nullptr;     // the allocator's block
    uint8_t* bytes = nullptr;  // the buffer inside it
    size_t size;
};
using DecodedImage = HeapBuffer;

// Decoded images from this size on are faulted in ahead of the decoder (a
// large buffer starts on a huge page, as the helper needs).
constexpr size_t kPrefaultedImage = size_t{1} << 20;

// A whole file in one buffer read at once; none when it cannot be read.
std::optional<HeapBuffer> ReadWholeFile(const char* fileName) {
    std::FILE* file = platform::OpenFile(fileName, "rb");
    if (!file) return std::nullopt;
    struct stat info;
    std::optional<HeapBuffer> buffer;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<size_t>(info.st_size);
        buffer.emplace(size);
        // A file that changed size meanwhile is read no further: its length
        // field no longer fits and decoding refuses it.
        if (!buffer->Made() || std::fread(buffer->Bytes().data(), 1, size, file) != size) buffer.reset();
    }
    std::fclose(file);
    if (!buffer) {
        // Not a plain file, or it changed: read it the general way.
        const std::optional<std::string> bytes = platform::ReadFileBytes(fileName);
        if (!bytes) return std::nullopt;
        buffer.emplace(bytes->size());
        if (!buffer->Made()) return std::nullopt;
        std::memcpy(buffer->Bytes().data(), bytes->data(), bytes->size());
    }
    return buffer;
}

// The image length a compiled file's last four bytes give, deciphered; none
// for a length the file cannot hold (every coded byte takes at least one bit).
std::optional<uint32_t> ImageLengthOf(std::span<const uint8_t, 4> lengthField, size_t fileSize) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(lengthField[i]) << (8 * i);
    if (length < kCompiledHeaderSize || length / 8 > fileSize - 4) return std::nullopt;
    return length;
}

// Deciphers a whole file in place: the length of the image it carries, none
// for a file that cannot carry one.
std::optional<uint32_t> DecipherFile(std::span<uint8_t> file) {
    if (file.size() < 5 || file.size() > INT32_MAX) return std::nullopt;
    CipherBytes(file.data(), static_cast<int32_t>(file.size()), kCompiledFileKey, true, 0);
    return ImageLengthOf(file.subspan(file.size() - 4).first<4>(), file.size());
}

// Images from this size on are decoded while their programs are built (see
// FollowedImage): below it, starting a helper costs more than it saves.
constexpr size_t kFollowedImage = size_t{256} << 10;

// Deciphers a whole file in place and decodes the image it carries.
std::optional<DecodedImage> DecodeInPlace(std::span<uint8_t> file) {
    const std::optional<uint32_t> length = DecipherFile(file);
    if (!length) return std::nullopt;
    const size_t coded = file.size() - 4;
    DecodedImage image(*length);
    if (!image.Made()) return std::nullopt;
    // The decoder writes a large image front to back, a few bytes a step: a
    // helper thread faults its fresh pages in ahead of it.
    std::optional<platform::BackgroundPrefault> faulting;
    if (image.Bytes().size() >= kPrefaultedImage) {
        faulting.emplace(image.Bytes().data(), image.Bytes().size());
        faulting->Allow(image.Bytes().size());
    }
    if (!ShannonFanoUncompress(file.first(coded), image.Bytes()).Ok()) return std::nullopt;
    return image;
}

// A buffer for a file and the image it decodes to together: the file is
// read into its end and the image restored from its start, over the coded
// bytes already read, which it must not overtake. The room beyond the longer
// of the two lets the image run ahead of the coded bytes where the file's
// start codes better than the rest; a large buffer takes the rest of its last
// huge page as well, which costs nothing more.
constexpr size_t kLeastLead = size_t{64} << 10;
size_t SharedBufferSize(size_t imageLength, size_t fileSize) {
    const size_t least = std::max(imageLength, fileSize) + std::max(kLeastLead, imageLength / 32);
    if (!HeapBuffer::IsLarge(least)) return least;
    constexpr size_t kMask = platform::kHugePageSize - 1;
    return (least + kMask) & ~kMask;
}

// Decodes a file of size bytes read (still enciphered) into the end of
// buffer, to the image of the length its last bytes announced when they were
// read first; false when the bytes now give another length (the file changed
// in between) or cannot be decoded so.
// A large image is only started here (see FollowedImage): its header is
// decoded, the rest follows.
bool DecodeAtEnd(std::span<uint8_t> buffer, size_t size, uint32_t length, std::unique_ptr<FollowedImage>& followed) {
    const size_t at = buffer.size() - size;
    const size_t coded = size - 4;
    const auto lengthAgain = [&] { return ImageLengthOf(buffer.subspan(at + coded).first<4>(), size); };
    if (length < kFollowedImage) {
        CipherBytes(buffer.data() + at, static_cast<int32_t>(size), kCompiledFileKey, true, 0);
        return lengthAgain() == length && ShannonFanoUncompressInPlace(buffer, at, coded, length).Ok();
    }
    // A large file is deciphered in pieces, each with the key where the
    // whole file's deciphering would be there: the length field, the start,
    // and the rest as its decoding goes.
    CipherBytes(buffer.data() + at + coded, 4, kCompiledFileKey, true, static_cast<int32_t>(coded));
    if (lengthAgain() != length) return false;
    const size_t deciphered = std::min(coded, FollowedImage::kDecipheredFirst);
    CipherBytes(buffer.data() + at, static_cast<int32_t>(deciphered), kCompiledFileKey, true, 0);
    followed = std::make_unique<FollowedImage>(PrefixDecoding(buffer, at, coded, length), buffer.first(length), at,
                                               buffer.subspan(at, coded), deciphered);
    if (followed->WaitFor(kCompiledHeaderSize) >= kCompiledHeaderSize) return true;
    followed.reset();
    return false;
}

// Room for the nodes of an image of that length, made now when it is large
// enough to be faulted in ahead: the helper may go as far as the nodes of
// most programs reach, and the walk that builds them allows it further.
// (Allowed the whole room when made at start-up, a load took 0.13 ms less
// on an idle machine and 0.17 ms more on a busy one.)
constexpr uint64_t kNodeBytesAheadPerImageByte = 4;
NodeRoomAhead MakeNodeRoomAhead(uint32_t imageLength, std::span<uint8_t> lead = {}) {
    const uint64_t body = imageLength - std::min<uint64_t>(imageLength, kCompiledHeaderSize);
    const uint64_t room = body * kRoomPerImageByte;
    if (room < kPrefaultedRoom) return {};
    NodeRoomAhead made(room, lead);
    made.Allow(body * kNodeBytesAheadPerImageByte);
    return made;
}

// A compiled file's size and the image length its last four bytes announce;
// none for a file that cannot carry an image.
struct AnnouncedImage {
    size_t fileSize = 0;
    uint32_t length = 0;
};
std::optional<AnnouncedImage> ReadAnnouncedImage(int descriptor) {
    struct stat info;
    uint8_t lengthField[4];
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 5 || info.st_size > INT32_MAX ||
        pread(descriptor, lengthField, 4, info.st_size - 4) != 4)
        return std::nullopt;
    const auto size = static_cast<size_t>(info.st_size);
    CipherBytes(lengthField, 4, kCompiledFileKey, true, static_cast<int32_t>(size - 4));
    const std::optional<uint32_t> length = ImageLengthOf(lengthField, size);
    if (!length) return std::nullopt;
    return AnnouncedImage{size, *length};
}

// What start-up made for the compiled file it expects to be loaded (see
// PrepareLoadOf), as that file announced its image then: the buffer it is
// read and decoded into and the room for its nodes, faulted in by one helper
// in that order while start-up goes on. The room, and with it the helper,
// goes first.
struct PreparedLoad {
    PreparedLoad(std::string path, AnnouncedImage announced)
        : path(std::move(path)), announced(announced),
          buffer(SharedBufferSize(announced.length, announced.fileSize)),
          room(MakeNodeRoomAhead(announced.length, buffer.Bytes())) {}

    const std::string path;
    const AnnouncedImage announced;
    HeapBuffer buffer;
    NodeRoomAhead room;
};
std::unique_ptr<PreparedLoad> gPreparedLoad;

// What start-up prepared, when it was prepared for this file announcing this
// image (and so is what a read of it would make now); else null, and what
// was prepared has gone back, before the read makes its own.
std::unique_ptr<PreparedLoad> TakePreparedLoad(std::unique_ptr<PreparedLoad>& prepared, const char* fileName,
                                               const AnnouncedImage& announced) {
    std::unique_ptr<PreparedLoad> taken = std::move(prepared);
    if (taken && taken->path == fileName && taken->announced.fileSize == announced.fileSize &&
        taken->announced.length == announced.length)
        return taken;
    return nullptr;
}

// Reads a whole file into the buffer its image is decoded to, and decodes it
// there (see SharedBufferSize): one buffer of fresh memory, filled once,
// instead of one for the file and one for the image. None when the file
// cannot be read or decoded so (the image would overtake its coded bytes, or
// the file changed meanwhile, or it is damaged): the caller reads it the
// plain way then, which finds out which.
std::optional<DecodedImage> ReadAndDecodeInOneBuffer(const char* fileName, NodeRoomAhead& nodeRoom,
                                                     std::unique_ptr<PreparedLoad>& prepared,
                                                     std::unique_ptr<FollowedImage>& followed) {
    std::FILE* file = platform::OpenFile(fileName, "rb");
    if (!file) return std::nullopt;
    const int descriptor = fileno(file);
    std::optional<DecodedImage> image;
    if (const std::optional<AnnouncedImage> announced = ReadAnnouncedImage(descriptor)) {
        const size_t size = announced->fileSize;
        const uint32_t length = announced->length;
        if (std::unique_ptr<PreparedLoad> ready = TakePreparedLoad(prepared, fileName, *announced)) {
            // From here on the buffer may go back on any of the paths a
            // buffer made now would: the helper is done with it first.
            nodeRoom = std::move(ready->room);
            nodeRoom.EndLead();
            image.emplace(std::move(ready->buffer));
        } else {
            nodeRoom = MakeNodeRoomAhead(length);
            image.emplace(SharedBufferSize(length, size));
        }
        const std::span<uint8_t> buffer = image->Bytes();
        const auto read = [&] {
            return pread(descriptor, buffer.data() + buffer.size() - size, size, 0) == static_cast<ssize_t>(size);
        };
        if (image->Made() && read() && DecodeAtEnd(buffer, size, length, followed)) image->Shorten(length);
        else image.reset();
    }
    std::fclose(file);
    return image;
}

// The image IsCompiledFileCurrent decoded, kept for the load that follows
// while the file stays as it was, with the room made for its nodes. A large
// image may still be being decoded (its header is): the load follows it.
struct DecodedFile {
    std::string path;
    int64_t writeTime = 0;
    int64_t size = 0;
    DecodedImage image;
    NodeRoomAhead nodeRoom;
    std::unique_ptr<FollowedImage> followed;  // ended before the image goes
};
std::optional<DecodedFile> gDecodedFile;

std::optional<DecodedFile> ReadAndDecode(const char* fileName, bool& readable) {
    readable = false;
    // What start-up prepared is this read's to take, and goes back with it
    // otherwise.
    std::unique_ptr<PreparedLoad> prepared = std::move(gPreparedLoad);
    // Most files decode in the buffer they are read into; the rest are read
    // again into a buffer of their own.
    NodeRoomAhead nodeRoom;
    std::unique_ptr<FollowedImage> followed;
    if (std::optional<DecodedImage> image = ReadAndDecodeInOneBuffer(fileName, nodeRoom, prepared, followed)) {
        const std::optional<int64_t> writeTime = platform::GetFileWriteTime(fileName);
        const std::optional<int64_t> size = platform::GetFileSize(fileName);
        if (writeTime && size) {
            readable = true;
            return DecodedFile{fileName, *writeTime, *size, std::move(*image), std::move(nodeRoom), std::move(followed)};
        }
        followed.reset();
    }
    nodeRoom = {};
    prepared.reset();
    std::optional<HeapBuffer> bytes = ReadWholeFile(fileName);
    const std::optional<int64_t> writeTime = platform::GetFileWriteTime(fileName);
    if (!bytes || !writeTime) return std::nullopt;
    readable = true;
    const auto size = static_cast<int64_t>(bytes->Bytes().size());
    std::optional<DecodedImage> image = DecodeInPlace(bytes->Bytes());
    bytes.reset();  // before the nodes are made, which can take its pages
    if (!image) return std::nullopt;
    return DecodedFile{fileName, *writeTime, size, std::move(*image), {}, nullptr};
}

// Builds the program of a decoded image in the context, which keeps the
// image as long as the nodes: their texts lie in it.
Instruction* LoadDecodedImage(DecodedImage& image, const char* name, ProgramContext* context,
                              ProcedureRecord** procedureTable, int32_t& procedureCount, bool& isWinMain,
                              NodeRoomAhead nodeRoom = {}, FollowedImage* followed = nullptr) {
    auto* kept = static_cast<KeptImage*>(platform::AllocateBlock(sizeof(KeptImage)));
    if (!kept) {
        ReportRefusedFile(name, "not enough memory to rebuild it");
        return nullptr;
    }
    Instruction* first = LoadProgram(image.Bytes(), name, context, procedureTable, procedureCount, isWinMain,
                                     std::move(nodeRoom), followed);
    if (!first) {
        platform::FreeBlock(kept);
        return nullptr;
    }
    *kept = {context->keptImages, image.Release()};
    context->keptImages = kept;
    return first;
}

bool IsKeptFor(const char* fileName) {
    if (!gDecodedFile || gDecodedFile->path != fileName) return false;
    return platform::GetFileWriteTime(fileName) == gDecodedFile->writeTime &&
           platform::GetFileSize(fileName) == gDecodedFile->size;
}

int CompareVersion(std::span<const uint8_t> image) {
    const int file[3] = {static_cast<int8_t>(image[0]), static_cast<int8_t>(image[1]), static_cast<int8_t>(image[2])};
    const int runtime[3] = {kVersionMajor, kVersionMinor, kVersionRelease};
    for (int i = 0; i < 3; ++i)
        if (file[i] != runtime[i]) return file[i] < runtime[i] ? -1 : 1;
    return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeCompiledImage(std::span<const uint8_t> fileBytes) {
    std::vector<uint8_t> file(fileBytes.begin(), fileBytes.end());
    const std::optional<DecodedImage> image = DecodeInPlace(file);
    if (!image) return std::nullopt;
    return std::vector<uint8_t>(image->Bytes().begin(), image->Bytes().end());
}


Instruction* LoadCompiledProgram(const char* fileName, ProgramContext* context, ProcedureRecord** procedureTable,
                                 int32_t& procedureCount, bool& isWinMain) {
    UpdateStatusWindow(("Loading (" + FileNamePart(fileName) + ")...").c_str(), 0, 0);
    std::optional<DecodedFile> decoded;
    if (IsKeptFor(fileName)) {
        decoded = std::move(gDecodedFile);
    } else {
        bool readable;
        decoded = ReadAndDecode(fileName, readable);
        if (!decoded) {
            if (readable) ReportRefusedFile(fileName, "it is damaged");
            return nullptr;
        }
    }
    gDecodedFile.reset();
    FollowedImage* const followed = decoded->followed.get();
    if (Instruction* first = LoadDecodedImage(decoded->image, fileName, context, procedureTable, procedureCount,
                                              isWinMain, std::move(decoded->nodeRoom), followed))
        return first;
    CoderStatus status;
    if (!followed || followed->Finish(&status)) return nullptr;  // the walk has said why
    decoded.reset();
    // The image would have overtaken its coded bytes in the buffer they
    // shared: the file is read again into a buffer of its own.
    if (status == CoderStatus::OutputFull) {
        std::optional<HeapBuffer> bytes = ReadWholeFile(fileName);
        std::optional<DecodedImage> image = bytes ? DecodeInPlace(bytes->Bytes()) : std::nullopt;
        bytes.reset();
        if (image) return LoadDecodedImage(*image, fileName, context, procedureTable, procedureCount, isWinMain);
    }
    ReportRefusedFile(fileName, "it is damaged");
    return nullptr;
}

Instruction* LoadCompiledImage(std::span<const uint8_t> fileBytes, const char* name, ProgramContext* context,
                               ProcedureRecord** procedureTable, int32_t& procedureCount, bool& isWinMain) {
    std::vector<uint8_t> file(fileBytes.begin(), fileBytes.end());
    const std::optional<uint32_t> length = DecipherFile(file);
    if (length && *length >= kFollowedImage) {
        // The image is built as it is decoded (see FollowedImage).
        DecodedImage image(*length);
        if (image.Made()) {
            const std::span<uint8_t> coded(file.data(), file.size() - 4);
            FollowedImage followed(PrefixDecoding(coded, image.Bytes()), image.Bytes(), image.Bytes().size(), coded,
                                   coded.size());
            if (followed.WaitFor(kCompiledHeaderSize) >= kCompiledHeaderSize)
                if (Instruction* first = LoadDecodedImage(image, name, context, procedureTable, procedureCount,
                                                          isWinMain, {}, &followed))
                    return first;
            if (followed.Finish()) return nullptr;  // the walk has said why
        }
        ReportRefusedFile(name, "it is damaged");
        return nullptr;
    }
    std::optional<DecodedImage> image;
    if (length) {
        // Already deciphered: decoded as DecodeInPlace would.
        image.emplace(*length);
        const std::span<const uint8_t> coded(file.data(), file.size() - 4);
        if (!image->Made() || !ShannonFanoUncompress(coded, image->Bytes()).Ok())
            image.reset();
    }
    if (!image) {
        ReportRefusedFile(name, "it is damaged");
        return nullptr;
    }
    return LoadDecodedImage(*image, name, context, procedureTable, procedureCount, isWinMain);
}

void PrepareLoadOf(const char* compiledName) {
    gPreparedLoad.reset();
    // A file too short to announce an image whose room is faulted in ahead
    // is not opened: every coded byte of an image takes at least one bit.
    constexpr uint64_t kLeastFile = kPrefaultedRoom / kRoomPerImageByte / 8;
    const std::optional<int64_t> size = platform::GetFileSize(compiledName);
    if (!size || static_cast<uint64_t>(*size) < kLeastFile) return;
    std::FILE* file = platform::OpenFile(compiledName, "rb");
    if (!file) return;
    const std::optional<AnnouncedImage> announced = ReadAnnouncedImage(fileno(file));
    std::fclose(file);
    if (!announced) return;
    auto prepared = std::make_unique<PreparedLoad>(compiledName, *announced);
    if (prepared->room.Room().allocation && prepared->buffer.Made()) gPreparedLoad = std::move(prepared);
}

void DropPreparedLoad() { gPreparedLoad.reset(); }

bool HoldsPreparedLoad() { return gPreparedLoad != nullptr; }

bool IsCompiledFileCurrent(const char* sourceName, const char* compiledName) {
    gDecodedFile.reset();
    // What start-up prepared for a file found stale, or for another file,
    // goes back; what it prepared for this file a read takes.
    struct DropOnReturn {
        ~DropOnReturn() { DropPreparedLoad(); }
    } dropOnReturn;
    if (IsCompiledFileName(sourceName)) return true;
    const std::optional<int64_t> compiledTime = platform::GetFileWriteTime(compiledName);
    const std::optional<int64_t> sourceTime = platform::GetFileWriteTime(sourceName);
    if (!compiledTime || !sourceTime || *sourceTime > *compiledTime) return false;
    // A runtime built after the file was written compiles its programs again.
    const std::optional<int64_t> runtimeTime = platform::GetFileWriteTime("/proc/self/exe");
    if (!runtimeTime || *runtimeTime >= *compiledTime) return false;
    bool readable;
    std::optional<DecodedFile> decoded = ReadAndDecode(compiledName, readable);
    if (!decoded) {
        if (readable) ReportRefusedFile(compiledName, "it is damaged");
        return false;
    }
    const std::span<const uint8_t> image = decoded->image.Bytes();
    if (image[5] != kCompiledFormatVersion) {
        ReportRefusedFile(compiledName, "format version " + std::to_string(image[5]) + ", not " +
                                            std::to_string(kCompiledFormatVersion));
        return false;
    }
    if (CompareVersion(image) < 0) return false;
    gDecodedFile = std::move(decoded);
    return true;
}

}  // namespace qob
