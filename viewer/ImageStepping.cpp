// Stepping an image window through the grid: the thumbnail that owns the window, in the browser
// window's thread, finds the step's target among its siblings and hands the window over to it.

#include "viewer/ImageView.h"
#include "viewer/ImageWindow.h"

#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Bitmap.h"

#include <vector>

namespace {

// The grid's thumbnails in its order: the loader adds each one after its label.
std::vector<ImageView*> GridThumbnails(BView* grid)
{
    std::vector<ImageView*> thumbnails;
    for (int32 i = 0; i < grid->CountChildren(); i++) {
        if (ImageView* view = dynamic_cast<ImageView*>(grid->ChildAt(i)); view != nullptr && view->IsThumbnail())
            thumbnails.push_back(view);
    }
    return thumbnails;
}

} // namespace

ImageView* ImageView::GridStep(int32 to)
{
    if (!is_thumbnail || Parent() == nullptr)
        return nullptr;
    const std::vector<ImageView*> thumbnails = GridThumbnails(Parent());
    if (thumbnails.empty())
        return nullptr;
    size_t here = 0;
    while (here < thumbnails.size() && thumbnails[here] != this)
        here++;
    if (here == thumbnails.size())
        return nullptr;
    switch (to) {
    case ImageWindow::kNext:
        return here + 1 < thumbnails.size() ? thumbnails[here + 1] : nullptr;
    case ImageWindow::kPrevious:
        return here > 0 ? thumbnails[here - 1] : nullptr;
    case ImageWindow::kFirst:
        return thumbnails.front() != this ? thumbnails.front() : nullptr;
    case ImageWindow::kLast:
        return thumbnails.back() != this ? thumbnails.back() : nullptr;
    default:
        return nullptr;
    }
}

void ImageView::StepWindow(const BMessage* request)
{
    int32 to = 0;
    int32 token = -1;
    request->FindInt32("to", &to);
    request->FindInt32("window", &token);
    // The window's keys reach the thumbnail it belonged to when they were pressed: after a hand-over
    // still on its way to the window, the step starts from the thumbnail that owns the window now. A
    // window that no thumbnail owns any more (it has closed) steps nowhere.
    ImageView* owner = this;
    if (image_window == nullptr || token != image_window_token) {
        owner = nullptr;
        if (is_thumbnail && Parent() != nullptr) {
            for (ImageView* view : GridThumbnails(Parent())) {
                if (view->image_window != nullptr && view->image_window_token == token)
                    owner = view;
            }
        }
        if (owner == nullptr)
            return;
    }
    owner->StepFrom(to, token);
}

void ImageView::StepFrom(int32 to, int32 token)
{
    ImageView* target = GridStep(to);
    if (target == nullptr)
        return; // the grid's end
    if (target->window_open && target->RaiseWindow())
        return;

    // The window passes to the target: its thumbnail now opens or raises it, and this one opens a
    // new one. The window's decoder makes the picture ready off the window's thread.
    ImageWindow* window = image_window;
    Reset();
    // What the target's thumbnail shows, for the window to show until the picture is decoded, when it
    // has not been decoded ahead.
    BBitmap* preview = target->PreviewCopy();
    // Locking tells whether the window is still there, and holds it while it is addressed.
    if (!window->Lock()) {
        delete preview;
        return;
    }
    BMessenger to_window(window);
    window->SetPreview(target->path->String(), preview);
    window->Unlock();
    target->window_open = true;
    target->image_window = window;
    target->image_window_token = token;
    BMessage show(ImageWindow::kShowPicture);
    show.AddString("path", target->path->String());
    show.AddMessenger("owner", BMessenger(target));
    target->AddNeighbours(&show);
    (void)to_window.SendMessage(&show);
}

void ImageView::AddNeighbours(BMessage* show)
{
    for (int32 to : {ImageWindow::kNext, ImageWindow::kPrevious}) {
        if (ImageView* neighbour = GridStep(to); neighbour != nullptr)
            show->AddString("ahead", neighbour->path->String());
    }
}
