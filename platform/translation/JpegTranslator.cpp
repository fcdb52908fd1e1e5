#include "platform/translation/JpegTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Orientation.h"
#include "platform/translation/Reduce.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// libjpeg reports errors by calling error_exit, whose default prints and calls exit(); ours jumps back to the
// setjmp of the step that called the library. The functions that call setjmp (ReadHeader and ReadPixels) hold
// no object with a destructor: the jump would skip it. Everything they touch lives in JpegSession, a plain
// struct owned by the caller, which releases libjpeg's memory with jpeg_destroy_decompress.
//
// Decoding is split into steps so that a reduced-size decode (libjpeg-turbo's DCT scaling, 1/8 to 8/8) fits
// in without rework: ChooseOutput is the one place that sets the output size, every later step (the limits,
// the bitmap, the orientation) works on cinfo.output_width and output_height.

namespace {

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's jpeg_error_mgr* is also ours
    jmp_buf jump;
    int warnings;
    int damage; // warnings about the data of a scan itself (all but bytes discarded between segments)
    // From a scan whose data we skip to the next scan: libjpeg's complaints about the missing data (and the
    // bytes it counts as discarded before the next marker) are of our making, not the file's.
    bool quiet;
};

// The most components a file may have for a reduced decode to stop early (libjpeg allows 10).
constexpr int kMaxEarlyComponents = 10;

// The coefficients of one component for an early decode (see "Coefficients of an early decode" below):
// every block whole (rows), or only each block's DC (dc, read and written through window).
struct CoefArray {
    JDIMENSION blocks_per_row;
    JDIMENSION rows;
    JDIMENSION max_access;
    bool dc_only;
    bool reads_ac;      // a DC-only component whose transform also reads AC coefficients: they must be zero
    JBLOCKARRAY whole;  // rows pointers into the session's memory
    JCOEF* dc;          // rows x blocks_per_row
    JBLOCKARRAY window; // max_access rows of whole blocks: what libjpeg reads and writes
    JDIMENSION first;   // the rows the window holds
    JDIMENSION count;
    bool writable;
    int pool;
    CoefArray* next;
};

// libjpeg's memory manager's functions for whole-image coefficient arrays, which an early decode wraps.
struct LibraryArrays {
    jvirt_barray_ptr (*request)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
    void (*realize)(j_common_ptr);
    JBLOCKARRAY (*access)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};

struct JpegSession {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    jpeg_progress_mgr progress;
    bool created;
    int orientation; // 0 (no tag) or 1..8
    bool cmyk;       // libjpeg gives CMYK (from CMYK or YCCK files); we convert it
    bool inverted;   // Adobe's CMYK files store 255 - ink
    int32 rows_done; // stored rows written to the bitmap so far
    // A reduced decode of a progressive file (early) reads scans only until every coefficient its output
    // reads is complete: needed[c] has bit k for each such coefficient (in zigzag order) of component c,
    // skipped[c] for each whose scan data was skipped. again: the early decode cannot give what a decode
    // of every scan gives (see ReadNeededScans); decode the file that way instead.
    bool early;
    bool again;
    int32 wanted_width; // the stored size a thumbnail decode asked for (ThumbnailStoreSize), or 0 x 0
    int32 wanted_height;
    uint64 needed[kMaxEarlyComponents];
    uint64 skipped[kMaxEarlyComponents];
    // An early decode keeps its coefficients in CoefArrays, in one zeroed block of memory (coefficients).
    LibraryArrays library;
    int arrays_requested;
    CoefArray* arrays;
    void* coefficients;
};

} // namespace

// A damaged file can make libjpeg warn once per MCU; past this many we stop rather than spend seconds on
// noise. A healthy photo gives none, a truncated one a single "premature end".
static constexpr int kMaxWarnings = 100;
// A progressive file may hold any number of scans, each a pass over the whole coefficient buffer: thousands
// of tiny scans make a small file cost minutes. Real encoders write about ten.
static constexpr int kMaxScans = 200;
// Rows decoded per call in the strip path; libjpeg gives at most rec_outbuf_height (up to 4) rows a call, so
// 16 rows of a strip also make whole cache lines of a turned bitmap's columns.
static constexpr int32 kStripRows = 16;

static void ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

static void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) // trace messages
        return;
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    error->pub.num_warnings++;
    if (error->quiet)
        return;
    if (error->pub.msg_code != JWRN_EXTRANEOUS_DATA)
        error->damage++;
    if (++error->warnings > kMaxWarnings)
        ErrorExit(cinfo);
}

static void OutputMessage(j_common_ptr)
{
    // Nothing: the library must never print over the program's own lines.
}

static void ProgressMonitor(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        ErrorExit(cinfo);
}

static void InitSession(JpegSession* s)
{
    std::memset(s, 0, sizeof(*s));
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = ErrorExit;
    s->error.pub.emit_message = EmitMessage;
    s->error.pub.output_message = OutputMessage;
    s->progress.progress_monitor = ProgressMonitor;
}

static void EndSession(JpegSession* s)
{
    if (s->created)
        jpeg_destroy_decompress(&s->cinfo);
    s->created = false;
    std::free(s->coefficients);
    s->coefficients = nullptr;
}

namespace {
// Releases libjpeg's memory however the caller returns. Lives in the callers, which never call setjmp.
struct SessionGuard {
    JpegSession* session;
    ~SessionGuard() { EndSession(session); }
};
} // namespace

// The upright sides of a stored width x height: the picture's (image_width, image_height) or the output's
// (output_width, output_height), which a DCT scale may make smaller.
static void Upright(const JpegSession& s, JDIMENSION width, JDIMENSION height, int32* _width, int32* _height)
{
    *_width = int32(SwapsSides(s.orientation) ? height : width);
    *_height = int32(SwapsSides(s.orientation) ? width : height);
}

// The stored size a thumbnail decode should reach at least (ThumbnailStoreSize, in the file's own
// orientation), or 0 x 0 for the full picture.
struct OutputRequest {
    int32 min_width = 0;
    int32 min_height = 0;
};

// Sets the output size and colour space. A thumbnail takes the smallest DCT scale M/8 whose result still
// covers the size asked for: at 1/8 libjpeg-turbo computes only each block's average, which skips almost
// all of the inverse transform and is exactly the box filter a reduction would apply.
static void ChooseOutput(JpegSession* s, const OutputRequest& request)
{
    j_decompress_ptr cinfo = &s->cinfo;
    switch (cinfo->jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        s->cmyk = true;
        s->inverted = cinfo->saw_Adobe_marker;
        break;
    default:
        // Grey, YCbCr and RGB all come out as the bitmap's own byte order, with alpha 255.
        cinfo->out_color_space = JCS_EXT_BGRA;
        break;
    }
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    if (request.min_width > 0 && request.min_height > 0) {
        cinfo->scale_denom = 8;
        for (unsigned int m = 1; m <= 8; m++) {
            cinfo->scale_num = m;
            // jpeg_calc_output_dimensions rounds each side up, as this does.
            if ((uint64(cinfo->image_width) * m + 7) / 8 >= uint64(request.min_width)
                && (uint64(cinfo->image_height) * m + 7) / 8 >= uint64(request.min_height))
                break;
        }
    }
    jpeg_calc_output_dimensions(cinfo);
}

static status_t ReadHeader(JpegSession* s, const uint8* data, size_t size, int32 box_width = 0,
                           int32 box_height = 0)
{
    if (setjmp(s->error.jump))
        return B_ILLEGAL_DATA;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->cinfo.progress = &s->progress;
    // Working memory beyond the bitmap: a progressive file keeps every coefficient of the image.
    s->cinfo.mem->max_memory_to_use = long(kMaxBitmapBytes);
    jpeg_mem_src(&s->cinfo, data, (unsigned long)size);
    jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK)
        return B_ILLEGAL_DATA;
    if (s->cinfo.jpeg_color_space == JCS_UNKNOWN)
        return B_NO_TRANSLATOR;
    for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1
            && (s->orientation = ReadExifOrientation(m->data, m->data_length)) != 0)
            break;
    }
    OutputRequest request;
    if (box_width > 0 && box_height > 0) {
        int32 width, height;
        Upright(*s, s->cinfo.image_width, s->cinfo.image_height, &width, &height);
        const bool turned = SwapsSides(s->orientation);
        // The box applies to the upright picture; the DCT scale to the picture as stored.
        ThumbnailStoreSize(width, height, box_width, box_height,
                           turned ? &request.min_height : &request.min_width,
                           turned ? &request.min_width : &request.min_height);
    }
    s->wanted_width = request.min_width;
    s->wanted_height = request.min_height;
    ChooseOutput(s, request);
    return B_OK;
}

// Turns one strip of CMYK into B, G, R, A in place. Plain multiplication is what viewers without colour
// management do; it gives the colours ImageMagick and browsers show for such files.
static void ConvertCmyk(uint8* pixels, size_t count, bool inverted)
{
    for (size_t i = 0; i < count; i++, pixels += 4) {
        uint32 c = pixels[0], m = pixels[1], y = pixels[2], k = pixels[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Now 255 means no ink.
        pixels[0] = uint8((y * k + 127) / 255);
        pixels[1] = uint8((m * k + 127) / 255);
        pixels[2] = uint8((c * k + 127) / 255);
        pixels[3] = 255;
    }
}

// Stopping early. A reduced output reads only some of each block's coefficients: libjpeg-turbo picks for
// each component an inverse transform of side DCT_scaled_size (at 1/8 a full-resolution component's is 1,
// a component subsampled by two, as a 4:2:0 file's chroma, gets 2 instead of being upsampled), and its 1x1
// transform takes the DC coefficient alone, its 2x2 one the rows and columns 0, 1, 3, 5 and 7, its 4x4 one
// all but row and column 4. Once every coefficient read has its full
// precision (coef_bits 0), the rest of the file cannot change the output: a thumbnail of a progressive file
// is made from its first scans, however many follow. The scans in between that carry only coefficients no
// transform reads (the luma's AC scans, at 1/8; the chroma's too when its DC is enough, see
// NeededCoefficients) are skipped, not decoded.

// The natural (row-major) position of each coefficient in zigzag order, the order of coef_bits and scans.
static constexpr uint8 kNaturalOrder[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Whether the inverse transform of output side `side` reads row (or column) i of a block's coefficients.
// Sides other than 1, 2 and 4 count as reading everything.
static bool TransformReads(int side, int i)
{
    switch (side) {
    case 1:
        return i == 0;
    case 2:
        return i == 0 || (i & 1) != 0;
    case 4:
        return i != 4;
    default:
        return true;
    }
}

// The coefficients, bit k for zigzag position k, that a component's output reads; for a thumbnail, only
// the DC of a component whose DC alone, one value a block, is at least as fine as the stored thumbnail (the
// chroma of a 4:2:0 photo at 1/8 for a box of a few hundred pixels, and less): its 2 x 2 transform's other
// coefficients add detail within a block, and every pixel of the store averages at least one whole block
// of it. Their scans are then skipped too. Each pixel of the store differs from what every coefficient gives
// by no more than the block edges it cuts through (a few levels at colour edges); the luma is untouched.
static uint64 NeededCoefficients(const JpegSession& s, const jpeg_component_info& component)
{
    if (s.wanted_width > 0 && s.wanted_height > 0
        && uint64(component.width_in_blocks) >= uint64(s.wanted_width)
        && uint64(component.height_in_blocks) >= uint64(s.wanted_height))
        return 1;
    uint64 needed = 0;
    for (int k = 0; k < DCTSIZE2; k++) {
        const int natural = kNaturalOrder[k];
        if (TransformReads(component.DCT_scaled_size, natural / DCTSIZE)
            && TransformReads(component.DCT_scaled_size, natural % DCTSIZE))
            needed |= uint64(1) << k;
    }
    return needed;
}

// The coefficients Ss..Se of the current scan, as a mask.
static uint64 ScanBand(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.Ss < 0 || cinfo.Se < cinfo.Ss || cinfo.Se >= DCTSIZE2)
        return ~uint64(0);
    const uint64 upto = cinfo.Se == DCTSIZE2 - 1 ? ~uint64(0) : (uint64(1) << (cinfo.Se + 1)) - 1;
    return upto & ~((uint64(1) << cinfo.Ss) - 1);
}

// Whether every coefficient each component's output reads is complete. coef_bits changes when a scan
// starts, so this is asked only between scans.
static bool NeededComplete(const JpegSession& s)
{
    const j_decompress_ptr cinfo = const_cast<j_decompress_ptr>(&s.cinfo);
    for (int c = 0; c < cinfo->num_components; c++) {
        for (int k = 0; k < DCTSIZE2; k++) {
            if ((s.needed[c] >> k & 1) != 0 && cinfo->coef_bits[c][k] != 0)
                return false;
        }
    }
    return true;
}

// Called at the start of each scan: skips its entropy-coded data when no component in it has a coefficient
// in the scan's band that the output reads. Without data, libjpeg fills the scan with zeros in a few
// instructions per block, and only unread coefficients get them. Gives false when a scan that must be
// decoded refines coefficients a skipped scan held: its data depends on theirs.
static bool EnterScan(JpegSession* s)
{
    j_decompress_ptr cinfo = &s->cinfo;
    const uint64 band = ScanBand(*cinfo);
    bool wanted = false;
    bool depends = false;
    for (int i = 0; i < cinfo->comps_in_scan; i++) {
        const int c = cinfo->cur_comp_info[i]->component_index;
        wanted = wanted || (s->needed[c] & band) != 0;
        depends = depends || (s->skipped[c] & band) != 0;
    }
    s->error.quiet = !wanted;
    if (wanted)
        return !depends;
    for (int i = 0; i < cinfo->comps_in_scan; i++)
        s->skipped[cinfo->cur_comp_info[i]->component_index] |= band;
    // On to the next marker that is not a restart marker: FF followed by anything but 00 (a stuffed FF),
    // FF (fill) or D0..D7.
    const JOCTET* p = cinfo->src->next_input_byte;
    const JOCTET* end = p + cinfo->src->bytes_in_buffer;
    while ((p = static_cast<const JOCTET*>(std::memchr(p, 0xff, size_t(end - p)))) != nullptr
           && p + 1 < end) {
        if (p[1] != 0x00 && p[1] != 0xff && (p[1] < JPEG_RST0 || p[1] > JPEG_RST0 + 7))
            break;
        p++;
    }
    if (p == nullptr || p + 1 >= end)
        p = end;
    cinfo->src->bytes_in_buffer -= size_t(p - cinfo->src->next_input_byte);
    cinfo->src->next_input_byte = p;
    return true;
}

// Coefficients of an early decode. For a progressive file libjpeg keeps every coefficient of the picture:
// 128 bytes a block, 36 MB for a 12 MP photo, zeroed, then written and read by every scan and by the output
// pass. At 1/8 a full-resolution component (the luma, all of a grey or a 4:4:4 file) reads only its DC, and
// every scan an early decode reads of it is a DC scan (a progressive scan holds DC or AC, never both; its
// AC scans are skipped). Such a component keeps one coefficient a block, two bytes instead of 128: the luma
// of a 12 MP photo takes 375 KB, which stays in the caches, instead of 24 MB that the kernel maps in,
// libjpeg zeroes and every scan walks through again, for every photo and on every core at once.
//
// libjpeg reaches its arrays through access_virt_barray a few rows at a time, as it does arrays it keeps on
// disk, and writes or reads only the rows it was given; so a DC-only array hands out a window of whole
// blocks, loads it with the DC of the rows asked for and stores the DC back before the window moves on.
// The window's other coefficients stay zero, as they would be, but for what a skipped scan's missing data
// writes into a few (libjpeg decodes zero bits there), which no output reads.
//
// The components kept whole (4:2:0 chroma, which a 2 x 2 transform reads, for a larger box) share one
// allocation with the DC-only ones, zeroed at once rather than by libjpeg row by row. One allocation of
// the decode's whole size is also what malloc keeps best from one photo to the next: libjpeg's separate
// arrays of a few MiB each were handed back to the kernel after every photo and faulted in again for the
// next.

// The session owns the arrays' memory manager hooks through cinfo->client_data.
static JpegSession* SessionOf(j_common_ptr cinfo)
{
    return static_cast<JpegSession*>(cinfo->client_data);
}

// libjpeg's coefficient controller asks for one array per component, in component order.
static jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool, boolean pre_zero,
                                      JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION max_access)
{
    JpegSession* s = SessionOf(cinfo);
    const j_decompress_ptr dinfo = &s->cinfo;
    const int c = s->arrays_requested++;
    if (c < dinfo->num_components && pre_zero && max_access > 0 && s->coefficients == nullptr) {
        const jpeg_component_info& component = dinfo->comp_info[c];
        const auto round_up = [](JDIMENSION n, int m) {
            return (n + JDIMENSION(m) - 1) / JDIMENSION(m) * JDIMENSION(m);
        };
        if (blocks_per_row == round_up(component.width_in_blocks, component.h_samp_factor)
            && rows == round_up(component.height_in_blocks, component.v_samp_factor)) {
            auto* array = static_cast<CoefArray*>(cinfo->mem->alloc_small(cinfo, pool, sizeof(CoefArray)));
            std::memset(array, 0, sizeof(*array));
            array->blocks_per_row = blocks_per_row;
            array->rows = rows;
            array->max_access = std::min(max_access, rows);
            array->dc_only = s->needed[c] == 1;
            array->reads_ac = array->dc_only && component.DCT_scaled_size > 1;
            array->pool = pool;
            array->next = s->arrays;
            s->arrays = array;
            return reinterpret_cast<jvirt_barray_ptr>(array);
        }
    }
    return s->library.request(cinfo, pool, pre_zero, blocks_per_row, rows, max_access);
}

// Row pointers to count rows of blocks_per_row blocks from *memory on, which it moves past them.
static JBLOCKARRAY PointRows(j_common_ptr cinfo, int pool, JDIMENSION blocks_per_row, JDIMENSION count,
                             uint8** memory)
{
    auto* rows =
        static_cast<JBLOCKARRAY>(cinfo->mem->alloc_large(cinfo, pool, size_t(count) * sizeof(JBLOCKROW)));
    for (JDIMENSION row = 0; row < count; row++, *memory += size_t(blocks_per_row) * sizeof(JBLOCK))
        rows[row] = reinterpret_cast<JBLOCKROW>(*memory);
    return rows;
}

// The bytes a DC-only array's DC takes in the session's memory: rounded up to whole blocks, so that the
// blocks after it stay aligned.
static size_t DcBytes(const CoefArray& array)
{
    const size_t bytes = size_t(array.rows) * array.blocks_per_row * sizeof(JCOEF);
    return (bytes + sizeof(JBLOCK) - 1) / sizeof(JBLOCK) * sizeof(JBLOCK);
}

static void RealizeBlocks(j_common_ptr cinfo)
{
    JpegSession* s = SessionOf(cinfo);
    s->library.realize(cinfo);
    if (s->arrays == nullptr || s->coefficients != nullptr)
        return;
    size_t bytes = 0;
    for (const CoefArray* array = s->arrays; array != nullptr; array = array->next)
        bytes += array->dc_only
                     ? size_t(array->max_access) * array->blocks_per_row * sizeof(JBLOCK) + DcBytes(*array)
                     : size_t(array->rows) * array->blocks_per_row * sizeof(JBLOCK);
    // Zeroed by writing, not by calloc: fresh pages calloc leaves to the kernel are first read as its
    // shared zero page, and each later write then faults again and flushes every processor's mapping of it.
    s->coefficients = std::malloc(bytes);
    if (s->coefficients == nullptr)
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    std::memset(s->coefficients, 0, bytes);
    auto* memory = static_cast<uint8*>(s->coefficients);
    for (CoefArray* array = s->arrays; array != nullptr; array = array->next) {
        if (!array->dc_only) {
            array->whole = PointRows(cinfo, array->pool, array->blocks_per_row, array->rows, &memory);
            continue;
        }
        array->window = PointRows(cinfo, array->pool, array->blocks_per_row, array->max_access, &memory);
        array->dc = reinterpret_cast<JCOEF*>(memory);
        memory += DcBytes(*array);
    }
}

static JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION first,
                                JDIMENSION count, boolean writable)
{
    JpegSession* s = SessionOf(cinfo);
    CoefArray* array = s->arrays;
    while (array != nullptr && reinterpret_cast<jvirt_barray_ptr>(array) != handle)
        array = array->next;
    if (array == nullptr)
        return s->library.access(cinfo, handle, first, count, writable);
    if (s->coefficients == nullptr || count > array->max_access || first > array->rows
        || count > array->rows - first)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (!array->dc_only)
        return array->whole + first;
    const JDIMENSION width = array->blocks_per_row;
    if (array->writable) {
        for (JDIMENSION row = 0; row < array->count; row++) {
            JCOEF* dc = array->dc + size_t(array->first + row) * width;
            const JBLOCKROW blocks = array->window[row];
            for (JDIMENSION b = 0; b < width; b++)
                dc[b] = blocks[b][0];
        }
    }
    array->first = first;
    array->count = count;
    // A scan of AC coefficients (a skipped one) neither reads nor writes the DC.
    array->writable = writable && s->cinfo.Ss == 0;
    if (writable && !array->writable)
        return array->window;
    // Block smoothing, for a file that ends before the DC is complete, reads the window's other
    // coefficients too, as does the transform of a component larger than one pixel a block: they are zero
    // then, as libjpeg's own would be, whatever a skipped scan wrote there.
    const bool zero = !writable && (s->cinfo.do_block_smoothing || array->reads_ac);
    for (JDIMENSION row = 0; row < count; row++) {
        const JCOEF* dc = array->dc + size_t(first + row) * width;
        const JBLOCKROW blocks = array->window[row];
        if (zero)
            std::memset(blocks, 0, size_t(width) * sizeof(JBLOCK));
        for (JDIMENSION b = 0; b < width; b++)
            blocks[b][0] = dc[b];
    }
    return array->window;
}

// Has libjpeg keep an early decode's coefficients in CoefArrays; before jpeg_start_decompress, which asks
// for the arrays.
static void UseCoefArrays(JpegSession* s)
{
    jpeg_memory_mgr* mem = s->cinfo.mem;
    s->cinfo.client_data = s;
    s->library = {mem->request_virt_barray, mem->realize_virt_arrays, mem->access_virt_barray};
    mem->request_virt_barray = RequestBlocks;
    mem->realize_virt_arrays = RealizeBlocks;
    mem->access_virt_barray = AccessBlocks;
}

// Buffered-image mode: consumes scans until what the output reads is complete or the file ends, then
// starts the output pass over the coefficients read so far. A complete set is output without libjpeg's
// block smoothing, which guesses missing coefficients (and at 1/8 blurs the DC itself): it is then exactly
// what decoding the whole file gives. A file that ends first is output with it, as a whole decode does;
// when a scan was skipped or a scan read was damaged, by decoding the whole file again (again).
static status_t ReadNeededScans(JpegSession* s)
{
    j_decompress_ptr cinfo = &s->cinfo;
    if (!EnterScan(s)) {
        s->again = true;
        return B_ILLEGAL_DATA;
    }
    // The scans this reads must be whole: a scan cut short or damaged leaves its coefficients as libjpeg
    // guessed them, and only a decode of every scan gives the picture a plain decode makes of it. Bytes
    // discarded before a marker are no damage: the scan before them was read to its end (and after a
    // skipped scan with restart markers libjpeg counts some that are not there).
    const int damage = s->error.damage;
    bool complete = false;
    while (!complete) {
        const int result = jpeg_consume_input(cinfo);
        if (cinfo->input_scan_number > kMaxScans)
            ErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
        if (result == JPEG_SUSPENDED) // only a suspending source gives this
            return B_ILLEGAL_DATA;
        if (result == JPEG_REACHED_EOI) {
            // A file cut short. Block smoothing guesses coefficients from the neighbours', which a skipped
            // scan left at zero: only a decode of every scan gives the picture smoothing makes of it.
            for (int c = 0; c < cinfo->num_components; c++)
                s->again = s->again || s->skipped[c] != 0;
            if (s->again)
                return B_ILLEGAL_DATA;
            break;
        }
        if (result == JPEG_REACHED_SOS && !EnterScan(s)) {
            s->again = true;
            return B_ILLEGAL_DATA;
        }
        if (result == JPEG_SCAN_COMPLETED)
            complete = NeededComplete(*s);
    }
    s->error.quiet = false;
    if (s->error.damage != damage) {
        s->again = true;
        return B_ILLEGAL_DATA;
    }
    if (complete)
        cinfo->do_block_smoothing = FALSE;
    if (!jpeg_start_output(cinfo, cinfo->input_scan_number))
        return B_ILLEGAL_DATA;
    return B_OK;
}

// Decodes into bits, a packed bitmap of the upright output size. strip is kStripRows rows of output_width
// pixels, used unless the rows can go straight into the bitmap. On a jump, rows_done says how much is there.
static status_t ReadPixels(JpegSession* s, uint8* bits, uint8* strip)
{
    // A decode that could not get its memory is no damage of the file's.
    if (setjmp(s->error.jump))
        return s->error.pub.msg_code == JERR_OUT_OF_MEMORY ? B_NO_MEMORY : B_ILLEGAL_DATA;
    j_decompress_ptr cinfo = &s->cinfo;
    cinfo->buffered_image = s->early;
    if (s->early)
        UseCoefArrays(s);
    if (!jpeg_start_decompress(cinfo))
        return B_ILLEGAL_DATA;
    if (s->early) {
        if (status_t status = ReadNeededScans(s); status != B_OK)
            return status;
    }
    const int32 width = int32(cinfo->output_width);
    const int32 height = int32(cinfo->output_height);
    const size_t row_bytes = size_t(width) * 4;
    const bool direct = !s->cmyk && (s->orientation == 0 || s->orientation == 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        const int32 first = int32(cinfo->output_scanline);
        if (direct) {
            JSAMPROW row = bits + size_t(first) * row_bytes;
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1) // only a suspending source gives none
                return B_ILLEGAL_DATA;
            s->rows_done = int32(cinfo->output_scanline);
            continue;
        }
        int32 count = 0;
        while (count < kStripRows && cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = strip + size_t(count) * row_bytes;
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
                return B_ILLEGAL_DATA;
            count++;
        }
        if (s->cmyk)
            ConvertCmyk(strip, size_t(count) * size_t(width), s->inverted);
        PlaceRows(reinterpret_cast<const uint32*>(strip), width, height, first, count, s->orientation,
                  reinterpret_cast<uint32*>(bits));
        s->rows_done = first + count;
    }
    // Skips whatever follows the last row; the picture is complete whatever this finds. A decode that
    // stopped early leaves the rest of the file unread: finishing would read every remaining scan.
    if (!s->early)
        jpeg_finish_decompress(cinfo);
    return B_OK;
}

const char* JpegTranslator::Name() const
{
    return "JPEG";
}

bool JpegTranslator::Sniff(const uint8* data, size_t size) const
{
    return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

status_t JpegTranslator::ReadSize(const uint8* data, size_t size, int32* _width, int32* _height) const
{
    JpegSession session;
    InitSession(&session);
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session, data, size); s != B_OK)
        return s;
    int32 width, height;
    Upright(session, session.cinfo.image_width, session.cinfo.image_height, &width, &height);
    if (status_t s = CheckBitmapSize(width, height); s != B_OK)
        return s;
    *_width = width;
    *_height = height;
    return B_OK;
}

// What libjpeg allocates beside the bitmap: a progressive file's coefficients for the whole picture (64
// two-byte coefficients a block, every component), and a few rows. An estimate for the decode's
// reservation of the decode budget.
static size_t LibraryBytes(const JpegSession& s)
{
    size_t bytes = size_t(s.cinfo.output_width) * 4 * (kStripRows + 8) + (size_t(1) << 20);
    if (s.cinfo.progressive_mode || s.cinfo.buffered_image) {
        for (int c = 0; c < s.cinfo.num_components; c++) {
            const jpeg_component_info& component = s.cinfo.comp_info[c];
            const size_t blocks = size_t(component.width_in_blocks + component.h_samp_factor)
                                  * size_t(component.height_in_blocks + component.v_samp_factor);
            if (s.early && s.needed[c] == 1) // the DC, and a window of up to 5 block rows
                bytes += blocks * sizeof(JCOEF)
                         + size_t(component.width_in_blocks + component.h_samp_factor) * 5
                               * size_t(component.v_samp_factor) * sizeof(JBLOCK);
            else
                bytes += blocks * DCTSIZE2 * sizeof(JCOEF);
        }
    }
    return bytes;
}

// Decodes with the output ChooseOutput set: a full bitmap, or a reduced one of the output's size behind the
// picture's full bounds.
static status_t DecodeSession(JpegSession* session, std::unique_ptr<BBitmap>* _bitmap)
{
    int32 width, height;
    Upright(*session, session->cinfo.image_width, session->cinfo.image_height, &width, &height);
    int32 out_width, out_height;
    Upright(*session, session->cinfo.output_width, session->cinfo.output_height, &out_width, &out_height);
    std::unique_ptr<BBitmap> bitmap;
    if (status_t s =
            AllocateBitmap(width, height, B_RGB32, &bitmap, out_width, out_height, LibraryBytes(*session));
        s != B_OK)
        return s;
    std::unique_ptr<uint8[]> strip;
    if (session->cmyk || SwapsSides(session->orientation) || session->orientation > 1) {
        strip.reset(new (std::nothrow) uint8[size_t(session->cinfo.output_width) * 4 * kStripRows]);
        if (!strip)
            return B_NO_MEMORY;
    }
    status_t status = ReadPixels(session, static_cast<uint8*>(bitmap->Bits()), strip.get());
    // A damaged file keeps the rows decoded before the damage, as other viewers show it.
    if (status != B_OK && session->rows_done == 0)
        return status;
    *_bitmap = std::move(bitmap);
    return B_OK;
}

status_t JpegTranslator::Decode(const uint8* data, size_t size, std::unique_ptr<BBitmap>* _bitmap) const
{
    JpegSession session;
    InitSession(&session);
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session, data, size); s != B_OK)
        return s;
    return DecodeSession(&session, _bitmap);
}

// Decodes for a thumbnail at the DCT scale the box allows; a progressive file may stop early (allow_early).
static status_t DecodeReduced(const uint8* data, size_t size, int32 box_width, int32 box_height,
                              bool allow_early, std::unique_ptr<BBitmap>* _picture, bool* _again)
{
    JpegSession session;
    InitSession(&session);
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session, data, size, box_width, box_height); s != B_OK)
        return s;
    const jpeg_decompress_struct& cinfo = session.cinfo;
    session.early = allow_early && cinfo.progressive_mode && cinfo.scale_num < cinfo.scale_denom
                    && cinfo.num_components <= kMaxEarlyComponents;
    if (session.early) {
        for (int c = 0; c < cinfo.num_components; c++)
            session.needed[c] = NeededCoefficients(session, cinfo.comp_info[c]);
    }
    const status_t status = DecodeSession(&session, _picture);
    *_again = session.again;
    return status;
}

status_t JpegTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    std::unique_ptr<BBitmap> picture;
    bool again = false;
    status_t status = DecodeReduced(data, size, box_width, box_height, true, &picture, &again);
    if (again) {
        // A scan script that refines what an earlier, skipped scan held: every scan must be decoded.
        picture.reset();
        status = DecodeReduced(data, size, box_width, box_height, false, &picture, &again);
    }
    if (status != B_OK)
        return status;
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}

status_t JpegTranslator::DecodeSoundThumbnail(const uint8* data, size_t size, int32 box_width,
                                              int32 box_height, std::unique_ptr<BBitmap>* _bitmap) const
{
    if (box_width < 1 || box_height < 1)
        return B_BAD_VALUE;
    JpegSession session;
    InitSession(&session);
    SessionGuard guard{&session};
    if (status_t s = ReadHeader(&session, data, size, box_width, box_height); s != B_OK)
        return s;
    std::unique_ptr<BBitmap> picture;
    if (status_t s = DecodeSession(&session, &picture); s != B_OK)
        return s;
    if (session.error.warnings > 0 || session.rows_done < int32(session.cinfo.output_height))
        return B_ILLEGAL_DATA;
    EndSession(&session);
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}
