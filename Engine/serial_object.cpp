/*
 * Keeps the run-time class records by which a class name found in a stored stream is turned back
 * into a class. KORVAN_IMPLEMENT_SERIAL registers a record while static data is initialised;
 * registration compares it with a fixed table of names and schemas, then puts it in a map that
 * lookups by name search. Kind-of questions use no map: they follow the base pointers from record
 * to record.
 */
#include "Engine/serial_object.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Engine/archive.h"

namespace korvan {

namespace {

struct FixedSchema {
    const char* name;
    uint16_t schema;
};

// Every class that may stand in a stored file, with the schema its class tag
// carries. Registration checks against this list so a typo cannot change a format.
constexpr FixedSchema kSchemaTable[] = {
    {"CBreakTrack", 9},     {"CPreferences", 9},
    {"CDirectionTrack", 9}, {"CSample", 9},
    {"CDSPEffect", 4},      {"CSessionList", 2},
    {"CDSPPreset", 1},      {"CSessionState", 1},
    {"CGraphic", 9},        {"CSong", 9},
    {"CGraphicDD", 0},      {"CSongRaw", 1},
    {"CGraphicRaw", 1},     {"CSongUI", 9},
    {"CMidiDelay", 9},      {"CSynth", 9},
    {"CMidiEvent", 9},      {"CTrack", 9},
    {"CMidiEventList", 9},  {"CTrk", 8},
    {"CMemMidiFile", 9},    {"CRealTimeDSP", 1},
    {"CMidiFile", 1},       {"CRealTimeDSPMaster", 1},
    {"CKorvanEvent", 1},    {"CRealTimeDSPPresets", 1},
    {"CPerformance", 9},    {"CSongMarker", 1},
};

// Built on the first call, so a registration made during another source file's static
// initialisation finds a finished map. The keys only view className, so that text must outlive the
// map; the macro passes string literals.
std::unordered_map<std::string_view, const CRuntimeClass*>& Registry() {
    static std::unordered_map<std::string_view, const CRuntimeClass*> registry;
    return registry;
}

}  // namespace

const CRuntimeClass CObject::classCObject = {"CObject", 0xFFFF, nullptr, nullptr};

// Compares record addresses, not names. A class counts as derived from itself, and a null `other`
// gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* other) const {
    for (const CRuntimeClass* c = this; c; c = c->base)
        if (c == other) return true;
    return false;
}

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}
void CObject::Serialize(CArchive&) {}
void CObject::Dump(std::ostream& out) const {
    out << "a " << GetRuntimeClass()->className << " at " << static_cast<const void*>(this) << "\n";
}

int FixedSchemaOf(const char* name) {
    for (const auto& entry : kSchemaTable)
        if (std::strcmp(entry.name, name) == 0) return entry.schema;
    return -1;
}

bool RegisterRuntimeClass(const CRuntimeClass* cls) {
    // A name outside the table gives -1, which no uint16_t schema can equal, so unlisted names are
    // refused here too.
    if (FixedSchemaOf(cls->className) != cls->schema) return false;
    return Registry().emplace(cls->className, cls).second;
}

bool RegisterUncheckedRuntimeClass(const CRuntimeClass* cls) {
    return Registry().emplace(cls->className, cls).second;
}

const CRuntimeClass* FindRuntimeClass(const char* name, size_t length) {
    auto& registry = Registry();
    auto it = registry.find(std::string_view(name, length));
    return it == registry.end() ? nullptr : it->second;
}

}  // namespace korvan
