// An ordered array of references to MIDI events. The list does not own the
// events it is given; events it creates while loading are its own.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <vector>

#include "Engine/midi_event.h"
#include "Engine/serial_object.h"

namespace korvan {

class CMidiEventList : public CObject {
    KORVAN_DECLARE_SERIAL(CMidiEventList)
  public:
    CMidiEventList() = default;
    ~CMidiEventList() override = default;
    CMidiEventList(const CMidiEventList&) = delete;
    CMidiEventList& operator=(const CMidiEventList&) = delete;

    size_t GetSize() const { return events_.size(); }
    bool IsEmpty() const { return events_.empty(); }
    CMidiEvent* GetAt(size_t index) const { return events_.at(index); }
    CMidiEvent* operator[](size_t index) const { return events_.at(index); }
    void SetAt(size_t index, CMidiEvent* event) { events_.at(index) = event; }
    size_t Add(CMidiEvent* event);
    void InsertAt(size_t index, CMidiEvent* event);
    void RemoveAt(size_t index);
    void RemoveAll();

    // A count, then each event as a tagged object.
    void Serialize(CArchive& ar) override;
    // Dumps each event in array order.
    void Dump(std::ostream& out) const override;

  private:
    std::vector<CMidiEvent*> events_;
    std::vector<std::unique_ptr<CMidiEvent>> loaded_;  // created by Serialize
};

}  // namespace korvan
