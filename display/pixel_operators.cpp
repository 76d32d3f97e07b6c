// display/pixel_operators.cpp
// The slots of the copy, alpha and function operators over the shared loops.
#include "display/pixel_operators.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "display/blend.h"
#include "display/operator_loops.h"
#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qob {
namespace {

namespace loops = operator_loops;

// The rule the copy operator hands to the shared loops: the incoming colour replaces the pixel,
// and the pixel's old value is ignored, so loops that read the destination work with it unchanged.
struct CopyRule {
    uint16_t operator()(uint16_t colour, uint16_t) const { return colour; }
};

// Mixes the incoming colour into the pixel already there by Blend at the operator's level, with
// the colour as first argument and the old pixel as second.
struct AlphaRule {
    // Copied from AlphaOperator's level each time a drawing call builds the rule.
    int32_t level;
    uint16_t operator()(uint16_t colour, uint16_t pixel) const { return Blend(colour, pixel, level); }
};

// Hands each incoming colour and the pixel under it to the operator's PixelFunction and stores
// whatever Apply returns.
struct FunctionRule {
    // Copied from the operator's function pointer for each call; the rule does not own it.
    PixelFunction* function;
    uint16_t operator()(uint16_t colour, uint16_t pixel) const { return function->Apply(colour, pixel); }
};

// Reads the pixel at (x, y), lets the rule combine the colour with it and writes the result back
// to the same place.
template <class Rule>
void PutPixel(Rule rule, PixelBuffer& buffer, int64_t x, int64_t y, uint16_t colour) {
    uint16_t* pixel = PixelAt(buffer, x, y);
    *pixel = rule(colour, *pixel);
}

template <class Rule>
void DrawCircle(Rule rule, PixelBuffer& buffer, Point centre, int32_t radius, uint16_t colour) {
    // TraceCircle calls the lambda once for each point it yields, and each point goes through
    // PutPixel, so the rule sees the pixel under it.
    loops::TraceCircle(centre.x, centre.y, radius,
                       [&](int64_t x, int64_t y) { PutPixel(rule, buffer, x, y, colour); });
}

template <class Rule>
void DrawCircleClipped(Rule rule, PixelBuffer& buffer, Point centre, int32_t radius, uint16_t colour,
                       const Rect& clip) {
    // The clip rectangle goes to the tracing loop, which decides which points reach the lambda.
    loops::TraceCircleClipped(centre.x, centre.y, radius, clip,
                              [&](int64_t x, int64_t y) { PutPixel(rule, buffer, x, y, colour); });
}

template <class Rule>
void DrawLine(Rule rule, PixelBuffer& buffer, Point from, Point to, uint16_t colour) {
    // The tracer yields byte offsets from buffer.bits, stepping by the pitch for each row, so the
    // lambda turns each offset into a pixel address without PixelAt.
    loops::TraceLine(from, to, buffer.pitch, [&](int64_t offset) {
        uint16_t* pixel = reinterpret_cast<uint16_t*>(buffer.bits + offset);
        *pixel = rule(colour, *pixel);
    });
}

template <class Rule>
void DrawRun(Rule rule, PixelBuffer& buffer, Point start, int32_t count, uint16_t colour) {
    // count pixels to the right of start on one row; a count of zero or less writes nothing.
    uint16_t* to = PixelAt(buffer, start.x, start.y);
    for (int32_t i = 0; i < count; ++i) to[i] = rule(colour, to[i]);
}

// The colour twice in one 32-bit word, stored through memcpy: rows of device
// buffers may be only 2-byte aligned. The hot row loops are built twice, for
// processors with and without AVX2: each body is written once and inlined
// into both builds, and a call takes the better one by a flag read at start
// (from the C library's record of the processor, which asks it nothing).
[[gnu::always_inline]] inline void StoreWordsLoop(uint16_t* to, int64_t words, uint32_t pair) {
    // words counts pairs of pixels: words = 3 writes six uint16_t values, and a pair of 0x12341234
    // puts 0x1234 in both halves of each.
    for (int64_t i = 0; i < words; ++i) std::memcpy(to + 2 * i, &pair, sizeof pair);
}

// Rows shorter than this are copied inline when the source and destination
// do not share memory: a call of memmove for each short row of a small
// sprite costs more than moving its bytes.
constexpr size_t kInlineRowBytes = 256;

// Moves exactly N bytes, a size fixed by the template argument; memcpy makes no demand on the
// alignment of either pointer.
template <size_t N>
[[gnu::always_inline]] inline void CopyChunk(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, N);
}

// Rows of an even number of bytes below kInlineRowBytes, each in chunks of
// 32 with its last chunk overlapping the one before; shorter rows by two
// overlapping halves of 16, 8 or 4 bytes, or one pixel.
// Copy32 moves 32 bytes.
template <class Copy32>
[[gnu::always_inline]] inline void CopyShortRowsLoop(Copy32 copy32, uint8_t* to, int64_t toPitch, const uint8_t* from,
                                                    int64_t fromPitch, size_t bytes, int64_t rows) {
    // Each pointer advances by its own pitch per row; a negative pitch walks the rows toward lower
    // addresses.
    for (int64_t row = 0; row < rows; ++row, to += toPitch, from += fromPitch) {
        if (bytes >= 32) {
            // Full 32-byte chunks are copied while more than 32 bytes remain, then one chunk
            // ending at the row's last byte. For 72 bytes: chunks at 0 and 32, then 40 to 72,
            // which copies bytes 40 to 63 a second time with the same values. Copying twice gives
            // the right pixels only because source and destination do not meet, which
            // CopyPixelRowsAny tests first.
            for (size_t i = 0; i + 32 < bytes; i += 32) copy32(to + i, from + i);
            // For exactly 32 bytes the loop above runs no step and this one chunk is the whole
            // row.
            copy32(to + bytes - 32, from + bytes - 32);
        } else if (bytes >= 16) {
            // 16 to 31 bytes: the first 16 and the last 16. For 24 bytes that is 0 to 16 and 8 to
            // 24.
            CopyChunk<16>(to, from);
            CopyChunk<16>(to + bytes - 16, from + bytes - 16);
        } else if (bytes >= 8) {
            CopyChunk<8>(to, from);
            CopyChunk<8>(to + bytes - 8, from + bytes - 8);
        } else if (bytes >= 4) {
            // 4 to 7 bytes; an even row here is 4 or 6 bytes, and 6 is copied as 0 to 4 and 2 to 4
            // + 2.
            CopyChunk<4>(to, from);
            CopyChunk<4>(to + bytes - 4, from + bytes - 4);
        } else if (bytes >= 2) {
            // One pixel; a row of 0 or 1 bytes falls through every branch and copies nothing.
            CopyChunk<2>(to, from);
        }
    }
}

// A keyed copy of one row: every pixel is written, keyed ones with their own
// value, so that the loop needs no branch.
[[gnu::always_inline]] inline void CopyRowKeyedLoop(uint16_t* to, const uint16_t* from, int64_t count, uint16_t key) {
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t colour = from[i];
        // With key 0x0000, a source pixel of 0x0000 writes back the destination's old value, and
        // any other source value is stored.
        to[i] = colour == key ? to[i] : colour;
    }
}

// Each destination pixel becomes Blend(source, destination, level), the same argument order
// AlphaRule uses, so blended rows and single blended pixels agree.
[[gnu::always_inline]] inline void BlendRowLoop(uint16_t* to, const uint16_t* from, int64_t count, int32_t level) {
    for (int64_t i = 0; i < count; ++i) to[i] = Blend(from[i], to[i], level);
}

// A blend of one row skipping keyed pixels, without a branch: keyed ones
// are written back with their own value.
[[gnu::always_inline]] inline void BlendRowKeyedLoop(uint16_t* to, const uint16_t* from, int64_t count, int32_t level,
                                                    uint16_t key) {
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t colour = from[i], pixel = to[i];
        // Blend runs for keyed pixels too and its result is then dropped, so every pixel costs the
        // same whatever the key.
        const uint16_t blended = Blend(colour, pixel, level);
        to[i] = colour == key ? pixel : blended;
    }
}

#if defined(__x86_64__)
// Read during this file's dynamic initialisation; before that it is zero, so a row copy made
// earlier in another file's static initialisation takes the plain loops.
const bool gWideRows = platform::CpuHasAvx2();

// noinline keeps each AVX2 build a separate function, so AVX2 instructions stay out of the
// dispatcher that also runs on processors without them.
[[gnu::target("avx2"), gnu::noinline]] void StoreWordsWide(uint16_t* to, int64_t words, uint32_t pair) {
    StoreWordsLoop(to, words, pair);
}
[[gnu::target("avx2"), gnu::noinline]] void CopyRowKeyedWide(uint16_t* to, const uint16_t* from, int64_t count,
                                                              uint16_t key) {
    CopyRowKeyedLoop(to, from, count, key);
}
// Rows of 16 to 32 pixels (the common sprite frame): two overlapping words
// per row, both read before either is written.
[[gnu::target("avx2"), gnu::noinline]] void CopyFrameRowsWide(uint8_t* to, int64_t toPitch, const uint8_t* from,
                                                               int64_t fromPitch, size_t bytes, int64_t rows) {
    // Correct only for rows of 32 to 64 bytes. The head covers the first 32 bytes and the tail the
    // last 32, so a 48-byte row (24 pixels) is moved as 0 to 32 and 16 to 48. CopyPixelRows tests
    // that range before calling.
    for (int64_t row = 0; row < rows; ++row, to += toPitch, from += fromPitch) {
        const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + bytes - 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), head);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - 32), tail);
    }
}
// Rows of 32 bytes or more move by 256-bit words (a memcpy of 32 bytes is
// split in two); shorter ones as CopyShortRowsLoop moves them.
[[gnu::target("avx2"), gnu::noinline]] void CopyShortRowsWide(uint8_t* to, int64_t toPitch, const uint8_t* from,
                                                               int64_t fromPitch, size_t bytes, int64_t rows) {
    // Below 32 bytes CopyShortRowsLoop never calls its 32-byte chunk, so the 16-, 8-, 4- and
    // 2-byte halves move the row.
    if (bytes < 32) {
        CopyShortRowsLoop(CopyChunk<32>, to, toPitch, from, fromPitch, bytes, rows);
        return;
    }
    for (int64_t row = 0; row < rows; ++row, to += toPitch, from += fromPitch) {
        // The same walk as CopyShortRowsLoop: whole 256-bit words while more than 32 bytes remain,
        // then one word ending at the row's end, overlapping the word before it.
        for (size_t i = 0; i + 32 < bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + bytes - 32)));
    }
}
[[gnu::target("avx2"), gnu::noinline]] void BlendRowWide(uint16_t* to, const uint16_t* from, int64_t count,
                                                          int32_t level) {
    BlendRowLoop(to, from, count, level);
}
[[gnu::target("avx2"), gnu::noinline]] void BlendRowKeyedWide(uint16_t* to, const uint16_t* from, int64_t count,
                                                               int32_t level, uint16_t key) {
    BlendRowKeyedLoop(to, from, count, level, key);
}
#else
// Off x86-64 the flag is a constant false, so no dispatcher reaches the empty Wide bodies below;
// they only give the dispatchers something to name.
constexpr bool gWideRows = false;
void BlendRowKeyedWide(uint16_t*, const uint16_t*, int64_t, int32_t, uint16_t) {}
void StoreWordsWide(uint16_t*, int64_t, uint32_t) {}
void CopyRowKeyedWide(uint16_t*, const uint16_t*, int64_t, uint16_t) {}
void BlendRowWide(uint16_t*, const uint16_t*, int64_t, int32_t) {}
void CopyShortRowsWide(uint8_t*, int64_t, const uint8_t*, int64_t, size_t, int64_t) {}
void CopyFrameRowsWide(uint8_t*, int64_t, const uint8_t*, int64_t, size_t, int64_t) {}
#endif

// The Plain versions build the same inlined loop bodies without AVX2, kept out of line like the
// Wide ones.
[[gnu::noinline]] void StoreWordsPlain(uint16_t* to, int64_t words, uint32_t pair) { StoreWordsLoop(to, words, pair); }
[[gnu::noinline]] void CopyRowKeyedPlain(uint16_t* to, const uint16_t* from, int64_t count, uint16_t key) {
    CopyRowKeyedLoop(to, from, count, key);
}
[[gnu::noinline]] void CopyShortRowsPlain(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t fromPitch,
                                          size_t bytes, int64_t rows) {
    CopyShortRowsLoop(CopyChunk<32>, to, toPitch, from, fromPitch, bytes, rows);
}
[[gnu::noinline]] void BlendRowPlain(uint16_t* to, const uint16_t* from, int64_t count, int32_t level) {
    BlendRowLoop(to, from, count, level);
}

// Each dispatcher tests gWideRows at every call and passes its arguments on unchanged; both builds
// write the same pixels.
void StoreWords(uint16_t* to, int64_t words, uint32_t pair) {
    gWideRows ? StoreWordsWide(to, words, pair) : StoreWordsPlain(to, words, pair);
}
void CopyRowKeyed(uint16_t* to, const uint16_t* from, int64_t count, uint16_t key) {
    gWideRows ? CopyRowKeyedWide(to, from, count, key) : CopyRowKeyedPlain(to, from, count, key);
}
void BlendRow(uint16_t* to, const uint16_t* from, int64_t count, int32_t level) {
    gWideRows ? BlendRowWide(to, from, count, level) : BlendRowPlain(to, from, count, level);
}
[[gnu::noinline]] void BlendRowKeyedPlain(uint16_t* to, const uint16_t* from, int64_t count, int32_t level,
                                          uint16_t key) {
    BlendRowKeyedLoop(to, from, count, level, key);
}
void BlendRowKeyed(uint16_t* to, const uint16_t* from, int64_t count, int32_t level, uint16_t key) {
    gWideRows ? BlendRowKeyedWide(to, from, count, level, key) : BlendRowKeyedPlain(to, from, count, level, key);
}

// count pixels of one colour: one pixel to reach a 4-byte boundary, then
// words, then the odd pixel left.
void FillRun(uint16_t* to, int64_t count, uint16_t colour) {
    // to points at uint16_t, so the only misalignment is an address of 4n + 2, which gets one
    // pixel written alone. With to at 4n + 2 and count 7: one pixel, then 3 words, and nothing is
    // left over.
    if (count > 0 && (reinterpret_cast<uintptr_t>(to) & 2) != 0) *to++ = colour, --count;
    // Multiplying by 0x10001 repeats the colour in both halves of the word: 0x1234 gives
    // 0x12341234.
    StoreWords(to, count / 2, colour * 0x10001u);
    // An odd count left after the alignment step leaves one pixel past the words: count 5 is 2
    // words and then to[4].
    if (count & 1) to[count - 1] = colour;
}

}  // namespace

// Each span runs from the lower of the first-row and last-row starts to the higher one plus bytes,
// so negative pitches work too. Gaps between rows count as covered, so interleaved rows of one
// buffer are reported as meeting.
bool SpansMeet(const uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t fromPitch, size_t bytes, int64_t rows) {
    const auto span = [&](const uint8_t* first, int64_t pitch) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(first);
        const uintptr_t b = reinterpret_cast<uintptr_t>(first + (rows - 1) * pitch);
        return std::pair{std::min(a, b), std::max(a, b) + bytes};
    };
    const auto [toStart, toEnd] = span(to, toPitch);
    const auto [fromStart, fromEnd] = span(from, fromPitch);
    // The ranges are half-open. With to = 1000, pitch 200 and 3 rows of 40 bytes, the span is 1000
    // to 1440, and a source starting at 1440 does not meet it.
    return toStart < fromEnd && fromStart < toEnd;
}

namespace {

[[gnu::noinline]] void CopyPixelRowsAny(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t fromPitch,
                                        size_t bytes, int64_t rows) {
    // Both pitches equal the row width only when rows follow one another with no gap, so all rows
    // form one block, and memmove handles any overlap within it.
    if (fromPitch == int64_t(bytes) && toPitch == int64_t(bytes)) {
        // Whole rows of buffers without row gaps: one block.
        std::memmove(to, from, bytes * static_cast<size_t>(rows));
        return;
    }
    // Short rows are moved inline only when no byte of one set of rows lies in the other, since
    // the overlapping chunks read and write some bytes twice.
    if (bytes < kInlineRowBytes && !SpansMeet(to, toPitch, from, fromPitch, bytes, rows)) {
        if (gWideRows)
            CopyShortRowsWide(to, toPitch, from, fromPitch, bytes, rows);
        else
            CopyShortRowsPlain(to, toPitch, from, fromPitch, bytes, rows);
        return;
    }
    // Rows that meet: when the destination lies further on in the direction
    // the rows run, the last row goes first, so that no row is read after it
    // was written over.
    if ((reinterpret_cast<uintptr_t>(to) > reinterpret_cast<uintptr_t>(from)) == (toPitch > 0))
        for (int64_t row = rows - 1; row >= 0; --row) std::memmove(to + row * toPitch, from + row * fromPitch, bytes);
    else
        for (int64_t row = 0; row < rows; ++row) std::memmove(to + row * toPitch, from + row * fromPitch, bytes);
}

}  // namespace

// Copies rows of bytes bytes, rows times, each pointer stepping by its own pitch; source and
// destination may share memory.
void CopyPixelRows(uint8_t* to, int64_t toPitch, const uint8_t* from, int64_t fromPitch, size_t bytes, int64_t rows) {
    // A small sprite's frame between buffers apart, rows going down: the
    // commonest copy, tested first and handed on without touching the stack.
    const uintptr_t toFirst = reinterpret_cast<uintptr_t>(to), fromFirst = reinterpret_cast<uintptr_t>(from);
    // bytes is unsigned, so a row under 32 bytes wraps bytes - 32 to a huge value and fails; the
    // test passes only for 32 to 64 bytes, the range CopyFrameRowsWide covers. Each block test
    // asks that one set of rows end at or before the other begins: 16 rows of 64 bytes at pitch
    // 1280 end 15 × 1280 + 64 = 19264 bytes past their first byte.
    if (bytes - 32 <= 32 && gWideRows && toPitch > 0 && fromPitch > 0 &&
        (toFirst + uintptr_t(rows - 1) * uintptr_t(toPitch) + bytes <= fromFirst ||
         fromFirst + uintptr_t(rows - 1) * uintptr_t(fromPitch) + bytes <= toFirst))
        CopyFrameRowsWide(to, toPitch, from, fromPitch, bytes, rows);
    else
        CopyPixelRowsAny(to, toPitch, from, fromPitch, bytes, rows);
}

// ---- CopyOperator ----

void CopyOperator::CopyRect(PixelBuffer& destination, Point point, const PixelBuffer& source,
                            const Rect& sourceRect) {
    // The row width in bytes is twice right minus left, widened to 64 bits before subtracting; a
    // source rectangle from left 10 to right 42 gives 64 bytes, and bottom minus top gives the row
    // count.
    CopyPixelRows(reinterpret_cast<uint8_t*>(PixelAt(destination, point.x, point.y)), destination.pitch,
                  reinterpret_cast<const uint8_t*>(PixelAt(source, sourceRect.left, sourceRect.top)), source.pitch,
                  2 * static_cast<size_t>(int64_t{sourceRect.right} - sourceRect.left),
                  int64_t{sourceRect.bottom} - sourceRect.top);
}

void CopyOperator::CopyRectKeyed(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                 const Rect& sourceRect, uint16_t key) {
    // One row at a time through the dispatched keyed loop, destination and source rows moving down
    // together.
    for (int64_t row = 0; row < int64_t{sourceRect.bottom} - sourceRect.top; ++row)
        CopyRowKeyed(PixelAt(destination, point.x, point.y + row), PixelAt(source, sourceRect.left, sourceRect.top + row),
                     int64_t{sourceRect.right} - sourceRect.left, key);
}

void CopyOperator::CopyTransformed(PixelBuffer& destination, const Rect& destinationRect,
                                   const TransformBlock& transform, const PixelBuffer& source) {
    // All three operators share this transform loop and differ only in the rule they pass.
    loops::CopyTransformed<false>(CopyRule{}, destination, destinationRect, transform, source, 0);
}

void CopyOperator::CopyTransformedKeyed(PixelBuffer& destination, const Rect& destinationRect,
                                        const TransformBlock& transform, const PixelBuffer& source, uint16_t key) {
    loops::CopyTransformed<true>(CopyRule{}, destination, destinationRect, transform, source, key);
}

void CopyOperator::CircleClipped(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour,
                                 const Rect& clip) {
    DrawCircleClipped(CopyRule{}, destination, centre, radius, colour, clip);
}

void CopyOperator::Circle(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour) {
    DrawCircle(CopyRule{}, destination, centre, radius, colour);
}

void CopyOperator::Fill(PixelBuffer& buffer, uint16_t colour) {
    const int64_t rowBytes = 2 * int64_t{buffer.width};
    // A colour whose two bytes are equal, such as 0x0000 or 0xFFFF, is one byte value repeated, so
    // memset can fill it.
    if ((colour & 0xFF) == (colour >> 8)) {
        if (buffer.pitch == rowBytes)
            std::memset(buffer.bits, colour & 0xFF, static_cast<size_t>(rowBytes * buffer.height));
        else
            for (int64_t row = 0; row < buffer.height; ++row)
                std::memset(PixelRow(buffer, row), colour & 0xFF, static_cast<size_t>(rowBytes));
    } else if (buffer.width % 8 == 0) {
        // For widths that are multiples of 8 pixels every row is a whole number of pixel pairs; a
        // buffer 320 pixels wide takes 160 words a row.
        if (buffer.pitch == rowBytes)  // rows back to back: one long run
            StoreWords(PixelRow(buffer, 0), buffer.width / 2 * int64_t{buffer.height}, colour * 0x10001u);
        else
            for (int64_t row = 0; row < buffer.height; ++row)
                StoreWords(PixelRow(buffer, row), buffer.width / 2, colour * 0x10001u);
    } else {
        // Any other colour and width goes through the per-pixel loop with the copy rule.
        loops::FillRect(CopyRule{}, buffer, Rect{0, 0, buffer.width, buffer.height}, colour);
    }
}

void CopyOperator::FillRect(PixelBuffer& buffer, const Rect& rect, uint16_t colour) {
    // Rows from top up to bottom, each a FillRun of right minus left pixels.
    for (int64_t row = rect.top; row < rect.bottom; ++row)
        FillRun(PixelAt(buffer, rect.left, row), int64_t{rect.right} - rect.left, colour);
}

void CopyOperator::HorizontalRun(PixelBuffer& buffer, Point start, int32_t count, uint16_t colour) {
    // Unlike the runs of the alpha and function operators, this one never reads the pixels under
    // it.
    FillRun(PixelAt(buffer, start.x, start.y), count, colour);
}

void CopyOperator::Line(PixelBuffer& buffer, Point from, Point to, uint16_t colour) {
    DrawLine(CopyRule{}, buffer, from, to, colour);
}

// Writes the colour directly, which gives the same pixel as PutPixel with CopyRule.
void CopyOperator::SetPixel(PixelBuffer& buffer, Point point, uint16_t colour) {
    *PixelAt(buffer, point.x, point.y) = colour;
}

void CopyOperator::VerticalRun(PixelBuffer& buffer, Point start, int32_t lastOffset, uint16_t colour) {
    loops::VerticalRun(CopyRule{}, buffer, start, lastOffset, colour);
}

void CopyOperator::MaskedBlend(PixelBuffer& destination, Point point, const PixelBuffer& source,
                               const PixelBuffer& mask, const Rect& sourceRect) {
    // The weight function passes each mask weight through unchanged; AlphaOperator scales it by
    // its level instead.
    loops::MaskedBlend([](uint32_t weight) { return weight; }, CopyRule{}, destination, point, source, mask,
                       sourceRect);
}

namespace {

// A union never runs its member's destructor, so the shared operator stays
// usable until the process is gone.
union NeverDestroyedCopyOperator {
    // The constexpr constructor makes instance the active member, so the union can be
    // constant-initialised.
    constexpr NeverDestroyedCopyOperator() : instance() {}
    ~NeverDestroyedCopyOperator() {}
    CopyOperator instance;
};

// constinit demands constant initialisation, so the operator exists before any dynamic initialiser
// in any file runs and may be used during other files' start-up.
constinit NeverDestroyedCopyOperator sharedCopyOperator;

}  // namespace

// The pointer is also fixed at constant initialisation and points into the union, whose destructor
// never destroys the member.
constinit CopyOperator* const kSharedCopyOperator = &sharedCopyOperator.instance;

// ---- AlphaOperator ----

void AlphaOperator::CopyRect(PixelBuffer& destination, Point point, const PixelBuffer& source,
                             const Rect& sourceRect) {
    for (int64_t row = 0; row < int64_t{sourceRect.bottom} - sourceRect.top; ++row)
        BlendRow(PixelAt(destination, point.x, point.y + row), PixelAt(source, sourceRect.left, sourceRect.top + row),
                 int64_t{sourceRect.right} - sourceRect.left, level);
}

void AlphaOperator::CopyRectKeyed(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                  const Rect& sourceRect, uint16_t key) {
    // A source pixel equal to key leaves the destination pixel as it was; any other is blended at
    // level.
    for (int64_t row = 0; row < int64_t{sourceRect.bottom} - sourceRect.top; ++row)
        BlendRowKeyed(PixelAt(destination, point.x, point.y + row),
                      PixelAt(source, sourceRect.left, sourceRect.top + row), int64_t{sourceRect.right} - sourceRect.left,
                      level, key);
}

void AlphaOperator::CopyTransformed(PixelBuffer& destination, const Rect& destinationRect,
                                    const TransformBlock& transform, const PixelBuffer& source) {
    // AlphaRule is built from level at each call, so a change to level takes effect on the next
    // drawing call.
    loops::CopyTransformed<false>(AlphaRule{level}, destination, destinationRect, transform, source, 0);
}

void AlphaOperator::CopyTransformedKeyed(PixelBuffer& destination, const Rect& destinationRect,
                                         const TransformBlock& transform, const PixelBuffer& source, uint16_t key) {
    loops::CopyTransformed<true>(AlphaRule{level}, destination, destinationRect, transform, source, key);
}

void AlphaOperator::CircleClipped(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour,
                                  const Rect& clip) {
    DrawCircleClipped(AlphaRule{level}, destination, centre, radius, colour, clip);
}

void AlphaOperator::Circle(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour) {
    DrawCircle(AlphaRule{level}, destination, centre, radius, colour);
}

void AlphaOperator::Fill(PixelBuffer& buffer, uint16_t colour) {
    // The whole buffer as one rectangle through the per-pixel loop, since each blended pixel
    // depends on the pixel that was there.
    loops::FillRect(AlphaRule{level}, buffer, Rect{0, 0, buffer.width, buffer.height}, colour);
}

void AlphaOperator::FillRect(PixelBuffer& buffer, const Rect& rect, uint16_t colour) {
    loops::FillRect(AlphaRule{level}, buffer, rect, colour);
}

void AlphaOperator::HorizontalRun(PixelBuffer& buffer, Point start, int32_t count, uint16_t colour) {
    // DrawRun reads each pixel before blending it, unlike the copy operator's word stores.
    DrawRun(AlphaRule{level}, buffer, start, count, colour);
}

void AlphaOperator::Line(PixelBuffer& buffer, Point from, Point to, uint16_t colour) {
    DrawLine(AlphaRule{level}, buffer, from, to, colour);
}

void AlphaOperator::SetPixel(PixelBuffer& buffer, Point point, uint16_t colour) {
    PutPixel(AlphaRule{level}, buffer, point.x, point.y, colour);
}

void AlphaOperator::VerticalRun(PixelBuffer& buffer, Point start, int32_t lastOffset, uint16_t colour) {
    loops::VerticalRun(AlphaRule{level}, buffer, start, lastOffset, colour);
}

void AlphaOperator::MaskedBlend(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                const PixelBuffer& mask, const Rect& sourceRect) {
    const uint32_t alpha = static_cast<uint32_t>(level);
    // The mask weight is scaled by level with a shift of 8: weight 200 at level 128 gives 25600 >>
    // 8 = 100. The copy rule is passed, so level acts only through the weight.
    loops::MaskedBlend([alpha](uint32_t weight) { return (weight * alpha) >> 8; }, CopyRule{}, destination, point,
                       source, mask, sourceRect);
}

// ---- PixelFunctionOperator ----

void PixelFunctionOperator::CopyRect(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                     const Rect& sourceRect) {
    // Every call of this operator goes through the generic loops with the function rule, because
    // the function's result may depend on the destination pixel; none of the row shortcuts above
    // are used.
    loops::CopyRect(FunctionRule{function}, destination, point, source, sourceRect);
}

void PixelFunctionOperator::CopyRectKeyed(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                          const Rect& sourceRect, uint16_t key) {
    loops::CopyRectKeyed(FunctionRule{function}, destination, point, source, sourceRect, key);
}

void PixelFunctionOperator::CopyTransformed(PixelBuffer& destination, const Rect& destinationRect,
                                            const TransformBlock& transform, const PixelBuffer& source) {
    loops::CopyTransformed<false>(FunctionRule{function}, destination, destinationRect, transform, source, 0);
}

void PixelFunctionOperator::CopyTransformedKeyed(PixelBuffer& destination, const Rect& destinationRect,
                                                 const TransformBlock& transform, const PixelBuffer& source,
                                                 uint16_t key) {
    loops::CopyTransformed<true>(FunctionRule{function}, destination, destinationRect, transform, source, key);
}

void PixelFunctionOperator::CircleClipped(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour,
                                          const Rect& clip) {
    DrawCircleClipped(FunctionRule{function}, destination, centre, radius, colour, clip);
}

void PixelFunctionOperator::Circle(PixelBuffer& destination, Point centre, int32_t radius, uint16_t colour) {
    DrawCircle(FunctionRule{function}, destination, centre, radius, colour);
}

void PixelFunctionOperator::Fill(PixelBuffer& buffer, uint16_t colour) {
    loops::FillRect(FunctionRule{function}, buffer, Rect{0, 0, buffer.width, buffer.height}, colour);
}

void PixelFunctionOperator::FillRect(PixelBuffer& buffer, const Rect& rect, uint16_t colour) {
    loops::FillRect(FunctionRule{function}, buffer, rect, colour);
}

void PixelFunctionOperator::HorizontalRun(PixelBuffer& buffer, Point start, int32_t count, uint16_t colour) {
    DrawRun(FunctionRule{function}, buffer, start, count, colour);
}

void PixelFunctionOperator::Line(PixelBuffer& buffer, Point from, Point to, uint16_t colour) {
    DrawLine(FunctionRule{function}, buffer, from, to, colour);
}

void PixelFunctionOperator::SetPixel(PixelBuffer& buffer, Point point, uint16_t colour) {
    PutPixel(FunctionRule{function}, buffer, point.x, point.y, colour);
}

void PixelFunctionOperator::VerticalRun(PixelBuffer& buffer, Point start, int32_t lastOffset, uint16_t colour) {
    loops::VerticalRun(FunctionRule{function}, buffer, start, lastOffset, colour);
}

void PixelFunctionOperator::MaskedBlend(PixelBuffer& destination, Point point, const PixelBuffer& source,
                                        const PixelBuffer& mask, const Rect& sourceRect) {
    // Mask weights pass through unchanged, and the function rule combines source and destination
    // pixels.
    loops::MaskedBlend([](uint32_t weight) { return weight; }, FunctionRule{function}, destination, point, source,
                       mask, sourceRect);
}

}  // namespace qob
