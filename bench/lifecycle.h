// bench/lifecycle.h - one object's life as a host drives it, and its floor.
#ifndef ATTRPLUG_BENCH_LIFECYCLE_H
#define ATTRPLUG_BENCH_LIFECYCLE_H

#include <cstdint>
#include <string>

#include "attrplug/attrplug.h"

namespace attrplug_bench {

// The four cached attributes of the life cycle's section, as a host's file would give them.
struct LifeCycleAttrib {
    const char *pszKey;
    const char *pszValue;
};
inline constexpr LifeCycleAttrib kLifeCycleAttribs[] = {
    {"CurrentValue", "the current value"},
    {"Prompt", "Enter a value"},
    {"IsServer", "Y"},
    {"IsEncrypt", "0"},
};

// A parameter whose section holds the four cached attributes.
struct LifeCycleSetup {
    ParamTypeInfo typeInfo;
    ParamDescriptor descriptor;
    uint32_t nObjectBytes; // what the plug-in asks memhub for one object
};

// The section with the four cached attributes, and records that name it as parameter nId;
// nObjectBytes stays 0. TearDownLifeCycle removes the section.
void MakeLifeCycleParameter(LifeCycleSetup &setup, int32_t nId);

// Makes the parameter (id 1) and learns the object's size from one life cycle.
void SetUpLifeCycle(LifeCycleSetup &setup);
void TearDownLifeCycle(LifeCycleSetup &setup);

// NewCustomization, GetAttrib of each of the thirteen keys, SetAttrib of
// "value", DeleteCustomization.
void RunLifeCycle(const LifeCycleSetup &setup);

// The same host calls with the same arguments in the same order (the
// allocations, the copies, the settings reads and the string comparisons),
// written as plain code with nothing else around them: what a life cycle
// cannot cost less than.
void RunFloor(const LifeCycleSetup &setup);

// Empty when both make the same host calls; else the two call lists.
std::string CompareHostCalls(const LifeCycleSetup &setup);

} // namespace attrplug_bench

#endif
