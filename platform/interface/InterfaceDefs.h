#pragma once

#include "platform/support/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

// Window kinds, looks, feels and flags.
enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

enum window_look {
    B_BORDERED_WINDOW_LOOK = 20,
    B_NO_BORDER_WINDOW_LOOK = 19,
    B_TITLED_WINDOW_LOOK = 1,
    B_DOCUMENT_WINDOW_LOOK = 11,
    B_MODAL_WINDOW_LOOK = 3,
    B_FLOATING_WINDOW_LOOK = 7,
};

enum window_feel {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_FLOATING_APP_WINDOW_FEEL = 4,
    B_FLOATING_ALL_WINDOW_FEEL = 6,
};

enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

// View flags.
enum : uint32 {
    B_FULL_UPDATE_ON_RESIZE = 0x80000000u,
    B_WILL_DRAW = 0x02000000,
    B_PULSE_NEEDED = 0x01000000,
    B_NAVIGABLE_JUMP = 0x00800000,
    B_FRAME_EVENTS = 0x00400000,
    B_NAVIGABLE = 0x00200000,
    B_SUBPIXEL_PRECISE = 0x00100000,
    B_DRAW_ON_CHILDREN = 0x00080000,
};

// Resizing modes: how a view's edges follow its parent's when the parent changes size. The low
// nibble holds the horizontal rule, the next one the vertical.
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_LEFT = 0x01,
    B_FOLLOW_RIGHT = 0x02,
    B_FOLLOW_LEFT_RIGHT = 0x03,
    B_FOLLOW_H_CENTER = 0x04,
    B_FOLLOW_TOP = 0x10,
    B_FOLLOW_BOTTOM = 0x20,
    B_FOLLOW_TOP_BOTTOM = 0x30,
    B_FOLLOW_V_CENTER = 0x40,
    B_FOLLOW_ALL_SIDES = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
    B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

enum orientation { B_HORIZONTAL, B_VERTICAL };

// Drawing patterns: which of the view's two colours a shape takes.
struct pattern {
    uint8 data[8];
};
extern const pattern B_SOLID_HIGH;
extern const pattern B_SOLID_LOW;

// Pointer transit for MouseMoved.
enum { B_ENTERED_VIEW = 0, B_INSIDE_VIEW, B_EXITED_VIEW, B_OUTSIDE_VIEW };

// Modifier keys, as the "modifiers" field carries them. On Linux the Control key is the command
// key: Ctrl+B is Command+B.
enum : uint32 {
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_CAPS_LOCK = 0x00000008,
    B_NUM_LOCK = 0x00000020,
    B_OPTION_KEY = 0x00000040,
    B_MENU_KEY = 0x00000080,
};

// Character codes of the keys that have no character of their own.
enum {
    B_BACKSPACE = 0x08,
    B_RETURN = 0x0a,
    B_ENTER = 0x0a,
    B_SPACE = 0x20,
    B_TAB = 0x09,
    B_ESCAPE = 0x1b,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
    B_INSERT = 0x05,
    B_DELETE = 0x7f,
    B_HOME = 0x01,
    B_END = 0x04,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    B_FUNCTION_KEY = 0x10,
};

// A colour that stands for "no colour": a view with it as view colour paints no background.
inline constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x73, 0x00};

// The classic panel grey and its shades, as the controls draw them.
inline constexpr rgb_color kPanelColor = {216, 216, 216, 255};

uint32 modifiers(); // the modifier keys held now
