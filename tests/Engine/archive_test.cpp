#include "Engine/archive.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/archive_io.h"
#include "support/fixture_bytes.h"

namespace korvan {
namespace {

using test::Bytes;
using test::LoadBytes;
using test::StoreBytes;

// A small stored record with a base and a derived class, registered outside the
// program's fixed schema table.
class TestRecord : public CObject {
    KORVAN_DECLARE_SERIAL(TestRecord)
  public:
    uint16_t a = 0;
    uint32_t b = 0;
    // Io serves both directions, so the order of these calls is the stored layout: a in two bytes,
    // then b in four, with nothing between them.
    void Serialize(CArchive& ar) override {
        ar.Io(a);
        ar.Io(b);
    }
};
class TestDerived : public TestRecord {
    KORVAN_DECLARE_SERIAL(TestDerived)
  public:
    uint8_t c = 0;
    void Serialize(CArchive& ar) override {
        TestRecord::Serialize(ar);
        ar.Io(c);
    }
};
class TestOther : public CObject {
    KORVAN_DECLARE_SERIAL(TestOther)
};

CObject* TestRecord::CreateObject() {
    return new TestRecord;
}
const CRuntimeClass TestRecord::classTestRecord = {"TestRecord", 3, &TestRecord::CreateObject,
                                                   &CObject::classCObject};
const CRuntimeClass* TestRecord::GetRuntimeClass() const {
    return &classTestRecord;
}
CObject* TestDerived::CreateObject() {
    return new TestDerived;
}
const CRuntimeClass TestDerived::classTestDerived = {"TestDerived", 5, &TestDerived::CreateObject,
                                                     &TestRecord::classTestRecord};
const CRuntimeClass* TestDerived::GetRuntimeClass() const {
    return &classTestDerived;
}
CObject* TestOther::CreateObject() {
    return new TestOther;
}
const CRuntimeClass TestOther::classTestOther = {"TestOther", 1, &TestOther::CreateObject,
                                                 &CObject::classCObject};
const CRuntimeClass* TestOther::GetRuntimeClass() const {
    return &classTestOther;
}

// Runs before the tests, since a load looks classes up by the name in the file. The && stops at
// the first refusal; FixedSchemaTableGuardsRegistration checks the result.
const bool registered = RegisterUncheckedRuntimeClass(&TestRecord::classTestRecord) &&
                        RegisterUncheckedRuntimeClass(&TestDerived::classTestDerived) &&
                        RegisterUncheckedRuntimeClass(&TestOther::classTestOther);

// Returns the kind of the CArchiveException that `read` raises; any other exception passes through
// and fails the test. When nothing is raised, the value returned only satisfies the signature: a
// test that expects endOfFile still fails through ADD_FAILURE.
CArchiveException::Kind LoadError(const std::vector<uint8_t>& bytes,
                                  const std::function<void(CArchive&)>& read) {
    try {
        LoadBytes(bytes, read);
    } catch (const CArchiveException& e) {
        return e.kind;
    }
    ADD_FAILURE() << "load did not fail";
    return CArchiveException::endOfFile;
}

TEST(ArchivePrimitives, LittleEndianWithoutPadding) {
    auto bytes = StoreBytes([](CArchive& ar) {
        ar.WriteByte(0xAB);
        ar.WriteWord(0x1234);
        ar.WriteShort(-2);
        ar.WriteLong(-1000);
        ar.WriteDword(0xDEADBEEF);
        ar.WriteBool(true);
        ar.WriteFloat(1.5f);
        ar.WriteDouble(-0.25);
    });
    Bytes want;
    // Negative numbers are in two's complement: -2 is FFFE, -1000 is FFFFFC18. A bool takes four
    // bytes, and the double -0.25 (BFD00000 00000000) has its low half first, which gives 29 bytes
    // in all.
    want.u8(0xAB).u16(0x1234).u16(0xFFFE).u32(0xFFFFFC18).u32(0xDEADBEEF).u32(1);
    want.u32(0x3FC00000).u32(0).u32(0xBFD00000);
    EXPECT_EQ(bytes, want.data);

    LoadBytes(bytes, [](CArchive& ar) {
        EXPECT_EQ(ar.ReadByte(), 0xAB);
        EXPECT_EQ(ar.ReadWord(), 0x1234);
        EXPECT_EQ(ar.ReadShort(), -2);
        EXPECT_EQ(ar.ReadLong(), -1000);
        EXPECT_EQ(ar.ReadDword(), 0xDEADBEEFu);
        EXPECT_TRUE(ar.ReadBool());
        EXPECT_EQ(ar.ReadFloat(), 1.5f);
        EXPECT_EQ(ar.ReadDouble(), -0.25);
    });
}

TEST(ArchiveStrings, PrefixTakesTheShortestForm) {
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    // One byte holds a length up to 254, and FF announces a word. The word form ends at 65533,
    // because FFFE in that place marks a wide string and FFFF announces a 32-bit length: 70000 is
    // 0x11170, stored as 70 11 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {1, {0x01}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        std::string s(c.length, 'x');
        for (size_t i = 0; i < s.size(); ++i) s[i] = char('a' + i % 26);
        auto bytes = StoreBytes([&](CArchive& ar) { ar.WriteString(s); });
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
        LoadBytes(bytes, [&](CArchive& ar) { EXPECT_EQ(ar.ReadString(), s) << c.length; });
    }
}

TEST(ArchiveStrings, WideFormIsConvertedToTheCodePage) {
    Bytes b;
    // FF and the word FFFE mark a wide string; a length prefix of its own follows and counts
    // 16-bit units, so 4 stands for eight bytes.
    b.u8(0xFF).u16(0xFFFE).u8(4);
    b.u16('H').u16(0x00E9).u16(0x20AC).u16(0x4E2D);  // H, e acute, euro, a CJK character
    // E9 keeps its number, the euro sign becomes 80 as in Windows-1252, and a character without a
    // place in the code page becomes a question mark.
    LoadBytes(b.data, [](CArchive& ar) { EXPECT_EQ(ar.ReadString(), "H\xE9\x80?"); });
}

TEST(ArchiveStrings, LengthBeyondTheFileIsEndOfFileNotAnAllocation) {
    Bytes huge;
    // Claims almost 4 GB with three bytes behind it. Reserving the claimed length first could
    // raise std::bad_alloc, which LoadError does not catch.
    huge.u8(0xFF).u16(0xFFFF).u32(0xFFFFFFF0).text("abc");
    EXPECT_EQ(LoadError(huge.data, [](CArchive& ar) { ar.ReadString(); }),
              CArchiveException::endOfFile);
    Bytes wide;
    wide.u8(0xFF).u16(0xFFFE).u8(0xFF).u16(0xFFFF).u32(0x7FFFFFFF).u16('a');
    EXPECT_EQ(LoadError(wide.data, [](CArchive& ar) { ar.ReadString(); }),
              CArchiveException::endOfFile);
}

// FFFF is the escape for a 32-bit count, so 65535 cannot be stored as a plain word and already
// takes six bytes.
TEST(ArchiveCounts, WordUpTo65534ThenEscape) {
    EXPECT_EQ(StoreBytes([](CArchive& ar) { ar.WriteCount(65534); }),
              (std::vector<uint8_t>{0xFE, 0xFF}));
    auto big = StoreBytes([](CArchive& ar) { ar.WriteCount(65535); });
    EXPECT_EQ(big, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
    LoadBytes(big, [](CArchive& ar) { EXPECT_EQ(ar.ReadCount(), 65535u); });
}

TEST(ArchiveBuffering, SmallLoadBufferAndLargeRawBlocksKeepTheOrder) {
    std::vector<uint8_t> block(10000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 3);
    auto bytes = StoreBytes([&](CArchive& ar) {
        for (uint32_t i = 0; i < 1500; ++i) ar.WriteDword(i * 2654435761u);
        ar.WriteRaw(block.data(), block.size());  // larger than the buffer: goes straight out
        ar.WriteWord(0xBEEF);
        ar.WriteRaw(block.data(), 100);
    });
    ASSERT_EQ(bytes.size(), 6000u + 10000 + 2 + 100);
    // The buffer size must not show in the result. At 16 bytes the dwords alone fill the buffer
    // 375 times, and the raw block exceeds the first two sizes.
    for (size_t bufferSize : {size_t(16), size_t(4096), CArchive::kMixLoadBufferSize}) {
        uint64_t left = LoadBytes(
            bytes,
            [&](CArchive& ar) {
                for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ(ar.ReadDword(), i * 2654435761u);
                std::vector<uint8_t> got(block.size());
                ar.ReadRaw(got.data(), got.size());
                EXPECT_EQ(got, block);
                EXPECT_EQ(ar.ReadWord(), 0xBEEF);
                ar.ReadRaw(got.data(), 100);
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, block.begin()));
            },
            bufferSize);
        EXPECT_EQ(left, 0u) << bufferSize;
    }
}

TEST(ArchiveBuffering, StoresThroughADiskFile) {
    char path[] = "/tmp/korvan_archive_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        CDiskFile file;
        ASSERT_TRUE(file.Open(path, CDiskFile::modeWrite));
        CArchive ar(&file, CArchive::store);
        for (int i = 0; i < 3000; ++i) ar.WriteString("pad " + std::to_string(i));
        // Closed while its file is still open. The archive points to the file, which is therefore
        // declared first and destroyed last.
        ar.Close();
    }
    CDiskFile file;
    ASSERT_TRUE(file.Open(path, CDiskFile::modeRead));
    CArchive ar(&file, CArchive::load, CArchive::kMixLoadBufferSize);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(ar.ReadString(), "pad " + std::to_string(i));
    EXPECT_EQ(ar.Remaining(), 0u);
    unlink(path);
}

TEST(ArchiveObjects, ListOfThreeRecordsIntroducesTheClassOnce) {
    std::vector<std::unique_ptr<TestRecord>> list;
    for (uint16_t i = 1; i <= 3; ++i) {
        list.push_back(std::make_unique<TestRecord>());
        list.back()->a = i;
        list.back()->b = 0x01020304u * i;
    }
    auto bytes = StoreBytes([&](CArchive& ar) { SerializeObjects(ar, list); });
    Bytes want;
    // The first record introduces class 1 and is itself object 2. The next two name the class by
    // 0x8000 | 1 and become objects 3 and 4.
    want.u16(3).classTag("TestRecord", 3).u16(1).u32(0x01020304);
    want.u16(0x8001).u16(2).u32(0x02040608);
    want.u16(0x8001).u16(3).u32(0x0306090C);
    EXPECT_EQ(bytes, want.data);

    std::vector<std::unique_ptr<TestRecord>> back;
    LoadBytes(bytes, [&](CArchive& ar) { SerializeObjects(ar, back); });
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2]->a, 3);
    EXPECT_EQ(back[2]->b, 0x0306090Cu);
}

TEST(ArchiveObjects, NullAndRepeatedObjectsAndDerivedClasses) {
    TestRecord first;
    first.a = 7;
    TestDerived second;
    second.c = 9;
    auto bytes = StoreBytes([&](CArchive& ar) {
        ar.WriteObject(nullptr);
        ar.WriteObject(&first);   // class 1, object 2
        ar.WriteObject(&second);  // class 3, object 4
        ar.WriteObject(&first);   // reference to 2
    });
    Bytes want;
    // A null pointer is the tag 0 and uses up no number, so the first class is still 1. The last
    // tag, 2, refers to `first`, and no fields follow it.
    want.u16(0).classTag("TestRecord", 3).u16(7).u32(0);
    want.classTag("TestDerived", 5).u16(0).u32(0).u8(9).u16(2);
    EXPECT_EQ(bytes, want.data);

    LoadBytes(bytes, [](CArchive& ar) {
        // A new object belongs to the caller, but a reference gives the pointer already returned.
        // The last read is therefore only compared: a second unique_ptr would delete the object
        // twice.
        EXPECT_EQ(ar.ReadObjectOf<TestRecord>(), nullptr);
        std::unique_ptr<TestRecord> a(ar.ReadObjectOf<TestRecord>());
        std::unique_ptr<TestRecord> b(ar.ReadObjectOf<TestRecord>());  // derived is accepted
        ASSERT_TRUE(b->IsKindOf(KORVAN_RUNTIME_CLASS(TestDerived)));
        EXPECT_EQ(static_cast<TestDerived*>(b.get())->c, 9);
        EXPECT_EQ(ar.ReadObjectOf<TestRecord>(), a.get());
    });
}

TEST(ArchiveObjects, LargeNumbersUseTheEscapeTag) {
    // Numbers 1 (class) and 2 .. 0x8001 (objects): the last objects need the escape.
    const size_t count = 0x8000;
    std::vector<std::unique_ptr<TestRecord>> list;
    for (size_t i = 0; i < count; ++i) list.push_back(std::make_unique<TestRecord>());
    // The second mention of the last object, number 0x8001, needs a reference tag. A plain word
    // has room below 0x7FFF only, so 7FFF comes first and the full number follows as a dword.
    auto bytes = StoreBytes([&](CArchive& ar) {
        SerializeObjects(ar, list);
        ar.WriteObject(list.back().get());
    });
    Bytes tail;
    tail.u16(0x7FFF).u32(0x8001);
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_TRUE(std::equal(tail.data.begin(), tail.data.end(), bytes.end() - 6));

    std::vector<std::unique_ptr<TestRecord>> back;
    LoadBytes(bytes, [&](CArchive& ar) {
        SerializeObjects(ar, back);
        EXPECT_EQ(ar.ReadObjectOf<TestRecord>(), back.back().get());
    });
    EXPECT_EQ(back.size(), count);

    // A class introduced after number 0x7FFF is referred to as 0x7FFF + (bit 31 | number).
    TestOther o1, o2;
    // TestOther becomes class 0x8002 and o1 object 0x8003. As TestOther has no fields, the last
    // six bytes are the whole of o2: the escape and 0x80000000 | 0x8002.
    auto more = StoreBytes([&](CArchive& ar) {
        SerializeObjects(ar, list);
        ar.WriteObject(&o1);
        ar.WriteObject(&o2);
    });
    Bytes classRef;
    classRef.u16(0x7FFF).u32(0x80008002);
    EXPECT_TRUE(std::equal(classRef.data.begin(), classRef.data.end(), more.end() - 6));
    LoadBytes(more, [&](CArchive& ar) {
        std::vector<std::unique_ptr<TestRecord>> again;
        SerializeObjects(ar, again);
        std::unique_ptr<CObject> a(ar.ReadObject(nullptr)), b(ar.ReadObject(nullptr));
        EXPECT_TRUE(b->IsKindOf(KORVAN_RUNTIME_CLASS(TestOther)));
    });
}

TEST(ArchiveObjects, HostileTagsRaiseTheirErrorKinds) {
    // Puts valid fields behind the tag under test. A tag wrongly accepted then loads one object,
    // and the second read meets the end of the file, which is not the kind expected.
    auto record = [](Bytes b) { return b.u16(1).u32(2).data; };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        CArchiveException::Kind kind;
    };
    // Covers class tags with a wrong schema, name or base, numbers that stand for no object or
    // class yet, and data that ends early. In the class-as-object case a whole record comes first,
    // so that number 1 exists but names a class.
    const Case cases[] = {
        {"schema differs by one", record(Bytes().classTag("TestRecord", 4)),
         CArchiveException::badSchema},
        {"unknown class name", record(Bytes().classTag("TestRecorx", 3)),
         CArchiveException::badClass},
        {"name of 64 characters", record(Bytes().classTag(std::string(64, 'A'), 3)),
         CArchiveException::badClass},
        {"other class than expected", Bytes().classTag("TestOther", 1).data,
         CArchiveException::badClass},
        {"reference to an unassigned object", Bytes().u16(0x0005).data,
         CArchiveException::badIndex},
        {"reference to a class as an object",
         Bytes(Bytes().classTag("TestRecord", 3)).u16(1).u32(2).u16(0x0001).data,
         CArchiveException::badIndex},
        {"class number 0", record(Bytes().u16(0x8000)), CArchiveException::badIndex},
        {"class not yet assigned", record(Bytes().u16(0x8003)), CArchiveException::badIndex},
        {"escaped number above the limit", Bytes().u16(0x7FFF).u32(0x3FFFFFFE).data,
         CArchiveException::badIndex},
        {"cut inside the class name", Bytes().u16(0xFFFF).u16(3).u16(10).text("Test").data,
         CArchiveException::endOfFile},
    };
    for (const auto& c : cases) {
        // The first object is owned at once, so it is freed when the second read is the one that
        // throws.
        auto kind = LoadError(c.bytes, [&](CArchive& ar) {
            std::unique_ptr<CObject> first(ar.ReadObjectOf<TestRecord>());
            std::unique_ptr<CObject> second(ar.ReadObjectOf<TestRecord>());
        });
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

TEST(ArchiveObjects, OwnedCollectionRefusesAReferenceToAnEarlierElement) {
    Bytes b;
    // The second element is a reference to object 2, the first element. ReadObjectOf would return
    // that pointer, but two unique_ptrs must not own one object, so SerializeObjects has to
    // refuse.
    b.u16(2).classTag("TestRecord", 3).u16(1).u32(2).u16(0x0002);
    std::vector<std::unique_ptr<TestRecord>> back;
    EXPECT_EQ(LoadError(b.data, [&](CArchive& ar) { SerializeObjects(ar, back); }),
              CArchiveException::badIndex);
}

TEST(ArchiveObjects, TruncatedCollectionIsEndOfFileAtEveryCut) {
    std::vector<std::unique_ptr<TestRecord>> list;
    for (int i = 0; i < 3; ++i) list.push_back(std::make_unique<TestDerived>());
    auto bytes = StoreBytes([&](CArchive& ar) {
        SerializeObjects(ar, list);
        ar.WriteString("tail");
    });
    test::ExpectEndOfFileAtEveryCut(bytes, [](CArchive& ar) {
        std::vector<std::unique_ptr<TestRecord>> back;
        SerializeObjects(ar, back);
        ar.ReadString();
    });
}

TEST(ArchiveRegistry, FixedSchemaTableGuardsRegistration) {
    // Schema 0 is a valid entry, so a name that is not in the table gives -1 rather than 0.
    EXPECT_EQ(FixedSchemaOf("CTrk"), 8);
    EXPECT_EQ(FixedSchemaOf("CDSPEffect"), 4);
    EXPECT_EQ(FixedSchemaOf("CGraphicDD"), 0);
    EXPECT_EQ(FixedSchemaOf("CNotStored"), -1);
    static const CRuntimeClass wrongSchema = {"CTrack", 8, nullptr, &CObject::classCObject};
    EXPECT_FALSE(RegisterRuntimeClass(&wrongSchema));
    EXPECT_TRUE(registered);
}

}  // namespace
}  // namespace korvan
