#pragma once

// Helpers shared by the translation kit's tests.

#include "platform/interface/Bitmap.h"
#include "platform/support/GraphicsDefs.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string FixturePath(const std::string& name)
{
    return std::string(PICTAVO_FIXTURES) + "/" + name;
}

inline std::vector<uint8> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The colour of pixel (x, y) of a B_RGB32 or B_RGBA32 bitmap.
inline rgb_color PixelAt(const BBitmap& bitmap, int32 x, int32 y)
{
    const auto* p =
        static_cast<const uint8*>(bitmap.Bits()) + size_t(y) * size_t(bitmap.BytesPerRow()) + size_t(x) * 4;
    return make_color(p[2], p[1], p[0], p[3]);
}

inline int32 BitmapWidth(const BBitmap& bitmap)
{
    return bitmap.Bounds().IntegerWidth() + 1;
}

inline int32 BitmapHeight(const BBitmap& bitmap)
{
    return bitmap.Bounds().IntegerHeight() + 1;
}

// A fresh folder under TMPDIR, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pictavo-test-XXXXXX";
        if (mkdtemp(path.data()) == nullptr)
            path.clear();
    }
    ~TempDir()
    {
        if (!path.empty())
            (void)std::system(("rm -rf '" + path + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(const std::string& name) const { return path + "/" + name; }
    bool Valid() const { return !path.empty(); }

private:
    std::string path;
};

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Points XDG_CACHE_HOME at a fresh folder for the object's life, then puts the old value back: no test
// reads or writes the user's thumbnail cache.
class ScopedCacheHome {
public:
    ScopedCacheHome()
    {
        const char* old = std::getenv("XDG_CACHE_HOME");
        had_old = old != nullptr;
        if (had_old)
            old_value = old;
        if (dir.Valid())
            setenv("XDG_CACHE_HOME", dir.Path("cache").c_str(), 1);
    }
    ~ScopedCacheHome()
    {
        if (had_old)
            setenv("XDG_CACHE_HOME", old_value.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    ScopedCacheHome(const ScopedCacheHome&) = delete;
    ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

    bool Valid() const { return dir.Valid(); }
    // $XDG_CACHE_HOME/thumbnails
    std::string Thumbnails() const { return dir.Path("cache") + "/thumbnails"; }
    std::string Home() const { return dir.Path("cache"); }

private:
    TempDir dir;
    bool had_old = false;
    std::string old_value;
};
