#pragma once
// The whole of our OpenFX declarations.
#include "ofx/api/ofxcore.h"
#include "ofx/api/ofxnames.h"
#include "ofx/api/ofxsuites.h"
