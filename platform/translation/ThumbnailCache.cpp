#include "platform/translation/ThumbnailCache.h"

#include "platform/interface/Bitmap.h"
#include "platform/support/Descriptors.h"
#include "platform/translation/FileData.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/PngRows.h"
#include "platform/translation/RawTranslator.h"
#include "platform/translation/Reduce.h"
#include "platform/translation/Sniffer.h"
#include "platform/translation/Translator.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

// The version is the program's: the failure records are ours alone, and a later version, whose decoders may
// read what this one could not, keeps its own.
static constexpr const char* kSoftware = "Pictavo " PICTAVO_VERSION;
static constexpr const char* kFailFolder = "fail/pictavo-" PICTAVO_VERSION;

// An entry is at most 1024 x 1024 RGBA, a little over 4 MiB even stored uncompressed; a larger file is no
// thumbnail and is not read.
static constexpr size_t kMaxEntryBytes = 16 * 1024 * 1024;
// The text chunks an entry may carry: ours are seven, other programs add a few. zTXt and iTXt are
// decompressed, so their size is bounded as a decompression bomb's would be.
static constexpr uint32 kMaxEntryChunks = 64;
static constexpr png_alloc_size_t kMaxEntryChunkBytes = 64 * 1024;
// How much of a picture's file is read for its size when an entry does not say it. A JPEG's header can sit
// behind its EXIF thumbnail, XMP and colour profile segments; 256 KiB passes them in every camera file seen.
static constexpr size_t kHeadBytes = 256 * 1024;
// zlib's fastest level, matching only runs: an entry is written on every miss, in the worker that decoded
// it, and must cost far less than the decode. It is encoded here, not by libpng, all its rows in one call:
// the rows filtered with Sub, after which a reduced photo's rows are small differences, which run-length
// matching and Huffman codes compress as well as the full match search does, in a fraction of its time.
// libpng's adaptive filters try all five on each row, which costs more than the compression itself.
// (libdeflate's fastest level took longer than this on the small-picture corpus and compressed less.)
static constexpr int kZlibLevel = 1;
static constexpr int kZlibStrategy = Z_RLE;
// Entries of the x-large and xx-large folders, whose longer side is above this, are stored uncompressed
// (deflate's stored blocks): a 512 x 384 photo only halves compressed (590 KiB to about 320 KiB), and
// stored it is written, and read back on every later visit, at the speed of a copy. Such entries serve
// boxes of 257 pixels and more.
static constexpr int32 kLargestCompressedSide = 256;

namespace {

struct SizeFolder {
    const char* name;
    int32 side;
};

constexpr SizeFolder kSizeFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

// What an entry's text chunks say, as far as we read them.
struct EntryKeys {
    std::string uri;
    std::string mtime;
    std::string width;
    std::string height;
};

// libpng's state for reading one entry from memory. The functions that call setjmp hold no object with a
// destructor; everything they fill is plain data here, owned by the caller.
struct PngReadSession {
    png_structp png;
    png_infop info;
    const uint8* data;
    size_t size;
    size_t offset;
    uint32 width;
    uint32 height;
    bool alpha;
    int passes;
};

} // namespace

// Reads up to the image data, for an entry no larger than max_side a side, with the transformations that
// turn every kind of PNG into 8-bit B, G, R, A (the filler 255 for an opaque one).
static status_t ReadEntryHeader(PngReadSession* s, uint32 max_side)
{
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, PngJumpOnError, PngIgnoreWarning);
    if (s->png == nullptr)
        return B_NO_MEMORY;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr)
        return B_NO_MEMORY;
    if (setjmp(png_jmpbuf(s->png)))
        return B_ILLEGAL_DATA;
    png_set_user_limits(s->png, max_side, max_side);
    png_set_chunk_cache_max(s->png, kMaxEntryChunks);
    png_set_chunk_malloc_max(s->png, kMaxEntryChunkBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: nearly every mutated input would stop at its first checksum.
    png_set_crc_action(s->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_set_read_fn(s->png, s, PngReadFromMemory<PngReadSession>);
    png_read_info(s->png, s->info);
    int bit_depth, color_type, interlace;
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &bit_depth, &color_type, &interlace, nullptr,
                 nullptr);
    if (!SetBgraRows(s->png, s->info, &s->alpha, &s->passes))
        return B_ILLEGAL_DATA;
    return B_OK;
}

// Reads every row, then the chunks after the image data: text may come after it too. Unlike a picture, a
// damaged entry is of no use in part.
static status_t ReadEntryRows(PngReadSession* s, uint8* bits)
{
    if (setjmp(png_jmpbuf(s->png)))
        return B_ILLEGAL_DATA;
    for (int pass = 0; pass < s->passes; pass++) {
        for (uint32 y = 0; y < s->height; y++)
            png_read_row(s->png, bits + size_t(y) * s->width * 4, nullptr);
    }
    png_read_end(s->png, s->info);
    return B_OK;
}

static void EndReadSession(PngReadSession* s)
{
    if (s->png != nullptr)
        png_destroy_read_struct(&s->png, &s->info, nullptr);
}

static void ReadKeys(const PngReadSession& s, EntryKeys* keys)
{
    png_textp text = nullptr;
    const int count = png_get_text(s.png, s.info, &text, nullptr);
    for (int i = 0; i < count; i++) {
        const std::string value(text[i].text != nullptr ? text[i].text : "", text[i].text_length);
        if (std::strcmp(text[i].key, "Thumb::URI") == 0)
            keys->uri = value;
        else if (std::strcmp(text[i].key, "Thumb::MTime") == 0)
            keys->mtime = value;
        else if (std::strcmp(text[i].key, "Thumb::Image::Width") == 0)
            keys->width = value;
        else if (std::strcmp(text[i].key, "Thumb::Image::Height") == 0)
            keys->height = value;
    }
}

// A whole decimal number, optionally negative, with nothing around it.
static bool ParseDecimal(const std::string& text, int64* _value)
{
    if (text.empty() || text.size() > 19)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    int64 value = 0;
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    *_value = text[0] == '-' ? -value : value;
    return true;
}

namespace {

// A descriptor closed with its scope; -1 for none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : fd(std::exchange(other.fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }

    int Get() const { return fd; }
    bool IsValid() const { return fd >= 0; }
    int Release() { return std::exchange(fd, -1); }

private:
    int fd;
};

} // namespace

// Makes the folder and every missing folder above it, mode 0700. An existing folder is left as it is.
static bool MakeFolders(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const size_t slash = folder.find_last_of('/');
    if (slash == 0 || slash == std::string::npos || !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Whether an open file or folder is ours to trust: owned by this process's user. Thumbnails show private
// pictures, and an entry another user could plant or change would show what they like, so group and
// others lose their bits on what is ours (the standard's 0700 folders and 0600 entries), and what is not
// ours is not used.
static bool TakeOwned(int fd, bool folder)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)))
        return false;
    if (st.st_uid != geteuid())
        return false;
    return (st.st_mode & 077) == 0 || fchmod(fd, st.st_mode & (folder ? 0700 : 0600)) == 0;
}

// Opens a folder of the cache: the root itself (a link to it followed, as the user may keep the cache
// elsewhere), or the relative path below the root, one component at a time, no link followed. Each
// folder on the way is made when missing and create is set, and must be ours (TakeOwned).
// B_ENTRY_NOT_FOUND when a folder is missing, B_NOT_ALLOWED when one is not ours.
static status_t OpenCacheFolder(const std::string& root, const char* below, bool create, Descriptor* _folder)
{
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    Descriptor folder(open(root.c_str(), kFlags));
    if (!folder.IsValid() && errno == ENOENT && create && MakeFolders(root))
        folder = Descriptor(open(root.c_str(), kFlags));
    if (!folder.IsValid())
        return errno == ENOENT ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
    if (!TakeOwned(folder.Get(), true))
        return B_NOT_ALLOWED;
    const std::string path = below != nullptr ? below : "";
    for (size_t start = 0; start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        Descriptor next(openat(folder.Get(), name.c_str(), kFlags | O_NOFOLLOW));
        if (!next.IsValid() && errno == ENOENT && create
            && (mkdirat(folder.Get(), name.c_str(), 0700) == 0 || errno == EEXIST))
            next = Descriptor(openat(folder.Get(), name.c_str(), kFlags | O_NOFOLLOW));
        if (!next.IsValid())
            return errno == ENOENT ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
        if (!TakeOwned(next.Get(), true))
            return B_NOT_ALLOWED;
        folder = std::move(next);
    }
    *_folder = std::move(folder);
    return B_OK;
}

// Reads the entry name in the open folder whole: a regular file of ours (no link, FIFO or device, nothing
// another user owns) of at most max_bytes.
static status_t ReadEntryFile(int folder, const std::string& name, size_t max_bytes,
                              std::unique_ptr<uint8[]>* _data, size_t* _size)
{
    const Descriptor file(
        openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!file.IsValid())
        return status_from_errno(errno);
    if (!TakeOwned(file.Get(), false))
        return B_NOT_ALLOWED;
    struct stat st;
    if (fstat(file.Get(), &st) != 0)
        return status_from_errno(errno);
    if (st.st_size <= 0 || uint64(st.st_size) > max_bytes)
        return B_BAD_VALUE;
    const size_t size = size_t(st.st_size);
    size_t got = 0;
    if (status_t s = ReadOpenFile(file.Get(), size, _data, &got); s != B_OK)
        return s;
    if (got != size) // an entry cut short while we read it is no entry
        return B_ILLEGAL_DATA;
    *_size = size;
    return B_OK;
}

namespace {

// A decoded entry: its keys and its B, G, R, A pixels, rows packed.
struct EntryImage {
    EntryKeys keys;
    int32 width = 0;
    int32 height = 0;
    bool alpha = false;
    std::unique_ptr<uint8[]> pixels;
};

struct ReadSessionGuard {
    PngReadSession* session;
    ~ReadSessionGuard() { EndReadSession(session); }
};

} // namespace

// The entries this program and the file managers write are 8-bit RGB or RGBA, not interlaced, their text
// in tEXt chunks. Those are read here, the whole image data in one inflate: libpng inflates a row at a
// time through zlib; libdeflate inflates a whole buffer in about half zlib's time, and the image data is
// most of what reading an entry costs (bench_scan's second visit). Any other
// kind of PNG, and anything this reader does not find exactly as it expects (a checksum that does not
// match, a chunk it does not know that matters, data that ends early), is left to libpng, which reads
// every kind and refuses what is damaged: false then, and image untouched.
static uint32 BigEndian32(const uint8* bytes)
{
    return uint32(bytes[0]) << 24 | uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | uint32(bytes[3]);
}

static bool ReadPlainEntry(const uint8* data, size_t size, uint32 max_side, EntryImage* image)
{
    static constexpr size_t kSignatureBytes = 8;
    uint32 width = 0;
    uint32 height = 0;
    size_t channels = 0;
    std::vector<std::pair<const uint8*, size_t>> image_data;
    EntryKeys keys;
    uint32 ancillary = 0;
    bool in_image_data = false; // the last chunk was IDAT: the image data is one run of them
    bool ended = false;
    for (size_t at = kSignatureBytes; !ended;) {
        if (size - at < 12)
            return false;
        const size_t length = BigEndian32(data + at);
        const uint8* type = data + at + 4;
        if (length > size - at - 12)
            return false;
        const uint8* body = type + 4;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION // fuzz builds: past the checksums, as for libpng below
        if (BigEndian32(body + length) != libdeflate_crc32(0, type, length + 4))
            return false;
#endif
        at += length + 12;
        const bool first = width == 0;
        const bool was_in_image_data = std::exchange(in_image_data, std::memcmp(type, "IDAT", 4) == 0);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            // 8 bits a channel, RGB (2) or RGBA (6), deflate, the standard filters, not interlaced.
            if (!first || length != 13 || body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0
                || body[11] != 0 || body[12] != 0)
                return false;
            width = BigEndian32(body);
            height = BigEndian32(body + 4);
            channels = body[9] == 6 ? 4 : 3;
            if (width == 0 || height == 0 || width > max_side || height > max_side)
                return false;
        } else if (first) {
            return false; // IHDR comes first
        } else if (in_image_data) {
            if (!image_data.empty() && !was_in_image_data)
                return false;
            image_data.emplace_back(body, length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
        } else if (std::memcmp(type, "tRNS", 4) == 0 || (type[0] & 0x20) == 0) {
            return false; // transparency of an RGB picture, or a critical chunk libpng has to judge
        } else {
            if (++ancillary > kMaxEntryChunks)
                return false;
            if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0)
                return false; // compressed or international text: libpng's
            if (std::memcmp(type, "tEXt", 4) != 0)
                continue;
            if (length > kMaxEntryChunkBytes)
                return false;
            const uint8* end = body + length;
            const uint8* key_end = std::find(body, end, uint8(0));
            if (key_end == end || key_end == body || key_end - body > 79)
                return false;
            const std::string key(reinterpret_cast<const char*>(body), size_t(key_end - body));
            const uint8* text = key_end + 1;
            const std::string value(reinterpret_cast<const char*>(text),
                                    size_t(std::find(text, end, uint8(0)) - text));
            if (key == "Thumb::URI")
                keys.uri = value;
            else if (key == "Thumb::MTime")
                keys.mtime = value;
            else if (key == "Thumb::Image::Width")
                keys.width = value;
            else if (key == "Thumb::Image::Height")
                keys.height = value;
        }
    }
    if (image_data.empty())
        return false;

    // Each row is its filter's byte and the row's bytes; inflated all at once into one buffer.
    const size_t stride = size_t(width) * channels;
    const size_t raw_size = (stride + 1) * height;
    std::unique_ptr<uint8[]> raw(new (std::nothrow) uint8[raw_size]);
    std::unique_ptr<uint8[]> pixels(new (std::nothrow) uint8[size_t(width) * height * 4]);
    if (!raw || !pixels)
        return false;
    const uint8* compressed = image_data[0].first;
    size_t compressed_size = image_data[0].second;
    std::unique_ptr<uint8[]> joined;
    if (image_data.size() > 1) {
        for (size_t i = 1; i < image_data.size(); i++)
            compressed_size += image_data[i].second;
        joined.reset(new (std::nothrow) uint8[compressed_size]);
        if (!joined)
            return false;
        uint8* to = joined.get();
        for (const auto& [bytes, length] : image_data)
            to = std::copy(bytes, bytes + length, to);
        compressed = joined.get();
    }
    // One decompressor a thread, made once: it is a few tens of KiB.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    // Exactly the rows' bytes, the stream's checksum right.
    if (decompressor == nullptr
        || libdeflate_zlib_decompress(decompressor.get(), compressed, compressed_size, raw.get(), raw_size,
                                      nullptr)
               != LIBDEFLATE_SUCCESS)
        return false;

    const size_t bpp = channels;
    const uint8* prior = nullptr;
    for (uint32 y = 0; y < height; y++) {
        uint8* row = raw.get() + y * (stride + 1);
        const uint8 filter = row[0];
        uint8* x = row + 1;
        switch (filter) {
        case 0:
            break;
        case 1:
            for (size_t i = bpp; i < stride; i++)
                x[i] = uint8(x[i] + x[i - bpp]);
            break;
        case 2:
            if (prior != nullptr) {
                for (size_t i = 0; i < stride; i++)
                    x[i] = uint8(x[i] + prior[i]);
            }
            break;
        case 3:
            for (size_t i = 0; i < stride; i++) {
                const int left = i >= bpp ? x[i - bpp] : 0;
                const int up = prior != nullptr ? prior[i] : 0;
                x[i] = uint8(x[i] + ((left + up) >> 1));
            }
            break;
        case 4:
            for (size_t i = 0; i < stride; i++) {
                const int a = i >= bpp ? x[i - bpp] : 0;
                const int b = prior != nullptr ? prior[i] : 0;
                const int c = i >= bpp && prior != nullptr ? prior[i - bpp] : 0;
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                x[i] = uint8(x[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
            }
            break;
        default:
            return false;
        }
        uint8* out = pixels.get() + size_t(y) * width * 4;
        for (uint32 i = 0; i < width; i++, out += 4) {
            const uint8* in = x + size_t(i) * channels;
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = channels == 4 ? in[3] : 0xff;
        }
        prior = x;
    }
    image->keys = std::move(keys);
    image->width = int32(width);
    image->height = int32(height);
    image->alpha = channels == 4;
    image->pixels = std::move(pixels);
    return true;
}

// Whether every chunk up to IEND lies within the entry's bytes. libpng allocates a text chunk's buffer from
// the length the chunk claims before it finds that the bytes end, so a 200-byte entry claiming a
// 2 GB chunk would ask for 2 GB; such an entry is damaged whatever the chunk is.
static bool ChunksFit(const uint8* data, size_t size)
{
    for (size_t at = 8; size - at >= 12;) {
        const size_t length = BigEndian32(data + at);
        if (length > size - at - 12)
            return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0)
            return true;
        at += length + 12;
    }
    return false;
}

// Reads an entry's bytes: with the reader of plain entries first unless libpng_only, then with libpng.
static status_t DecodeEntry(const uint8* data, size_t size, int32 max_side, bool libpng_only, EntryImage* image)
{
    static constexpr uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < sizeof(kSignature) || std::memcmp(data, kSignature, sizeof(kSignature)) != 0)
        return B_ILLEGAL_DATA;
    if (!libpng_only && ReadPlainEntry(data, size, uint32(max_side), image))
        return B_OK;
    if (!ChunksFit(data, size))
        return B_ILLEGAL_DATA;
    PngReadSession session{};
    session.data = data;
    session.size = size;
    ReadSessionGuard guard{&session};
    if (status_t s = ReadEntryHeader(&session, uint32(max_side)); s != B_OK)
        return s;
    std::unique_ptr<uint8[]> pixels(new (std::nothrow) uint8[size_t(session.width) * session.height * 4]);
    if (!pixels)
        return B_NO_MEMORY;
    if (status_t s = ReadEntryRows(&session, pixels.get()); s != B_OK)
        return s;
    ReadKeys(session, &image->keys);
    image->width = int32(session.width);
    image->height = int32(session.height);
    image->alpha = session.alpha;
    image->pixels = std::move(pixels);
    return B_OK;
}

// Reads the entry name from the cache folder below the root.
static status_t ReadEntry(const std::string& root, const char* below, const std::string& name, int32 max_side,
                          EntryImage* image)
{
    Descriptor folder;
    if (status_t s = OpenCacheFolder(root, below, false, &folder); s != B_OK)
        return s;
    std::unique_ptr<uint8[]> data;
    size_t size = 0;
    if (status_t s = ReadEntryFile(folder.Get(), name, kMaxEntryBytes, &data, &size); s != B_OK)
        return s;
    return DecodeEntry(data.get(), size, max_side, false, image);
}

status_t DecodeThumbnailEntry(const uint8* data, size_t size, int32 max_side, bool libpng_only, int32* _width,
                              int32* _height, std::unique_ptr<uint8[]>* _pixels, std::string* _uri)
{
    EntryImage image;
    if (status_t s = DecodeEntry(data, size, max_side, libpng_only, &image); s != B_OK)
        return s;
    *_width = image.width;
    *_height = image.height;
    *_pixels = std::move(image.pixels);
    *_uri = std::move(image.keys.uri);
    return B_OK;
}

static void PutBigEndian32(uint8* out, uint32 value)
{
    out[0] = uint8(value >> 24);
    out[1] = uint8(value >> 16);
    out[2] = uint8(value >> 8);
    out[3] = uint8(value);
}

// Writes a chunk at out, its data already in place 8 bytes in: its length and type before the data, and
// after it the checksum of the type and data. Gives the end of the chunk.
static uint8* FinishChunk(uint8* out, const char* type, size_t length)
{
    PutBigEndian32(out, uint32(length));
    std::memcpy(out + 4, type, 4);
    PutBigEndian32(out + 8 + length, libdeflate_crc32(0, out + 4, length + 4));
    return out + 12 + length;
}

struct TextKey {
    const char* key;
    std::string value;
};

// A buffer a thread keeps from one entry to the next while it is no larger than an x-large entry's: a
// new one for every entry cost more in the kernel's zeroing of fresh pages than the encoding did.
class ScratchBuffer {
public:
    uint8* Get(size_t size)
    {
        if (size > capacity) {
            bytes.reset(new (std::nothrow) uint8[size]);
            capacity = bytes ? size : 0;
        }
        return bytes.get();
    }
    void Trim()
    {
        if (capacity > kKeptBytes) {
            bytes.reset();
            capacity = 0;
        }
    }

private:
    static constexpr size_t kKeptBytes = 1 << 20;
    std::unique_ptr<uint8[]> bytes;
    size_t capacity = 0;
};

static thread_local ScratchBuffer rows_buffer;
static thread_local ScratchBuffer png_buffer;

// The PNG of the bitmap's rows of B, G, R, A (alpha) or B, G, R and an unused byte (written as RGB), with
// the keys as tEXt chunks before the image data, in the thread's buffer (ScratchBuffer::Trim both when
// done with it): its bytes, or nullptr when memory runs out.
static const uint8* EncodeEntry(const uint8* bits, int32 width, int32 height, int32 bytes_per_row, bool alpha,
                                const TextKey* keys, int key_count, size_t* _size)
{
    const bool compressed = std::max(width, height) <= kLargestCompressedSide;
    const size_t channels = alpha ? 4 : 3;
    const size_t stride = size_t(width) * channels;
    const size_t rows_size = (stride + 1) * size_t(height);
    uint8* rows = rows_buffer.Get(rows_size);
    if (rows == nullptr)
        return nullptr;
    for (int32 y = 0; y < height; y++) {
        const uint8* in = bits + size_t(y) * size_t(bytes_per_row);
        uint8* out = rows + size_t(y) * (stride + 1);
        *out++ = compressed ? 1 : 0; // Sub: each byte less the byte of the pixel to its left; or None
        for (int32 x = 0; x < width; x++, in += 4, out += channels) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (alpha)
                out[3] = in[3];
        }
        if (compressed) {
            uint8* row = out - stride;
            for (size_t i = stride; i-- > channels;)
                row[i] = uint8(row[i] - row[i - channels]);
        }
    }
    // One compressor a thread, made once and reset for each entry: zlib's state is a few hundred KiB, which
    // made anew for each entry cost as much again in fresh pages. Stored entries go through libdeflate's
    // level 0, which copies the rows into stored blocks in less time than zlib's level 0.
    struct Packer {
        z_stream stream{};
        bool ready = false;
        ~Packer()
        {
            if (ready)
                deflateEnd(&stream);
        }
    };
    thread_local Packer packer;
    thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> storer(
        nullptr, libdeflate_free_compressor);
    if (compressed && !packer.ready)
        packer.ready = deflateInit2(&packer.stream, kZlibLevel, Z_DEFLATED, 15, 8, kZlibStrategy) == Z_OK;
    if (!compressed && storer == nullptr)
        storer.reset(libdeflate_alloc_compressor(0));
    if (compressed ? !packer.ready || deflateReset(&packer.stream) != Z_OK : storer == nullptr)
        return nullptr;

    static constexpr uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr size_t kHeaderBytes = 13;
    size_t text_bytes = 0;
    for (int i = 0; i < key_count; i++)
        text_bytes += 12 + std::strlen(keys[i].key) + 1 + keys[i].value.size();
    const size_t bound = compressed ? size_t(deflateBound(&packer.stream, uLong(rows_size)))
                                    : libdeflate_zlib_compress_bound(storer.get(), rows_size);
    uint8* png = png_buffer.Get(sizeof(kSignature) + 12 + kHeaderBytes + text_bytes + 12 + bound + 12);
    if (png == nullptr)
        return nullptr;
    uint8* at = std::copy(kSignature, kSignature + sizeof(kSignature), png);
    uint8* header = at + 8;
    PutBigEndian32(header, uint32(width));
    PutBigEndian32(header + 4, uint32(height));
    header[8] = 8;               // bits a channel
    header[9] = alpha ? 6 : 2;   // RGBA or RGB
    header[10] = header[11] = 0; // deflate, the standard filters
    header[12] = 0;              // not interlaced
    at = FinishChunk(at, "IHDR", kHeaderBytes);
    for (int i = 0; i < key_count; i++) {
        const size_t key_bytes = std::strlen(keys[i].key) + 1;
        std::memcpy(at + 8, keys[i].key, key_bytes);
        std::memcpy(at + 8 + key_bytes, keys[i].value.data(), keys[i].value.size());
        at = FinishChunk(at, "tEXt", key_bytes + keys[i].value.size());
    }
    size_t packed = 0;
    if (compressed) {
        packer.stream.next_in = rows;
        packer.stream.avail_in = uInt(rows_size);
        packer.stream.next_out = at + 8;
        packer.stream.avail_out = uInt(bound);
        if (deflate(&packer.stream, Z_FINISH) == Z_STREAM_END)
            packed = size_t(packer.stream.total_out);
    } else {
        packed = libdeflate_zlib_compress(storer.get(), rows, rows_size, at + 8, bound);
    }
    if (packed == 0)
        return nullptr;
    at = FinishChunk(at, "IDAT", packed);
    at = FinishChunk(at, "IEND", 0);
    *_size = size_t(at - png);
    return png;
}

// A name for a temporary file beside name, unlikely to be taken: the process, a count and the clock.
static std::string TemporaryName(const std::string& name)
{
    static std::atomic<uint64> count{0};
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return "." + name + ".pictavo-" + std::to_string(getpid()) + "-"
           + std::to_string(count.fetch_add(1, std::memory_order_relaxed)) + "-"
           + std::to_string(now.tv_nsec);
}

// Gives the open file, which has no name yet, the name in the folder.
static bool LinkUnnamed(int folder, int file, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes the PNG to the cache folder below the root, made when missing, as name, so that no reader ever
// sees half an entry: into a file without a name, then linked under its name in one step. Every change of
// a folder holds its lock, and decoders writing their entries side by side each waited for it twice (the
// temporary name's creation, the rename); on a busy machine the thread holding it may wait for a
// processor meanwhile, with the others behind it. An entry there already is replaced through a temporary
// name and a rename, and a folder that takes no unnamed file gets its entries that way too. Any failure
// leaves nothing behind.
static void WriteEntry(const std::string& root, const char* below, const std::string& name,
                       const BBitmap& bitmap, const TextKey* keys, int key_count)
{
    const color_space space = bitmap.ColorSpace();
    if (space != B_RGB32 && space != B_RGBA32)
        return;
    struct Trimmer {
        ~Trimmer()
        {
            rows_buffer.Trim();
            png_buffer.Trim();
        }
    } trimmer;
    size_t png_size = 0;
    const uint8* png =
        EncodeEntry(static_cast<const uint8*>(bitmap.Bits()), bitmap.StoredWidth(), bitmap.StoredHeight(),
                    bitmap.BytesPerRow(), space == B_RGBA32, keys, key_count, &png_size);
    if (png == nullptr)
        return;

    Descriptor folder;
    if (OpenCacheFolder(root, below, true, &folder) != B_OK)
        return;
    Descriptor unnamed(openat(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.IsValid()) {
        if (!WriteWhole(unnamed.Get(), png, png_size))
            return;
        if (LinkUnnamed(folder.Get(), unnamed.Get(), name))
            return;
        if (errno == EEXIST) {
            for (int attempt = 0; attempt < 4; attempt++) {
                const std::string temporary = TemporaryName(name);
                if (LinkUnnamed(folder.Get(), unnamed.Get(), temporary)) {
                    if (renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
                        unlinkat(folder.Get(), temporary.c_str(), 0);
                    return;
                }
                if (errno != EEXIST)
                    break;
            }
        }
        // No link (no /proc): written again below, under a temporary name.
    }
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 4 && !file.IsValid(); attempt++) {
        temporary = TemporaryName(name);
        file = Descriptor(openat(folder.Get(), temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.IsValid() && errno != EEXIST)
            return;
    }
    if (!file.IsValid())
        return;
    bool written = WriteWhole(file.Get(), png, png_size);
    written = close(file.Release()) == 0 && written;
    if (!written || renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
        unlinkat(folder.Get(), temporary.c_str(), 0);
}

// The picture's upright size from its own header: the first bytes of the file, or all of it when the header
// lies further in.
static status_t ReadImageSize(const std::string& path, int32* _width, int32* _height)
{
    std::unique_ptr<uint8[]> data;
    size_t size = 0;
    if (status_t s = ReadFileData(path.c_str(), kHeadBytes, &data, &size); s != B_OK)
        return s;
    const Translator* translator = SniffTranslator(data.get(), size);
    if (translator == nullptr)
        return B_NO_TRANSLATOR;
    if (translator->ReadSize(data.get(), size, _width, _height) == B_OK)
        return B_OK;
    if (size < kHeadBytes)
        return B_ILLEGAL_DATA; // that was the whole file
    if (status_t s = ReadFileData(path.c_str(), 0, &data, &size); s != B_OK)
        return s;
    return translator->ReadSize(data.get(), size, _width, _height);
}

// Whether a width x height thumbnail has the proportions of a full_width x full_height picture, within the
// pixel of rounding either side may have had. A turned picture's stored size, which some programs write as
// the full size, fails this for any picture that is not nearly square.
static bool AspectAgrees(int64 width, int64 height, int64 full_width, int64 full_height)
{
    const int64 difference = width * full_height - height * full_width;
    return std::abs(difference) <= 2 * std::max(full_width, full_height);
}

// The size of a width x height picture's entry in a folder of the given side, as the standard sizes them:
// fitted into the folder's square by the picture's proportions, its longer side the square's; a picture no
// larger than the square at its own size, never enlarged.
static void EntrySize(int32 width, int32 height, int32 side, int32* _width, int32* _height)
{
    const int64 longer = std::max(width, height);
    *_width = width;
    *_height = height;
    if (longer <= side)
        return;
    *_width = int32(std::max<int64>(1, (int64(width) * side + longer / 2) / longer));
    *_height = int32(std::max<int64>(1, (int64(height) * side + longer / 2) / longer));
}

// The thumbnail a box_width x box_height box needs from an entry (its bounds the picture's full size): the
// entry itself when it is no larger than the store the box takes (ThumbnailStoreSize), its exact area
// average at that size otherwise, so that a view keeps no more pixels than it would from a decode for its
// box.
static std::unique_ptr<BBitmap> ThumbnailFromEntry(std::unique_ptr<BBitmap> entry, int32 box_width,
                                                   int32 box_height)
{
    int32 width, height;
    ThumbnailStoreSize(entry->Bounds().IntegerWidth() + 1, entry->Bounds().IntegerHeight() + 1, box_width,
                       box_height, &width, &height);
    width = std::min(width, entry->StoredWidth());
    height = std::min(height, entry->StoredHeight());
    if (width == entry->StoredWidth() && height == entry->StoredHeight())
        return entry;
    std::unique_ptr<BBitmap> reduced;
    if (ReduceBitmap(*entry, width, height, &reduced) != B_OK)
        return entry; // shown as it is, which only costs memory
    return reduced;
}

// The shared-mime-info type of what translator decoded. A camera raw file's type is its format's, read
// from the file's first bytes as the sniffer read them: the translator's name says only "RAW".
static const char* MimeType(const Translator* translator, const std::string& path)
{
    static constexpr struct {
        const char* name;
        const char* mime;
    } kTypes[] = {{"JPEG", "image/jpeg"},   {"PNG", "image/png"},   {"GIF", "image/gif"},
                  {"WebP", "image/webp"},   {"TIFF", "image/tiff"}, {"BMP", "image/bmp"},
                  {"SVG", "image/svg+xml"}, {"HEIF", "image/heif"}, {"AVIF", "image/avif"},
                  {"JPEG XL", "image/jxl"}};
    static constexpr size_t kRawHeaderBytes = size_t(64) << 10; // the first directory of every layout
    if (translator == nullptr)
        return nullptr;
    if (std::strcmp(translator->Name(), "RAW") == 0) {
        std::unique_ptr<uint8[]> head;
        size_t size = 0;
        if (ReadFileData(path.c_str(), kRawHeaderBytes, &head, &size) != B_OK)
            return nullptr;
        return RawMimeType(head.get(), size);
    }
    for (const auto& type : kTypes) {
        if (std::strcmp(type.name, translator->Name()) == 0)
            return type.mime;
    }
    return nullptr;
}

static bool CacheRoot(std::string* _root)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        *_root = std::string(cache) + "/thumbnails";
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return false;
    *_root = std::string(home) + "/.cache/thumbnails";
    return true;
}

// The folder with its links resolved, as realpath gives it. A folder scan asks for the same two folders
// (the pictures' and the cache's) on every entry, where realpath costs a system call for each part of the
// path: the thread keeps its last answers, and gives one again while the folder is still the same
// directory (its device and inode), so that a link changed in between, or a folder moved away, is
// resolved anew.
static bool ResolveFolder(const std::string& folder, std::string* _resolved)
{
    struct Answer {
        std::string folder;
        std::string resolved;
        dev_t device = 0;
        ino_t inode = 0;
    };
    thread_local Answer answers[2];
    thread_local int next = 0;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return false;
    for (const Answer& answer : answers) {
        if (!answer.folder.empty() && answer.folder == folder && answer.device == st.st_dev
            && answer.inode == st.st_ino) {
            *_resolved = answer.resolved;
            return true;
        }
    }
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    Answer& answer = answers[next];
    next = 1 - next;
    answer = {folder, resolved, st.st_dev, st.st_ino};
    std::free(resolved);
    // What realpath resolved is the directory stat saw, unless it changed in between: then it is asked again
    // next time.
    if (stat(answer.resolved.c_str(), &st) != 0 || st.st_dev != answer.device || st.st_ino != answer.inode)
        answer.folder.clear();
    *_resolved = answer.resolved;
    return true;
}

// The path with the folders' links resolved and the leaf kept: see the header.
static bool CanonicalPath(const std::string& path, std::string* _canonical)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    std::string canonical_folder;
    if (!ResolveFolder(folder, &canonical_folder))
        return false;
    *_canonical = (canonical_folder == "/" ? std::string() : canonical_folder) + "/" + leaf;
    return true;
}

std::string FileUri(const std::string& absolute_path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + absolute_path.size() * 3);
    for (const char c : absolute_path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')
                           || (byte >= '0' && byte <= '9')
                           || std::strchr("!$&'()*+,-./:=@_~", byte) != nullptr;
        if (plain && byte != 0) {
            uri += c;
            continue;
        }
        uri += '%';
        uri += kHex[byte >> 4];
        uri += kHex[byte & 15];
    }
    return uri;
}

std::string Md5Hex(const std::string& text)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof(digest), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

status_t ThumbnailCacheEntry::SetTo(const char* file, int32 width, int32 height)
{
    if (file == nullptr || width < 1 || height < 1)
        return B_BAD_VALUE;
    const int64 needed = int64(kThumbnailOversample) * std::max(width, height);
    const auto found = std::find_if(std::begin(kSizeFolders), std::end(kSizeFolders),
                                    [needed](const SizeFolder& f) { return f.side >= needed; });
    if (found == std::end(kSizeFolders))
        return B_BAD_VALUE;
    std::string cache_root;
    if (!CacheRoot(&cache_root))
        return B_ENTRY_NOT_FOUND;
    struct stat st;
    if (stat(file, &st) != 0)
        return status_from_errno(errno);
    if (!IsReadableImageFile(st))
        return B_BAD_VALUE;
    std::string canonical;
    if (!CanonicalPath(file, &canonical))
        return B_BAD_VALUE;
    // Our own entries, and anything else in the cache, are not thumbnailed into it again.
    std::string canonical_root;
    if (!ResolveFolder(cache_root, &canonical_root))
        canonical_root = cache_root;
    if (canonical.compare(0, canonical_root.size() + 1, canonical_root + "/") == 0)
        return B_NOT_ALLOWED;
    // A cache folder that is not ours is not used at all; a missing one is made by the first write.
    if (Descriptor folder; OpenCacheFolder(cache_root, nullptr, false, &folder) == B_NOT_ALLOWED)
        return B_NOT_ALLOWED;

    path = file;
    uri = FileUri(canonical);
    name = Md5Hex(uri) + ".png";
    root = cache_root;
    folder = found->name;
    side = found->side;
    box_width = width;
    box_height = height;
    mtime = int64(st.st_mtime);
    file_size = int64(st.st_size);
    return B_OK;
}

// The folder that covers the box first, then the larger ones: an entry there covers the box as well (the
// file manager may have shown the folder with larger previews only).
std::unique_ptr<BBitmap> ThumbnailCacheEntry::Lookup() const
{
    bool larger = false;
    for (const SizeFolder& f : kSizeFolders) {
        larger = larger || f.side == side;
        if (!larger)
            continue;
        if (std::unique_ptr<BBitmap> bitmap = LookupIn(f.name, f.side))
            return bitmap;
    }
    return nullptr;
}

bool ThumbnailCacheEntry::MayHaveEntry() const
{
    bool larger = false;
    for (const SizeFolder& f : kSizeFolders) {
        larger = larger || f.side == side;
        if (!larger)
            continue;
        // One look by the entry's whole path, not the folder by folder opening and checking a lookup
        // does: the walk asks this of every photo it meets before its decode, and a wrong answer only
        // changes where its first thumbnail comes from (Lookup still refuses a folder not the user's).
        const std::string entry = root + "/" + f.name + "/" + name;
        struct stat st;
        if (fstatat(AT_FDCWD, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == geteuid())
            return true;
    }
    return false;
}

std::unique_ptr<BBitmap> ThumbnailCacheEntry::LookupIn(const char* size_folder, int32 folder_side) const
{
    EntryImage image;
    if (ReadEntry(root, size_folder, name, folder_side, &image) != B_OK)
        return nullptr;
    int64 entry_mtime;
    if (image.keys.uri != uri || !ParseDecimal(image.keys.mtime, &entry_mtime) || entry_mtime != mtime)
        return nullptr;

    int64 full_width = 0, full_height = 0;
    const bool keyed = ParseDecimal(image.keys.width, &full_width)
                       && ParseDecimal(image.keys.height, &full_height)
                       && CheckBitmapSize(full_width, full_height) == B_OK;
    if (!keyed || !AspectAgrees(image.width, image.height, full_width, full_height)) {
        int32 width, height;
        if (ReadImageSize(path, &width, &height) != B_OK)
            return nullptr;
        full_width = width;
        full_height = height;
        if (!AspectAgrees(image.width, image.height, full_width, full_height))
            return nullptr;
    }
    if (image.width > full_width || image.height > full_height)
        return nullptr;
    // An entry smaller than its folder's size, which the earlier sizing wrote for a box under the folder's
    // side and the file manager shows too small, is stale: decoded again and replaced.
    int32 entry_width, entry_height;
    EntrySize(int32(full_width), int32(full_height), folder_side, &entry_width, &entry_height);
    if (std::max(image.width, image.height) < std::max(entry_width, entry_height))
        return nullptr;

    std::unique_ptr<BBitmap> bitmap;
    if (AllocateBitmap(full_width, full_height, image.alpha ? B_RGBA32 : B_RGB32, &bitmap, image.width,
                       image.height)
        != B_OK)
        return nullptr;
    std::memcpy(bitmap->Bits(), image.pixels.get(), size_t(image.width) * size_t(image.height) * 4);
    return ThumbnailFromEntry(std::move(bitmap), box_width, box_height);
}

bool ThumbnailCacheEntry::HasFailed() const
{
    EntryImage image;
    if (ReadEntry(root, kFailFolder, name, side, &image) != B_OK)
        return false;
    int64 entry_mtime;
    return image.keys.uri == uri && ParseDecimal(image.keys.mtime, &entry_mtime) && entry_mtime == mtime;
}

std::unique_ptr<BBitmap> ThumbnailCacheEntry::Store(std::unique_ptr<BBitmap> decoded,
                                                    const Translator* translator) const
{
    const int32 full_width = decoded->Bounds().IntegerWidth() + 1;
    const int32 full_height = decoded->Bounds().IntegerHeight() + 1;
    int32 width, height;
    EntrySize(full_width, full_height, side, &width, &height);
    // The decode covers the entry (a box of the folder's side), unless a translator gave less: then there
    // is no entry of the folder's size to write, only the thumbnail to show.
    if (decoded->StoredWidth() < width || decoded->StoredHeight() < height)
        return ThumbnailFromEntry(std::move(decoded), box_width, box_height);
    std::unique_ptr<BBitmap> entry = std::move(decoded);
    if (entry->StoredWidth() != width || entry->StoredHeight() != height) {
        std::unique_ptr<BBitmap> fitted;
        if (ReduceBitmap(*entry, width, height, &fitted) != B_OK)
            return ThumbnailFromEntry(std::move(entry), box_width, box_height); // shown; nothing written
        entry = std::move(fitted);
    }

    std::vector<TextKey> keys = {
        {"Thumb::URI", uri},
        {"Thumb::MTime", std::to_string(mtime)},
        {"Thumb::Size", std::to_string(file_size)},
        {"Thumb::Image::Width", std::to_string(full_width)},
        {"Thumb::Image::Height", std::to_string(full_height)},
        {"Software", kSoftware},
    };
    if (const char* mime = MimeType(translator, path); mime != nullptr)
        keys.push_back({"Thumb::Mimetype", mime});
    WriteEntry(root, folder, name, *entry, keys.data(), int(keys.size()));
    // A failure record from before the file changed says nothing any more. Looked for first: a removal
    // holds the folder's lock even when there is nothing to remove.
    struct stat st;
    if (Descriptor failures; OpenCacheFolder(root, kFailFolder, false, &failures) == B_OK
                             && fstatat(failures.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        (void)unlinkat(failures.Get(), name.c_str(), 0);
    return ThumbnailFromEntry(std::move(entry), box_width, box_height);
}

void ThumbnailCacheEntry::StoreFailure() const
{
    BBitmap pixel(BRect(0, 0, 0, 0), B_RGBA32); // transparent
    if (!pixel.IsValid())
        return;
    const TextKey keys[] = {
        {"Thumb::URI", uri},
        {"Thumb::MTime", std::to_string(mtime)},
        {"Software", kSoftware},
    };
    WriteEntry(root, kFailFolder, name, pixel, keys, int(std::size(keys)));
}
