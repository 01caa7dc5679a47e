// The pattern and player classes as tagged objects: each comes back as its
// own class from its class tag, and a damaged tag gives the archive error of
// its kind (schema, class or index) instead of a half-read object; a cut
// anywhere in the tagged form is an end of file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/archive.h"
#include "Engine/break_track.h"
#include "Engine/direction_track.h"
#include "Engine/korvan_event.h"
#include "Engine/mem_midi_file.h"
#include "Engine/midi_event.h"
#include "Engine/midi_event_list.h"
#include "Engine/track.h"
#include "support/archive_io.h"

namespace korvan {
namespace {

// The two records form one quarter note, 480 ticks on the third channel (status 0x92 on, 0x82
// off), so the tagged forms carry real pattern data. Records go in between Reset and Finalise, in
// time order.
void FillPattern(CMemMidiFile& pattern) {
    pattern.Reset(0, 1, 480);
    pattern.WriteRecord(0, 0x92, 36, 100);
    pattern.WriteRecord(480, 0x82, 36, 64);
    pattern.Finalise();
}

// One row of the table that the tests below loop over. The name and schema must equal what the
// class writes into its tag, because the tests compute byte offsets and damaged values from them.
struct Kind {
    const char* name;
    uint16_t schema;
    const CRuntimeClass* runtimeClass;
    // A class outside this one's family, to expect instead.
    const CRuntimeClass* stranger;
    // Builds a fresh object on each call, so no test sees an object that another one has stored.
    std::function<std::unique_ptr<CObject>()> make;
};

std::vector<Kind> Kinds() {
    return {
        {"CMidiEvent", 9, KORVAN_RUNTIME_CLASS(CMidiEvent), KORVAN_RUNTIME_CLASS(CTrack),
         [] { return std::make_unique<CMidiEvent>(); }},
        {"CMidiEventList", 9, KORVAN_RUNTIME_CLASS(CMidiEventList), KORVAN_RUNTIME_CLASS(CTrack),
         [] { return std::make_unique<CMidiEventList>(); }},
        {"CMemMidiFile", 9, KORVAN_RUNTIME_CLASS(CMemMidiFile), KORVAN_RUNTIME_CLASS(CTrack),
         [] {
             auto f = std::make_unique<CMemMidiFile>();
             FillPattern(*f);
             return f;
         }},
        {"CKorvanEvent", 1, KORVAN_RUNTIME_CLASS(CKorvanEvent), KORVAN_RUNTIME_CLASS(CTrack),
         [] { return std::make_unique<CKorvanEvent>(); }},
        {"CTrack", 9, KORVAN_RUNTIME_CLASS(CTrack), KORVAN_RUNTIME_CLASS(CKorvanEvent),
         [] {
             auto t = std::make_unique<CTrack>();
             FillPattern(t->pattern);
             // Four quarter notes of 480 ticks, one bar.
             t->loopTicks = 1920;
             return t;
         }},
        {"CBreakTrack", 9, KORVAN_RUNTIME_CLASS(CBreakTrack), KORVAN_RUNTIME_CLASS(CDirectionTrack),
         [] {
             auto t = std::make_unique<CBreakTrack>();
             FillPattern(t->pattern);
             t->breakValue2 = 7;
             return t;
         }},
        {"CDirectionTrack", 9, KORVAN_RUNTIME_CLASS(CDirectionTrack),
         KORVAN_RUNTIME_CLASS(CBreakTrack),
         [] {
             auto t = std::make_unique<CDirectionTrack>();
             FillPattern(t->pattern);
             t->trackName = "Drums";
             return t;
         }},
    };
}

// The error kind a load of `bytes` raises, reading `count` objects as
// `expected`; endOfFile with a failure added when nothing was raised.
CArchiveException::Kind LoadError(const std::vector<uint8_t>& bytes, const CRuntimeClass* expected,
                                  int count = 1) {
    // The exception passes out through LoadBytes, and the vector in the callback frees the objects
    // read before the failure. With a count of 2 the first read should succeed and the second
    // should fail, but the result doesn't tell which of them raised the error.
    try {
        test::LoadBytes(bytes, [&](CArchive& ar) {
            std::vector<std::unique_ptr<CObject>> loaded;
            for (int i = 0; i < count; ++i) loaded.emplace_back(ar.ReadObject(expected));
        });
    } catch (const CArchiveException& e) {
        return e.kind;
    }
    // ADD_FAILURE records the failure and lets the function go on to return a value. The endOfFile
    // below matches none of the kinds the callers expect, so their comparison fails as well.
    ADD_FAILURE() << "the load did not fail";
    return CArchiveException::endOfFile;
}

TEST(PatternClassTags, EachClassComesBackAsItselfWithTheSameBytes) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CObject> object = k.make();
        const std::vector<uint8_t> bytes =
            test::StoreBytes([&](CArchive& ar) { ar.WriteObject(object.get()); });
        const std::string name = k.name;
        // Guards the fixed offsets below: six bytes of header, then the name. A shorter result
        // ends the test here instead of reading past the vector.
        ASSERT_GE(bytes.size(), 6 + name.size());
        // A new class opens with 0xFFFF, then the schema and the name's length, both 16-bit with
        // the low byte first. CMidiEvent, with schema 9 and ten letters, gives FF FF 09 00 0A 00.
        const std::vector<uint8_t> head = {
            0xFF, 0xFF, uint8_t(k.schema), uint8_t(k.schema >> 8), uint8_t(name.size()), 0};
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 6 + long(name.size())), name);

        std::unique_ptr<CObject> loaded;
        EXPECT_EQ(test::LoadBytes(
                      bytes, [&](CArchive& ar) { loaded.reset(ar.ReadObject(k.runtimeClass)); }),
                  0u);
        ASSERT_NE(loaded, nullptr);
        // Descriptors are compared by address, so a base or derived class in place of the stored
        // one fails here.
        EXPECT_EQ(loaded->GetRuntimeClass(), k.runtimeClass);
        // Storing the loaded object again compares its stored fields without naming them: a value
        // lost or changed in loading shows up as different bytes.
        EXPECT_EQ(test::StoreBytes([&](CArchive& ar) { ar.WriteObject(loaded.get()); }), bytes);
    }
}

TEST(PatternClassTags, DamagedTagsGiveTheirErrorKind) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CObject> object = k.make();
        const std::vector<uint8_t> bytes =
            test::StoreBytes([&](CArchive& ar) { ar.WriteObject(object.get()); });
        const size_t nameEnd = 6 + std::string(k.name).size();

        // For schema 9 these give 8, 10 and 265. The last leaves the low byte at 9 and changes
        // just the high one, so a check of a single byte would miss it.
        for (int delta : {-1, 1, 0x100}) {
            std::vector<uint8_t> otherSchema = bytes;
            const uint16_t schema = uint16_t(k.schema + delta);
            otherSchema[2] = uint8_t(schema);
            otherSchema[3] = uint8_t(schema >> 8);
            EXPECT_EQ(LoadError(otherSchema, k.runtimeClass), CArchiveException::badSchema)
                << "schema " << schema;
        }
        std::vector<uint8_t> otherName = bytes;
        otherName[nameEnd - 1] ^= 0x20;  // the last letter in the other case
        EXPECT_EQ(LoadError(otherName, k.runtimeClass), CArchiveException::badClass);
        // The bytes are intact here. The class is known and readable but is not the kind asked
        // for, which has to raise the same error as an unknown name.
        EXPECT_EQ(LoadError(bytes, k.stranger), CArchiveException::badClass);

        // After the object, a reference to a number not handed out yet, and a
        // repeated class tag naming the object instead of the class.
        std::vector<uint8_t> unassigned = bytes;
        // Numbers are handed out in order: the class takes 1 and the object 2, so 3 is the first
        // free one. This holds as long as the object's own data hands out no numbers.
        unassigned.insert(unassigned.end(), {0x03, 0x00});
        EXPECT_EQ(LoadError(unassigned, k.runtimeClass, 2), CArchiveException::badIndex);
        std::vector<uint8_t> objectAsClass = bytes;
        // The two bytes read as 0x8002: the top bit marks a class reference and the rest is number
        // 2, which belongs to the object.
        objectAsClass.insert(objectAsClass.end(), {0x02, 0x80});
        EXPECT_EQ(LoadError(objectAsClass, k.runtimeClass, 2), CArchiveException::badIndex);
    }
}

TEST(PatternClassTags, CutTaggedFormIsEndOfFileAtEveryByte) {
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CObject> object = k.make();
        const std::vector<uint8_t> bytes =
            test::StoreBytes([&](CArchive& ar) { ar.WriteObject(object.get()); });
        test::ExpectEndOfFileAtEveryCut(bytes, [&](CArchive& ar) {
            // The smart pointer frees an object that a read does return, so a cut that fails to
            // raise the error leaks nothing.
            std::unique_ptr<CObject> loaded(ar.ReadObject(k.runtimeClass));
        });
    }
}

}  // namespace
}  // namespace korvan
