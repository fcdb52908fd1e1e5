// screenshot: writes a PNG of one window of the X server, or of the whole screen.
//
//   screenshot OUT.png [--window TITLE] [--timeout SECONDS] [--settle MILLISECONDS] [--scale N]
//
// With --window it waits (up to the timeout) until a window with that title is shown, lets it
// settle, and takes that window's area of the screen. Used by scripts/run on a machine without a
// display, where Pictavo runs on a virtual X server that nobody can see.
//
// --scale N says the screen runs at a desktop's scale of N device pixels to a unit (GDK_SCALE=N): the PNG
// keeps every device pixel and records N x 96 dpi, so that a viewer shows it at the size the desktop does,
// and the tool reports the window's size in units as well.

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Window FindByTitle(Display* display, Window window, const char* title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        bool match = strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return window;
    }
    Window root;
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; i++)
        found = FindByTitle(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

bool WritePng(const char* path, XImage* image, int scale)
{
    FILE* out = fopen(path, "wb");
    if (out == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (scale > 1) {
        // Pixels per metre: 96 dpi is 3780.
        const png_uint_32 per_metre = png_uint_32(scale * 96 / 0.0254 + 0.5);
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(image->width) * 3);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            row[size_t(x) * 3 + 0] = png_byte((pixel & image->red_mask) >> 16);
            row[size_t(x) * 3 + 1] = png_byte((pixel & image->green_mask) >> 8);
            row[size_t(x) * 3 + 2] = png_byte(pixel & image->blue_mask);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr,
                "usage: screenshot OUT.png [--window TITLE] [--timeout SECONDS] [--settle MS] [--scale N]\n");
        return 2;
    }
    const char* out = argv[1];
    const char* title = nullptr;
    double timeout = 20;
    int settle = 500;
    int scale = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--window") == 0)
            title = argv[i + 1];
        else if (strcmp(argv[i], "--timeout") == 0)
            timeout = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--settle") == 0)
            settle = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--scale") == 0)
            scale = atoi(argv[i + 1]);
    }
    if (scale < 1 || scale > 8) {
        fprintf(stderr, "screenshot: --scale takes a whole number from 1 to 8\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "screenshot: cannot open the X display\n");
        return 1;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // a window may go while we look
    Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    unsigned int width = unsigned(DisplayWidth(display, DefaultScreen(display)));
    unsigned int height = unsigned(DisplayHeight(display, DefaultScreen(display)));
    if (title != nullptr) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
        Window window = 0;
        XWindowAttributes attributes = {};
        while (std::chrono::steady_clock::now() < deadline) {
            window = FindByTitle(display, root, title);
            if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0
                && attributes.map_state == IsViewable)
                break;
            window = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (window == 0) {
            fprintf(stderr, "screenshot: no window \"%s\" appeared\n", title);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(settle));
        Window child;
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        XGetWindowAttributes(display, window, &attributes);
        width = unsigned(attributes.width);
        height = unsigned(attributes.height);
    }
    // X gives no image of a rectangle that leaves the screen: the part of the window on it is taken.
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const int right = std::min(x + int(width), screen_width);
    const int bottom = std::min(y + int(height), screen_height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (right <= x || bottom <= y) {
        fprintf(stderr, "screenshot: the window is off the screen\n");
        return 1;
    }
    if (unsigned(right - x) != width || unsigned(bottom - y) != height)
        fprintf(stderr, "screenshot: only %d x %d of the window's %u x %u are on the screen\n", right - x,
                bottom - y, width, height);
    width = unsigned(right - x);
    height = unsigned(bottom - y);
    XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        fprintf(stderr, "screenshot: could not read the screen\n");
        return 1;
    }
    bool written = WritePng(out, image, scale);
    if (written && scale > 1)
        fprintf(stderr, "screenshot: %u x %u device pixels, %u x %u units at scale %d\n", width, height,
                width / unsigned(scale), height / unsigned(scale), scale);
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!written) {
        fprintf(stderr, "screenshot: could not write %s\n", out);
        return 1;
    }
    return 0;
}
