// platform/controls/list_model.cpp
// Items and selection of list boxes and combo boxes.

#include "platform/controls/list_model.h"

#include <algorithm>

#include "platform/controls/control_support.h"

namespace qob::platform::controls {

// Sorted adding puts the item after every item whose case-folded text is less than or equal to it,
// so equal items keep their adding order; for example, "banana" goes between "Apple" and "cherry"
// at 1, and without sorting the item goes last.
intptr_t ListModel::Add(std::u16string_view text, bool sorted) {
    size_t at = items_.size();
    if (sorted) {
        const std::u16string key = FoldCase(text);
        at = 0;
        while (at < items_.size() && FoldCase(items_[at].text) <= key) ++at;
    }
    return Insert(static_cast<intptr_t>(at), text);
}

// An index of -1 means the end, and the size itself is allowed. A selection at or after the index
// moves down one, so it stays on the same item, while -1 stays -1.
intptr_t ListModel::Insert(intptr_t index, std::u16string_view text) {
    if (index == -1) index = static_cast<intptr_t>(items_.size());
    if (index < 0 || static_cast<size_t>(index) > items_.size()) return kError;
    items_.insert(items_.begin() + index, Item{std::u16string(text), 0});
    if (selection_ >= index) ++selection_;
    return index;
}

// Returns the count left. Deleting the selected item clears the selection.
intptr_t ListModel::Delete(intptr_t index) {
    if (!Valid(index)) return kError;
    items_.erase(items_.begin() + index);
    if (selection_ == index) selection_ = -1;
    else if (selection_ > index) --selection_;
    return static_cast<intptr_t>(items_.size());
}

void ListModel::Clear() {
    items_.clear();
    selection_ = -1;
}

// -1 clears the selection and still answers kError.
intptr_t ListModel::Select(intptr_t index) {
    if (index == -1) {
        selection_ = -1;
        return kError;
    }
    if (!Valid(index)) return kError;
    selection_ = index;
    return index;
}

// -1 marks or unmarks every item.
intptr_t ListModel::Mark(intptr_t index, bool on) {
    if (index == -1) {
        for (Item& item : items_) item.marked = on;
        return 0;
    }
    if (!Valid(index)) return kError;
    items_[static_cast<size_t>(index)].marked = on;
    return 0;
}

// Marks the inclusive range and unmarks all other items. The bounds may come in either order, so
// (5, 2) marks 2 to 5.
void ListModel::MarkOnly(size_t first, size_t last) {
    if (first > last) std::swap(first, last);
    for (size_t i = 0; i < items_.size(); ++i) items_[i].marked = i >= first && i <= last;
}

size_t ListModel::MarkedCount() const {
    return static_cast<size_t>(std::count_if(items_.begin(), items_.end(), [](const Item& item) { return item.marked; }));
}

// Compares case-folded text, whole or as a prefix. It starts after start (at 0 when start is
// invalid) and wraps round once: with 4 items and start 2 it checks 3, 0, 1, 2.
intptr_t ListModel::Find(intptr_t start, std::u16string_view text, bool exact) const {
    const size_t count = items_.size();
    if (count == 0) return kError;
    const std::u16string key = FoldCase(text);
    const size_t first = Valid(start) ? static_cast<size_t>(start) + 1 : 0;
    for (size_t step = 0; step < count; ++step) {
        const size_t i = (first + step) % count;
        const std::u16string folded = FoldCase(items_[i].text);
        if (exact ? folded == key : folded.starts_with(key)) return static_cast<intptr_t>(i);
    }
    return kError;
}

intptr_t ListModel::Length(intptr_t index) const {
    return Valid(index) ? static_cast<intptr_t>(items_[static_cast<size_t>(index)].text.size()) : kError;
}

// The buffer needs room for the text and its terminating zero. The count returned leaves the zero
// out.
intptr_t ListModel::CopyText(intptr_t index, char16_t* buffer) const {
    if (!Valid(index) || !buffer) return kError;
    const std::u16string& text = items_[static_cast<size_t>(index)].text;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<intptr_t>(text.size());
}

intptr_t ListModel::Data(intptr_t index) const {
    return Valid(index) ? items_[static_cast<size_t>(index)].data : kError;
}

intptr_t ListModel::SetData(intptr_t index, intptr_t data) {
    if (!Valid(index)) return kError;
    items_[static_cast<size_t>(index)].data = data;
    return 0;
}

}  // namespace qob::platform::controls
