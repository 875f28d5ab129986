/*
 * Stores named, typed, multi-valued properties and serves them to the host through typed methods
 * and to callers of the status-returning ones through untyped pointers. The host's setters go
 * through Set and SetN, which create a property on first use, fix its type and keep a copy of its
 * first value for Reset. Each set guards its maps with its own recursive mutex. Apart from that, a
 * process-wide register of living sets, under its own mutex, lets From tell a valid handle from a
 * stale or foreign one.
 */
#include "testhost/properties.h"

#include <cstring>
#include <set>

namespace testhost {

namespace {
// Guards the register that Live returns; hold it for every use of that set.
std::mutex gLiveMutex;
// A local static is built on first use, so a PropertySet that is itself a global can register
// whatever the order in which files are initialised.
std::set<const PropertySet*>& Live()
{
    static std::set<const PropertySet*> live;
    return live;
}
}  // namespace

// Only the vector that matches `type` holds values, and its size is the dimension; the default
// case is Int.
int Property::Dimension() const
{
    switch (type) {
    case PropType::Pointer: return (int)p.size();
    case PropType::String: return (int)s.size();
    case PropType::Double: return (int)d.size();
    default: return (int)i.size();
    }
}

// New places are filled with null, an empty string or zero, and values already there are kept.
void Property::Resize(int n)
{
    switch (type) {
    case PropType::Pointer: p.resize(n, nullptr); break;
    case PropType::String: s.resize(n); break;
    case PropType::Double: d.resize(n, 0.0); break;
    default: i.resize(n, 0); break;
    }
}

PropertySet::PropertySet()
{
    std::lock_guard<std::mutex> lock(gLiveMutex);
    Live().insert(this);
}

PropertySet::~PropertySet()
{
    std::lock_guard<std::mutex> lock(gLiveMutex);
    Live().erase(this);
}

// Delegating to the default constructor registers the new object's address too; the register is
// about addresses, so it is not copied with the contents.
PropertySet::PropertySet(const PropertySet& other) : PropertySet()
{
    std::lock_guard<std::recursive_mutex> lock(other.mutex);
    props = other.props;
    initial = other.initial;
}

PropertySet& PropertySet::operator=(const PropertySet& other)
{
    if (this != &other) {
        // Taking both locks in one step avoids a deadlock when two threads assign a pair of sets
        // to each other in opposite directions.
        std::scoped_lock lock(mutex, other.mutex);
        props = other.props;
        initial = other.initial;
    }
    return *this;
}

// The pointer is only compared with the registered addresses and not followed, so a handle to a
// destroyed set, or a null one, gives null instead of a bad read.
PropertySet* PropertySet::From(OfxPropertySetHandle h)
{
    PropertySet* ps = reinterpret_cast<PropertySet*>(h);
    std::lock_guard<std::mutex> lock(gLiveMutex);
    return Live().count(ps) ? ps : nullptr;
}

// Finds the property or adds an empty one of `type`. One that exists keeps its own type, so
// callers must compare it afterwards. It takes no lock itself: Set and SetN hold the mutex around
// it.
Property& PropertySet::Touch(const std::string& name, PropType type)
{
    auto it = props.find(name);
    if (it == props.end()) {
        Property p;
        p.type = type;
        it = props.emplace(name, p).first;
    }
    return it->second;
}

// Set takes the address of the value, whatever the type; for a pointer or a string that is the
// address of the pointer itself.
void PropertySet::SetPointer(const std::string& name, void* v, int index) { Set(name.c_str(), PropType::Pointer, index, &v); }
void PropertySet::SetString(const std::string& name, const std::string& v, int index)
{
    const char* c = v.c_str();
    Set(name.c_str(), PropType::String, index, &c);
}
void PropertySet::SetDouble(const std::string& name, double v, int index) { Set(name.c_str(), PropType::Double, index, &v); }
void PropertySet::SetInt(const std::string& name, int v, int index) { Set(name.c_str(), PropType::Int, index, &v); }

void PropertySet::SetStrings(const std::string& name, const std::vector<std::string>& v)
{
    // These pointers borrow the text of `v`, which outlives the call; SetN copies the characters
    // into the property.
    std::vector<const char*> c;
    for (auto& s : v) c.push_back(s.c_str());
    SetN(name.c_str(), PropType::String, (int)c.size(), c.data());
}
void PropertySet::SetDoubles(const std::string& name, const std::vector<double>& v)
{
    SetN(name.c_str(), PropType::Double, (int)v.size(), v.data());
}
void PropertySet::SetInts(const std::string& name, const std::vector<int>& v)
{
    SetN(name.c_str(), PropType::Int, (int)v.size(), v.data());
}

bool PropertySet::Has(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return props.count(name) != 0;
}

int PropertySet::Dimension(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    return it == props.end() ? 0 : it->second.Dimension();
}

// The host's getters report no error: a missing name, another type or an index past the end gives
// an empty or zero value. Use Has or Dimension where that must be told from a stored one.
std::string PropertySet::GetString(const std::string& name, int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end() || it->second.type != PropType::String || index >= (int)it->second.s.size()) return "";
    return it->second.s[index];
}
double PropertySet::GetDouble(const std::string& name, int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end() || it->second.type != PropType::Double || index >= (int)it->second.d.size()) return 0;
    return it->second.d[index];
}
int PropertySet::GetInt(const std::string& name, int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end() || it->second.type != PropType::Int || index >= (int)it->second.i.size()) return 0;
    return it->second.i[index];
}
void* PropertySet::GetPointer(const std::string& name, int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end() || it->second.type != PropType::Pointer || index >= (int)it->second.p.size()) return nullptr;
    return it->second.p[index];
}
// The whole-list getters return copies made under the lock, so later changes to the set do not
// reach them.
std::vector<std::string> PropertySet::GetStrings(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    return it == props.end() || it->second.type != PropType::String ? std::vector<std::string>() : it->second.s;
}
std::vector<double> PropertySet::GetDoubles(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    return it == props.end() || it->second.type != PropType::Double ? std::vector<double>() : it->second.d;
}
std::vector<int> PropertySet::GetInts(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    return it == props.end() || it->second.type != PropType::Int ? std::vector<int>() : it->second.i;
}

// The first value is forgotten too, so the next Set or SetN of this name may choose another type
// and records a new value for Reset.
void PropertySet::Remove(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    props.erase(name);
    initial.erase(name);
}

std::vector<std::string> PropertySet::Names() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::vector<std::string> names;
    for (auto& kv : props) names.push_back(kv.first);
    return names;
}

// Writes one value, growing the property as needed: a first Set of a double at index 2 leaves {0,
// 0, value}. A type other than the property's own is refused and changes nothing.
OfxStatus PropertySet::Set(const char* name, PropType type, int index, const void* value)
{
    if (!name) return kOfxStatErrUnknown;
    if (index < 0) return kOfxStatErrBadIndex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Must be asked before Touch, which adds the name.
    bool fresh = !props.count(name);
    Property& p = Touch(name, type);
    if (p.type != type) return kOfxStatErrValue;
    if (index >= p.Dimension()) p.Resize(index + 1);
    switch (type) {
    case PropType::Pointer: p.p[index] = *static_cast<void* const*>(value); break;
    case PropType::String: {
        const char* s = *static_cast<const char* const*>(value);
        p.s[index] = s ? s : "";
        break;
    }
    case PropType::Double: p.d[index] = *static_cast<const double*>(value); break;
    default: p.i[index] = *static_cast<const int*>(value); break;
    }
    // Only the call that creates the property records it, with any filled-in places; later calls
    // leave the copy alone.
    if (fresh) initial[name] = p;
    return kOfxStatOK;
}

// Writes the first `count` values. The property grows but never shrinks: {1, 2, 3} set with the
// single value 9 becomes {9, 2, 3}. A count of 0 on a new name creates an empty property.
OfxStatus PropertySet::SetN(const char* name, PropType type, int count, const void* values)
{
    if (!name) return kOfxStatErrUnknown;
    if (count < 0 || (count > 0 && !values)) return kOfxStatErrBadIndex;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    bool fresh = !props.count(name);
    Property& p = Touch(name, type);
    if (p.type != type) return kOfxStatErrValue;
    if (count > p.Dimension()) p.Resize(count);
    for (int k = 0; k < count; ++k) {
        switch (type) {
        case PropType::Pointer: p.p[k] = static_cast<void* const*>(values)[k]; break;
        case PropType::String: {
            const char* s = static_cast<const char* const*>(values)[k];
            p.s[k] = s ? s : "";
            break;
        }
        case PropType::Double: p.d[k] = static_cast<const double*>(values)[k]; break;
        default: p.i[k] = static_cast<const int*>(values)[k]; break;
        }
    }
    if (fresh) initial[name] = p;
    return kOfxStatOK;
}

// Unlike the host's getters, each failure has its own status: unknown name, wrong type, index out
// of range. `out` is written only on success.
OfxStatus PropertySet::Get(const char* name, PropType type, int index, void* out)
{
    if (!name) return kOfxStatErrUnknown;
    if (!out) return kOfxStatErrBadHandle;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end()) return kOfxStatErrUnknown;
    Property& p = it->second;
    if (p.type != type) return kOfxStatErrValue;
    if (index < 0 || index >= p.Dimension()) return kOfxStatErrBadIndex;
    switch (type) {
    case PropType::Pointer: *static_cast<void**>(out) = p.p[index]; break;
    // The caller gets a pointer into the stored string, not a copy; it holds only until that
    // property is changed, removed or destroyed with its set.
    case PropType::String: *static_cast<const char**>(out) = p.s[index].c_str(); break;
    case PropType::Double: *static_cast<double*>(out) = p.d[index]; break;
    default: *static_cast<int*>(out) = p.i[index]; break;
    }
    return kOfxStatOK;
}

OfxStatus PropertySet::GetN(const char* name, PropType type, int count, void* out)
{
    if (!name) return kOfxStatErrUnknown;
    if (count > 0 && !out) return kOfxStatErrBadHandle;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end()) return kOfxStatErrUnknown;
    Property& p = it->second;
    if (p.type != type) return kOfxStatErrValue;
    // Asking for fewer values than there are is fine and gives the first ones; asking for more
    // copies none.
    if (count < 0 || count > p.Dimension()) return kOfxStatErrBadIndex;
    for (int k = 0; k < count; ++k) {
        switch (type) {
        case PropType::Pointer: static_cast<void**>(out)[k] = p.p[k]; break;
        case PropType::String: static_cast<const char**>(out)[k] = p.s[k].c_str(); break;
        case PropType::Double: static_cast<double*>(out)[k] = p.d[k]; break;
        default: static_cast<int*>(out)[k] = p.i[k]; break;
        }
    }
    return kOfxStatOK;
}

// Puts back the property as its creating call left it, its dimension included: one made with two
// values and grown to five has two again.
OfxStatus PropertySet::Reset(const char* name)
{
    if (!name) return kOfxStatErrUnknown;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end()) return kOfxStatErrUnknown;
    it->second = initial[name];
    return kOfxStatOK;
}

OfxStatus PropertySet::GetDimension(const char* name, int* out)
{
    if (!name) return kOfxStatErrUnknown;
    if (!out) return kOfxStatErrBadHandle;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = props.find(name);
    if (it == props.end()) return kOfxStatErrUnknown;
    *out = it->second.Dimension();
    return kOfxStatOK;
}

}  // namespace testhost
