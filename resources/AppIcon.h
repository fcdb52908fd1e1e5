#pragma once

#include <memory>

class BBitmap;

// The application's large icon, 32 x 32 pixels with transparency: the PNG the build renders from
// the scalable icon and compiles into the program, the same picture the desktop shows for the
// installed program. Decoded anew on each call; nullptr only if the compiled-in image is damaged.
std::unique_ptr<BBitmap> LargeIcon();
