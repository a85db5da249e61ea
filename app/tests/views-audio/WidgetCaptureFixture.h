#pragma once
// What the views' audio tests share: an engine over a fresh settings file and the private
// sound server's devices (tools/audio-server.sh), under the widget application, which is made
// first so that the engine's objects live in it. A measurement still running at the end is
// stopped before the engine goes.

#include "../engine-audio/CaptureTestSupport.h"
#include "../views/ViewTestSupport.h"

namespace tonvista::capturetest {

// A tone whose RMS level is `dbfs`.
inline Signal toneAt(double dbfs)
{
    return sine(toneHz, std::numbers::sqrt2 * std::pow(10.0, dbfs / 20.0));
}

class WidgetCaptureFixture : public CaptureFixture {
protected:
    void SetUp() override
    {
        testing::application();
        CaptureFixture::SetUp();
    }

    void TearDown() override
    {
        if (engine_)
            engine_->measurement().stop();
        QCoreApplication::processEvents();
        CaptureFixture::TearDown();
    }
};

} // namespace tonvista::capturetest
