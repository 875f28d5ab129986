/*
 * Acts as an in-process OpenFX host that loads a plug-in, sends it actions and owns the objects
 * behind its handles. A session opens a bundle, attaches a plug-in, then loads, describes,
 * describes a context and creates instances, with every action passing through Host::Action. The
 * plug-in calls back through FetchSuite, which finds its host through one global pointer, so one
 * host is current at a time. Handles are plain addresses checked in a registry with its own mutex;
 * the log, poll times and messages share the host's mutex.
 */
#include "testhost/host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace testhost {

const char* const kNukeName = "uk.co.thefoundry.nuke";
const char* const kFusionName = "com.eyeonline.Fusion";
const char* const kToxikName = "Autodesk Toxik";
const char* const kOtherName = "com.vorlane.testhost";

// ---- object registry: the suites check every handle they are given --------------------------
namespace {
// Guards the map only. Lookup releases it before the caller uses the object, so the object must be
// kept alive by other means.
std::mutex gObjectsMutex;
// A function-local static is built on first use, so registration works even during static
// initialisation.
std::map<const void*, int>& Objects()
{
    static std::map<const void*, int> objects;
    return objects;
}
enum Kind { kEffectKind = 1, kClipKind, kParamKind, kParamSetKind };
template <class T>
T* Lookup(const void* p, int kind)
{
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    auto it = Objects().find(p);
    // The kind must match as well as the address, so a clip handle passed as an effect gives null.
    // The pointer is cast straight back from void, so objects must be registered by a pointer of
    // exactly the type looked up.
    return it != Objects().end() && it->second == kind ? const_cast<T*>(static_cast<const T*>(p)) : nullptr;
}
Host* gCurrent = nullptr;
}  // namespace

void RegisterObject(const void* p, int kind)
{
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    // Registering a known address again replaces its kind.
    Objects()[p] = kind;
}
void UnregisterObject(const void* p)
{
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    Objects().erase(p);
}
Effect* AsEffect(OfxImageEffectHandle h) { return Lookup<Effect>(h, kEffectKind); }
Clip* AsClip(OfxImageClipHandle h) { return Lookup<Clip>(h, kClipKind); }
Param* AsParam(OfxParamHandle h) { return Lookup<Param>(h, kParamKind); }
ParamSet* AsParamSet(OfxParamSetHandle h) { return Lookup<ParamSet>(h, kParamSetKind); }

// ---- parameters ----------------------------------------------------------------------------
std::vector<double> Param::ValueAt(double time) const
{
    // Without keys the parameter is constant, and with keys the plain value is ignored.
    if (keys.empty()) return value;
    // This finds the first key at or after the time. Past the last key the last value holds, and
    // before the first key the first value holds.
    auto hi = keys.lower_bound(time);
    if (hi == keys.end()) return std::prev(hi)->second;
    if (hi->first == time || hi == keys.begin()) return hi->second;
    auto lo = std::prev(hi);
    // Only double parameters are interpolated; other types keep the earlier key's value until the
    // next key.
    if (type != kOfxParamTypeDouble) return lo->second;
    // With keys 0 at time 10 and 5 at time 20, time 14 gives f = 0.4 and the value 2.
    double f = (time - lo->first) / (hi->first - lo->first);
    // The result has as many components as the earlier key; those the later key lacks stay zero.
    std::vector<double> v(lo->second.size());
    for (size_t i = 0; i < v.size() && i < hi->second.size(); ++i) v[i] = lo->second[i] + f * (hi->second[i] - lo->second[i]);
    return v;
}

// ---- effects -------------------------------------------------------------------------------
Effect::Effect(bool instance) : isInstance(instance)
{
    // The parameter set is a handle of its own, registered beside the effect, and the owner
    // pointer leads back from it.
    paramSet.owner = this;
    RegisterObject(this, kEffectKind);
    RegisterObject(&paramSet, kParamSetKind);
    props.SetString(kOfxPropType, instance ? kOfxTypeImageEffectInstance : kOfxTypeImageEffect);
}

Effect::~Effect()
{
    // Addresses leave the registry before the members are freed, so a stale handle no longer
    // resolves. Erasing one that was never registered does nothing.
    for (auto& c : clips) UnregisterObject(c.get());
    for (auto& p : params) UnregisterObject(p.get());
    UnregisterObject(&paramSet);
    UnregisterObject(this);
}

// Returns the first clip of that name, still owned by the effect, or null.
Clip* Effect::FindClip(const std::string& name)
{
    for (auto& c : clips)
        if (c->name == name) return c.get();
    return nullptr;
}

Param* Effect::FindParam(const std::string& name)
{
    for (auto& p : params)
        if (p->name == name) return p.get();
    return nullptr;
}

// Connects a clip and announces its range and format; an unknown name is ignored. The unmapped and
// mapped depth and components get the same values, so the plug-in is told of no conversion between
// them.
void Effect::SetClipFrames(const std::string& name, double first, double last, const Frame& format)
{
    Clip* c = FindClip(name);
    if (!c) return;
    c->connected = true;
    c->autoFrames = true;
    c->format = format;
    c->props.SetInt(kOfxImageClipPropConnected, 1);
    c->props.SetDoubles(kOfxImageEffectPropFrameRange, {first, last});
    c->props.SetString(kOfxImageClipPropUnmappedPixelDepth, DepthName(format.depth));
    c->props.SetString(kOfxImageEffectPropPixelDepth, DepthName(format.depth));
    c->props.SetString(kOfxImageClipPropUnmappedComponents, ComponentsName(format.channels));
    c->props.SetString(kOfxImageEffectPropComponents, ComponentsName(format.channels));
}

// A frame already stored at exactly this time is replaced.
void Effect::SetFrame(const std::string& name, double time, Frame frame)
{
    if (Clip* c = FindClip(name)) c->frames[time] = std::move(frame);
}

void Effect::SetConnected(const std::string& name, bool connected)
{
    if (Clip* c = FindClip(name)) {
        c->connected = connected;
        c->props.SetInt(kOfxImageClipPropConnected, connected ? 1 : 0);
    }
}

void Effect::SetParam(const std::string& name, std::vector<double> value)
{
    if (Param* p = FindParam(name)) {
        // Keys take precedence in ValueAt, so they must go for the new constant value to show.
        p->keys.clear();
        p->value = std::move(value);
    }
}

void Effect::SetParamKey(const std::string& name, double time, std::vector<double> value)
{
    if (Param* p = FindParam(name)) p->keys[time] = std::move(value);
}

// ---- bundles -------------------------------------------------------------------------------
const char* BundleArchDir()
{
#if defined(__x86_64__)
    return "Linux-x86-64";
#else
    return "Linux-x86";
#endif
}

Bundle::~Bundle()
{
    // The shared object stays mapped: its exit handler and threads may still need it, and a
    // second Open of the same path returns the same library anyway.
}

namespace {
// The shared object at `path`, loaded. The loader reads "$ORIGIN", "$LIB" and "$PLATFORM" in a path
// as names of its own, which a folder of the user's may hold: such a path is loaded through a link
// to it of a plain name, made for the purpose in a private folder and removed once it is loaded.
// (The loader knows an object by the name it was loaded by, so that each name must be new: one
// through /proc/self/fd would be taken for an earlier bundle opened at the same descriptor.)
void* Load(const std::string& path)
{
    // Only a path containing a dollar sign needs the detour; all others go directly to the plain
    // load.
    if (path.find('$') != std::string::npos) {
        char folder[] = "/tmp/ofxrender-bundle.XXXXXX";
        if (mkdtemp(folder)) {
            const std::string link = std::string(folder) + "/plug-in.ofx";
            // RTLD_NOW makes unresolved functions fail here rather than in the middle of a render,
            // and RTLD_LOCAL keeps the plug-in's symbols from resolving those of other libraries.
            void* handle = symlink(path.c_str(), link.c_str()) == 0 ? dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
            // The mapping survives the removal of its link. The link goes first because rmdir only
            // removes an empty folder.
            unlink(link.c_str());
            rmdir(folder);
            if (handle) return handle;
            dlerror();  // (the plain load below says why it cannot be loaded)
        }
    }
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

// The members are set only after every check has passed, so a failed call leaves the bundle as it
// was. The error pointer must not be null, as each failure writes through it.
bool Bundle::Open(const std::string& given, std::string* error)
{
    std::string binary = given;
    struct stat st;
    // a bundle that is there but closed to this user is told apart from one that is not there
    auto unreadable = [error](const std::string& path) {
        *error = "cannot read the plug-in bundle or file " + path + ": " + std::strerror(EACCES);
        return false;
    };
    if (stat(given.c_str(), &st) != 0) {
        if (errno == EACCES) return unreadable(given);
        *error = "no such plug-in bundle or file: " + given;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // NAME.ofx.bundle -> NAME.ofx.bundle/Contents/<arch>/NAME.ofx
        std::string dir = given;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        // A path without a slash works too: find_last_of then returns npos, and adding 1 wraps it
        // to 0.
        std::string base = dir.substr(dir.find_last_of('/') + 1);
        const std::string suffix = ".bundle";
        // The length test must come first, since a base shorter than the suffix would make the
        // subtraction wrap around. A folder named just ".bundle" is refused as well.
        if (base.size() <= suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0) {
            *error = "not an OpenFX bundle (a folder named NAME.ofx.bundle): " + given;
            return false;
        }
        binary = dir + "/Contents/" + BundleArchDir() + "/" + base.substr(0, base.size() - suffix.size());
        if (stat(binary.c_str(), &st) != 0) {
            if (errno == EACCES) return unreadable(binary);
            *error = "the bundle has no plug-in for " + std::string(BundleArchDir()) + ": " + binary;
            return false;
        }
    }
    // Only a permission error ends here; other failures go on to the loader, whose message is more
    // precise.
    if (access(binary.c_str(), R_OK) != 0 && errno == EACCES) return unreadable(binary);
    void* handle = Load(binary);
    if (!handle) {
        // dlerror clears its message when read and may return null, so it is called once and the
        // result is kept.
        const char* why = dlerror();
        *error = "not an OpenFX plug-in, cannot load " + binary + " as a shared object (" + (why ? why : "unknown reason") + ")";
        return false;
    }
    auto gp = reinterpret_cast<OfxGetPluginFn>(dlsym(handle, "OfxGetPlugin"));
    auto gn = reinterpret_cast<OfxGetNumberOfPluginsFn>(dlsym(handle, "OfxGetNumberOfPlugins"));
    // Both entry points are required, and a library lacking either is closed again.
    if (!gp || !gn) {
        dlclose(handle);
        *error = "not an OpenFX plug-in (OfxGetPlugin or OfxGetNumberOfPlugins missing): " + binary;
        return false;
    }
    dl = handle;
    getPlugin = gp;
    getNumber = gn;
    path = binary;
    return true;
}

// ---- the host ------------------------------------------------------------------------------
namespace {
const void* FetchSuite(OfxPropertySetHandle hostProps, const char* name, int version)
{
    // The callback carries no context of its own, so the host comes from the global pointer.
    Host* h = Host::Current();
    if (!h || !name) return nullptr;
    // Logged before the checks, so the log also shows requests that are refused.
    h->Log(std::string("fetchSuite ") + name + " " + std::to_string(version));
    // The plug-in must pass back this host's own property set and ask for version 1. Names in
    // missingSuites are refused as if the host lacked them.
    if (PropertySet::From(hostProps) != &h->hostProps || version != 1 || h->options.missingSuites.count(name))
        return nullptr;
    std::string n = name;
    if (n == kOfxImageEffectSuite) return &kEffectSuite;
    if (n == kOfxPropertySuite) return &kPropertySuite;
    if (n == kOfxParameterSuite) return &kParameterSuite;
    if (n == kOfxMemorySuite) return &kMemorySuite;
    if (n == kOfxMultiThreadSuite) return &kMultiThreadSuite;
    if (n == kOfxMessageSuite) return &kMessageSuite;
    if (n == kOfxInteractSuite) return &kInteractSuite;
    return nullptr;
}
}  // namespace

Host::Host(HostOptions opts) : options(std::move(opts))
{
    // The newest host becomes the current one, even if an earlier one still exists.
    gCurrent = this;
    hostProps.SetString(kOfxPropType, kOfxTypeImageEffectHost);
    hostProps.SetString(kOfxPropName, options.name);
    hostProps.SetString(kOfxPropLabel, options.label);
    hostProps.SetInt(kOfxImageEffectPropMultipleClipDepths, options.multipleClipDepths);
    hostProps.SetInt(kOfxImageEffectPropSupportsTiles, 0);
    hostProps.SetInt(kOfxImageEffectPropTemporalClipAccess, 1);
    hostProps.SetStrings(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentAlpha});
    hostProps.SetStrings(kOfxImageEffectPropSupportedContexts,
                         {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
    // Attach hands out the record by address, so the host must stay in place for as long as the
    // plug-in uses it.
    record.host = hostProps.Handle();
    record.fetchSuite = FetchSuite;
}

Host::~Host()
{
    // The unload runs while this host is still current, so the plug-in can still fetch suites. The
    // test below leaves a newer host in place.
    if (loaded) Unload();
    if (gCurrent == this) gCurrent = nullptr;
}

Host* Host::Current() { return gCurrent; }

void Host::Attach(OfxPlugin* p)
{
    plugin = p;
    if (p && p->setHost) p->setHost(&record);
}

// Sends one action to the attached plug-in, or returns a bad-handle status if there is none. Null
// property sets are passed on as null handles.
OfxStatus Host::Action(const char* action, const void* handle, PropertySet* in, PropertySet* out)
{
    if (!plugin || !plugin->mainEntry) return kOfxStatErrBadHandle;
    Log(std::string("action ") + (action ? action : "(null)"));
    const bool render = action && std::strcmp(action, kOfxImageEffectActionRender) == 0;
    if (render) {
        std::lock_guard<std::mutex> lock(mutex);
        // Each render starts with empty poll lists and a new start time.
        abortPollTimes.clear();
        abortPollThreadTimes.clear();
        renderStart = std::chrono::steady_clock::now();
        // A count, not a flag: when renders overlap, polls are recorded until the last one has
        // ended.
        ++renderActions;
    }
    // The mutex must not be held here, because callbacks from the plug-in, such as FetchSuite
    // through Log, take it themselves and would deadlock.
    const OfxStatus s = plugin->mainEntry(action, handle, in ? in->Handle() : nullptr, out ? out->Handle() : nullptr);
    if (render) {
        std::lock_guard<std::mutex> lock(mutex);
        --renderActions;
    }
    return s;
}

OfxStatus Host::Load()
{
    OfxStatus s = Action(kOfxActionLoad, nullptr);
    loaded = true;  // the plug-in is owed an unload whatever it answered
    return s;
}

OfxStatus Host::Unload()
{
    // Cleared before the action so that the destructor does not send a second unload.
    loaded = false;
    return Action(kOfxActionUnload, nullptr);
}

OfxStatus Host::Describe() { return Action(kOfxActionDescribe, descriptor.Handle()); }

// Returns the one descriptor kept per context, made on first request. It copies the general
// descriptor's properties at that moment, so Describe has to run first; later changes to them do
// not reach it.
Effect* Host::ContextDescriptor(const std::string& context)
{
    auto it = contextDescriptors.find(context);
    if (it == contextDescriptors.end()) {
        auto d = std::make_unique<Effect>(false);
        d->context = context;
        d->props = descriptor.props;
        d->props.SetString(kOfxImageEffectPropContext, context);
        it = contextDescriptors.emplace(context, std::move(d)).first;
    }
    return it->second.get();
}

OfxStatus Host::DescribeInContext(const std::string& context)
{
    Effect* d = ContextDescriptor(context);
    PropertySet in;
    in.SetString(kOfxImageEffectPropContext, context);
    return Action(kOfxImageEffectActionDescribeInContext, d->Handle(), &in);
}

// Builds an instance from the context's descriptor. DescribeInContext must have run for the same
// context, otherwise there are no clips or parameters to copy.
std::unique_ptr<Effect> Host::CreateInstance(const std::string& context, OfxStatus* status)
{
    Effect* d = ContextDescriptor(context);
    auto inst = std::make_unique<Effect>(true);
    inst->context = context;
    inst->props = d->props;
    inst->props.SetString(kOfxPropType, kOfxTypeImageEffectInstance);
    inst->props.SetString(kOfxImageEffectPropContext, context);
    for (auto& dc : d->clips) {
        auto c = std::make_unique<Clip>();
        c->name = dc->name;
        c->props = dc->props;
        c->props.SetString(kOfxPropType, kOfxTypeClip);
        c->props.SetString(kOfxPropName, c->name);
        bool optional = dc->props.GetInt(kOfxImageClipPropOptional) != 0;
        // Optional clips start unconnected and required ones connected; SetConnected and
        // SetClipFrames change that later.
        c->connected = !optional;
        c->props.SetInt(kOfxImageClipPropConnected, c->connected ? 1 : 0);
        // The range, depth and components are starting values that hold until SetClipFrames
        // replaces them.
        c->props.SetDoubles(kOfxImageEffectPropFrameRange, {0, 0});
        c->props.SetString(kOfxImageClipPropUnmappedPixelDepth, kOfxBitDepthByte);
        c->props.SetString(kOfxImageClipPropUnmappedComponents, kOfxImageComponentRGBA);
        c->props.SetString(kOfxImageEffectPropPixelDepth, kOfxBitDepthByte);
        c->props.SetString(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
        c->props.SetString(kOfxImageEffectPropPreMultiplication, kOfxImagePreMultiplied);
        if (c->name == kOfxImageEffectOutputClipName) {
            c->autoFrames = true;
            // The output gets a small format of its own, so it has a size before SetClipFrames is
            // called.
            c->format = Frame::Make(8, 6, Depth::Byte, 4);
        }
        RegisterObject(c.get(), kClipKind);
        inst->clips.push_back(std::move(c));
    }
    inst->paramSet.props = d->paramSet.props;
    for (auto& dp : d->params) {
        auto p = std::make_unique<Param>();
        p->name = dp->name;
        p->type = dp->type;
        p->props = dp->props;
        // The number of default values sets the number of components.
        int dim = p->props.Dimension(kOfxParamPropDefault);
        for (int i = 0; i < dim; ++i)
            p->value.push_back(p->type == kOfxParamTypeDouble ? p->props.GetDouble(kOfxParamPropDefault, i)
                                                              : p->props.GetInt(kOfxParamPropDefault, i));
        // A parameter without a default still gets one zero, so its value is never empty.
        if (p->value.empty()) p->value.push_back(0);
        RegisterObject(p.get(), kParamKind);
        inst->params.push_back(std::move(p));
    }
    // The action comes last because the plug-in may look up its clips and parameters during it,
    // and they must be registered by then. The instance is returned even if the action fails; only
    // the status tells.
    OfxStatus s = Action(kOfxActionCreateInstance, inst->Handle());
    if (status) *status = s;
    return inst;
}

// Only sends the action. The object and its handles go when the owner frees the effect, which must
// come afterwards.
OfxStatus Host::DestroyInstance(Effect* instance) { return Action(kOfxActionDestroyInstance, instance->Handle()); }

// Keeps the newest logLines lines in a ring. With a limit of 3, the lines a, b, c, d leave d, b, c
// in storage and logNext at 1, the place of the oldest line.
void Host::Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex);
    const size_t keep = options.logLines;
    if (log.size() != keep && logNext != 0) {
        // the limit changed after the log filled: the oldest line first again, then the limit
        std::rotate(log.begin(), log.begin() + (ptrdiff_t)logNext, log.end());
        logNext = 0;
    }
    // Drops the oldest lines after the limit was lowered; they are at the front because of the
    // rotation above.
    if (log.size() > keep) log.erase(log.begin(), log.end() - (ptrdiff_t)keep);
    // A limit of 0 must leave here, before the index and the modulo below.
    if (keep == 0) return;
    if (log.size() < keep) {
        log.push_back(line);
        return;
    }
    log[logNext] = line;  // in place of the oldest line, in its storage
    logNext = (logNext + 1) % keep;
}

std::vector<std::string> Host::LogLines()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Reading from logNext to the end and then from the start restores the order of arrival: d, b,
    // c with logNext 1 gives b, c, d.
    std::vector<std::string> lines(log.begin() + (ptrdiff_t)logNext, log.end());
    lines.insert(lines.end(), log.begin(), log.begin() + (ptrdiff_t)logNext);
    return lines;
}

void Host::ClearLog()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
    logNext = 0;
}

// Returns the seconds since the latest render began, and records them only while a render is
// running.
double Host::TimeAbortPoll()
{
    std::lock_guard<std::mutex> lock(mutex);
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count();
    if (renderActions > 0) {
        abortPollTimes.push_back(since);
        timespec cpu;
        // This clock counts the CPU time of the calling thread alone. Both lists grow under the
        // same lock, so equal indices belong to the same poll.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        abortPollThreadTimes.push_back((double)cpu.tv_sec + 1e-9 * (double)cpu.tv_nsec);
    }
    return since;
}

std::vector<Message> Host::Messages()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy made under the lock, so the caller can read it while other threads add
    // messages.
    return messages;
}

}  // namespace testhost
