#pragma once
// Our stand-in OpenFX host: loads a plug-in bundle, provides the seven suites over a typed
// property store, clips with frames per time and parameters constant or keyed per time, and
// drives the plug-in through its actions. Every action and suite call is logged (the most recent
// lines are kept); images fetched and released, memory blocks allocated and freed, abort polls and
// messages are counted.
// Fault switches let tests take suites away, fail allocations, abort renders and so on.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ofx/api/ofxapi.h"
#include "testhost/frame.h"
#include "testhost/properties.h"

namespace testhost {

// Host names the plug-ins recognise.
extern const char* const kNukeName;
extern const char* const kFusionName;
extern const char* const kToxikName;
extern const char* const kOtherName;

struct HostOptions {
    std::string name = kOtherName;
    std::string label = "Vorlane test host";
    std::set<std::string> missingSuites;  // suite names fetchSuite answers null for
    long failAllocAfter = -1;              // memory-suite allocations past this many fail
    long abortAfterPolls = -1;             // abort answers 1 from this poll on (counted from 0)
    double abortAfterSeconds = -1;         // abort answers 1 this long after the render action began
    int multipleClipDepths = 1;            // "OfxImageEffectPropMultipleClipDepths" of the host
    unsigned numCPUs = 4;                  // what the multithread suite reports
    // The log keeps the most recent this many lines (a render makes about a thousand at 160x120,
    // two thousand at HD, four at 4K): a whole render for a test to read back, and a record that
    // does not grow with the length of a shot (under 1 MB).
    size_t logLines = 8192;
};

struct Clip;
struct Param;
class Effect;

struct ParamSet {
    Effect* owner = nullptr;
    PropertySet props;
};

struct Param {
    std::string name;
    std::string type;
    PropertySet props;
    std::vector<double> value;                     // constant value (one entry per component)
    std::map<double, std::vector<double>> keys;    // keyed values; when not empty they win
    std::vector<double> ValueAt(double time) const;
};

struct Clip {
    std::string name;
    PropertySet props;
    bool connected = true;
    bool missingFrames = false;        // every fetch fails
    std::map<double, Frame> frames;    // frames by time
    bool autoFrames = false;           // the Output: a frame of `format` is made on demand
    // An input: a frame it does not hold is asked of this when set, the first time the plug-in
    // fetches it (false: no such frame, the fetch fails).
    std::function<bool(double time, Frame* frame)> makeFrame;
    Frame format;
    bool haveRoD = false;
    OfxRectD rod = {0, 0, 0, 0};
    OfxStatus rodStatus = kOfxStatOK;  // what clipGetRegionOfDefinition answers
};

class Effect {
public:
    explicit Effect(bool instance);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    bool isInstance;
    std::string context;
    PropertySet props;
    ParamSet paramSet;
    std::vector<std::unique_ptr<Clip>> clips;
    std::vector<std::unique_ptr<Param>> params;

    OfxImageEffectHandle Handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    Clip* FindClip(const std::string& name);
    Param* FindParam(const std::string& name);

    // Convenience for tests: connect a clip with frames over [first, last] and a region.
    // Frames are made on demand in `format` for every time in the range.
    void SetClipFrames(const std::string& clip, double first, double last, const Frame& format = Frame::Make(8, 6, Depth::Byte, 4));
    void SetFrame(const std::string& clip, double time, Frame frame);
    void SetConnected(const std::string& clip, bool connected);
    void SetParam(const std::string& name, std::vector<double> value);
    void SetParamKey(const std::string& name, double time, std::vector<double> value);
};

struct Message {
    void* handle;
    std::string type, id, format, text;
};

class Bundle {
public:
    Bundle() = default;
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;
    // Opens NAME.ofx, or NAME.ofx.bundle (the binary for this architecture inside it). On
    // failure returns false with a one-line reason in `error`.
    bool Open(const std::string& path, std::string* error);
    int Count() const { return getNumber ? getNumber() : 0; }
    OfxPlugin* Plugin(int nth) const { return getPlugin ? getPlugin(nth) : nullptr; }

    std::string path;

private:
    void* dl = nullptr;
    OfxGetPluginFn getPlugin = nullptr;
    OfxGetNumberOfPluginsFn getNumber = nullptr;
};

// The architecture folder inside a bundle for this build ("Linux-x86-64" or "Linux-x86").
const char* BundleArchDir();

class Host {
public:
    explicit Host(HostOptions options = HostOptions());
    ~Host();  // unloads the plug-in when it was loaded
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* Current();  // the suites reach the live host through here

    // Hands the host record to the plug-in.
    void Attach(OfxPlugin* plugin);
    OfxStatus Action(const char* action, const void* handle, PropertySet* in = nullptr, PropertySet* out = nullptr);

    OfxStatus Load();
    OfxStatus Unload();
    OfxStatus Describe();
    OfxStatus DescribeInContext(const std::string& context);
    Effect* Descriptor() { return &descriptor; }
    Effect* ContextDescriptor(const std::string& context);
    // An instance made from the context's descriptor, after "OfxActionCreateInstance"
    // (`status` receives its answer). Output makes its frames on demand in `outputFormat`.
    std::unique_ptr<Effect> CreateInstance(const std::string& context, OfxStatus* status = nullptr);
    OfxStatus DestroyInstance(Effect* instance);

    PropertySet hostProps;
    OfxHost record;
    HostOptions options;
    OfxPlugin* plugin = nullptr;
    bool loaded = false;

    // Log and counters. The log is appended from any thread; LogLines gives the lines kept, oldest
    // first.
    void Log(const std::string& line);
    std::vector<std::string> LogLines();
    void ClearLog();
    std::vector<Message> Messages();
    std::atomic<long> imagesFetched{0}, imagesReleased{0};
    std::atomic<long> blocksAllocated{0}, blocksFreed{0}, allocAttempts{0};
    std::atomic<long> abortPolls{0}, cpuQueries{0}, threadRuns{0};
    // When the last render action began, and the times of its abort polls in seconds after that;
    // with the processor time of the polling thread at each poll (load on the machine aside).
    // Only the polls made while a render action runs are timed, and each render action starts
    // them afresh: they are a record of one render, not of the run.
    std::chrono::steady_clock::time_point renderStart;
    std::vector<double> abortPollTimes, abortPollThreadTimes;
    std::vector<Message> messages;
    std::mutex mutex;
    // An abort poll: timed when a render action runs. The seconds since the last render action
    // began (however long ago when none ran).
    double TimeAbortPoll();

    // Images handed out and not yet released.
    std::map<OfxPropertySetHandle, std::unique_ptr<PropertySet>> images;
    std::set<void*> blocks;

private:
    Effect descriptor{false};
    std::map<std::string, std::unique_ptr<Effect>> contextDescriptors;
    std::vector<std::string> log;  // a ring once full: the oldest line is at logNext
    size_t logNext = 0;
    int renderActions = 0;  // render actions running (under `mutex`)
};

// Suite tables (defined in suites.cpp).
extern const OfxImageEffectSuiteV1 kEffectSuite;
extern const OfxPropertySuiteV1 kPropertySuite;
extern const OfxParameterSuiteV1 kParameterSuite;
extern const OfxMemorySuiteV1 kMemorySuite;
extern const OfxMultiThreadSuiteV1 kMultiThreadSuite;
extern const OfxMessageSuiteV1 kMessageSuite;
extern const OfxInteractSuiteV1 kInteractSuite;

// Handle validation for the suites: null unless the pointer is a live object of that kind.
Effect* AsEffect(OfxImageEffectHandle h);
Clip* AsClip(OfxImageClipHandle h);
Param* AsParam(OfxParamHandle h);
ParamSet* AsParamSet(OfxParamSetHandle h);
void RegisterObject(const void* p, int kind);
void UnregisterObject(const void* p);

}  // namespace testhost
