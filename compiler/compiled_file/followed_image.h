// compiler/compiled_file/followed_image.h
// A compiled image decoded step by step while its program is built, on a
// helper thread where one may run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/huge_pages.h"
#include "platform/sanitizer.h"
#include "runtime/data/cipher.h"
#include "runtime/data/prefix_coder.h"

namespace qob::compiled {

// An image restored while its program is built: the decoding runs in steps
// of kDecodeStep bytes, on a helper thread where one can run, else in the
// walk's own time whenever it asks for bytes not yet restored. Each step
// first deciphers the coded bytes it may read, so that a file is not
// deciphered whole before its decoding can start. The walk
// reads only bytes it has been told are restored, and writes only there;
// the decoding writes only past them. In a sanitizer's build the decoding
// (instrumented, so not fit for a helper) runs in the walk's time, and the
// bytes not yet restored are marked unreadable, so that a walk that reads
// ahead of the decoding stops there.
// A sanitizer's build instruments the decoder, which a helper may not run.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kDecodeOnHelper = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kDecodeOnHelper = false;
#else
constexpr bool kDecodeOnHelper = true;
#endif
#else
constexpr bool kDecodeOnHelper = true;
#endif

class FollowedImage {
public:
    static constexpr size_t kDecodeStep = size_t{16} << 10;
    // The coded bytes deciphered before the decoding is made: more than a
    // code tree takes.
    static constexpr size_t kDecipheredFirst = size_t{4} << 10;

    // image: the output's whole length; bytes of the buffer past
    // unmarked are the coded input, which is never marked. coded: the
    // input, deciphered as far as deciphered.
    FollowedImage(PrefixDecoding made, std::span<uint8_t> image, size_t unmarked, std::span<uint8_t> coded,
                  size_t deciphered)
        : decoding(std::move(made)), image(image), marked(std::min(image.size(), unmarked) & ~size_t{7}),
          coded(coded), deciphered(deciphered) {
        if (decoding.Status() != CoderStatus::Ok) return;
        if constexpr (kDecodeOnHelper) {
            helper.emplace(DecodeOnHelper, this);
            if (!helper->Running()) helper.reset();
        } else {
            QOB_POISON(image.data(), marked);
        }
    }
    FollowedImage(const FollowedImage&) = delete;
    FollowedImage& operator=(const FollowedImage&) = delete;
    // An image no load takes (an older version's, say) is decoded no further.
    ~FollowedImage() {
        __atomic_store_n(&stopping, true, __ATOMIC_RELAXED);
        helper.reset();
        Unmark(image.size());
    }

    size_t Length() const { return image.size(); }

    // Waits until the image's first least bytes are restored, or the
    // decoding has ended; answers how many are: at least least (or the
    // whole image) unless the decoding failed.
    size_t WaitFor(size_t least) {
        least = std::min(least, image.size());
        if (helper) {
            // The owner takes the next step itself when the helper is not in
            // one (on a busy machine a helper may not run for a while), and
            // else waits for the step under way.
            for (;;) {
                const uint32_t now = restored.Now();
                if (const std::optional<uint32_t> reached = restored.Reached(least)) return *reached;
                if (!TakeStep()) (void)restored.WaitFor(now + 1);
            }
        }
        if (decoding.Restored() < least && decoding.Status() == CoderStatus::Ok) {
            const size_t end = std::min(image.size(), (least + kDecodeStep - 1) / kDecodeStep * kDecodeStep);
            Unmark(end);
            DecipherFor(end);
            (void)decoding.DecodeUpTo(end);
        }
        return decoding.Restored();
    }

    // Waits for the decoding to end: whether the whole image was restored,
    // and if not, status says why.
    bool Finish(CoderStatus* status = nullptr) {
        if (helper) {
            (void)WaitFor(image.size());
            helper.reset();
        } else if (decoding.Status() == CoderStatus::Ok) {
            Unmark(image.size());
            DecipherFor(image.size());
            (void)decoding.DecodeUpTo(image.size());
        }
        Unmark(image.size());
        if (status) *status = decoding.Status();
        return decoding.Status() == CoderStatus::Ok && decoding.Restored() == image.size();
    }

private:
    // The helper's whole work: the steps the owner does not take.
    __attribute__((no_sanitize("address", "undefined"))) static int DecodeOnHelper(void* argument) {
        auto* self = static_cast<FollowedImage*>(argument);
        while (!self->restored.Closed() && !__atomic_load_n(&self->stopping, __ATOMIC_RELAXED))
            if (!self->TakeStep()) Pause();  // the owner is in a step, a short one
        return 0;
    }

    [[gnu::always_inline]] static void Pause() {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#endif
    }

    // The next step of the decoding, by whichever thread gets to it first:
    // false when the other is in one. Each step restored is told; the count
    // is closed when the decoding has ended, whole or failed.
    __attribute__((no_sanitize("address", "undefined"))) bool TakeStep() {
        if (__atomic_exchange_n(&inStep, true, __ATOMIC_ACQUIRE)) return false;
        const size_t length = image.size();
        const size_t end = std::min(length, decoding.Restored() + kDecodeStep);
        if (!restored.Closed()) {
            DecipherFor(end);
            const bool decoded = decoding.DecodeUpTo(end);
            if (decoded) restored.Raise(static_cast<uint32_t>(end));
            if (!decoded || end == length) restored.Close();
        }
        __atomic_store_n(&inStep, false, __ATOMIC_RELEASE);
        return true;
    }

    // Deciphers the coded bytes that restoring the bytes up to end may read.
    __attribute__((no_sanitize("address", "undefined"))) void DecipherFor(size_t end) {
        constexpr size_t kMostBytesPerByte = 4;  // a code has at most 32 bits
        constexpr size_t kLookAhead = 16;        // a read looks 8 bytes further
        const size_t restoring = end - std::min(end, decoding.Restored());
        const size_t upTo = std::min(coded.size(), decoding.InputRead() + kMostBytesPerByte * restoring + kLookAhead);
        if (upTo <= deciphered) return;
        CipherBytes(coded.data() + deciphered, static_cast<int32_t>(upTo - deciphered), kCompiledFileKey, true,
                    static_cast<int32_t>(deciphered));
        deciphered = upTo;
    }

    // The bytes below end may be written by the decoding and read after.
    void Unmark(size_t end) {
        end = std::min(end, marked);
        if (end > unmarkedUpTo) QOB_UNPOISON(image.data() + unmarkedUpTo, end - unmarkedUpTo);
        unmarkedUpTo = std::max(unmarkedUpTo, end);
    }

    PrefixDecoding decoding;
    std::span<uint8_t> image;
    size_t marked;            // the bytes marked unreadable at first
    size_t unmarkedUpTo = 0;  // ... of which those below this are readable again
    std::span<uint8_t> coded;  // the decoding's input
    size_t deciphered;         // ... deciphered below this (by the thread in a step)
    platform::RaisedCount restored;
    bool stopping = false;  // the owner's, read by the helper between steps
    bool inStep = false;    // a thread is in TakeStep (atomic builtins)
    std::optional<platform::HelperJob> helper;
};

}  // namespace qob::compiled
