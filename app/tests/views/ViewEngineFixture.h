#pragma once
// The engine tests' engine (a fresh settings file, fake devices) for the views tests that
// drive the engine through the panels' helpers; the widget application object comes first.

#include "../engine/EngineFixture.h"
#include "ViewTestSupport.h"

namespace tonvista::testing {

class ViewEngineFixture : public test::EngineFixture {
protected:
    void SetUp() override
    {
        application();
        test::EngineFixture::SetUp();
    }
};

} // namespace tonvista::testing
