#pragma once
// Makes every multi-band dispatch report an error from one of its bands, as a host thread that
// failed or a band that saw an abort would, so that tests can check an operation passes the
// error on. The bands themselves still run.
class ScopedBandFailure {
public:
    explicit ScopedBandFailure(int code);
    ~ScopedBandFailure();
    ScopedBandFailure(const ScopedBandFailure&) = delete;
    ScopedBandFailure& operator=(const ScopedBandFailure&) = delete;
};
