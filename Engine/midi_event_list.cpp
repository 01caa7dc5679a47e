#include "Engine/midi_event_list.h"

#include <stdexcept>

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CMidiEventList, CObject, 9)

size_t CMidiEventList::Add(CMidiEvent* event) {
    events_.push_back(event);
    return events_.size() - 1;
}

void CMidiEventList::InsertAt(size_t index, CMidiEvent* event) {
    if (index > events_.size()) throw std::out_of_range("CMidiEventList::InsertAt");
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(index), event);
}

void CMidiEventList::RemoveAt(size_t index) {
    if (index >= events_.size()) throw std::out_of_range("CMidiEventList::RemoveAt");
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(index));
}

void CMidiEventList::RemoveAll() {
    events_.clear();
}

void CMidiEventList::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<uint32_t>(events_.size()));
        for (const CMidiEvent* event : events_) ar.WriteObject(event);
        return;
    }
    // Read into a side list first so that a cut-off stream leaves this list as
    // it was and leaks nothing. Loaded events are new objects owned here, so a
    // reference tag (an object another owner may hold) is refused.
    const uint32_t n = ar.ReadCount();
    ar.RequireBytes(uint64_t(n) * 2);  // every element is at least a 2-byte tag
    std::vector<std::unique_ptr<CMidiEvent>> created;
    std::vector<CMidiEvent*> read;
    created.reserve(n);
    read.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        CMidiEvent* event = ar.ReadObjectOf<CMidiEvent>(true);
        if (event != nullptr) created.emplace_back(event);
        read.push_back(event);
    }
    events_ = std::move(read);
    for (auto& e : created) loaded_.push_back(std::move(e));
}

void CMidiEventList::Dump(std::ostream& out) const {
    for (const CMidiEvent* event : events_)
        if (event != nullptr) event->Dump(out);
}

}  // namespace korvan
