// Copy and paste between a text view and another program, through the X server's CLIPBOARD selection, on the
// SDL2 backend under Xvfb (run-under-xvfb.sh). The other program is an X client of the test's own: it owns
// the selection to offer text, and asks for it to read what the text view copied.

#include "platform/display/DisplayServer.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/support/Autolock.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

bool started = false;

class Environment : public testing::Environment {
public:
    void SetUp() override
    {
        std::string reason;
        started = DisplayServer::Start("pictavo-clipboard-test", &reason) == B_OK;
        if (!started)
            fprintf(stderr, "no display, the clipboard tests skip: %s\n", reason.c_str());
    }
    void TearDown() override
    {
        if (started)
            DisplayServer::Stop();
    }
};

testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Environment);

// Another program on the same X server.
class OtherClient {
public:
    OtherClient()
        : display(XOpenDisplay(nullptr))
    {
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        utf8 = XInternAtom(display, "UTF8_STRING", False);
        targets = XInternAtom(display, "TARGETS", False);
        property = XInternAtom(display, "PICTAVO_TEST_PASTE", False);
    }
    ~OtherClient()
    {
        stop = true;
        if (server.joinable())
            server.join();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // Takes the selection and answers requests for it with the text, in a thread of its own.
    void Offer(const std::string& text)
    {
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSync(display, False);
        server = std::thread([this, text] {
            while (!stop) {
                if (XPending(display) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != SelectionRequest)
                    continue;
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XSelectionEvent reply = {};
                reply.type = SelectionNotify;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.time = request.time;
                reply.property = None;
                if (request.target == utf8 || request.target == XA_STRING) {
                    XChangeProperty(display, request.requestor, request.property, request.target, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                                    int(text.size()));
                    reply.property = request.property;
                } else if (request.target == targets) {
                    Atom list[] = {targets, utf8};
                    XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(list), 2);
                    reply.property = request.property;
                }
                XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(display);
            }
        });
    }

    // Asks the selection's owner for its text as UTF-8; waits up to two seconds.
    bool Read(std::string* text)
    {
        XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
        XFlush(display);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent event;
            if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (event.xselection.property == None)
                return false;
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                               &count, &after, &data);
            text->assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
            return true;
        }
        return false;
    }

    Display* display;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
    std::atomic<bool> stop{false};
    std::thread server;
};

// A window with a text view, on the real desktop.
struct EditorWindow {
    EditorWindow()
        : window(new BWindow(BRect(50, 50, 349, 149), "clipboard test", B_TITLED_WINDOW, B_NOT_RESIZABLE))
    {
        view = new BTextView(window->Bounds(), "editor", BRect(4, 4, 295, 95), B_FOLLOW_ALL, B_WILL_DRAW);
        window->AddChild(view);
        view->MakeFocus(true);
        window->Show();
    }
    ~EditorWindow()
    {
        if (window->Lock())
            window->Quit();
    }
    BWindow* window;
    BTextView* view;
};

TEST(Clipboard, TextCopiedInAViewReachesAnotherProgram)
{
    if (!started)
        GTEST_SKIP() << "no display";
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    EditorWindow w;
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac 12";
    {
        BAutolock lock(w.window);
        w.view->SetText(text.c_str());
        w.view->SelectAll();
        w.view->Copy();
    }
    // The copy reaches the desktop through the display server's thread; ask until it is there. Until then
    // the X server answers at once that nobody owns the selection, so the asking is bounded by time, not
    // by a count of answers: a sanitizer build's display thread can take a while.
    std::string read;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read != text && std::chrono::steady_clock::now() < deadline) {
        if (!other.Read(&read) || read != text)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read, text);
    EXPECT_EQ(DisplayServer::Get()->GetClipboard(), text);
}

TEST(Clipboard, TextFromAnotherProgramPastesIntoAView)
{
    if (!started)
        GTEST_SKIP() << "no display";
    OtherClient other;
    ASSERT_NE(other.display, nullptr);
    const std::string text = "/home/someone/Pictures/\xc3\xa9t\xc3\xa9";
    other.Offer(text);
    EditorWindow w;
    BAutolock lock(w.window);
    w.view->SetText("x");
    w.view->SelectAll();
    w.view->Paste();
    EXPECT_STREQ(w.view->Text(), text.c_str());
}

} // namespace
