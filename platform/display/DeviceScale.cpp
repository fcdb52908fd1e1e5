/*
 * Works out the whole-number device scale from the text of GDK_SCALE or, failing that, from the
 * Xft.dpi line of the X resources. DeviceScaleFrom tries ParseWholeScale first and goes on to
 * XftDpi only when that gives 0. Both paths end between 1 and kMaxDeviceScale, and text that
 * cannot be read leads to the next source or to 1.
 */
#include "platform/display/DeviceScale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

// A whole number from 1 up, the whole text; 0 for anything else.
static int32 ParseWholeScale(const char* text)
{
    // strtol alone would skip leading spaces and accept a sign, so the first character must be a
    // digit.
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char* end = nullptr;
    // strtol reports overflow through errno, which it does not clear itself.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1)
        return 0;
    return int32(std::min<long>(value, kMaxDeviceScale));
}

static std::string_view Trim(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

double XftDpi(std::string_view resources)
{
    double dpi = 0;
    while (!resources.empty()) {
        size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view() : resources.substr(end + 1);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi")
            continue;
        std::string value(Trim(line.substr(colon + 1)));
        char* stop = nullptr;
        errno = 0;
        double parsed = std::strtod(value.c_str(), &stop);
        // The last line for a name counts, as in the X resource manager.
        if (errno == 0 && stop != value.c_str() && *stop == '\0' && std::isfinite(parsed) && parsed > 0)
            dpi = parsed;
        else
            dpi = 0;
    }
    return dpi;
}

int32 DeviceScaleFrom(const char* gdk_scale, const char* resources)
{
    // An unusable GDK_SCALE (empty, 0, "1.5") is ignored, as GTK ignores it.
    if (int32 scale = ParseWholeScale(gdk_scale); scale > 0)
        return scale;
    double dpi = resources != nullptr ? XftDpi(resources) : 0;
    if (dpi <= 0)
        return 1;
    // 144 dpi gives 1.5, which rounds to 2; 110 dpi gives about 1.15, hence 1.
    return int32(std::clamp<double>(std::lround(dpi / 96.0), 1, kMaxDeviceScale));
}
