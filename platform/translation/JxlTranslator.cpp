#include "platform/translation/JxlTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"
#include "platform/translation/ToneMap.h"

#include <jxl/decode.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Limits: the basic info (the picture's size, read from the first bytes of the codestream) is checked
// against ImageLimits.h before libjxl allocates anything for pixels, and every allocation libjxl makes
// goes through a memory manager of ours that refuses to hold more than the decode reserved for it:
// kJxlDecoderBytesPerPixel a pixel (libjxl keeps the frame as planes of 32-bit floats, three colours and
// the alpha, and its group caches) and kJxlDecoderFixedBytes for its tables. A file whose frames or
// patches would need more than that gives an error instead of the memory.
static constexpr size_t kJxlDecoderBytesPerPixel = 24;
static constexpr size_t kJxlDecoderFixedBytes = size_t(32) << 20;

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};

// Counts what one decoder holds and refuses what would take it past its cap. Each block carries its size in
// a header so that free can give it back.
struct CappedMemory {
    size_t cap = kJxlDecoderFixedBytes;
    size_t held = 0;
    JxlMemoryManager manager{this, Allocate, Free};

    static void* Allocate(void* opaque, size_t size)
    {
        auto* memory = static_cast<CappedMemory*>(opaque);
        constexpr size_t kHeader = alignof(std::max_align_t);
        if (size > memory->cap - std::min(memory->cap, memory->held) || size > SIZE_MAX - kHeader)
            return nullptr;
        auto* block = static_cast<uint8*>(std::malloc(size + kHeader));
        if (block == nullptr)
            return nullptr;
        std::memcpy(block, &size, sizeof size);
        memory->held += size;
        return block + kHeader;
    }

    static void Free(void* opaque, void* address)
    {
        if (address == nullptr)
            return;
        constexpr size_t kHeader = alignof(std::max_align_t);
        uint8* block = static_cast<uint8*>(address) - kHeader;
        size_t size;
        std::memcpy(&size, block, sizeof size);
        static_cast<CappedMemory*>(opaque)->held -= size;
        std::free(block);
    }
};

struct JxlFile {
    CappedMemory memory;
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder;
    JxlBasicInfo info{};
    int32 width = 0; // upright
    int32 height = 0;
};

} // namespace

bool JxlTranslator::Sniff(const uint8* data, size_t size) const
{
    // A bare codestream, or the ISO base media container whose first box is the JPEG XL signature box.
    static const uint8 kContainer[12] = {0, 0, 0, 0x0c, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};
    return (size >= 2 && data[0] == 0xff && data[1] == 0x0a)
           || (size >= sizeof kContainer && std::memcmp(data, kContainer, sizeof kContainer) == 0);
}

// Reads up to the basic info and checks the picture's size; the decoder is left there, with the whole file
// as its input and the colour encoding and the first frame's full image subscribed to (and, when
// progressive, the event of the DC pass).
static status_t Open(const uint8* data, size_t size, JxlFile* file, bool progressive = false)
{
    // Checked first, as libjxl prints a line on stderr for a bad signature.
    const JxlSignature signature = JxlSignatureCheck(data, size);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return B_ILLEGAL_DATA;
    file->decoder.reset(JxlDecoderCreate(&file->memory.manager));
    JxlDecoder* decoder = file->decoder.get();
    if (decoder == nullptr)
        return B_NO_MEMORY;
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE
                                               | (progressive ? JXL_DEC_FRAME_PROGRESSION : 0))
            != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder, data, size) != JXL_DEC_SUCCESS)
        return B_ERROR;
    // The input is the whole file but is left open: libjxl then reports a file that ends too soon as
    // needing more input, which is refused the same, instead of printing a line about it on stderr (its
    // API errors are always printed, in every build of the library).
    if (progressive && JxlDecoderSetProgressiveDetail(decoder, kDC) != JXL_DEC_SUCCESS)
        return B_ERROR;
    // Premultiplied pictures are given straight, as the bitmap holds them.
    JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);
    switch (JxlDecoderProcessInput(decoder)) {
    case JXL_DEC_BASIC_INFO:
        break;
    case JXL_DEC_NEED_MORE_INPUT:
    case JXL_DEC_ERROR:
    default:
        return B_ILLEGAL_DATA;
    }
    if (JxlDecoderGetBasicInfo(decoder, &file->info) != JXL_DEC_SUCCESS)
        return B_ILLEGAL_DATA;
    // libjxl turns the picture upright itself (JxlDecoderSetKeepOrientation is left off); the sizes in the
    // basic info are the stored ones.
    const bool swaps = file->info.orientation >= JXL_ORIENT_TRANSPOSE;
    const uint64 w = swaps ? file->info.ysize : file->info.xsize;
    const uint64 h = swaps ? file->info.xsize : file->info.ysize;
    if (w > uint64(kMaxSide) || h > uint64(kMaxSide))
        return B_NO_MEMORY;
    if (status_t s = CheckBitmapSize(int64(w), int64(h)); s != B_OK)
        return s;
    file->width = int32(w);
    file->height = int32(h);
    file->memory.cap = kJxlDecoderFixedBytes + size_t(w) * size_t(h) * kJxlDecoderBytesPerPixel;
    return B_OK;
}

// The transfer of the pixels libjxl gives that calls for tone mapping (PQ or HLG), read at the colour
// encoding event, which follows the basic info; kNone for any other, and for a file described by an ICC
// profile alone.
static status_t ReadTransfer(JxlDecoder* decoder, HdrTransfer* _transfer, bool* _bt2020)
{
    if (JxlDecoderProcessInput(decoder) != JXL_DEC_COLOR_ENCODING)
        return B_ILLEGAL_DATA;
    JxlColorEncoding encoding;
    *_transfer = HdrTransfer::kNone;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding)
        == JXL_DEC_SUCCESS) {
        *_transfer = HdrTransferFromCicp(int(encoding.transfer_function));
        *_bt2020 = encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_2100;
    }
    return B_OK;
}

// Decodes the first frame into a new full-size bitmap. With downsampling above 1, stops at the first
// progressive pass whose detail is at least 1/downsampling of each side and keeps that pass's image. An
// HDR picture is taken at 16 bits a sample and tone-mapped.
static status_t DecodeFrame(JxlFile* file, size_t downsampling, std::unique_ptr<BBitmap>* _bitmap)
{
    JxlDecoder* decoder = file->decoder.get();
    const bool alpha = file->info.alpha_bits > 0;
    HdrTransfer transfer;
    bool bt2020 = false;
    if (status_t s = ReadTransfer(decoder, &transfer, &bt2020); s != B_OK)
        return s;
    ToneMapper tone_map;
    const bool hdr = tone_map.SetTo(transfer, 16, bt2020);
    const size_t pixels = size_t(file->width) * size_t(file->height);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(file->width, file->height, alpha ? B_RGBA32 : B_RGB32, &bitmap, 0, 0,
                                    file->memory.cap + (hdr ? pixels * 8 : 0));
        s != B_OK)
        return s;
    std::unique_ptr<uint16[]> samples;
    if (hdr) {
        samples.reset(new (std::nothrow) uint16[pixels * 4]);
        if (!samples)
            return B_NO_MEMORY;
    }
    // RGBA in bytes (or 16-bit samples); grey pictures are given as RGB too. Bytes are swapped to BGRA at
    // the end.
    const JxlPixelFormat format = {4, hdr ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    void* const out = hdr ? static_cast<void*>(samples.get()) : bitmap->Bits();
    const size_t out_size = hdr ? pixels * 8 : size_t(bitmap->BitsLength());
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            size_t needed = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &needed) != JXL_DEC_SUCCESS
                || needed != out_size
                || JxlDecoderSetImageOutBuffer(decoder, &format, out, needed) != JXL_DEC_SUCCESS)
                return B_ILLEGAL_DATA;
            break;
        }
        case JXL_DEC_FRAME_PROGRESSION:
            if (JxlDecoderGetIntendedDownsamplingRatio(decoder) <= downsampling
                && JxlDecoderFlushImage(decoder) == JXL_DEC_SUCCESS)
                goto done;
            break;
        case JXL_DEC_FULL_IMAGE:
            goto done;                // the first frame, composed: the rest of an animation is not wanted
        case JXL_DEC_SUCCESS:         // the file ended without a frame
        case JXL_DEC_NEED_MORE_INPUT: // cut short
        case JXL_DEC_ERROR:
            return file->memory.held >= file->memory.cap ? B_NO_MEMORY : B_ILLEGAL_DATA;
        default:
            break;
        }
    }
done:
    if (hdr) {
        auto* row = static_cast<uint32*>(bitmap->Bits());
        for (int32 y = 0; y < file->height; y++, row += file->width)
            tone_map.MapRow(samples.get() + size_t(y) * size_t(file->width) * 4, 4, file->width, row);
        *_bitmap = std::move(bitmap);
        return B_OK;
    }
    auto* p = static_cast<uint8*>(bitmap->Bits());
    for (int32 i = 0; i < bitmap->BitsLength(); i += 4) {
        std::swap(p[i], p[i + 2]);
        if (!alpha)
            p[i + 3] = 255;
    }
    *_bitmap = std::move(bitmap);
    return B_OK;
}

const char* JxlTranslator::Name() const
{
    return "JPEG XL";
}

status_t JxlTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    JxlFile file;
    if (status_t s = Open(data, size, &file); s != B_OK)
        return s;
    *_width = file.width;
    *_height = file.height;
    return B_OK;
}

status_t JxlTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    JxlFile file;
    if (status_t s = Open(data, size, &file); s != B_OK)
        return s;
    return DecodeFrame(&file, 1, _bitmap);
}

status_t JxlTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    int32 width, height;
    if (status_t s = ReadSize(data, size, &width, &height); s != B_OK)
        return s;
    int32 stored_width, stored_height;
    ThumbnailStoreSize(width, height, box_width, box_height, &stored_width, &stored_height);
    // The coarsest pass that still has a pixel for every pixel of the store: 1/8 of each side is the DC.
    size_t downsampling = 1;
    while (downsampling < 8 && int64(stored_width) * int64(downsampling) * 2 <= width
           && int64(stored_height) * int64(downsampling) * 2 <= height)
        downsampling *= 2;
    JxlFile file;
    if (status_t s = Open(data, size, &file, downsampling > 1); s != B_OK)
        return s;
    std::unique_ptr<BBitmap> picture;
    if (status_t s = DecodeFrame(&file, downsampling, &picture); s != B_OK)
        return s;
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}
