#include "platform/translation/PngTranslator.h"

#include "platform/display/AreaAverage.h"
#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/PngRows.h"
#include "platform/translation/Reduce.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

// libpng reports errors through our error function, which jumps back with png_longjmp to the setjmp of the
// step that called the library (libpng's default handler would print first). ReadHeader and ReadRows, the
// functions that call setjmp, hold no object with a destructor; their state is in PngSession, a plain struct
// owned by the caller.

namespace {

struct PngSession {
    png_structp png;
    png_infop info;
    const uint8* data;
    size_t size;
    size_t offset;
    uint32 width;
    uint32 height;
    bool alpha;
    int passes;
    int32 rows_done;    // complete rows in the bitmap; an interlaced image counts only in its last pass
    bool out_of_memory; // an allocation of libpng's failed: the error it raised says nothing of the file
    int pass;           // the pass and the row of it an interlaced thumbnail is reading
    uint32 pass_row;
};

} // namespace

// libpng's own limits, below ours so that it refuses first and we never see a larger request. One side may
// be long (a panorama) as long as the area passes CheckBitmapSize; a million pixels a side is past any
// camera.
static constexpr uint32 kMaxPngSide = 1 << 20;
// Ancillary chunks are ignored (below), so chunks that are kept and cached are only the critical ones; this
// bounds a file made of nothing but chunks.
static constexpr uint32 kMaxCachedChunks = 128;
// The largest allocation libpng makes for a single chunk. A palette is 768 bytes; the limit stays generous
// for unknown critical chunks libpng must reject anyway.
static constexpr png_alloc_size_t kMaxChunkBytes = 8 * 1024 * 1024;

// libpng's own memory beside the rows: its inflate window and state, its row buffers (the rows as stored,
// up to 16 bits a channel) and the chunks it keeps. An estimate for the decode's reservation.
static size_t LibraryBytes(uint32 width)
{
    return size_t(width) * 8 * 3 + kMaxCachedChunks * 1024 + (size_t(1) << 20);
}

// libpng's allocations, through malloc as its own, noting a failure in the session.
static png_voidp AllocateForLibpng(png_structp png, png_alloc_size_t size)
{
    void* p = std::malloc(size);
    if (p == nullptr)
        static_cast<PngSession*>(png_get_mem_ptr(png))->out_of_memory = true;
    return p;
}

static void FreeForLibpng(png_structp, png_voidp p)
{
    std::free(p);
}

// What an error libpng raised means: lack of memory when one of its allocations failed, else damage.
static status_t ErrorStatus(const PngSession* s)
{
    return s->out_of_memory ? B_NO_MEMORY : B_ILLEGAL_DATA;
}

static void EndSession(PngSession* s)
{
    if (s->png != nullptr)
        png_destroy_read_struct(&s->png, &s->info, nullptr);
}

namespace {
// Releases libpng's state however the caller returns. Lives in the callers, which never call setjmp.
struct SessionGuard {
    PngSession* session;
    ~SessionGuard() { EndSession(session); }
};
} // namespace

// Reads up to the first image data and sets the transformations that turn every kind of PNG into 8-bit
// B, G, R, A.
static status_t ReadHeader(PngSession* s, bool whole_rows = true)
{
    s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, PngJumpOnError, PngIgnoreWarning, s,
                                      AllocateForLibpng, FreeForLibpng);
    if (s->png == nullptr)
        return B_NO_MEMORY;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr)
        return B_NO_MEMORY;
    if (setjmp(png_jmpbuf(s->png)))
        return ErrorStatus(s);
    png_set_user_limits(s->png, kMaxPngSide, kMaxPngSide);
    png_set_chunk_cache_max(s->png, kMaxCachedChunks);
    png_set_chunk_malloc_max(s->png, kMaxChunkBytes);
    // We use no text, colour profile or other metadata, so libpng skips them unread: less work and less
    // code exposed to hostile files (text chunks are a known vehicle for decompression bombs).
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds only: nearly every mutated input would stop at its first checksum, before any pixel.
    png_set_crc_action(s->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER // only where libpng was built with its option code
    png_set_option(s->png, PNG_IGNORE_ADLER, PNG_OPTION_ON);
#endif
#endif
    png_set_read_fn(s->png, s, PngReadFromMemory<PngSession>);
    png_read_info(s->png, s->info);

    int bit_depth;
    int color_type;
    int interlace;
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &bit_depth, &color_type, &interlace, nullptr,
                 nullptr);
    if (status_t status = CheckBitmapSize(s->width, s->height); status != B_OK)
        return status;

    if (!SetBgraRows(s->png, s->info, &s->alpha, &s->passes, whole_rows))
        return B_ILLEGAL_DATA;
    return B_OK;
}

// Reads a picture that is not interlaced a row at a time into row and hands each to the averager, which
// reduces it into the thumbnail's store: the picture is never held whole.
static status_t ReduceRows(PngSession* s, uint8* row, AreaAverager* averager)
{
    if (setjmp(png_jmpbuf(s->png))) {
        // libpng may raise its error after writing the row it read (the end of the data is checked after
        // the last row): the full decode keeps what the row holds, so it is reduced as it is.
        averager->AddRow(row);
        return ErrorStatus(s);
    }
    for (uint32 y = 0; y < s->height; y++) {
        std::memset(row, 0, size_t(s->width) * 4); // as the full decode's zeroed bitmap
        png_read_row(s->png, row, nullptr);
        averager->AddRow(row);
        s->rows_done = int32(y + 1);
    }
    return B_OK;
}

// Reads an interlaced picture's passes as they are stored, each row of a pass a grid line of every so many
// pixels, and hands each to the averager. As ReadRows gives it, a damaged picture counts only once its
// last pass has begun; rows_done then counts the rows the pass reached.
static status_t ReducePasses(PngSession* s, uint8* row, ScatteredAreaAverager* averager)
{
    if (setjmp(png_jmpbuf(s->png))) {
        // As in ReduceRows: the pass's row being read when the error came, as libpng left it.
        averager->AddPixels(int32(PNG_ROW_FROM_PASS_ROW(s->pass_row, s->pass)),
                            int32(PNG_PASS_START_COL(s->pass)), int32(1) << PNG_PASS_COL_SHIFT(s->pass),
                            int32(PNG_PASS_COLS(s->width, s->pass)), row);
        return ErrorStatus(s);
    }
    int last = 0; // the last pass with pixels: a narrow or short picture leaves the later ones empty
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; pass++) {
        if (PNG_PASS_COLS(s->width, pass) != 0 && PNG_PASS_ROWS(s->height, pass) != 0)
            last = pass;
    }
    for (int pass = 0; pass <= last; pass++) {
        const uint32 columns = PNG_PASS_COLS(s->width, pass);
        const uint32 rows = PNG_PASS_ROWS(s->height, pass);
        if (columns == 0 || rows == 0)
            continue; // libpng skips an empty pass
        for (uint32 r = 0; r < rows; r++) {
            if (pass == last)
                s->rows_done = int32(r + 1);
            s->pass = pass;
            s->pass_row = r;
            std::memset(row, 0, size_t(columns) * 4);
            png_read_row(s->png, row, nullptr);
            averager->AddPixels(int32(PNG_ROW_FROM_PASS_ROW(r, pass)), int32(PNG_PASS_START_COL(pass)),
                                int32(1) << PNG_PASS_COL_SHIFT(pass), int32(columns), row);
        }
    }
    return B_OK;
}

static status_t ReadRows(PngSession* s, uint8* bits, size_t bytes_per_row)
{
    if (setjmp(png_jmpbuf(s->png)))
        return ErrorStatus(s);
    // With interlace handling each pass writes its pixels into the rows in place, keeping the earlier
    // passes'.
    for (int pass = 0; pass < s->passes; pass++) {
        for (uint32 y = 0; y < s->height; y++) {
            png_read_row(s->png, bits + y * bytes_per_row, nullptr);
            if (pass == s->passes - 1)
                s->rows_done = int32(y + 1);
        }
    }
    // The chunks after the image data carry nothing we use, so they are not read: a damaged tail does not
    // cost a complete picture.
    return B_OK;
}

const char* PngTranslator::Name() const
{
    return "PNG";
}

bool PngTranslator::Sniff(const uint8* data, size_t size) const
{
    static constexpr uint8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return size >= sizeof(kSignature) && std::memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

status_t PngTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    PngSession session{};
    session.data = data;
    session.size = size;
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session); s != B_OK)
        return s;
    *_width = int32(session.width);
    *_height = int32(session.height);
    return B_OK;
}

status_t PngTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    PngSession session{};
    session.data = data;
    session.size = size;
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session); s != B_OK)
        return s;
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s = AllocateBitmap(session.width, session.height, session.alpha ? B_RGBA32 : B_RGB32,
                                    &bitmap, 0, 0, LibraryBytes(session.width));
        s != B_OK)
        return s;
    status_t status = ReadRows(&session, static_cast<uint8*>(bitmap->Bits()), size_t(bitmap->BytesPerRow()));
    // A damaged file keeps the rows decoded before the damage, as other viewers show it.
    if (status == B_NO_MEMORY || (status != B_OK && session.rows_done == 0))
        return status;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

// A thumbnail streams: each row is reduced into the store as libpng gives it, so the decode holds the
// store and a few rows. An interlaced picture's passes each cover the whole picture: their pixels are
// summed into the store's pixels as they come (ScatteredAreaAverager), which holds a sum for each stored
// pixel instead of the picture.
status_t PngTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                        std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    PngSession session{};
    session.data = data;
    session.size = size;
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session, false); s != B_OK)
        return s;
    int32 stored_width, stored_height;
    if (!ThumbnailReduces(int32(session.width), int32(session.height), box_width, box_height, &stored_width,
                          &stored_height)) {
        EndSession(&session);
        return Translator::DecodeThumbnail(data, size, box_width, box_height, _bitmap);
    }
    const bool interlaced = session.passes > 1;
    const int32 width = int32(session.width);
    const int32 height = int32(session.height);
    const color_space space = session.alpha ? B_RGBA32 : B_RGB32;
    const size_t row_bytes = size_t(session.width) * 4;
    const size_t decoder_bytes = row_bytes + LibraryBytes(session.width);
    std::unique_ptr<BBitmap> bitmap;
    AreaAverager averager;
    ScatteredAreaAverager scattered;
    if (interlaced) {
        const AlphaForm form = session.alpha ? AlphaForm::Straight : AlphaForm::Opaque;
        const size_t working =
            ScatteredAreaAverager::WorkingBytes(width, height, stored_width, stored_height);
        if (status_t s = AllocateBitmap(width, height, space, &bitmap, stored_width, stored_height,
                                        working + decoder_bytes);
            s != B_OK)
            return s;
        if (status_t s = scattered.Init(width, height, form, static_cast<uint8*>(bitmap->Bits()),
                                        stored_width, stored_height, bitmap->BytesPerRow(), form);
            s != B_OK)
            return s;
    } else if (status_t s = BeginRowReduction(width, height, space, stored_width, stored_height,
                                              decoder_bytes, &bitmap, &averager);
               s != B_OK) {
        return s;
    }
    std::unique_ptr<uint8[]> row(new (std::nothrow) uint8[row_bytes]);
    if (!row)
        return B_NO_MEMORY;
    const status_t status = interlaced ? ReducePasses(&session, row.get(), &scattered)
                                       : ReduceRows(&session, row.get(), &averager);
    // A damaged file keeps the rows decoded before the damage, the rest transparent, as Decode gives it.
    if (status == B_NO_MEMORY || (status != B_OK && session.rows_done == 0))
        return status;
    if (interlaced)
        scattered.Finish();
    else
        averager.Finish();
    *_bitmap = std::move(bitmap);
    return B_OK;
}
