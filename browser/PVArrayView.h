#pragma once

#include "platform/interface/View.h"

// The thumbnail grid ("thumbview"): the light grey container the loader fills with labels and
// thumbnails. It keeps itself exactly the size of the grid the preferences describe.
class PVArrayView : public BView {
public:
    PVArrayView(BRect frame, const char* name, uint32 resizing_mode, uint32 flags);
    ~PVArrayView() override;

    void MouseDown(BPoint where) override;
    void FrameResized(float width, float height) override;

private:
    int32 img_width;
    int32 img_height;
    int32 imgs_per_row;
    int32 num_of_rows;
};
