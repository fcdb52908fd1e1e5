/*
 * Asks the display server for a screen's frame once, at construction, so the object is a snapshot
 * that does not follow later changes; without a server it stays invalid.
 */
#include "platform/interface/Screen.h"

#include "platform/display/DisplayServer.h"
#include "platform/interface/Window.h"

BScreen::BScreen(const BWindow* window)
{
    DisplayServer* server = DisplayServer::Get();
    if (server == nullptr)
        return;
    frame = server->ScreenFrame(window != nullptr ? window->WindowId() : 0);
    valid = frame.IsValid();
}

BScreen::BScreen(screen_id id)
{
    DisplayServer* server = DisplayServer::Get();
    if (server == nullptr || id.id != B_MAIN_SCREEN_ID.id)
        return;
    frame = server->ScreenFrame(0);
    valid = frame.IsValid();
}
