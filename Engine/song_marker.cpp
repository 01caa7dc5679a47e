#include "Engine/song_marker.h"

#include "Engine/archive.h"

namespace korvan {

KORVAN_IMPLEMENT_SERIAL(CSongMarker, CObject, 1)

void CSongMarker::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // Only this layout's fields follow the word, so the word is always 1.
        version = currentVersion;
        ar.WriteWord(version);
        ar.WriteLong(position);
        ar.WriteString(name);
        return;
    }
    version = ar.ReadWord();
    if (version != currentVersion) return;
    // Read into locals so a cut-off record leaves the marker as it was.
    const int32_t newPosition = ar.ReadLong();
    std::string newName = ar.ReadString();
    position = newPosition;
    name = std::move(newName);
}

void CSongMarker::Dump(std::ostream& out) const {
    out << "CSongMarker version " << version << " position " << position << " name \"" << name
        << "\"\n";
}

}  // namespace korvan
