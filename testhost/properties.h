#pragma once
// A typed property store: every property has one type (pointer, string, double or int) fixed by
// its first setting, and any number of values.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ofx/api/ofxapi.h"

namespace testhost {

enum class PropType { Pointer, String, Double, Int };

struct Property {
    PropType type = PropType::Int;
    std::vector<void*> p;
    std::vector<std::string> s;
    std::vector<double> d;
    std::vector<int> i;
    int Dimension() const;
    void Resize(int n);
};

class PropertySet {
public:
    PropertySet();
    ~PropertySet();
    PropertySet(const PropertySet& other);
    PropertySet& operator=(const PropertySet& other);

    OfxPropertySetHandle Handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    // Null unless `h` is a live property set.
    static PropertySet* From(OfxPropertySetHandle h);

    // Host-side setters and getters (no status: the host knows what it stores).
    void SetPointer(const std::string& name, void* v, int index = 0);
    void SetString(const std::string& name, const std::string& v, int index = 0);
    void SetDouble(const std::string& name, double v, int index = 0);
    void SetInt(const std::string& name, int v, int index = 0);
    void SetStrings(const std::string& name, const std::vector<std::string>& v);
    void SetDoubles(const std::string& name, const std::vector<double>& v);
    void SetInts(const std::string& name, const std::vector<int>& v);
    bool Has(const std::string& name) const;
    int Dimension(const std::string& name) const;  // 0 when absent
    std::string GetString(const std::string& name, int index = 0) const;  // "" when absent
    double GetDouble(const std::string& name, int index = 0) const;        // 0 when absent
    int GetInt(const std::string& name, int index = 0) const;              // 0 when absent
    void* GetPointer(const std::string& name, int index = 0) const;
    std::vector<std::string> GetStrings(const std::string& name) const;
    std::vector<double> GetDoubles(const std::string& name) const;
    std::vector<int> GetInts(const std::string& name) const;
    void Remove(const std::string& name);
    std::vector<std::string> Names() const;

    // The property suite's view: statuses for unknown names, wrong types and bad indices.
    OfxStatus Set(const char* name, PropType type, int index, const void* value);
    OfxStatus SetN(const char* name, PropType type, int count, const void* values);
    OfxStatus Get(const char* name, PropType type, int index, void* out);
    OfxStatus GetN(const char* name, PropType type, int count, void* out);
    OfxStatus Reset(const char* name);
    OfxStatus GetDimension(const char* name, int* out);

private:
    Property& Touch(const std::string& name, PropType type);
    std::map<std::string, Property> props;
    std::map<std::string, Property> initial;  // what reset returns to
    mutable std::recursive_mutex mutex;
};

}  // namespace testhost
