/*
 * Translates error codes in both directions and sends formatted text to the host. Each public
 * message function formats its arguments into a local buffer, picks a message kind and handle
 * according to the host, and passes both to Send, which adds the source prefix. Nuke gets most
 * kinds as log entries without an effect handle.
 */
#include "ofx/host/qnofxmessages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

int ConvertKXErrToOFXErr(KXErr code)
{
    switch (code) {
    case kKXErrMemory: return kOfxStatErrMemory;
    case kKXErrFile:
    case kKXErrUnused3: return kOfxStatErrBadHandle;
    case kKXErrUnused4: return kOfxStatErrBadIndex;
    case kKXErrInput: return kOfxStatFailed;
    // Codes not listed, such as kKXErrAborted, come out as OK; QNGuardAction turns that OK into a
    // failure for the exceptions it catches.
    default: return kOfxStatOK;
    }
}

KXErr ConvertOFXErrToKXErr(int status)
{
    // 8 is left out of the ranges because it is kOfxStatErrMemory, handled next. Success (0) and
    // the reply codes 12 to 14 fall through to kKXErrQuiet.
    if ((status >= 1 && status <= 7) || (status >= 9 && status <= 11)) return kKXErrInput;
    if (status == kOfxStatErrMemory) return kKXErrMemory;
    if (status == 15) return kKXErrAborted;
    return kKXErrQuiet;
}

namespace {
const size_t kTextCap = 256;  // every text here holds at most 255 characters

bool HostIs(const ofxHost* host, const char* prefix, size_t length)
{
    // A null host matches nothing, so callers then take their general branch.
    return host && std::strncmp(host->name, prefix, length) == 0;
}
bool IsNuke(const ofxHost* host) { return HostIs(host, "uk.co.thefoundry.nuke", 20); }
bool IsToxik(const ofxHost* host) { return HostIs(host, "Autodesk Toxik", 13); }

// "source: body", cut to 255 characters; `suffix` is appended (and cut) after the body.
int Send(void* handle, const char* kind, const char* source, const char* body, const char* suffix = "")
{
    char text[kTextCap];
    // The prefix shares the 255 characters: with the source "Vorlane3" it takes 10, leaving 245
    // for body and suffix.
    std::snprintf(text, sizeof text, "%s: %s%s", source ? source : "", body, suffix);
    if (!gMessageSuite || !gMessageSuite->message) return kOfxStatOK;
    return gMessageSuite->message(handle, kind, "", "%s", text);
}

// Taking the array by reference keeps its size in the type, so sizeof gives 256 and not the size
// of a pointer. A null format yields an empty body.
void Format(char (&body)[kTextCap], const char* format, va_list args)
{
    if (!format) {
        body[0] = 0;
        return;
    }
    std::vsnprintf(body, sizeof body, format, args);
}
}  // namespace

int qnofx_fatal(OfxImageEffectHandle effect, const ofxHost*, int status, const char* source, const char* format, ...)
{
    char body[kTextCap];
    // An out-of-memory status replaces the caller's text, and the format arguments are not read.
    if (status == kOfxStatErrMemory) {
        std::strcpy(body, "Out of memory.");
    } else {
        va_list args;
        va_start(args, format);
        Format(body, format, args);
        va_end(args);
    }
    return Send(effect, kOfxMessageError, source, body);
}

int qnofx_error(OfxImageEffectHandle effect, const ofxHost* host, int status, const char* source, const char* format,
                ...)
{
    // A plain failure and status 15, which ConvertOFXErrToKXErr maps to aborted, produce no
    // message at all.
    if (status == kOfxStatFailed || status == 15) return 0;
    char body[kTextCap];
    if (status == kOfxStatErrMemory) {
        std::strcpy(body, "Out of memory.");
    } else {
        va_list args;
        va_start(args, format);
        Format(body, format, args);
        va_end(args);
    }
    if (IsNuke(host)) return Send(nullptr, kOfxMessageLog, source, body);
    if (IsToxik(host)) return Send(effect, kOfxMessageMessage, source, body);
    return Send(effect, kOfxMessageError, source, body);
}

int qnofx_message(OfxImageEffectHandle effect, const ofxHost* host, int, const char* source, const char* format, ...)
{
    char body[kTextCap];
    va_list args;
    va_start(args, format);
    Format(body, format, args);
    va_end(args);
    if (IsNuke(host)) return Send(nullptr, kOfxMessageLog, source, body);
    return Send(effect, kOfxMessageMessage, source, body);
}

int qnofx_log(OfxImageEffectHandle effect, const ofxHost* host, int, const char* source, const char* format, ...)
{
    char body[kTextCap];
    va_list args;
    va_start(args, format);
    Format(body, format, args);
    va_end(args);
    // Only the Nuke log gets the newline, and it is cut off if the text already fills 255
    // characters.
    if (IsNuke(host)) return Send(nullptr, kOfxMessageLog, source, body, "\n");
    return Send(effect, kOfxMessageLog, source, body);
}

int qnofx_warning(OfxImageEffectHandle effect, const ofxHost* host, int, bool toUser, const char* source,
                  const char* format, ...)
{
    char body[kTextCap];
    va_list args;
    va_start(args, format);
    Format(body, format, args);
    va_end(args);
    // Warnings not meant for the user take the same route as qnofx_message.
    if (!toUser) {
        if (IsNuke(host)) return Send(nullptr, kOfxMessageLog, source, body);
        return Send(effect, kOfxMessageMessage, source, body);
    }
    if (IsToxik(host)) return Send(nullptr, kOfxMessageError, source, body);
    return Send(nullptr, kOfxMessageMessage, source, body);
}
