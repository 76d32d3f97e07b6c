// tests/engine/sprites/image_strip_support.h
// Picture files the sprite tests write themselves: a strip of colours in
// 24-bit BMP, PNG and JPEG, and its bytes in memory.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qob::testing {

// Picks the writer WriteStrip uses; Bmp is the case left when the format is neither Png nor Jpeg,
// and it is the only one built in memory.
enum class StripFormat { Bmp, Png, Jpeg };

// Column x of the strip: red rising across, green by row; flat enough for
// JPEG to keep the size (only sizes are compared for JPEG).
inline void StripPixel(int32_t x, int32_t y, uint8_t rgb[3]) {
    // The casts wrap rather than saturate: red is x * 2 modulo 256, so x = 10 gives 20 and x = 130
    // gives 4; green is y * 8 modulo 256, so y = 3 gives 24 and it wraps from y = 32 on.
    rgb[0] = static_cast<uint8_t>(x * 2);
    rgb[1] = static_cast<uint8_t>(y * 8);
    rgb[2] = 0x40;
}

inline std::vector<uint8_t> BmpBytes(int32_t width, int32_t height) {
    // Each BMP row holds 3 bytes per pixel, rounded up to a multiple of 4: width 5 gives 15 + 3 =
    // 18, and masking off the low two bits leaves 16.
    const int32_t rowBytes = (width * 3 + 3) & ~3;
    const uint32_t imageBytes = static_cast<uint32_t>(rowBytes * height);
    // The 54 bytes are the 14-byte file header plus the 40-byte info header. Zero filling leaves
    // compression, resolution and palette fields at zero, and leaves the row padding at zero too.
    std::vector<uint8_t> bytes(54 + imageBytes, 0);
    // Writes v little-endian, lowest byte first, at byte offset at.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The header fields go at fixed offsets: file size at 2, pixel data offset at 10, info header
    // size at 14, width at 18, height at 22, one plane at 26, 24 bits per pixel at 28 and the
    // image byte count at 34.
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height marks the rows as stored bottom-up, so the pixel loop writes row y at the
    // flipped position.
    put32(22, static_cast<uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, imageBytes);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t rgb[3];
            StripPixel(x, y, rgb);
            // Row y of the strip lands at file row height - 1 - y. Each pixel is stored blue,
            // green, red, the reverse of StripPixel's order.
            uint8_t* p = &bytes[54 + static_cast<size_t>((height - 1 - y) * rowBytes + x * 3)];
            p[0] = rgb[2];
            p[1] = rgb[1];
            p[2] = rgb[0];
        }
    return bytes;
}

inline bool WritePng(const std::string& path, int32_t width, int32_t height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error; the structs are freed and the file closed so that a
    // failure returns false instead of leaking.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One RGB row buffer is refilled for every y and handed to png_write_row.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) StripPixel(x, y, &row[static_cast<size_t>(x) * 3]);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

inline bool WriteJpeg(const std::string& path, int32_t width, int32_t height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    // With the standard error manager, a libjpeg error exits the process instead of returning
    // here, so a failed fopen is the only case that returns false.
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    jpeg_stdio_dest(&compress, file);
    compress.image_width = static_cast<JDIMENSION>(width);
    compress.image_height = static_cast<JDIMENSION>(height);
    compress.input_components = 3;
    compress.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the width, height, component count and colour
    // space must be set before it.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 95, TRUE);
    jpeg_start_compress(&compress, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // next_scanline goes up by one after each single-row jpeg_write_scanlines call, so it serves
    // as the row index y.
    while (compress.next_scanline < compress.image_height) {
        const auto y = static_cast<int32_t>(compress.next_scanline);
        for (int32_t x = 0; x < width; ++x) StripPixel(x, y, &row[static_cast<size_t>(x) * 3]);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::fclose(file);
    return true;
}

inline bool WriteStrip(const std::string& path, StripFormat format, int32_t width, int32_t height) {
    if (format == StripFormat::Png) return WritePng(path, width, height);
    if (format == StripFormat::Jpeg) return WriteJpeg(path, width, height);
    // The BMP is built whole in memory first; the result is true only if the stream opened and the
    // write left it good.
    const std::vector<uint8_t> bytes = BmpBytes(width, height);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Every byte of the file is read; a file that cannot be opened gives equal iterators and so an
    // empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qob::testing
