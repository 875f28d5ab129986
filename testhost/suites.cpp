// The seven suites of the stand-in host. Every call is logged, every handle checked.
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "testhost/host.h"

namespace testhost {
namespace {

Host* H() { return Host::Current(); }
void Log(const std::string& s)
{
    if (Host* h = H()) h->Log(s);
}
std::string N(const char* s) { return s ? s : "(null)"; }

// ---- property suite --------------------------------------------------------------------------
template <PropType T>
OfxStatus SetAt(OfxPropertySetHandle h, const char* name, int index, const void* v, const char* what)
{
    Log(std::string(what) + " " + N(name) + "[" + std::to_string(index) + "]");
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->Set(name, T, index, v) : kOfxStatErrBadHandle;
}
template <PropType T>
OfxStatus SetAll(OfxPropertySetHandle h, const char* name, int count, const void* v, const char* what)
{
    Log(std::string(what) + " " + N(name) + " x" + std::to_string(count));
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->SetN(name, T, count, v) : kOfxStatErrBadHandle;
}
template <PropType T>
OfxStatus GetAt(OfxPropertySetHandle h, const char* name, int index, void* v, const char* what)
{
    Log(std::string(what) + " " + N(name) + "[" + std::to_string(index) + "]");
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->Get(name, T, index, v) : kOfxStatErrBadHandle;
}
template <PropType T>
OfxStatus GetAll(OfxPropertySetHandle h, const char* name, int count, void* v, const char* what)
{
    Log(std::string(what) + " " + N(name) + " x" + std::to_string(count));
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->GetN(name, T, count, v) : kOfxStatErrBadHandle;
}

OfxStatus propSetPointer(OfxPropertySetHandle h, const char* n, int i, void* v)
{
    return SetAt<PropType::Pointer>(h, n, i, &v, "propSetPointer");
}
OfxStatus propSetString(OfxPropertySetHandle h, const char* n, int i, const char* v)
{
    return SetAt<PropType::String>(h, n, i, &v, "propSetString");
}
OfxStatus propSetDouble(OfxPropertySetHandle h, const char* n, int i, double v)
{
    return SetAt<PropType::Double>(h, n, i, &v, "propSetDouble");
}
OfxStatus propSetInt(OfxPropertySetHandle h, const char* n, int i, int v)
{
    return SetAt<PropType::Int>(h, n, i, &v, "propSetInt");
}
OfxStatus propSetPointerN(OfxPropertySetHandle h, const char* n, int c, void* const* v)
{
    return SetAll<PropType::Pointer>(h, n, c, v, "propSetPointerN");
}
OfxStatus propSetStringN(OfxPropertySetHandle h, const char* n, int c, const char* const* v)
{
    return SetAll<PropType::String>(h, n, c, v, "propSetStringN");
}
OfxStatus propSetDoubleN(OfxPropertySetHandle h, const char* n, int c, const double* v)
{
    return SetAll<PropType::Double>(h, n, c, v, "propSetDoubleN");
}
OfxStatus propSetIntN(OfxPropertySetHandle h, const char* n, int c, const int* v)
{
    return SetAll<PropType::Int>(h, n, c, v, "propSetIntN");
}
OfxStatus propGetPointer(OfxPropertySetHandle h, const char* n, int i, void** v)
{
    return GetAt<PropType::Pointer>(h, n, i, v, "propGetPointer");
}
OfxStatus propGetString(OfxPropertySetHandle h, const char* n, int i, char** v)
{
    return GetAt<PropType::String>(h, n, i, v, "propGetString");
}
OfxStatus propGetDouble(OfxPropertySetHandle h, const char* n, int i, double* v)
{
    return GetAt<PropType::Double>(h, n, i, v, "propGetDouble");
}
OfxStatus propGetInt(OfxPropertySetHandle h, const char* n, int i, int* v)
{
    return GetAt<PropType::Int>(h, n, i, v, "propGetInt");
}
OfxStatus propGetPointerN(OfxPropertySetHandle h, const char* n, int c, void** v)
{
    return GetAll<PropType::Pointer>(h, n, c, v, "propGetPointerN");
}
OfxStatus propGetStringN(OfxPropertySetHandle h, const char* n, int c, char** v)
{
    return GetAll<PropType::String>(h, n, c, v, "propGetStringN");
}
OfxStatus propGetDoubleN(OfxPropertySetHandle h, const char* n, int c, double* v)
{
    return GetAll<PropType::Double>(h, n, c, v, "propGetDoubleN");
}
OfxStatus propGetIntN(OfxPropertySetHandle h, const char* n, int c, int* v)
{
    return GetAll<PropType::Int>(h, n, c, v, "propGetIntN");
}
OfxStatus propReset(OfxPropertySetHandle h, const char* n)
{
    Log("propReset " + N(n));
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->Reset(n) : kOfxStatErrBadHandle;
}
OfxStatus propGetDimension(OfxPropertySetHandle h, const char* n, int* c)
{
    Log("propGetDimension " + N(n));
    PropertySet* ps = PropertySet::From(h);
    return ps ? ps->GetDimension(n, c) : kOfxStatErrBadHandle;
}

// ---- image effect suite ----------------------------------------------------------------------
OfxStatus getPropertySet(OfxImageEffectHandle e, OfxPropertySetHandle* out)
{
    Log("getPropertySet");
    Effect* fx = AsEffect(e);
    if (!fx || !out) return kOfxStatErrBadHandle;
    *out = fx->props.Handle();
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle e, OfxParamSetHandle* out)
{
    Log("getParamSet");
    Effect* fx = AsEffect(e);
    if (!fx || !out) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<OfxParamSetHandle>(&fx->paramSet);
    return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle e, const char* name, OfxPropertySetHandle* out)
{
    Log("clipDefine " + N(name));
    Effect* fx = AsEffect(e);
    if (!fx || fx->isInstance || !name || !out) return kOfxStatErrBadHandle;
    Clip* c = fx->FindClip(name);
    if (!c) {
        auto clip = std::make_unique<Clip>();
        clip->name = name;
        clip->props.SetString(kOfxPropType, kOfxTypeClip);
        clip->props.SetString(kOfxPropName, name);
        c = clip.get();
        RegisterObject(c, 2);
        fx->clips.push_back(std::move(clip));
    }
    *out = c->props.Handle();
    return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle e, const char* name, OfxImageClipHandle* out,
                        OfxPropertySetHandle* props)
{
    Log("clipGetHandle " + N(name));
    Effect* fx = AsEffect(e);
    if (!fx || !name || !out) return kOfxStatErrBadHandle;
    Clip* c = fx->FindClip(name);
    if (!c) return kOfxStatErrUnknown;
    *out = reinterpret_cast<OfxImageClipHandle>(c);
    if (props) *props = c->props.Handle();
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* out)
{
    Log("clipGetPropertySet");
    Clip* c = AsClip(clip);
    if (!c || !out) return kOfxStatErrBadHandle;
    *out = c->props.Handle();
    return kOfxStatOK;
}

bool InRange(Clip* c, double time)
{
    std::vector<double> r = c->props.GetDoubles(kOfxImageEffectPropFrameRange);
    return r.size() < 2 || (time >= r[0] && time <= r[1]);
}

OfxStatus GetImage(OfxImageClipHandle clip, OfxTime time, OfxPropertySetHandle* out)
{
    Host* h = H();
    Clip* c = AsClip(clip);
    Log("clipGetImage " + (c ? c->name : std::string("(bad)")) + " " + std::to_string(time));
    if (!h || !c || !out) return kOfxStatErrBadHandle;
    std::lock_guard<std::mutex> lock(h->mutex);
    if (!c->connected || c->missingFrames) return kOfxStatFailed;
    auto it = c->frames.find(time);
    if (it == c->frames.end() && c->makeFrame && c->name != kOfxImageEffectOutputClipName) {
        Frame made;
        if (!c->makeFrame(time, &made)) return kOfxStatFailed;
        it = c->frames.emplace(time, std::move(made)).first;
    }
    if (it == c->frames.end()) {
        bool isOutput = c->name == kOfxImageEffectOutputClipName;
        if (!c->autoFrames || (!isOutput && !InRange(c, time))) return kOfxStatFailed;
        // a format without pixels gives a zeroed frame of its shape
        it = c->frames.emplace(time, c->format.buffer.empty() ? Frame::Make(c->format.width, c->format.height,
                                                                            c->format.depth, c->format.channels)
                                                              : c->format).first;
    }
    Frame& f = it->second;
    auto img = std::make_unique<PropertySet>();
    img->SetString(kOfxPropType, kOfxTypeImage);
    img->SetPointer(kOfxImagePropData, f.Data());
    img->SetInts(kOfxImagePropBounds, {f.x1, f.y1, f.x1 + f.width, f.y1 + f.height});
    img->SetInts(kOfxImagePropRegionOfDefinition, {f.x1, f.y1, f.x1 + f.width, f.y1 + f.height});
    img->SetInt(kOfxImagePropRowBytes, (int)f.rowBytes);
    img->SetString(kOfxImageEffectPropPixelDepth, DepthName(f.depth));
    img->SetString(kOfxImageEffectPropComponents, ComponentsName(f.channels));
    img->SetString(kOfxImageEffectPropPreMultiplication, f.premultiplication);
    img->SetDoubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    img->SetDouble(kOfxImagePropPixelAspectRatio, 1.0);
    img->SetString(kOfxImagePropField, kOfxImageFieldNone);
    img->SetString(kOfxImagePropUniqueIdentifier, c->name + "@" + std::to_string(time));
    *out = img->Handle();
    h->images[*out] = std::move(img);
    h->imagesFetched++;
    return kOfxStatOK;
}

// A frame too large for the memory left is the plug-in's to handle, as the host's answer: no
// exception crosses into the plug-in.
OfxStatus clipGetImage(OfxImageClipHandle clip, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out)
{
    try {
        return GetImage(clip, time, out);
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

OfxStatus clipReleaseImage(OfxPropertySetHandle image)
{
    Log("clipReleaseImage");
    Host* h = H();
    if (!h) return kOfxStatErrBadHandle;
    std::lock_guard<std::mutex> lock(h->mutex);
    auto it = h->images.find(image);
    if (it == h->images.end()) return kOfxStatErrBadHandle;
    h->images.erase(it);
    h->imagesReleased++;
    return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime time, OfxRectD* out)
{
    Clip* c = AsClip(clip);
    Log("clipGetRegionOfDefinition " + (c ? c->name : std::string("(bad)")) + " " + std::to_string(time));
    if (!c || !out) return kOfxStatErrBadHandle;
    std::lock_guard<std::mutex> lock(H()->mutex);
    if (c->rodStatus != kOfxStatOK) return c->rodStatus;
    if (c->haveRoD) {
        *out = c->rod;
    } else {
        auto it = c->frames.find(time);
        const Frame& f = it != c->frames.end() ? it->second : c->format;
        *out = OfxRectD{(double)f.x1, (double)f.y1, (double)(f.x1 + f.width), (double)(f.y1 + f.height)};
    }
    return kOfxStatOK;
}

int abortFn(OfxImageEffectHandle)
{
    Host* h = H();
    if (!h) return 0;
    long n = h->abortPolls++;
    Log("abort");
    const double since = h->TimeAbortPoll();
    if (h->options.abortAfterSeconds >= 0 && since >= h->options.abortAfterSeconds) return 1;
    return h->options.abortAfterPolls >= 0 && n >= h->options.abortAfterPolls ? 1 : 0;
}

OfxStatus AllocBlock(size_t bytes, void** out, const char* what)
{
    Host* h = H();
    Log(std::string(what) + " " + std::to_string(bytes));
    if (!h || !out) return kOfxStatErrBadHandle;
    long n = h->allocAttempts++;
    if (h->options.failAllocAfter >= 0 && n >= h->options.failAllocAfter) return kOfxStatErrMemory;
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) return kOfxStatErrMemory;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->blocks.insert(p);
    }
    h->blocksAllocated++;
    *out = p;
    return kOfxStatOK;
}

OfxStatus FreeBlock(void* p, const char* what)
{
    Host* h = H();
    Log(what);
    if (!h) return kOfxStatErrBadHandle;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (!h->blocks.erase(p)) return kOfxStatErrBadHandle;
    }
    std::free(p);
    h->blocksFreed++;
    return kOfxStatOK;
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* out)
{
    void* p = nullptr;
    OfxStatus s = AllocBlock(bytes, &p, "imageMemoryAlloc");
    if (s == kOfxStatOK) *out = static_cast<OfxImageMemoryHandle>(p);
    return s;
}
OfxStatus imageMemoryFree(OfxImageMemoryHandle m) { return FreeBlock(m, "imageMemoryFree"); }
OfxStatus imageMemoryLock(OfxImageMemoryHandle m, void** out)
{
    Log("imageMemoryLock");
    if (!out) return kOfxStatErrBadHandle;
    *out = m;
    return kOfxStatOK;
}
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle)
{
    Log("imageMemoryUnlock");
    return kOfxStatOK;
}

// ---- parameter suite -------------------------------------------------------------------------
OfxStatus paramDefine(OfxParamSetHandle ps, const char* type, const char* name, OfxPropertySetHandle* out)
{
    Log("paramDefine " + N(type) + " " + N(name));
    ParamSet* set = AsParamSet(ps);
    if (!set || set->owner->isInstance || !type || !name) return kOfxStatErrBadHandle;
    Param* p = set->owner->FindParam(name);
    if (!p) {
        auto param = std::make_unique<Param>();
        param->name = name;
        param->type = type;
        param->props.SetString(kOfxPropType, kOfxTypeParameter);
        param->props.SetString(kOfxParamPropType, type);
        param->props.SetString(kOfxPropName, name);
        p = param.get();
        RegisterObject(p, 3);
        set->owner->params.push_back(std::move(param));
    }
    if (out) *out = p->props.Handle();
    return kOfxStatOK;
}

OfxStatus paramGetHandle(OfxParamSetHandle ps, const char* name, OfxParamHandle* out, OfxPropertySetHandle* props)
{
    Log("paramGetHandle " + N(name));
    ParamSet* set = AsParamSet(ps);
    if (!set || !name || !out) return kOfxStatErrBadHandle;
    Param* p = set->owner->FindParam(name);
    if (!p) return kOfxStatErrUnknown;
    *out = reinterpret_cast<OfxParamHandle>(p);
    if (props) *props = p->props.Handle();
    return kOfxStatOK;
}

OfxStatus paramSetGetPropertySet(OfxParamSetHandle ps, OfxPropertySetHandle* out)
{
    Log("paramSetGetPropertySet");
    ParamSet* set = AsParamSet(ps);
    if (!set || !out) return kOfxStatErrBadHandle;
    *out = set->props.Handle();
    return kOfxStatOK;
}

OfxStatus paramGetPropertySet(OfxParamHandle param, OfxPropertySetHandle* out)
{
    Log("paramGetPropertySet");
    Param* p = AsParam(param);
    if (!p || !out) return kOfxStatErrBadHandle;
    *out = p->props.Handle();
    return kOfxStatOK;
}

// Writes the value through the variadic pointers: double* for doubles, int* for the rest.
OfxStatus WriteValue(Param* p, double time, va_list args)
{
    if (p->type == kOfxParamTypePage) return kOfxStatErrBadHandle;
    std::vector<double> v = p->ValueAt(time);
    for (size_t i = 0; i < (v.empty() ? 1 : v.size()); ++i) {
        double value = v.empty() ? 0 : v[i];
        if (p->type == kOfxParamTypeDouble)
            *va_arg(args, double*) = value;
        else
            *va_arg(args, int*) = (int)value;
    }
    return kOfxStatOK;
}

OfxStatus paramGetValue(OfxParamHandle param, ...)
{
    Param* p = AsParam(param);
    Log("paramGetValue " + (p ? p->name : std::string("(bad)")));
    if (!p) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, param);
    // without a time a keyed parameter reads at its first key
    OfxStatus s = WriteValue(p, p->keys.empty() ? 0 : p->keys.begin()->first, args);
    va_end(args);
    return s;
}

OfxStatus paramGetValueAtTime(OfxParamHandle param, OfxTime time, ...)
{
    Param* p = AsParam(param);
    Log("paramGetValueAtTime " + (p ? p->name : std::string("(bad)")) + " " + std::to_string(time));
    if (!p) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    OfxStatus s = WriteValue(p, time, args);
    va_end(args);
    return s;
}

OfxStatus paramGetDerivative(OfxParamHandle, OfxTime, ...)
{
    Log("paramGetDerivative");
    return kOfxStatErrUnsupported;
}
OfxStatus paramGetIntegral(OfxParamHandle, OfxTime, OfxTime, ...)
{
    Log("paramGetIntegral");
    return kOfxStatErrUnsupported;
}

std::vector<double> ReadValue(Param* p, va_list args)
{
    std::vector<double> v(p->value.empty() ? 1 : p->value.size());
    for (double& x : v) x = p->type == kOfxParamTypeDouble ? va_arg(args, double) : (double)va_arg(args, int);
    return v;
}

OfxStatus paramSetValue(OfxParamHandle param, ...)
{
    Param* p = AsParam(param);
    Log("paramSetValue " + (p ? p->name : std::string("(bad)")));
    if (!p) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, param);
    p->value = ReadValue(p, args);
    p->keys.clear();
    va_end(args);
    return kOfxStatOK;
}

OfxStatus paramSetValueAtTime(OfxParamHandle param, OfxTime time, ...)
{
    Param* p = AsParam(param);
    Log("paramSetValueAtTime " + (p ? p->name : std::string("(bad)")));
    if (!p) return kOfxStatErrBadHandle;
    va_list args;
    va_start(args, time);
    p->keys[time] = ReadValue(p, args);
    va_end(args);
    return kOfxStatOK;
}

OfxStatus paramGetNumKeys(OfxParamHandle param, unsigned int* out)
{
    Log("paramGetNumKeys");
    Param* p = AsParam(param);
    if (!p || !out) return kOfxStatErrBadHandle;
    *out = (unsigned)p->keys.size();
    return kOfxStatOK;
}

OfxStatus paramGetKeyTime(OfxParamHandle param, unsigned int nth, OfxTime* out)
{
    Log("paramGetKeyTime");
    Param* p = AsParam(param);
    if (!p || !out) return kOfxStatErrBadHandle;
    if (nth >= p->keys.size()) return kOfxStatErrBadIndex;
    auto it = p->keys.begin();
    std::advance(it, nth);
    *out = it->first;
    return kOfxStatOK;
}

OfxStatus paramGetKeyIndex(OfxParamHandle param, OfxTime time, int direction, int* out)
{
    Log("paramGetKeyIndex");
    Param* p = AsParam(param);
    if (!p || !out) return kOfxStatErrBadHandle;
    int i = 0, found = -1;
    for (auto& kv : p->keys) {
        if ((direction == 0 && kv.first == time) || (direction < 0 && kv.first < time)) found = i;
        if (direction > 0 && kv.first > time && found < 0) found = i;
        ++i;
    }
    if (found < 0) return kOfxStatFailed;
    *out = found;
    return kOfxStatOK;
}

OfxStatus paramDeleteKey(OfxParamHandle param, OfxTime time)
{
    Log("paramDeleteKey");
    Param* p = AsParam(param);
    if (!p) return kOfxStatErrBadHandle;
    return p->keys.erase(time) ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus paramDeleteAllKeys(OfxParamHandle param)
{
    Log("paramDeleteAllKeys");
    Param* p = AsParam(param);
    if (!p) return kOfxStatErrBadHandle;
    p->keys.clear();
    return kOfxStatOK;
}

OfxStatus paramCopy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*)
{
    Log("paramCopy");
    return kOfxStatErrUnsupported;
}
OfxStatus paramEditBegin(OfxParamSetHandle, const char*)
{
    Log("paramEditBegin");
    return kOfxStatOK;
}
OfxStatus paramEditEnd(OfxParamSetHandle)
{
    Log("paramEditEnd");
    return kOfxStatOK;
}

// ---- memory suite ----------------------------------------------------------------------------
OfxStatus memoryAlloc(void*, size_t bytes, void** out) { return AllocBlock(bytes, out, "memoryAlloc"); }
OfxStatus memoryFree(void* block) { return FreeBlock(block, "memoryFree"); }

// ---- multithread suite -----------------------------------------------------------------------
thread_local unsigned tIndex = 0;
thread_local bool tSpawned = false;

// The host's worker threads, parked between calls as a real host keeps them: a plug-in splits
// every parallel step of a render into a call, and starting threads for each would cost more
// than many a step takes. Worker i runs index i of a call. One call uses the pool at a time; a
// call made while it is busy (another render thread, or a call from inside a worker) gets
// threads of its own.
class WorkerPool {
public:
    ~WorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            quit = true;
        }
        wake.notify_all();
        for (auto& t : workers) t.join();
    }

    // False when the pool is busy or cannot start its threads: the caller runs the call itself.
    bool Run(OfxThreadFunctionV1* fn, unsigned count, void* arg)
    {
        std::unique_lock<std::mutex> busy(use, std::try_to_lock);
        if (!busy.owns_lock()) return false;
        try {
            while (workers.size() < count) {
                const unsigned i = (unsigned)workers.size();
                workers.emplace_back([this, i] { Loop(i); });
            }
        } catch (const std::system_error&) {
            return false;
        }
        std::unique_lock<std::mutex> lock(m);
        job = Job{fn, arg, count};
        remaining = count;
        ++generation;
        wake.notify_all();
        done.wait(lock, [this] { return remaining == 0; });
        return true;
    }

private:
    struct Job {
        OfxThreadFunctionV1* fn = nullptr;
        void* arg = nullptr;
        unsigned count = 0;
    };

    void Loop(unsigned i)
    {
        tIndex = i;
        tSpawned = true;
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [&] { return quit || generation != seen; });
            if (quit) return;
            seen = generation;
            if (i >= job.count) continue;
            const Job j = job;
            lock.unlock();
            j.fn(i, j.count, j.arg);
            lock.lock();
            if (--remaining == 0) done.notify_one();
        }
    }

    std::mutex use;  // held by the call running on the pool
    std::mutex m;
    std::condition_variable wake, done;
    std::vector<std::thread> workers;
    Job job;
    unsigned remaining = 0;
    unsigned long generation = 0;
    bool quit = false;
};

WorkerPool& Pool()
{
    static WorkerPool pool;
    return pool;
}

OfxStatus multiThread(OfxThreadFunctionV1 fn, unsigned int count, void* arg)
{
    Log("multiThread " + std::to_string(count));
    if (!fn) return kOfxStatErrBadHandle;
    if (Host* h = H()) h->threadRuns++;
    if (count <= 1) {
        fn(0, 1, arg);
        return kOfxStatOK;
    }
    if (!tSpawned && Pool().Run(fn, count, arg)) return kOfxStatOK;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([=] {
            tIndex = i;
            tSpawned = true;
            fn(i, count, arg);
        });
    for (auto& t : threads) t.join();
    return kOfxStatOK;
}

OfxStatus multiThreadNumCPUs(unsigned int* out)
{
    Log("multiThreadNumCPUs");
    Host* h = H();
    if (!h || !out) return kOfxStatErrBadHandle;
    h->cpuQueries++;
    *out = h->options.numCPUs;
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* out)
{
    Log("multiThreadIndex");
    if (!out) return kOfxStatErrBadHandle;
    *out = tIndex;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread(void)
{
    Log("multiThreadIsSpawnedThread");
    return tSpawned ? 1 : 0;
}

struct HostMutex {
    std::recursive_mutex m;
};

OfxStatus mutexCreate(OfxMutexHandle* out, int lockCount)
{
    Log("mutexCreate");
    if (!out) return kOfxStatErrBadHandle;
    HostMutex* m = new HostMutex;
    for (int i = 0; i < lockCount; ++i) m->m.lock();
    *out = reinterpret_cast<OfxMutexHandle>(m);
    return kOfxStatOK;
}
OfxStatus mutexDestroy(const OfxMutexHandle m)
{
    Log("mutexDestroy");
    delete reinterpret_cast<HostMutex*>(m);
    return kOfxStatOK;
}
OfxStatus mutexLock(const OfxMutexHandle m)
{
    Log("mutexLock");
    reinterpret_cast<HostMutex*>(m)->m.lock();
    return kOfxStatOK;
}
OfxStatus mutexUnLock(const OfxMutexHandle m)
{
    Log("mutexUnLock");
    reinterpret_cast<HostMutex*>(m)->m.unlock();
    return kOfxStatOK;
}
OfxStatus mutexTryLock(const OfxMutexHandle m)
{
    Log("mutexTryLock");
    return reinterpret_cast<HostMutex*>(m)->m.try_lock() ? kOfxStatOK : kOfxStatFailed;
}

// ---- message suite ---------------------------------------------------------------------------
OfxStatus message(void* handle, const char* type, const char* id, const char* format, ...)
{
    Host* h = H();
    Log("message " + N(type));
    if (!h) return kOfxStatErrBadHandle;
    char text[4096] = {0};
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    std::lock_guard<std::mutex> lock(h->mutex);
    h->messages.push_back(Message{handle, N(type), N(id), N(format), text});
    return kOfxStatOK;
}

// ---- interact suite --------------------------------------------------------------------------
// The plug-ins have no interacts: every call is logged and refused.
OfxStatus interactSwapBuffers(OfxInteractHandle)
{
    Log("interactSwapBuffers");
    return kOfxStatErrUnsupported;
}
OfxStatus interactRedraw(OfxInteractHandle)
{
    Log("interactRedraw");
    return kOfxStatErrUnsupported;
}
OfxStatus interactGetPropertySet(OfxInteractHandle, OfxPropertySetHandle*)
{
    Log("interactGetPropertySet");
    return kOfxStatErrUnsupported;
}

}  // namespace

const OfxImageEffectSuiteV1 kEffectSuite = {
    getPropertySet, getParamSet, clipDefine, clipGetHandle, clipGetPropertySet, clipGetImage, clipReleaseImage,
    clipGetRegionOfDefinition, abortFn, imageMemoryAlloc, imageMemoryFree, imageMemoryLock, imageMemoryUnlock,
};
const OfxPropertySuiteV1 kPropertySuite = {
    propSetPointer, propSetString, propSetDouble, propSetInt, propSetPointerN, propSetStringN,
    propSetDoubleN, propSetIntN, propGetPointer, propGetString, propGetDouble, propGetInt,
    propGetPointerN, propGetStringN, propGetDoubleN, propGetIntN, propReset, propGetDimension,
};
const OfxParameterSuiteV1 kParameterSuite = {
    paramDefine, paramGetHandle, paramSetGetPropertySet, paramGetPropertySet, paramGetValue,
    paramGetValueAtTime, paramGetDerivative, paramGetIntegral, paramSetValue, paramSetValueAtTime,
    paramGetNumKeys, paramGetKeyTime, paramGetKeyIndex, paramDeleteKey, paramDeleteAllKeys,
    paramCopy, paramEditBegin, paramEditEnd,
};
const OfxMemorySuiteV1 kMemorySuite = {memoryAlloc, memoryFree};
const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    multiThread, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate, mutexDestroy, mutexLock, mutexUnLock, mutexTryLock,
};
const OfxMessageSuiteV1 kMessageSuite = {message};
const OfxInteractSuiteV1 kInteractSuite = {interactSwapBuffers, interactRedraw, interactGetPropertySet};

}  // namespace testhost
