#pragma once
// Messages to the user through the host, and the mapping between library error codes and
// OpenFX statuses.
#include "imagelib/core/kxerr.h"
#include "ofx/host/qnofxhost.h"

int ConvertKXErrToOFXErr(KXErr code);
KXErr ConvertOFXErrToKXErr(int status);

// Each composes "source: body" (at most 255 characters, the body formatted like printf) and hands
// it to the host's message suite as the argument of "%s". The result is the message suite's
// status, or 0 when nothing was sent.
int qnofx_fatal(OfxImageEffectHandle effect, const ofxHost* host, int status, const char* source,
                const char* format, ...) __attribute__((format(printf, 5, 6)));
int qnofx_error(OfxImageEffectHandle effect, const ofxHost* host, int status, const char* source,
                const char* format, ...) __attribute__((format(printf, 5, 6)));
int qnofx_message(OfxImageEffectHandle effect, const ofxHost* host, int status, const char* source,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
int qnofx_log(OfxImageEffectHandle effect, const ofxHost* host, int status, const char* source, const char* format,
              ...) __attribute__((format(printf, 5, 6)));
int qnofx_warning(OfxImageEffectHandle effect, const ofxHost* host, int status, bool toUser, const char* source,
                  const char* format, ...) __attribute__((format(printf, 6, 7)));
