// display/pixel_surface.cpp
// Making, releasing, cloning and locking surfaces.
#include "display/pixel_surface.h"

#include <algorithm>
#include <cstring>

#include "display/dib_pixel_buffer.h"
#include "display/pixel_operators.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "runtime/memory/live_records.h"

namespace qob {

// The buffer is made first and handed over, so a refused size or lack of memory shows up only as a
// null buffer in the returned record, which callers must test.
PixelSurface* SurfaceInit(PixelSurface* surface, int32_t width, int32_t height) {
    return SurfaceInitFromBuffer(surface, CreatePixelBuffer(width, height));
}

PixelSurface* SurfaceInitFromBuffer(PixelSurface* surface, PixelBuffer* buffer) {
    *surface = PixelSurface{buffer, -1, nullptr, 0, true};
    return surface;
}

// While a device context is out, buffer is the lent copy, which the surface
// always owns, and savedBuffer its own buffer; releasing ends both.
void SurfaceRelease(PixelSurface* surface) {
    if (surface == nullptr) return;
    // Ending a lent DC first copies its pixels back and restores the surface's own buffer, so the
    // deletes below see the ordinary state.
    if (surface->dc != 0) SurfaceReleaseDC(surface, surface->dc);
    // A lent copy still attached is always deleted; the own buffer goes only when owned.
    if (surface->savedBuffer != nullptr) {
        delete surface->buffer;
        surface->buffer = surface->savedBuffer;
    }
    if (surface->ownsBuffer) delete surface->buffer;
    surface->buffer = nullptr;
    surface->savedBuffer = nullptr;
    surface->dc = 0;
}

PixelSurface* SurfaceClone(const PixelSurface* surface) {
    if (surface == nullptr || surface->buffer == nullptr) return nullptr;
    const PixelBuffer& source = *surface->buffer;
    PixelSurface* clone = NewSurface(source.width, source.height);
    if (clone == nullptr) return nullptr;
    // The clone starts with colour key -1 from SurfaceInit, so the key is set after the plain copy
    // of every pixel.
    SharedCopyOperator().CopyRect(*clone->buffer, Point{0, 0}, source, Rect{0, 0, source.width, source.height});
    clone->colorKey = surface->colorKey;
    return clone;
}

int SurfaceLock(const PixelSurface* surface, SurfaceLockRecord& record, const Point* point) {
    if (surface == nullptr || surface->buffer == nullptr) {
        record = SurfaceLockRecord{0, 0};
        return 0;
    }
    const PixelBuffer& buffer = *surface->buffer;
    const int64_t x = point ? point->x : 0, y = point ? point->y : 0;
    // Pixels are 2 bytes: pitch 640 and point (3, 2) give bits + 1280 + 6.
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer.bits) + buffer.pitch * y + 2 * x;
    record = SurfaceLockRecord{buffer.pitch, static_cast<uint32_t>(address)};
    return 1;
}

// Locking only computes an address, so there is nothing to undo.
int SurfaceUnlock(const PixelSurface*) { return 1; }

namespace {

void CopyPixels(PixelBuffer& to, const PixelBuffer& from) {
    // Only the overlap of the two sizes moves: 100 x 50 into 80 x 60 copies 160 bytes in each of
    // 50 rows.
    const size_t rowBytes = size_t(std::min(to.width, from.width)) * 2;
    const int32_t rows = std::min(to.height, from.height);
    for (int32_t y = 0; y < rows; ++y) std::memcpy(PixelRow(to, y), PixelRow(from, y), rowBytes);
}

}  // namespace

uintptr_t SurfaceGetDC(PixelSurface* surface, uint8_t noCopy) {
    // A second DC while one is out would overwrite savedBuffer, so it is refused.
    if (surface == nullptr || surface->buffer == nullptr || surface->dc != 0) return 0;
    PixelBuffer* own = surface->buffer;
    DibPixelBuffer* lent = DibPixelBuffer::Create(own->width, own->height);
    if (lent == nullptr) return 0;
    if (noCopy == 0) CopyPixels(*lent, *own);
    // The swap happens only once the section exists, so a failure changes nothing.
    surface->savedBuffer = own;
    surface->buffer = lent;
    surface->dc = lent->dc;
    return lent->dc;
}

int SurfaceReleaseDC(PixelSurface* surface, uintptr_t dc) {
    if (surface == nullptr || dc == 0 || surface->dc != dc) return 0;
    platform::GdiFlush();  // drawing through the DC reaches the section's bits
    PixelBuffer* lent = surface->buffer;
    // The drawing is copied back before the lent buffer is deleted.
    if (surface->savedBuffer != nullptr && lent != nullptr) CopyPixels(*surface->savedBuffer, *lent);
    delete lent;
    surface->buffer = surface->savedBuffer;
    surface->savedBuffer = nullptr;
    surface->dc = 0;
    return 1;
}

namespace {

LiveRecords& Surfaces() {
    static LiveRecords records(kSurfaceReuseDelay);
    return records;
}

}  // namespace

PixelSurface* NewSurface(int32_t width, int32_t height) {
    auto* surface = static_cast<PixelSurface*>(Surfaces().allocate(sizeof(PixelSurface)));
    if (surface == nullptr) return nullptr;
    SurfaceInit(surface, width, height);
    // FreeSurface retires the record, so a failed NewSurface leaves nothing live.
    if (surface->buffer == nullptr) {
        FreeSurface(surface);
        return nullptr;
    }
    return surface;
}

void FreeSurface(PixelSurface* surface) {
    if (surface == nullptr) return;
    SurfaceRelease(surface);
    // Addresses the records did not hand out are freed directly.
    if (!Surfaces().retire(surface)) platform::FreeBlock(surface);
}

bool IsLiveSurface(const void* address) { return Surfaces().contains(address); }

}  // namespace qob
