// The base of every stored class: its run-time class record (name, schema,
// factory, base class) and the five virtual operations every stored class has.
#pragma once

#include <cstdint>
#include <ostream>

namespace korvan {

class CArchive;
class CObject;

struct CRuntimeClass {
    const char* className;
    uint16_t schema;
    CObject* (*create)();  // null for classes that are never read from a tag
    const CRuntimeClass* base;

    bool IsDerivedFrom(const CRuntimeClass* other) const;
};

class CObject {
  public:
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual bool AssertValid() const { return true; }
    virtual void Dump(std::ostream& out) const;

    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    static const CRuntimeClass classCObject;
};

// Registry of the classes that may appear in a class tag, by exact name.
const CRuntimeClass* FindRuntimeClass(const char* name, size_t length);
// Adds a class; returns false (and adds nothing) when its schema differs from
// the fixed schema table or its name is already taken.
bool RegisterRuntimeClass(const CRuntimeClass* cls);
// Adds a class that stands in no stored format of the program (tests, tools).
bool RegisterUncheckedRuntimeClass(const CRuntimeClass* cls);
// The fixed schema of a stored class name, or -1 when the name is not stored.
int FixedSchemaOf(const char* name);

}  // namespace korvan

// In the class body: the class record and the run-time class operation.
#define KORVAN_DECLARE_SERIAL(name)                                  \
  public:                                                            \
    static const ::korvan::CRuntimeClass class##name;                \
    static const ::korvan::CRuntimeClass* StaticClass() {            \
        return &class##name;                                         \
    }                                                                \
    const ::korvan::CRuntimeClass* GetRuntimeClass() const override; \
    static ::korvan::CObject* CreateObject();

// In one source file: the record, the factory and the registration.
#define KORVAN_IMPLEMENT_SERIAL(name, basename, schemaNumber)                                    \
    ::korvan::CObject* name::CreateObject() {                                                    \
        return new name;                                                                         \
    }                                                                                            \
    const ::korvan::CRuntimeClass name::class##name = {#name, schemaNumber, &name::CreateObject, \
                                                       &basename::class##basename};              \
    const ::korvan::CRuntimeClass* name::GetRuntimeClass() const {                               \
        return &class##name;                                                                     \
    }                                                                                            \
    static const bool registered##name = ::korvan::RegisterRuntimeClass(&name::class##name);

#define KORVAN_RUNTIME_CLASS(name) (&name::class##name)
