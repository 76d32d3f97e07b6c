// compiler/front_end/token_list.cpp
// Making, linking, copying and freeing token nodes, and the list queries.
#include "compiler/front_end/token_list.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/huge_pages.h"
#include "platform/sanitizer.h"
#include "runtime/data/hash.h"
#include "runtime/data/interned_names.h"
#include "runtime/registry/keywords.h"

namespace qob {

using namespace token_list_internal;

void* TokenStore::AllocateLarge(size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        --live_;
        throw std::bad_alloc();
    }
    ++largeBlocks_;
    return block;
}

void TokenStore::FreeLarge(void* block) {
    --largeBlocks_;
    std::free(block);
}

void TokenStore::StartChunk() {
    const bool small = chunkCount_ < kSmallChunks;
    const size_t bytes = small ? kChunkBytes : platform::kHugePageSize;
    // The first large chunk tells a large job: the heap's next blocks come
    // from its stretch in huge pages, not from what is left of its small ones.
    if (chunkCount_ == kSmallChunks) platform::SkipSmallPageHeap();
    // A large chunk comes from that stretch while it leaves the stretch room
    // for the heap's other blocks: once the last token goes, its pages,
    // faulted in already, serve the stages after (the compiled image and its
    // coded form) instead of being unmapped while those fault in fresh ones.
    // Past that room it is a mapping of its own.
    constexpr size_t kHeapLeftToOthers = size_t{16} << 20;
    void* memory = std::malloc(bytes);
    bool mapped = false;
    if (!small && memory != nullptr && !platform::FitsCHeapHugeStretch(memory, bytes, kHeapLeftToOthers)) {
        std::free(memory);
        memory = platform::MapHugePageStretch(bytes);
        mapped = true;
    }
    if (memory == nullptr) {
        --live_;
        throw std::bad_alloc();
    }
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->previous = lastChunk_;
    chunk->bytes = bytes;
    chunk->mapped = mapped;
    lastChunk_ = chunk;
    ++chunkCount_;
    static_assert(sizeof(Chunk) % kGrain == 0);
    chunkNext_ = reinterpret_cast<char*>(chunk) + sizeof(Chunk);
    chunkEnd_ = reinterpret_cast<char*>(chunk) + bytes;
    QOB_POISON(chunkNext_, bytes - sizeof(Chunk));
}

void TokenStore::ReleaseChunks() {
    while (Chunk* chunk = lastChunk_) {
        lastChunk_ = chunk->previous;
        const size_t bytes = chunk->bytes;
        QOB_UNPOISON(chunk, bytes);
        if (chunk->mapped)
            platform::UnmapHugePageStretch(chunk, bytes);
        else
            std::free(chunk);
    }
    chunkCount_ = 0;
    chunkNext_ = chunkEnd_ = nullptr;
    for (FreeList& list : free_) list.Clear();
}

namespace {

char* InlineText(TokenNode* node) { return reinterpret_cast<char*>(node + 1); }

// The store's block size of a replaced text.
size_t TextBytes(const char* text) { return TokenStore::BlockBytes(std::strlen(text) + 1); }

// FreeNode for a node whose text was replaced, of a size the store does not
// pool, or the last one: those may call the heap.
[[gnu::noinline]] void FreeNodeWithCalls(TokenNode* node) {
    if (node->text != InlineText(node)) gStore.ReleaseText(node->text, TextBytes(node->text));
    const size_t bytes = TokenBlockBytes(node);
    node->~TokenNode();
    gStore.Release(node, bytes);
}

// Every stage frees nearly every node it reads: the usual node calls nothing.
inline void FreeNode(TokenNode* node) {
    if (node->text == InlineText(node) && gStore.ReleaseReady(node, TokenBlockBytes(node))) return;
    FreeNodeWithCalls(node);
}

// FreeRun from a node that calls the heap (a replaced text or a block of a
// size not pooled) on: the nodes freed, for the caller to count.
template <TokenNode* TokenNode::*Step>
[[gnu::noinline]] size_t FreeRunWithCalls(TokenNode* node, const TokenNode* stop) {
    size_t released = 0;
    while (node != stop) {
        TokenNode* step = node->*Step;
        if (node->text != InlineText(node)) {
            gStore.PutBackText(node->text, TextBytes(node->text));
            ++released;
        }
        gStore.PutBack(node, TokenBlockBytes(node));
        ++released;
        node = step;
    }
    return released;
}

// Frees the nodes from node, following Step, up to stop (not stop itself).
// The usual node calls nothing, so the loop saves no registers.
template <TokenNode* TokenNode::*Step>
void FreeRun(TokenNode* node, const TokenNode* stop) {
    size_t released = 0;
    while (node != stop) {
        if (node->text != InlineText(node) || !TokenStore::PooledStored(node->storeBytes)) [[unlikely]] {
            released += FreeRunWithCalls<Step>(node, stop);
            break;
        }
        TokenNode* step = node->*Step;
        gStore.PutBackPooledStored(node, node->storeBytes);
        ++released;
        node = step;
    }
    gStore.EndRun(released);
}

// For the assertion that the known list is what a walk finds.
[[maybe_unused]] bool CountBackMatches(const TokenNode* last, const TokenNode* first, int count) {
    int found = 1;
    for (; last->previous != nullptr; last = last->previous) ++found;
    return last == first && found == count;
}

// The list's last node, for the assertion that a count is the list's.
[[maybe_unused]] const TokenNode* LastNodeOf(const TokenNode* node) {
    while (node->next != nullptr) node = node->next;
    return node;
}

// Joins the node's neighbours to each other.
void Detach(TokenNode* node) {
    ForgetKnownList();
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
}

}  // namespace

uint16_t token_list_internal::IndexNewTokenFile(const char* internedFile) {
    // Few files per compile, and a node's file seldom differs from the last one's.
    static std::unordered_map<const char*, uint16_t>* const indexes = new std::unordered_map<const char*, uint16_t>;
    static size_t count = 1;
    uint16_t index = 0;
    if (internedFile != nullptr) {
        const auto found = indexes->find(internedFile);
        if (found != indexes->end()) {
            index = found->second;
        } else if (count < kMaxTokenFiles) {
            index = static_cast<uint16_t>(count++);
            gTokenFiles[index] = internedFile;
            indexes->emplace(internedFile, index);
        }
    }
    gLastTokenFile = internedFile;
    gLastTokenFileIndex = index;
    return index;
}

void SetTokenOutputSuspended(bool suspended) { gTokenOutputSuspended = suspended; }
bool IsTokenOutputSuspended() { return gTokenOutputSuspended; }

void EmitToken(TokenNode*& cursor, std::string_view text, const char* fileName, int line,
               int column) {
    if (gTokenOutputSuspended) return;
    EmitInternedToken(cursor, text, InternName(fileName), line, column);
}

void EmitInternedToken(TokenNode*& cursor, std::string_view text, const char* internedFile,
                       int line, int column) {
    EmitHashedToken(cursor, text, HashName(text.data(), text.size()), internedFile, line, column);
}

namespace {

// EmitHashedToken for a long text or when the store must turn to the heap.
// Kept apart so that the usual way calls nothing and saves no registers.
[[gnu::noinline]] void EmitWithAllocation(TokenNode*& cursor, std::string_view text, uint32_t hash,
                                          const char* internedFile, int line, int column, uint32_t mark) {
    const size_t bytes = NodeBytes(text);
    TokenNode* node =
        FillNode(gStore.Allocate(bytes), bytes, text, hash, TokenFileIndex(internedFile), line, column, mark);
    // The heap knows a large block's size, which the node has no room for; such a node is never marked.
    if (bytes >= kLargeTokenBlock) node->storeBytes = kLargeTokenBlock;
    LinkAfter(cursor, node);
}

}  // namespace

void EmitHashedToken(TokenNode*& cursor, std::string_view text, uint32_t hash, const char* internedFile, int line,
                     int column, bool noSmallLetters) {
    if (gTokenOutputSuspended) return;
    // Stages copy a node with the hash it carries: it must be its text's.
    assert(hash == HashName(text.data(), text.size()));
    const size_t bytes = NodeBytes(text);
    void* block = text.size() <= kShortText ? gStore.TakeReady(bytes) : nullptr;
    const uint32_t mark = noSmallLetters ? kNoSmallLetters : 0;
    if (block == nullptr) {
        EmitWithAllocation(cursor, text, hash, internedFile, line, column, mark);
        return;
    }
    LinkAfter(cursor, FillNode(block, bytes, text, hash, TokenFileIndex(internedFile), line, column, mark));
}

[[gnu::noinline]] void token_list_internal::EmitTokenCopyWithStore(TokenNode*& cursor, const TokenNode* source,
                                                                  const char* internedFile) {
    EmitHashedToken(cursor, source->text, source->hash, internedFile, source->line, source->column,
                    HasNoSmallLetters(source));
}

namespace {

// For the assertion that an insertion point lies in the list it is said to.
[[maybe_unused]] bool LeadsTo(const TokenNode* node, const TokenNode* last) {
    while (node != nullptr && node != last) node = node->next;
    return node == last;
}

}  // namespace

void InsertInternedToken(TokenNode*& cursor, const TokenNode* listLast, std::string_view text,
                         const char* internedFile, int line, int column) {
    assert(cursor == nullptr || LeadsTo(cursor, listLast));
    const KnownList known = gKnown;
    const TokenNode* before = cursor;
    EmitInternedToken(cursor, text, internedFile, line, column);
    // An append at the end keeps the known list by itself.
    if (cursor != before && before != listLast && listLast != nullptr && listLast == known.last)
        gKnown = {known.first, known.last, known.count + 1};
}

void SetTokenText(TokenNode* node, std::string_view text) {
    // The copy is made before the old text goes: text may lie in it.
    auto* copy = static_cast<char*>(gStore.AllocateText(TokenStore::BlockBytes(text.size() + 1)));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    if (node->text != InlineText(node)) gStore.ReleaseText(node->text, TextBytes(node->text));
    node->text = copy;
    node->hash = HashName(text.data(), text.size());
    node->storeBytes = static_cast<uint16_t>(node->storeBytes & ~kNoSmallLetters);
}

void CopyTokenList(TokenNode*& cursor, const TokenNode* anyNode, const char* fileName) {
    if (anyNode == nullptr) return;
    const TokenNode* node = anyNode;
    while (node->previous != nullptr) node = node->previous;
    const char* interned = InternName(fileName);
    for (; node != nullptr; node = node->next)
        EmitInternedToken(cursor, node->text, interned, node->line, node->column);
}

TokenNode* UnlinkToken(TokenNode* node) {
    if (node == nullptr) return nullptr;
    TokenNode* previous = node->previous;
    Detach(node);
    FreeNode(node);
    return previous;
}

TokenNode* DeleteTokenNext(TokenNode* node) {
    if (node == nullptr) return nullptr;
    TokenNode* next = node->next;
    Detach(node);
    FreeNode(node);
    return next;
}

void DeleteTokensBefore(TokenNode* first, TokenNode* stop) {
    if (first == nullptr || first == stop) return;
    TokenNode* before = first->previous;
    // A range from the head of a list other than the known one leaves that one as it is.
    if (before != nullptr || first == gKnown.first) ForgetKnownList();
    if (before != nullptr) before->next = stop;
    if (stop != nullptr) stop->previous = before;
    FreeRun<&TokenNode::next>(first, stop);
}

void FreeTokenList(TokenNode* last) {
    if (last == nullptr) return;
    ForgetKnownList();
    // The list ends here: whatever follows no longer points back into it.
    if (last->next != nullptr) last->next->previous = nullptr;
    FreeRun<&TokenNode::previous>(last, nullptr);
}

void FreeWholeTokenList(TokenNode* first, int count) {
    if (first == nullptr) return;
    assert(first->previous == nullptr && CountBackMatches(LastNodeOf(first), first, count));
    if (count > 0 && gStore.HoldsOnly(static_cast<size_t>(count))) {
        ForgetKnownList();
        gStore.ReleaseAll();
        return;
    }
    DeleteTokensBefore(first, nullptr);
}

TokenNode* TokenListFirst(TokenNode* node) { return RecordListLast(node); }

int TokenCountBack(const TokenNode* node) {
    int count = 0;
    for (; node != nullptr; node = node->previous) ++count;
    return count;
}

TokenListHead FindTokenListHead(TokenNode* node) {
    if (node == nullptr) return {nullptr, 0};
    if (node == gKnown.last) {
        assert(CountBackMatches(node, gKnown.first, gKnown.count));
        return {gKnown.first, gKnown.count};
    }
    int count = 1;
    for (; node->previous != nullptr; node = node->previous) ++count;
    return {node, count};
}

void RememberTokenList(TokenNode* first, TokenNode* last, int count) { gKnown = {first, last, count}; }

TokenNode* TokenListNth(TokenNode* node, int n) {
    for (int i = 0; i < n && node != nullptr; ++i) node = node->next;
    return node;
}

int FindNodeIndex(const TokenNode* start, const TokenNode* stop) {
    int index = 0;
    for (const TokenNode* node = start; node != nullptr && node != stop; node = node->next) {
        if (stop != nullptr && node->hash == stop->hash) return index;
        ++index;
    }
    return -1;
}

std::string CutShortName(std::string_view text) {
    constexpr size_t kMaxShortName = 20;
    // Any line end (CR LF, LF or CR) closes the first line.
    size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.find(';');
    if (end == std::string_view::npos) end = text.size();
    return std::string(text.substr(0, std::min(end, kMaxShortName)));
}

bool IsLoopKeyword(uint32_t hash) {
    return hash == KeywordHashes[Keyword::If] || hash == KeywordHashes[Keyword::While] || hash == KeywordHashes[Keyword::Repeat] ||
           hash == KeywordHashes[Keyword::ForEach] || hash == KeywordHashes[Keyword::ForEachRev] || hash == KeywordHashes[Keyword::For] ||
           hash == KeywordHashes[Keyword::Case] || hash == KeywordHashes[Keyword::Except];
}

bool CanFollowArgument(char code) {
    return code == ')' || code == ',' || code == 'A' || code == 'R' || code == 'n';
}

std::string MakeProcHeaderText(bool isPrivate, int outputCount, bool forceLink,
                               std::string_view key) {
    std::string header;
    header.reserve(kProcHeaderKeyOffset + key.size());
    header += ' ';  // the kind byte, written by SetProcHeaderKind
    header += isPrivate ? '_' : ' ';
    header += static_cast<char>(outputCount + 32);
    header += forceLink ? kProcHeaderForceLink : ' ';
    header += key;
    return header;
}

void SetProcHeaderKind(char* header, int outputCount, bool nForm, bool forward) {
    unsigned char kind;
    if (nForm && outputCount == 0)
        kind = forward ? 0xEB : 0xEA;
    else if (nForm && outputCount == 1)
        kind = forward ? 0xEF : 0xC4;
    else if (outputCount == 0)
        kind = forward ? 0xE8 : 0xE9;
    else
        kind = forward ? 0xE7 : 0xEC;
    header[0] = static_cast<char>(kind);
}

}  // namespace qob
