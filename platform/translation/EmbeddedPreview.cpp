#include "platform/translation/EmbeddedPreview.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/JpegTranslator.h"
#include "platform/translation/Orientation.h"
#include "platform/translation/Translator.h"

#include <algorithm>
#include <cstring>

// A file may name at most this many embedded pictures; cameras write one to three.
static constexpr size_t kMaxPictures = 16;
// An embedded picture larger than this is no preview but a second photo (a stereo pair's other half).
static constexpr uint64 kMaxPictureBytes = uint64(8) << 20;
// How far the aspect ratios of the embedded picture and the photo may differ: rounding a 4000 x 3000 photo
// to 160 x 120 is exact, a 4:3 thumbnail of a 3:2 photo (letterboxed) is 11% off.
static constexpr double kShapeTolerance = 0.02;

// TIFF tags and types of EXIF's second directory and of the MP index directory.
static constexpr uint16 kJpegOffsetTag = 0x0201; // JPEGInterchangeFormat
static constexpr uint16 kJpegLengthTag = 0x0202; // JPEGInterchangeFormatLength
static constexpr uint16 kMpEntryTag = 0xb002;
static constexpr uint16 kLongType = 4;
static constexpr uint16 kUndefinedType = 7;
static constexpr size_t kMpEntrySize = 16;

// The decoder of the embedded pictures, and the judge of the photo's header.
static const JpegTranslator& Jpeg()
{
    static const JpegTranslator translator;
    return translator;
}

// Adds [offset, offset + length) of the file when it lies inside it and could be a JPEG.
static void AddPicture(uint64 offset, uint64 length, uint64 file_size, JpegOutline* outline)
{
    if (length < 4 || length > kMaxPictureBytes || offset > file_size || file_size - offset < length
        || outline->pictures.size() >= kMaxPictures)
        return;
    outline->pictures.push_back(EmbeddedPicture{offset, length});
}

// The EXIF thumbnail of an APP1 payload that starts at file offset base, when its second directory names
// one that lies inside the payload.
static void ReadExifThumbnail(const uint8* payload, size_t size, uint64 base, uint64 file_size,
                              JpegOutline* outline)
{
    static constexpr uint8 kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    TiffReader tiff;
    if (size < sizeof(kExifHeader) || std::memcmp(payload, kExifHeader, sizeof(kExifHeader)) != 0
        || !tiff.SetTo(payload + sizeof(kExifHeader), size - sizeof(kExifHeader)))
        return;
    size_t second;
    TiffEntry offset_entry, length_entry;
    uint32 offset, length;
    if (!tiff.NextDirectory(tiff.FirstDirectory(), &second) || second == 0
        || !tiff.FindEntry(second, kJpegOffsetTag, &offset_entry)
        || !tiff.FindEntry(second, kJpegLengthTag, &length_entry) || offset_entry.type != kLongType
        || length_entry.type != kLongType || offset_entry.count != 1 || length_entry.count != 1
        || !tiff.Read32(offset_entry.value_offset, &offset)
        || !tiff.Read32(length_entry.value_offset, &length))
        return;
    // Offsets count from the TIFF header; the thumbnail is part of the APP1 segment.
    const size_t tiff_size = size - sizeof(kExifHeader);
    if (offset > tiff_size || tiff_size - offset < length)
        return;
    AddPicture(base + sizeof(kExifHeader) + offset, length, file_size, outline);
}

// The MPF pictures of an APP2 payload that starts at file offset base, but the first, which is the photo.
static void ReadMpfPictures(const uint8* payload, size_t size, uint64 base, uint64 file_size,
                            JpegOutline* outline)
{
    static constexpr uint8 kMpfHeader[4] = {'M', 'P', 'F', 0};
    TiffReader tiff;
    if (size < sizeof(kMpfHeader) || std::memcmp(payload, kMpfHeader, sizeof(kMpfHeader)) != 0
        || !tiff.SetTo(payload + sizeof(kMpfHeader), size - sizeof(kMpfHeader)))
        return;
    TiffEntry entry;
    uint32 entries;
    if (!tiff.FindEntry(tiff.FirstDirectory(), kMpEntryTag, &entry) || entry.type != kUndefinedType
        || entry.count % kMpEntrySize != 0 || entry.count <= 4 || !tiff.Read32(entry.value_offset, &entries))
        return;
    // The table the tag describes lies inside the payload, or the directory is not to be trusted.
    const size_t tiff_size = size - sizeof(kMpfHeader);
    if (entries > tiff_size || tiff_size - entries < entry.count)
        return;
    // Picture offsets count from the TIFF header, which sits right after "MPF\0".
    const uint64 origin = base + sizeof(kMpfHeader);
    const size_t count = std::min<size_t>(entry.count / kMpEntrySize, kMaxPictures);
    for (size_t i = 0; i < count; i++) {
        uint32 length, offset;
        const size_t at = size_t(entries) + i * kMpEntrySize; // at most 2^32 + 16 * 16: no overflow
        if (!tiff.Read32(at + 4, &length) || !tiff.Read32(at + 8, &offset))
            return;
        if (offset == 0) // the photo itself
            continue;
        AddPicture(origin + offset, length, file_size, outline);
    }
}

bool ReadJpegOutline(const uint8* head, size_t head_size, uint64 file_size, JpegOutline* _outline)
{
    JpegOutline outline;
    if (head == nullptr || head_size < 4 || head[0] != 0xff || head[1] != 0xd8 || file_size < head_size)
        return false;
    size_t at = 2;
    while (at < head_size) {
        if (head[at] != 0xff)
            break;                                 // not a marker: damaged, or data we cannot place
        while (at < head_size && head[at] == 0xff) // fill bytes
            at++;
        if (at >= head_size)
            break;
        const uint8 marker = head[at++];
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) // no length
            continue;
        if (marker == 0xd9 || marker == 0xda) // end of image, start of scan
            break;
        if (at > head_size || head_size - at < 2)
            break;
        const size_t length = size_t(head[at]) << 8 | head[at + 1];
        if (length < 2 || head_size - at < length)
            break;
        const uint8* payload = head + at + 2;
        const size_t payload_size = length - 2;
        if (marker == 0xe1) {
            if (outline.orientation == 0)
                outline.orientation = ReadExifOrientation(payload, payload_size);
            ReadExifThumbnail(payload, payload_size, at + 2, file_size, &outline);
        } else if (marker == 0xe2) {
            ReadMpfPictures(payload, payload_size, at + 2, file_size, &outline);
        } else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            // A frame header: precision, then height, width and the number of components. A frame the
            // decoder refuses as soon as it starts (12 or 16 bits, lossless, two components) has no first
            // picture either: the photo would never replace it, and a scan shows only what decodes.
            if (payload_size >= 6 && outline.stored_width == 0) {
                if (payload[0] != 8 || marker == 0xc3 || marker == 0xc7 || marker == 0xcb || marker == 0xcf
                    || (payload[5] != 1 && payload[5] != 3 && payload[5] != 4))
                    return false;
                outline.stored_height = int32(payload[1]) << 8 | payload[2];
                outline.stored_width = int32(payload[3]) << 8 | payload[4];
            }
        }
        at += length;
    }
    if (outline.stored_width <= 0 || outline.stored_height <= 0)
        return false;
    // The decoder reads the same header, or the file is not the JPEG it seemed (nor one it could decode).
    int32 width, height;
    const bool swaps = SwapsSides(outline.orientation);
    if (Jpeg().ReadSize(head, head_size, &width, &height) != B_OK
        || width != (swaps ? outline.stored_height : outline.stored_width)
        || height != (swaps ? outline.stored_width : outline.stored_height))
        return false;
    *_outline = std::move(outline);
    return true;
}

// Whether a stored width x height is the shape of the photo's stored size.
static bool SameShape(int32 width, int32 height, const JpegOutline& photo)
{
    const double ratio = double(width) * photo.stored_height / (double(height) * photo.stored_width);
    return ratio >= 1 - kShapeTolerance && ratio <= 1 + kShapeTolerance;
}

// Whether the picture's bytes end as a whole JPEG does, maybe followed by padding: a length that cuts the
// picture short leaves it without its last marker.
static bool EndsComplete(const uint8* data, size_t size)
{
    while (size > 2 && data[size - 1] == 0)
        size--;
    return size >= 2 && data[size - 2] == 0xff && data[size - 1] == 0xd9;
}

// Decodes the embedded picture in data as the photo's thumbnail for the box.
static status_t DecodePicture(const uint8* data, size_t size, const JpegOutline& own,
                              const JpegOutline& photo, int32 box_width, int32 box_height,
                              std::unique_ptr<BBitmap>* _bitmap)
{
    if (!EndsComplete(data, size))
        return B_ILLEGAL_DATA;
    // A picture that says it is turned otherwise than the photo is not the photo's.
    const bool decoder_turns = own.orientation > 1;
    if (decoder_turns && own.orientation != photo.orientation)
        return B_ILLEGAL_DATA;
    const int turn = decoder_turns ? 1 : photo.orientation;
    const bool swaps = SwapsSides(turn);
    std::unique_ptr<BBitmap> picture;
    // The decoder sees the picture before we turn it: the box turns the other way.
    if (status_t s = Jpeg().DecodeSoundThumbnail(data, size, swaps ? box_height : box_width,
                                                 swaps ? box_width : box_height, &picture);
        s != B_OK)
        return s;
    // The decoder read the same frame header as ReadJpegOutline, or the bytes are not what they seemed.
    const int32 width = picture->Bounds().IntegerWidth() + 1;
    const int32 height = picture->Bounds().IntegerHeight() + 1;
    const bool own_swaps = decoder_turns && SwapsSides(own.orientation);
    if (width != (own_swaps ? own.stored_height : own.stored_width)
        || height != (own_swaps ? own.stored_width : own.stored_height))
        return B_ILLEGAL_DATA;
    const int32 stored_width = picture->StoredWidth(), stored_height = picture->StoredHeight();
    const auto* pixels = static_cast<const uint32*>(picture->Bits());
    const int32 photo_width = SwapsSides(photo.orientation) ? photo.stored_height : photo.stored_width;
    const int32 photo_height = SwapsSides(photo.orientation) ? photo.stored_width : photo.stored_height;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s =
            AllocateBitmap(photo_width, photo_height, B_RGB32, &bitmap, swaps ? stored_height : stored_width,
                           swaps ? stored_width : stored_height);
        s != B_OK)
        return s;
    PlaceRows(pixels, stored_width, stored_height, 0, stored_height, turn,
              static_cast<uint32*>(bitmap->Bits()));
    *_bitmap = std::move(bitmap);
    return B_OK;
}

namespace {
struct Candidate {
    const uint8* data;
    size_t size;
    std::unique_ptr<uint8[]> holder;
    JpegOutline outline;
};
} // namespace

status_t DecodeEmbeddedPreview(const JpegOutline& photo, const FetchFileBytes& fetch, int32 box_width,
                               int32 box_height, std::unique_ptr<BBitmap>* _bitmap)
{
    if (box_width < 1 || box_height < 1 || photo.stored_width < 1 || photo.stored_height < 1)
        return B_BAD_VALUE;
    const int32 box_side = std::max(box_width, box_height);
    std::vector<Candidate> candidates;
    for (const EmbeddedPicture& picture : photo.pictures) {
        Candidate c;
        c.size = size_t(picture.length);
        c.data = fetch(picture.offset, c.size, &c.holder);
        if (c.data == nullptr || !ReadJpegOutline(c.data, c.size, c.size, &c.outline))
            continue;
        const int32 w = c.outline.stored_width, h = c.outline.stored_height;
        // Smaller than the photo on both sides, covering the box, of the photo's shape.
        if (w > photo.stored_width || h > photo.stored_height
            || int64(w) * h >= int64(photo.stored_width) * photo.stored_height || std::max(w, h) < box_side
            || !SameShape(w, h, photo))
            continue;
        candidates.push_back(std::move(c));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return int64(a.outline.stored_width) * a.outline.stored_height
               < int64(b.outline.stored_width) * b.outline.stored_height;
    });
    for (const Candidate& c : candidates) {
        if (DecodePicture(c.data, c.size, c.outline, photo, box_width, box_height, _bitmap) == B_OK)
            return B_OK;
    }
    return B_NAME_NOT_FOUND;
}

status_t DecodeEmbeddedPreview(const uint8* data, size_t size, int32 box_width, int32 box_height,
                               std::unique_ptr<BBitmap>* _bitmap)
{
    JpegOutline outline;
    if (!ReadJpegOutline(data, size, size, &outline))
        return B_NAME_NOT_FOUND;
    auto fetch = [&](uint64 offset, size_t length, std::unique_ptr<uint8[]>*) -> const uint8* {
        return offset <= size && size - offset >= length ? data + offset : nullptr;
    };
    return DecodeEmbeddedPreview(outline, fetch, box_width, box_height, _bitmap);
}

// A RAW file names at most this many directories worth a look: a chain of four and their SubIFDs.
static constexpr size_t kMaxRawDirectories = 32;
// The bytes of a preview read for its markers up to its frame header.
static constexpr size_t kPictureHeadBytes = 64 * 1024;

static constexpr uint16 kOrientationTag = 0x0112;
static constexpr uint16 kCompressionTag = 0x0103;
static constexpr uint16 kStripOffsetsTag = 0x0111;
static constexpr uint16 kStripByteCountsTag = 0x0117;
static constexpr uint16 kSubIfdsTag = 0x014a;
static constexpr uint16 kShortType = 3;
static constexpr uint16 kIfdType = 13;

// A SHORT or LONG entry's single value.
static bool ReadNumber(const TiffReader& tiff, size_t ifd, uint16 tag, uint32* _value)
{
    TiffEntry entry;
    if (!tiff.FindEntry(ifd, tag, &entry) || entry.count != 1)
        return false;
    if (entry.type == kShortType) {
        uint16 value;
        if (!tiff.Read16(entry.value_offset, &value))
            return false;
        *_value = value;
        return true;
    }
    return (entry.type == kLongType || entry.type == kIfdType) && tiff.Read32(entry.value_offset, _value);
}

// The JPEG pictures that the directories of a TIFF-structured file name, each checked to lie inside it.
static void ReadTiffPictures(const TiffReader& tiff, uint64 file_size, std::vector<EmbeddedPicture>* _pictures)
{
    std::vector<size_t> directories;
    auto add_directory = [&](size_t ifd) {
        if (ifd != 0 && directories.size() < kMaxRawDirectories
            && std::find(directories.begin(), directories.end(), ifd) == directories.end())
            directories.push_back(ifd);
    };
    for (size_t ifd = tiff.FirstDirectory(); ifd != 0 && directories.size() < 4;) {
        const size_t before = directories.size();
        add_directory(ifd);
        if (directories.size() == before || !tiff.NextDirectory(ifd, &ifd))
            break;
    }
    for (size_t i = 0; i < directories.size(); i++) { // grows as SubIFDs are found
        const size_t ifd = directories[i];
        TiffEntry sub;
        if (i < 4 && tiff.FindEntry(ifd, kSubIfdsTag, &sub) && (sub.type == kLongType || sub.type == kIfdType)
            && sub.count <= 8) {
            // More than one offset does not fit in the entry: it holds where they are.
            size_t values = sub.value_offset;
            uint32 pointer;
            if (sub.count > 1 && tiff.Read32(sub.value_offset, &pointer))
                values = pointer;
            if (sub.count == 1 || values != sub.value_offset) {
                for (uint32 k = 0; k < sub.count; k++) {
                    uint32 at;
                    if (tiff.Read32(values + 4 * k, &at))
                        add_directory(at);
                }
            }
        }
        uint32 offset, length, compression;
        const bool named = (ReadNumber(tiff, ifd, kJpegOffsetTag, &offset)
                            && ReadNumber(tiff, ifd, kJpegLengthTag, &length))
                           || (ReadNumber(tiff, ifd, kCompressionTag, &compression)
                               && (compression == 6 || compression == 7)
                               && ReadNumber(tiff, ifd, kStripOffsetsTag, &offset)
                               && ReadNumber(tiff, ifd, kStripByteCountsTag, &length));
        if (named && length >= 4 && offset <= file_size && file_size - offset >= length
            && _pictures->size() < kMaxPictures)
            _pictures->push_back(EmbeddedPicture{offset, length});
    }
}

bool ReadRawOutline(const uint8* head, size_t head_size, uint64 file_size, const FetchFileBytes& fetch,
                    JpegOutline* _outline)
{
    TiffReader tiff;
    if (head == nullptr || file_size < head_size || !tiff.SetTo(head, head_size))
        return false;
    std::vector<EmbeddedPicture> pictures;
    ReadTiffPictures(tiff, file_size, &pictures);
    // Each picture's own outline, from its head: the largest is the one the picture shows.
    std::vector<JpegOutline> outlines(pictures.size());
    size_t shown = pictures.size();
    for (size_t i = 0; i < pictures.size(); i++) {
        const size_t length = size_t(std::min<uint64>(pictures[i].length, kPictureHeadBytes));
        std::unique_ptr<uint8[]> holder;
        const uint8* bytes = fetch(pictures[i].offset, length, &holder);
        if (bytes == nullptr || !ReadJpegOutline(bytes, length, pictures[i].length, &outlines[i]))
            continue;
        if (shown == pictures.size()
            || int64(outlines[i].stored_width) * outlines[i].stored_height
                   > int64(outlines[shown].stored_width) * outlines[shown].stored_height)
            shown = i;
    }
    if (shown == pictures.size())
        return false;
    uint32 file_orientation = 1;
    if (!ReadNumber(tiff, tiff.FirstDirectory(), kOrientationTag, &file_orientation) || file_orientation < 1
        || file_orientation > 8)
        file_orientation = 1;
    JpegOutline outline;
    outline.stored_width = outlines[shown].stored_width;
    outline.stored_height = outlines[shown].stored_height;
    outline.orientation = outlines[shown].orientation > 0 ? outlines[shown].orientation : int(file_orientation);
    // The preview shown may be larger than any first picture is let be; the others may not.
    for (size_t i = 0; i < pictures.size(); i++) {
        if (i != shown && outlines[i].stored_width > 0 && pictures[i].length <= kMaxPictureBytes)
            outline.pictures.push_back(pictures[i]);
    }
    *_outline = std::move(outline);
    return true;
}
