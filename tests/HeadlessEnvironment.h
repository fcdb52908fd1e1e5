#pragma once

// A test program's settings and thumbnail-cache folders and its headless display, set up once for the
// whole program (the preference store is made once per process) and gone at its end.

#include "platform/display/DisplayServer.h"
#include "platform/display/HeadlessBackend.h"

#include "tests/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

class HeadlessEnvironment : public testing::Environment {
public:
    // The screen in units; scale device pixels to a unit on each axis.
    HeadlessEnvironment(int32 screen_width, int32 screen_height, int32 scale = 1)
        : width(screen_width)
        , height(screen_height)
        , scale(scale)
    {
    }

    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1); // thumbnails made here stay here
        ASSERT_EQ(DisplayServer::StartHeadless(width, height, scale), B_OK);
    }
    void TearDown() override { DisplayServer::Stop(); }

    TempDir config;
    TempDir cache;

private:
    int32 width;
    int32 height;
    int32 scale;
};

// The headless display's screen, which tests click and type on and read pixels from.
inline HeadlessBackend* Screen()
{
    return DisplayServer::Get()->Headless();
}
