#include "platform/translation/BmpTranslator.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Reduce.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// The BMP family as Windows and OS/2 write it, read by hand: no common library reads it, and the format is
// small enough that checking every offset ourselves is the safer choice. Offsets are checked as
// `offset > size || size - offset < n`, which cannot wrap, and every size product goes through
// ImageLimits.h or a 64-bit product of values already bounded by it.

namespace {

enum Compression : uint32 {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// One colour channel of a bit-field pixel: where its bits are and how to widen them to 8.
struct Channel {
    uint32 mask = 0;
    int shift = 0;
    int bits = 0;

    void Set(uint32 m)
    {
        mask = m;
        shift = m == 0 ? 0 : std::countr_zero(m);
        bits = m == 0 ? 0 : 32 - std::countl_zero(m) - shift;
    }

    uint32 Extract(uint32 pixel) const
    {
        if (bits == 0)
            return 0;
        const uint32 value = (pixel & mask) >> shift;
        if (bits >= 8)
            return value >> (bits - 8);
        return (value * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
    }
};

struct BmpHeader {
    int32 width = 0;
    int32 height = 0; // positive: the picture's sides
    bool top_down = false;
    uint32 bits_per_pixel = 0;
    uint32 compression = kRgb;
    uint32 pixel_offset = 0;
    Channel red, green, blue, alpha;
    uint32 palette[256] = {}; // 0xAARRGGBB, opaque; entries the file lacks stay black
};

} // namespace

static uint16 Read16(const uint8* p)
{
    return uint16(p[0] | p[1] << 8);
}

static uint32 Read32(const uint8* p)
{
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

static bool Inside(size_t size, size_t offset, size_t n)
{
    return !(offset > size || size - offset < n);
}

static constexpr size_t kFileHeaderSize = 14;
static constexpr uint32 kCoreHeaderSize = 12; // OS/2 1.x and Windows 2: 16-bit sides, 3-byte palette entries
static constexpr uint32 kInfoHeaderSize = 40;

static bool KnownHeaderSize(uint32 size)
{
    // 12: core; 16 to 64: OS/2 2.x (may be cut short); 40: info; 52, 56: info with masks; 108: V4; 124: V5.
    return size == kCoreHeaderSize || (size >= 16 && size <= 64) || size == 108 || size == 124;
}

static status_t ReadHeader(const uint8* data, size_t size, BmpHeader* h)
{
    if (!Inside(size, 0, kFileHeaderSize + 4) || data[0] != 'B' || data[1] != 'M')
        return B_ILLEGAL_DATA;
    h->pixel_offset = Read32(data + 10);
    const uint32 header_size = Read32(data + kFileHeaderSize);
    if (!KnownHeaderSize(header_size) || !Inside(size, kFileHeaderSize, header_size))
        return B_ILLEGAL_DATA;
    const uint8* p = data + kFileHeaderSize;
    int64 height;
    uint32 palette_entry_size = 4;
    if (header_size == kCoreHeaderSize) {
        h->width = Read16(p + 4);
        height = Read16(p + 6);
        h->bits_per_pixel = Read16(p + 10);
        palette_entry_size = 3;
    } else {
        h->width = int32(Read32(p + 4));
        height = int32(Read32(p + 8));
        h->bits_per_pixel = Read16(p + 14);
        h->compression = header_size >= 20 ? Read32(p + 16) : uint32(kRgb);
    }
    // An OS/2 2.x header uses 3 and 4 for Huffman and RLE24 coding, which nobody writes any more.
    const bool os2 = header_size >= 16 && header_size <= 64 && header_size != kInfoHeaderSize
                     && header_size != 52 && header_size != 56;
    if (os2 && h->compression > kRle4)
        return B_NO_TRANSLATOR;
    if (height < 0) {
        h->top_down = true;
        height = -height; // int64: INT32_MIN negates safely
    }
    if (height > INT32_MAX)
        return B_ILLEGAL_DATA;
    h->height = int32(height);
    if (status_t s = CheckBitmapSize(h->width, h->height); s != B_OK)
        return s;

    switch (h->compression) {
    case kRgb:
        if (h->bits_per_pixel != 1 && h->bits_per_pixel != 2 && h->bits_per_pixel != 4
            && h->bits_per_pixel != 8 && h->bits_per_pixel != 16 && h->bits_per_pixel != 24
            && h->bits_per_pixel != 32)
            return B_ILLEGAL_DATA;
        break;
    case kRle8:
    case kRle4:
        if (h->bits_per_pixel != (h->compression == kRle8 ? 8u : 4u) || h->top_down)
            return B_ILLEGAL_DATA;
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (h->bits_per_pixel != 16 && h->bits_per_pixel != 32)
            return B_ILLEGAL_DATA;
        break;
    default: // embedded JPEG or PNG, CMYK variants
        return B_NO_TRANSLATOR;
    }

    // Channel masks: in the header from V2 on, after a plain info header otherwise.
    size_t after_header = kFileHeaderSize + header_size;
    if (h->compression == kBitFields || h->compression == kAlphaBitFields) {
        const uint8* masks = p + 40;
        if (header_size == kInfoHeaderSize) {
            const size_t n = h->compression == kAlphaBitFields ? 16 : 12;
            if (!Inside(size, after_header, n))
                return B_ILLEGAL_DATA;
            masks = data + after_header;
            after_header += n;
        } else if (header_size < 52) {
            return B_ILLEGAL_DATA;
        }
        h->red.Set(Read32(masks));
        h->green.Set(Read32(masks + 4));
        h->blue.Set(Read32(masks + 8));
        if (h->compression == kAlphaBitFields || header_size >= 56)
            h->alpha.Set(Read32(masks + 12));
    } else if (h->bits_per_pixel == 16) {
        h->red.Set(0x7c00);
        h->green.Set(0x03e0);
        h->blue.Set(0x001f);
    } else if (h->bits_per_pixel == 32) {
        h->red.Set(0x00ff0000);
        h->green.Set(0x0000ff00);
        h->blue.Set(0x000000ff);
    }

    if (h->bits_per_pixel <= 8) {
        uint32 count = 1u << h->bits_per_pixel;
        if (header_size >= 36) {
            const uint32 used = Read32(p + 32);
            if (used != 0 && used < count)
                count = used;
        }
        for (uint32 i = 0; i < count; i++) {
            const size_t entry = after_header + size_t(i) * palette_entry_size;
            if (!Inside(size, entry, 3))
                break;
            h->palette[i] =
                0xff000000u | uint32(data[entry + 2]) << 16 | uint32(data[entry + 1]) << 8 | data[entry];
        }
    }
    return B_OK;
}

static uint32 BitFieldPixel(const BmpHeader& h, uint32 value)
{
    const uint32 a = h.alpha.mask != 0 ? h.alpha.Extract(value) : 255;
    return a << 24 | h.red.Extract(value) << 16 | h.green.Extract(value) << 8 | h.blue.Extract(value);
}

// Where uncompressed rows lie: rows stride bytes apart from the pixel offset, of which a row needs the first
// needed (the last row may lack its padding). Stored bottom-up unless the height was negative.
struct RowLayout {
    uint64 stride;
    uint64 needed;
};

static RowLayout Layout(const BmpHeader& h)
{
    // width <= 2^28 and bits_per_pixel <= 32: no overflow in 64 bits.
    const uint64 row_bits = uint64(h.width) * h.bits_per_pixel;
    return {(row_bits + 31) / 32 * 4, (row_bits + 7) / 8};
}

// The file's row r (in the order stored), or nullptr when the file ends before it is complete.
static const uint8* StoredRow(const uint8* data, size_t size, const BmpHeader& h, const RowLayout& layout,
                              int32 r)
{
    const uint64 offset = uint64(h.pixel_offset) + uint64(r) * layout.stride;
    if (offset > size || size - offset < layout.needed)
        return nullptr;
    return data + offset;
}

// One uncompressed row's pixels as 0xAARRGGBB.
static void DecodeRow(const uint8* in, const BmpHeader& h, uint32* out)
{
    switch (h.bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const uint32 bpp = h.bits_per_pixel;
        const uint32 per_byte = 8 / bpp;
        const uint32 index_mask = (1u << bpp) - 1;
        for (int32 x = 0; x < h.width; x++) {
            const uint32 byte = in[uint32(x) / per_byte];
            const uint32 shift = 8 - bpp * (uint32(x) % per_byte + 1);
            out[x] = h.palette[(byte >> shift) & index_mask];
        }
        break;
    }
    case 16:
        for (int32 x = 0; x < h.width; x++)
            out[x] = BitFieldPixel(h, Read16(in + size_t(x) * 2));
        break;
    case 24:
        for (int32 x = 0; x < h.width; x++, in += 3)
            out[x] = 0xff000000u | uint32(in[2]) << 16 | uint32(in[1]) << 8 | in[0];
        break;
    case 32:
        for (int32 x = 0; x < h.width; x++)
            out[x] = BitFieldPixel(h, Read32(in + size_t(x) * 4));
        break;
    }
}

// Uncompressed rows into the bitmap. Returns the number of rows the file held in full.
static int32 DecodeRows(const uint8* data, size_t size, const BmpHeader& h, uint8* bits, size_t bytes_per_row)
{
    const RowLayout layout = Layout(h);
    for (int32 r = 0; r < h.height; r++) {
        const uint8* in = StoredRow(data, size, h, layout, r);
        if (in == nullptr)
            return r;
        const int32 y = h.top_down ? r : h.height - 1 - r;
        DecodeRow(in, h, reinterpret_cast<uint32*>(bits + size_t(y) * bytes_per_row));
    }
    return h.height;
}

// Whether a picture with an alpha channel has a pixel that is not fully transparent in the rows the file
// holds. Many writers fill an alpha channel with zeros they never meant; a picture with no visible pixel at
// all is such a file, and is shown opaque.
static bool AnyVisible(const uint8* data, size_t size, const BmpHeader& h)
{
    const RowLayout layout = Layout(h);
    for (int32 r = 0; r < h.height; r++) {
        const uint8* in = StoredRow(data, size, h, layout, r);
        if (in == nullptr)
            return false;
        for (int32 x = 0; x < h.width; x++) {
            const uint32 value =
                h.bits_per_pixel == 16 ? Read16(in + size_t(x) * 2) : Read32(in + size_t(x) * 4);
            if (h.alpha.Extract(value) != 0)
                return true;
        }
    }
    return false;
}

// RLE8 and RLE4, always bottom-up. Pixels the codes skip stay transparent. Returns whether any pixel was
// written. Each code consumes input, so the work is bounded by the file's size.
static bool DecodeRle(const uint8* data, size_t size, const BmpHeader& h, uint8* bits, size_t bytes_per_row)
{
    const bool four = h.compression == kRle4;
    int64 x = 0;
    int64 y = 0; // counted from the bottom row
    bool wrote = false;
    auto put = [&](uint32 index) {
        if (x < h.width && y < h.height) {
            auto* out = reinterpret_cast<uint32*>(bits + size_t(h.height - 1 - y) * bytes_per_row);
            out[x] = h.palette[index & 0xff];
            wrote = true;
        }
        x++;
    };
    size_t i = h.pixel_offset;
    while (y < h.height && Inside(size, i, 2)) {
        const uint32 count = data[i];
        const uint32 value = data[i + 1];
        i += 2;
        if (count > 0) { // a run of one index, or for RLE4 of two alternating ones
            for (uint32 n = 0; n < count; n++)
                put(four ? (n % 2 == 0 ? value >> 4 : value & 0x0f) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            y++;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // move right and up
            if (!Inside(size, i, 2))
                break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else { // a literal run of `value` indices, padded to an even number of bytes
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (!Inside(size, i, bytes))
                break;
            for (uint32 n = 0; n < value; n++)
                put(four ? (n % 2 == 0 ? data[i + n / 2] >> 4 : data[i + n / 2] & 0x0f) : data[i + n]);
            i += bytes + (bytes & 1);
        }
    }
    return wrote;
}

const char* BmpTranslator::Name() const
{
    return "BMP";
}

bool BmpTranslator::Sniff(const uint8* data, size_t size) const
{
    // "BM" alone starts many text files; the header size that follows makes the signature specific.
    return Inside(size, 0, kFileHeaderSize + 4) && data[0] == 'B' && data[1] == 'M'
           && KnownHeaderSize(Read32(data + kFileHeaderSize));
}

status_t BmpTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    BmpHeader header;
    if (status_t s = ReadHeader(data, size, &header); s != B_OK)
        return s;
    *_width = header.width;
    *_height = header.height;
    return B_OK;
}

status_t BmpTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    BmpHeader header;
    if (status_t s = ReadHeader(data, size, &header); s != B_OK)
        return s;
    const bool rle = header.compression == kRle8 || header.compression == kRle4;
    const bool alpha = rle || header.alpha.mask != 0;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(header.width, header.height, alpha ? B_RGBA32 : B_RGB32, &bitmap);
        s != B_OK)
        return s;
    auto* bits = static_cast<uint8*>(bitmap->Bits());
    const size_t bytes_per_row = size_t(bitmap->BytesPerRow());
    if (rle) {
        if (!DecodeRle(data, size, header, bits, bytes_per_row))
            return B_ILLEGAL_DATA;
    } else {
        // A file cut short keeps the rows it holds, as other viewers show it.
        if (DecodeRows(data, size, header, bits, bytes_per_row) == 0)
            return B_ILLEGAL_DATA;
        // A picture whose alpha channel shows nothing is shown opaque (AnyVisible).
        if (header.alpha.mask != 0 && !AnyVisible(data, size, header)) {
            const size_t count = size_t(bitmap->BitsLength()) / 4;
            for (size_t i = 0; i < count; i++)
                bits[i * 4 + 3] = 255;
        }
    }
    *_bitmap = std::move(bitmap);
    return B_OK;
}

// Uncompressed rows stream: the file is in memory, so its rows are read top to bottom whichever way they
// are stored and reduced into the store one at a time. RLE codes run bottom-up and may skip anywhere, so
// those pictures are decoded in full first (their bitmap taken from the decode budget) and reduced after.
status_t BmpTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    BmpHeader header;
    if (status_t s = ReadHeader(data, size, &header); s != B_OK)
        return s;
    int32 stored_width, stored_height;
    if (header.compression == kRle8 || header.compression == kRle4
        || !ThumbnailReduces(header.width, header.height, box_width, box_height, &stored_width,
                             &stored_height))
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    const RowLayout layout = Layout(header);
    // As Decode: no row at all is no picture.
    if (StoredRow(data, size, header, layout, 0) == nullptr)
        return B_ILLEGAL_DATA;
    const bool alpha = header.alpha.mask != 0;
    const bool opaque_alpha = alpha && !AnyVisible(data, size, header);
    const size_t row_bytes = size_t(header.width) * 4;
    std::unique_ptr<BBitmap> bitmap;
    AreaAverager averager;
    if (status_t s = BeginRowReduction(header.width, header.height, alpha ? B_RGBA32 : B_RGB32, stored_width,
                                       stored_height, row_bytes, &bitmap, &averager);
        s != B_OK)
        return s;
    std::unique_ptr<uint32[]> row(new (std::nothrow) uint32[size_t(header.width)]);
    if (!row)
        return B_NO_MEMORY;
    for (int32 y = 0; y < header.height; y++) {
        const int32 r = header.top_down ? y : header.height - 1 - y;
        const uint8* in = StoredRow(data, size, header, layout, r);
        // A row the file lacks is transparent black, or opaque black where the alpha channel is ignored.
        if (in == nullptr)
            std::fill_n(row.get(), header.width, opaque_alpha ? 0xff000000u : 0u);
        else
            DecodeRow(in, header, row.get());
        if (opaque_alpha) {
            for (int32 x = 0; x < header.width; x++)
                row[size_t(x)] |= 0xff000000u;
        }
        averager.AddRow(reinterpret_cast<const uint8*>(row.get()));
    }
    averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}
