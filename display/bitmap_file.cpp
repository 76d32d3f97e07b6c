// display/bitmap_file.cpp
// The ".bmp" writer.
#include "display/bitmap_file.h"

#include <string>
#include <vector>

#include "platform/files.h"

namespace qob {
namespace {

constexpr uint32_t kHeaderBytes = 66;

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> MakeHeader(uint32_t width, uint32_t height, uint32_t rowBytes) {
    std::vector<uint8_t> header;
    header.reserve(kHeaderBytes);
    const uint32_t imageBytes = rowBytes * height;
    header.push_back('B');
    header.push_back('M');
    PutLittleEndian(header, kHeaderBytes + imageBytes, 4);  // file size
    PutLittleEndian(header, 0, 4);                          // two reserved words
    PutLittleEndian(header, kHeaderBytes, 4);               // offset of the pixels
    PutLittleEndian(header, 40, 4);                         // information header size
    PutLittleEndian(header, width, 4);
    PutLittleEndian(header, height, 4);                     // positive: rows bottom-up
    PutLittleEndian(header, 1, 2);                          // planes
    PutLittleEndian(header, 16, 2);                         // bits per pixel
    PutLittleEndian(header, 3, 4);                          // BI_BITFIELDS
    PutLittleEndian(header, imageBytes, 4);
    for (int i = 0; i < 4; ++i) PutLittleEndian(header, 0, 4);  // resolutions, colours used and important
    PutLittleEndian(header, 0xF800, 4);
    PutLittleEndian(header, 0x07E0, 4);
    PutLittleEndian(header, 0x001F, 4);
    return header;
}

// The whole file: headers, then the rows bottom-up.
std::string BitmapBytes(const PixelBuffer& buffer) {
    const uint32_t width = static_cast<uint32_t>(buffer.width), height = static_cast<uint32_t>(buffer.height);
    const uint32_t rowBytes = (2 * width + 3) & ~3u;
    const std::vector<uint8_t> header = MakeHeader(width, height, rowBytes);
    std::string bytes(header.begin(), header.end());
    bytes.reserve(header.size() + size_t{rowBytes} * height);
    std::string row(rowBytes, '\0');  // the padding stays zero
    for (int64_t y = int64_t{buffer.height} - 1; y >= 0; --y) {
        const uint16_t* pixels = PixelRow(buffer, y);
        for (uint32_t x = 0; x < width; ++x) {
            row[2 * x] = static_cast<char>(pixels[x] & 0xFF);
            row[2 * x + 1] = static_cast<char>(pixels[x] >> 8);
        }
        bytes += row;
    }
    return bytes;
}

}  // namespace

int SaveSurfaceBitmap(const PixelSurface* surface, const char* name) {
    if (surface == nullptr || name == nullptr || surface->buffer == nullptr) return 0;
    std::string path = std::string(name) + ".bmp";
    if (!platform::IsAbsolutePath(path)) path = platform::GetApplicationDirectory() + path;
    // Written whole to a file beside it and renamed over it: a failed save
    // leaves a picture saved before as it was.
    return platform::WriteFileBytes(path, BitmapBytes(*surface->buffer)) ? 1 : 0;
}

}  // namespace qob
