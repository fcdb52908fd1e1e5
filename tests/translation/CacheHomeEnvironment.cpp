// Every test of this program runs with XDG_CACHE_HOME in a temporary folder, so that thumbnails it decodes
// never reach the user's cache. Tests of the cache itself set a folder of their own on top.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CacheHomeEnvironment : public testing::Environment {
public:
    void SetUp() override { home = std::make_unique<ScopedCacheHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<ScopedCacheHome> home;
};

} // namespace

// gtest owns the environment once added.
[[maybe_unused]] static testing::Environment* const cache_home_environment =
    testing::AddGlobalTestEnvironment(new CacheHomeEnvironment);
