#include "platform/translation/GifTranslator.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

// giflib 5 keeps all its state in the GifFileType it returns and reports errors as return values, so it is
// re-entrant, prints nothing and never exits. We read with its low-level calls, record by record, and stop at
// the first frame: DGifSlurp would decode every frame of an animation to show one.

namespace {

struct MemoryReader {
    const uint8* data;
    size_t size;
    size_t offset;
};

// Closes the decoder however the function returns.
struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error;
        (void)DGifCloseFile(gif, &error);
    }
};

using GifPointer = std::unique_ptr<GifFileType, GifCloser>;

// The first frame's place on the canvas and its transparent colour, from the records before it.
struct FirstFrame {
    int64 canvas_width;
    int64 canvas_height;
    int left, top, width, height;
    bool interlaced;
    int transparent; // colour index, or -1
    const ColorMapObject* colors;
};

} // namespace

static int ReadFn(GifFileType* gif, GifByteType* out, int length)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0 || reader->offset > reader->size)
        return 0;
    size_t n = std::min(size_t(length), reader->size - reader->offset);
    std::memcpy(out, reader->data + reader->offset, n);
    reader->offset += n;
    return int(n);
}

// What a failed read means: lack of memory when giflib could not allocate, else damage.
static status_t ReadError(const GifFileType* gif)
{
    return gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? B_NO_MEMORY : B_ILLEGAL_DATA;
}

static status_t Open(MemoryReader* reader, GifPointer* _gif)
{
    int error = 0;
    GifPointer gif(DGifOpen(reader, ReadFn, &error));
    if (!gif)
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? B_NO_MEMORY : B_ILLEGAL_DATA;
    *_gif = std::move(gif);
    return B_OK;
}

// Reads the records up to and including the first image descriptor. A file may precede it with any number
// of extensions (comments, application blocks, the graphic control block that names the transparent colour).
static status_t ReadToFirstFrame(GifFileType* gif, FirstFrame* frame)
{
    frame->transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return ReadError(gif);
        if (type == TERMINATE_RECORD_TYPE)
            return B_ILLEGAL_DATA; // no frame at all
        if (type == IMAGE_DESC_RECORD_TYPE)
            break;
        if (type != EXTENSION_RECORD_TYPE)
            return B_ILLEGAL_DATA;
        int code;
        GifByteType* block;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return ReadError(gif);
        // Only the last control block before the frame applies to it.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                frame->transparent = control.TransparentColor;
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return ReadError(gif);
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return ReadError(gif);
    const GifImageDesc& desc = gif->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0)
        return B_ILLEGAL_DATA;
    frame->left = desc.Left;
    frame->top = desc.Top;
    frame->width = desc.Width;
    frame->height = desc.Height;
    frame->interlaced = desc.Interlace;
    frame->colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (frame->colors == nullptr || frame->colors->Colors == nullptr)
        return B_ILLEGAL_DATA;
    // A frame that reaches past the logical screen widens the canvas, as browsers show it; some encoders
    // write a screen of 0 x 0.
    frame->canvas_width = std::max<int64>(gif->SWidth, int64(desc.Left) + desc.Width);
    frame->canvas_height = std::max<int64>(gif->SHeight, int64(desc.Top) + desc.Height);
    return CheckBitmapSize(frame->canvas_width, frame->canvas_height);
}

// The frame's colours as 0xAARRGGBB. Every index a byte can hold has an entry, so a pixel beyond a short
// colour map reads as opaque black.
static void MakePalette(const FirstFrame& frame, uint32 palette[256])
{
    for (int i = 0; i < 256; i++) {
        uint32 bgra = 0xff000000u;
        if (i < frame.colors->ColorCount) {
            const GifColorType& c = frame.colors->Colors[i];
            bgra |= uint32(c.Red) << 16 | uint32(c.Green) << 8 | uint32(c.Blue);
        }
        palette[i] = bgra;
    }
    if (frame.transparent >= 0 && frame.transparent < 256)
        palette[frame.transparent] = 0;
}

// Outside the frame the canvas is transparent, as is the transparent colour inside it.
static bool HasAlpha(const FirstFrame& frame)
{
    const bool covers = frame.left == 0 && frame.top == 0 && frame.width == frame.canvas_width
                        && frame.height == frame.canvas_height;
    return !covers || frame.transparent >= 0;
}

// An interlaced frame comes as every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
static constexpr int kPassStart[4] = {0, 4, 2, 1};
static constexpr int kPassStep[4] = {8, 8, 4, 2};

// An interlaced frame's thumbnail: each row, as it comes, summed into the store's pixels at its place on
// the canvas. A damaged frame gives nothing, as Decode gives it.
static status_t ReducePasses(GifFileType* gif, const FirstFrame& frame, const uint32 palette[256],
                             int32 width, int32 height, color_space space, int32 stored_width,
                             int32 stored_height, std::unique_ptr<BBitmap>* _bitmap)
{
    const size_t working = ScatteredAreaAverager::WorkingBytes(width, height, stored_width, stored_height);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(width, height, space, &bitmap, stored_width, stored_height,
                                    working + size_t(frame.width) * 5);
        s != B_OK)
        return s;
    const AlphaForm form = space == B_RGBA32 ? AlphaForm::Straight : AlphaForm::Opaque;
    ScatteredAreaAverager averager;
    if (status_t s = averager.Init(width, height, form, static_cast<uint8*>(bitmap->Bits()), stored_width,
                                   stored_height, bitmap->BytesPerRow(), form);
        s != B_OK)
        return s;
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(frame.width)]);
    std::unique_ptr<uint32[]> row(new (std::nothrow) uint32[size_t(frame.width)]);
    if (!line || !row)
        return B_NO_MEMORY;
    for (int pass = 0; pass < 4; pass++) {
        for (int y = kPassStart[pass]; y < frame.height; y += kPassStep[pass]) {
            if (DGifGetLine(gif, line.get(), frame.width) == GIF_ERROR)
                return ReadError(gif);
            for (int x = 0; x < frame.width; x++)
                row[size_t(x)] = palette[line[x]];
            averager.AddPixels(frame.top + y, frame.left, 1, frame.width,
                               reinterpret_cast<const uint8*>(row.get()));
        }
    }
    averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}

const char* GifTranslator::Name() const
{
    return "GIF";
}

bool GifTranslator::Sniff(const uint8* data, size_t size) const
{
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

status_t GifTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    MemoryReader reader{data, size, 0};
    GifPointer gif;
    if (status_t s = Open(&reader, &gif); s != B_OK)
        return s;
    FirstFrame frame;
    if (status_t s = ReadToFirstFrame(gif.get(), &frame); s != B_OK)
        return s;
    *_width = int32(frame.canvas_width);
    *_height = int32(frame.canvas_height);
    return B_OK;
}

status_t GifTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    MemoryReader reader{data, size, 0};
    GifPointer gif;
    if (status_t s = Open(&reader, &gif); s != B_OK)
        return s;
    FirstFrame frame;
    if (status_t s = ReadToFirstFrame(gif.get(), &frame); s != B_OK)
        return s;

    const bool alpha = HasAlpha(frame);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s =
            AllocateBitmap(frame.canvas_width, frame.canvas_height, alpha ? B_RGBA32 : B_RGB32, &bitmap);
        s != B_OK)
        return s;

    uint32 palette[256];
    MakePalette(frame, palette);

    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(frame.width)]);
    if (!line)
        return B_NO_MEMORY;
    auto* bits = static_cast<uint8*>(bitmap->Bits());
    const size_t bytes_per_row = size_t(bitmap->BytesPerRow());
    const int passes = frame.interlaced ? 4 : 1;
    int rows_done = 0;
    for (int pass = 0; pass < passes; pass++) {
        const int start = frame.interlaced ? kPassStart[pass] : 0;
        const int step = frame.interlaced ? kPassStep[pass] : 1;
        for (int y = start; y < frame.height; y += step) {
            if (DGifGetLine(gif.get(), line.get(), frame.width) == GIF_ERROR) {
                // A damaged frame keeps the rows read before the damage; an interlaced one would be a
                // scatter of lines, so it gives nothing. Lack of memory gives nothing either.
                if (frame.interlaced || rows_done == 0 || ReadError(gif.get()) == B_NO_MEMORY)
                    return ReadError(gif.get());
                *_bitmap = std::move(bitmap);
                return B_OK;
            }
            uint32* out =
                reinterpret_cast<uint32*>(bits + size_t(frame.top + y) * bytes_per_row) + frame.left;
            for (int x = 0; x < frame.width; x++)
                out[x] = palette[line[x]];
            rows_done++;
        }
    }
    *_bitmap = std::move(bitmap);
    return B_OK;
}

// A thumbnail streams: the canvas's rows are built one at a time, the frame's row over transparent black,
// and reduced into the store as giflib gives them. An interlaced frame's rows come in four passes over the
// frame; their pixels are summed into the store's pixels as they come (ScatteredAreaAverager), which holds
// a sum for each stored pixel instead of the picture.
status_t GifTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    MemoryReader reader{data, size, 0};
    GifPointer gif;
    if (status_t s = Open(&reader, &gif); s != B_OK)
        return s;
    FirstFrame frame;
    if (status_t s = ReadToFirstFrame(gif.get(), &frame); s != B_OK)
        return s;
    const int32 width = int32(frame.canvas_width);
    const int32 height = int32(frame.canvas_height);
    int32 stored_width, stored_height;
    if (!ThumbnailReduces(width, height, box_width, box_height, &stored_width, &stored_height)) {
        gif.reset();
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    }
    uint32 palette[256];
    MakePalette(frame, palette);
    const size_t row_bytes = size_t(width) * 4;
    const color_space space = HasAlpha(frame) ? B_RGBA32 : B_RGB32;
    if (frame.interlaced)
        return ReducePasses(gif.get(), frame, palette, width, height, space, stored_width, stored_height,
                            _bitmap);
    std::unique_ptr<BBitmap> bitmap;
    AreaAverager averager;
    if (status_t s = BeginRowReduction(width, height, space, stored_width, stored_height,
                                       row_bytes + size_t(frame.width), &bitmap, &averager);
        s != B_OK)
        return s;
    std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[size_t(frame.width)]);
    std::unique_ptr<uint32[]> row(new (std::nothrow) uint32[size_t(width)]());
    if (!line || !row)
        return B_NO_MEMORY;
    for (int32 y = 0; y < frame.top; y++)
        averager.AddEmptyRow();
    for (int y = 0; y < frame.height; y++) {
        if (DGifGetLine(gif.get(), line.get(), frame.width) == GIF_ERROR) {
            // As Decode: the rows read before the damage, the rest transparent.
            if (y == 0 || ReadError(gif.get()) == B_NO_MEMORY)
                return ReadError(gif.get());
            break;
        }
        uint32* out = row.get() + frame.left;
        for (int x = 0; x < frame.width; x++)
            out[x] = palette[line[x]];
        averager.AddRow(reinterpret_cast<const uint8*>(row.get()));
    }
    averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}
