#include "browser/PVArrayView.h"

#include "browser/GridGeometry.h"
#include "settings/PrefData.h"

#include "platform/interface/Window.h"

namespace {

constexpr rgb_color kGridGrey = {210, 210, 210, 255};

int32 Preference(const char* key, int32 fallback)
{
    int32 value;
    return PrefData()->FindInt32(key, &value) == B_OK ? value : fallback;
}

} // namespace

PVArrayView::PVArrayView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags)
    : BView(frame, name, resizing_mode, flags)
{
    PrefData()->Load();
    img_width = Preference("img_width", kDefaultImgWidth);
    img_height = Preference("img_height", kDefaultImgHeight);
    imgs_per_row = Preference("imgs_per_row", kDefaultImgsPerRow);
    num_of_rows = kDefaultNumOfRows;
    SetViewColor(kGridGrey);
    // The loader erases the grid by filling it with the high colour.
    SetHighColor(kGridGrey);
}

PVArrayView::~PVArrayView() = default;

void PVArrayView::MouseDown(BPoint)
{
    Window()->Activate(true);
}

void PVArrayView::FrameResized(float, float)
{
    PrefData()->Load();
    img_width = Preference("img_width", kDefaultImgWidth);
    img_height = Preference("img_height", kDefaultImgHeight);
    imgs_per_row = Preference("imgs_per_row", kDefaultImgsPerRow);
    num_of_rows = Preference("num_of_rows", kDefaultNumOfRows);
    // The values come from a file anyone can edit: multiply in 64 bits, so no product wraps.
    int64 width = int64(img_width) * imgs_per_row;
    int64 height = (int64(img_height) + kLabelHeight) * num_of_rows;
    ResizeTo(float(width), float(height));
}
