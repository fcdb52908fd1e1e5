#include "platform/translation/JpegTranslator.h"

#include "platform/interface/Bitmap.h"
#include "platform/translation/ImageLimits.h"
#include "platform/translation/Orientation.h"
#include "platform/translation/Reduce.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <csetjmp>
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

// Decodes into bits, a packed bitmap of the upright output size. strip is kStripRows rows of output_width
// pixels, used unless the rows can go straight into the bitmap. On a jump, rows_done says how much is there.
static status_t ReadPixels(JpegSession* s, uint8* bits, uint8* strip)
{
    if (setjmp(s->error.jump))
        return B_ILLEGAL_DATA;
    j_decompress_ptr cinfo = &s->cinfo;
    if (!jpeg_start_decompress(cinfo))
        return B_ILLEGAL_DATA;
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
    // Skips whatever follows the last row; the picture is complete whatever this finds.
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
            bytes += size_t(component.width_in_blocks + component.h_samp_factor)
                     * size_t(component.height_in_blocks + component.v_samp_factor) * DCTSIZE2
                     * sizeof(JCOEF);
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

status_t JpegTranslator::DecodeThumbnail(const uint8* data, size_t size, int32 box_width, int32 box_height,
                                         std::unique_ptr<BBitmap>* _bitmap) const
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
    EndSession(&session); // libjpeg's buffers go before the reduction allocates
    return ReduceForThumbnail(std::move(picture), box_width, box_height, _bitmap);
}
