/*
 * Declares a view that keeps its own copy of a string and draws it with a chosen horizontal
 * alignment.
 */
#pragma once

#include "platform/interface/View.h"

#include <string>

enum alignment { B_ALIGN_LEFT, B_ALIGN_RIGHT, B_ALIGN_CENTER };

// A line of text on its parent's background.
class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
                uint32 resizing_mode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
    ~BStringView() override;

    void AttachedToWindow() override;
    void Draw(BRect update_rect) override;
    void GetPreferredSize(float* width, float* height) override;

    void SetText(const char* text);
    // The pointer leads into the view's own string, so do not hold it across a call to SetText. It
    // is never null, as null text is stored as empty.
    const char* Text() const { return text.c_str(); }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return align; }

private:
    std::string text;
    alignment align = B_ALIGN_LEFT;
};
