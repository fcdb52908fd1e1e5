// Thumbnails of progressive JPEGs: made from the scans their DCT scale reads, and pixel for pixel what the
// same picture gives when every scan is decoded, or when it is stored baseline (within a few levels where
// a small box takes the chroma from its DC alone). The progressive files are
// transcoded from baseline ones without decoding, as jpegtran does, so both hold the same coefficients.

#include "platform/interface/Bitmap.h"
#include "platform/translation/JpegTranslator.h"
#include "platform/translation/Translator.h"

#include "PhotoFiles.h"
#include "TestSupport.h"
#include "tests/ProcessStatus.h"
#include "tests/Sanitizers.h"
#include "tests/SpawnArgs.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32 kBox = 100;

enum class Layout { kGrey, kYcc420, kYcc444, kYcck };

void Quiet(j_common_ptr)
{
}

// A baseline JPEG of bgra, with an EXIF orientation when not 0.
std::vector<uint8> EncodePixels(const std::vector<uint8>& bgra, int32 width, int32 height, Layout layout,
                                int orientation = 0)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    switch (layout) {
    case Layout::kGrey:
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case Layout::kYcck:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        break;
    default:
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRA;
        break;
    }
    jpeg_set_defaults(&cinfo);
    if (layout == Layout::kYcck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK); // luma and black at 2 x 2, as Photoshop saves CMYK
    if (layout == Layout::kYcc444)
        cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    WriteExifOrientation(&cinfo, orientation);
    std::vector<uint8> row(size_t(width) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8* pixels = &bgra[size_t(cinfo.next_scanline) * size_t(width) * 4];
        for (int32 x = 0; x < width; x++) {
            if (layout == Layout::kGrey)
                row[size_t(x)] = uint8((pixels[x * 4] + pixels[x * 4 + 2]) / 2); // the stripes and the edge
            else if (layout == Layout::kYcck) // ink: the complement of R, G, B, and a black of its own
                for (int i = 0; i < 4; i++)
                    row[size_t(x) * 4 + size_t(i)] = uint8(i < 3 ? 255 - pixels[x * 4 + 2 - i] : x % 97);
            else
                std::memcpy(&row[size_t(x) * 4], &pixels[x * 4], 4);
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&cinfo, &rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8> file(out, out + out_size);
    free(out);
    return file;
}

// A baseline JPEG of PhotoPixels (or of one flat grey), with an EXIF orientation when not 0.
std::vector<uint8> EncodeBaseline(int32 width, int32 height, Layout layout, int orientation = 0,
                                  bool flat = false)
{
    return EncodePixels(flat ? std::vector<uint8>(size_t(width) * size_t(height) * 4, 0x80)
                             : PhotoPixels(width, height, false),
                        width, height, layout, orientation);
}

using Script = std::vector<jpeg_scan_info>;

jpeg_scan_info Scan(std::vector<int> components, int ss, int se, int ah, int al)
{
    jpeg_scan_info scan{};
    scan.comps_in_scan = int(components.size());
    for (size_t i = 0; i < components.size(); i++)
        scan.component_index[i] = components[i];
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    return scan;
}

std::vector<int> All(int components)
{
    std::vector<int> all;
    for (int c = 0; c < components; c++)
        all.push_back(c);
    return all;
}

// The DC coefficients by successive approximation, the lowest bit sent last, after every AC scan.
Script SplitDc(int components)
{
    Script script = {Scan(All(components), 0, 0, 0, 1)};
    for (int c = 0; c < components; c++)
        script.push_back(Scan({c}, 1, 63, 0, 0));
    script.push_back(Scan(All(components), 0, 0, 1, 0));
    return script;
}

// Each component's DC in a scan of its own, after the AC of the component before.
Script SeparateDc(int components)
{
    Script script;
    for (int c = 0; c < components; c++) {
        script.push_back(Scan({c}, 0, 0, 0, 0));
        script.push_back(Scan({c}, 1, 63, 0, 0));
    }
    return script;
}

// One scan per AC coefficient of the first component, in two halves by successive approximation: 127 scans.
Script ManyScans(int components)
{
    Script script = {Scan(All(components), 0, 0, 0, 0)};
    for (int al = 1; al >= 0; al--) {
        for (int k = 1; k < 64; k++)
            script.push_back(Scan({0}, k, k, al == 1 ? 0 : 1, al));
    }
    for (int c = 1; c < components; c++)
        script.push_back(Scan({c}, 1, 63, 0, 0));
    return script;
}

// A second component whose coefficient 3 (row 2, which a 2 x 2 transform never reads) comes alone first, and
// is then refined in a scan with coefficients it does read: a decode that skipped the first cannot decode
// the second.
Script RefinesASkippedBand(int components)
{
    Script script = {Scan(All(components), 0, 0, 0, 0), Scan({0}, 1, 63, 0, 0)};
    for (int c = 1; c < components; c++) {
        script.push_back(Scan({c}, 3, 3, 0, 1));
        script.push_back(Scan({c}, 1, 2, 0, 1));
        script.push_back(Scan({c}, 4, 63, 0, 1));
        script.push_back(Scan({c}, 1, 63, 1, 0));
    }
    return script;
}

// The baseline file's coefficients rewritten progressive with script (libjpeg's standard progression, as
// `jpegtran -progressive` writes it, when empty), its markers kept, with a restart marker every
// restart_interval MCUs when not 0, arithmetic-coded when asked.
std::vector<uint8> Transcode(const std::vector<uint8>& baseline, const Script& script = {},
                             unsigned int restart_interval = 0, bool arithmetic = false)
{
    jpeg_decompress_struct in;
    jpeg_error_mgr in_error;
    in.err = jpeg_std_error(&in_error);
    in_error.output_message = Quiet;
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, baseline.data(), (unsigned long)baseline.size());
    jpeg_save_markers(&in, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);

    jpeg_compress_struct out;
    jpeg_error_mgr out_error;
    out.err = jpeg_std_error(&out_error);
    jpeg_create_compress(&out);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &bytes, &size);
    jpeg_copy_critical_parameters(&in, &out);
    if (script.empty()) {
        jpeg_simple_progression(&out);
    } else {
        out.scan_info = script.data();
        out.num_scans = int(script.size());
    }
    out.restart_interval = restart_interval;
    out.arith_code = arithmetic;
    jpeg_write_coefficients(&out, coefficients);
    for (jpeg_saved_marker_ptr m = in.marker_list; m != nullptr; m = m->next)
        jpeg_write_marker(&out, m->marker, m->data, m->data_length);
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    std::vector<uint8> file(bytes, bytes + size);
    free(bytes);
    return file;
}

// Where each scan's header (FF DA) starts.
std::vector<size_t> ScanOffsets(const std::vector<uint8>& file)
{
    std::vector<size_t> offsets;
    for (size_t i = 2; i + 1 < file.size(); i++) {
        if (file[i] == 0xff && file[i + 1] == 0xda)
            offsets.push_back(i);
    }
    return offsets;
}

struct Reference {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    jmp_buf jump;
};

void ReferenceErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<Reference*>(cinfo)->jump, 1);
}

// The steps that may jump hold nothing with a destructor.
bool StartReference(Reference* r, const std::vector<uint8>& file, unsigned int eighths)
{
    if (setjmp(r->jump))
        return false;
    jpeg_mem_src(&r->cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&r->cinfo, TRUE);
    r->cinfo.out_color_space = JCS_EXT_BGRA;
    r->cinfo.scale_num = eighths;
    r->cinfo.scale_denom = 8;
    jpeg_start_decompress(&r->cinfo);
    return true;
}

bool ReadReference(Reference* r, uint8* bits, size_t row_bytes)
{
    if (setjmp(r->jump))
        return false;
    while (r->cinfo.output_scanline < r->cinfo.output_height) {
        JSAMPROW row = bits + size_t(r->cinfo.output_scanline) * row_bytes;
        jpeg_read_scanlines(&r->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&r->cinfo);
    return true;
}

// The thumbnail libjpeg gives without stopping early: every scan decoded (a truncated file up to its end,
// with libjpeg's block smoothing, as a plain decode does) at eighths/8, then reduced as the translator
// reduces for box.
// None for a file libjpeg refuses or warns about more than 100 times, where the translator gives up. For
// upright colour and grey files.
std::unique_ptr<BBitmap> ReferenceThumbnail(const std::vector<uint8>& file, int32 box = kBox,
                                            unsigned int eighths = 1)
{
    Reference r;
    r.cinfo.err = jpeg_std_error(&r.error);
    r.error.output_message = Quiet;
    r.error.error_exit = ReferenceErrorExit;
    jpeg_create_decompress(&r.cinfo);
    std::unique_ptr<BBitmap> picture;
    bool read = StartReference(&r, file, eighths)
                && AllocateBitmap(r.cinfo.image_width, r.cinfo.image_height, B_RGB32, &picture,
                                  r.cinfo.output_width, r.cinfo.output_height)
                       == B_OK
                && ReadReference(&r, static_cast<uint8*>(picture->Bits()), size_t(picture->BytesPerRow()));
    read = read && r.error.num_warnings <= 100;
    jpeg_destroy_decompress(&r.cinfo);
    std::unique_ptr<BBitmap> thumbnail;
    if (!read || ReduceForThumbnail(std::move(picture), box, box, &thumbnail) != B_OK)
        return nullptr;
    return thumbnail;
}

std::unique_ptr<BBitmap> Thumbnail(const std::vector<uint8>& file, int32 box = kBox)
{
    static const JpegTranslator translator;
    std::unique_ptr<BBitmap> bitmap;
    if (translator.DecodeThumbnail(file.data(), file.size(), box, box, &bitmap) != B_OK)
        return nullptr;
    return bitmap;
}

// Same bounds, same store, same bytes; the first differing pixel otherwise.
testing::AssertionResult SameBitmap(const BBitmap* a, const BBitmap* b)
{
    if (a == nullptr || b == nullptr)
        return testing::AssertionFailure() << (a == nullptr ? "first" : "second") << " bitmap missing";
    if (a->Bounds() != b->Bounds() || a->StoredWidth() != b->StoredWidth()
        || a->StoredHeight() != b->StoredHeight() || a->BitsLength() != b->BitsLength())
        return testing::AssertionFailure()
               << "sizes differ: stores " << a->StoredWidth() << " x " << a->StoredHeight() << " and "
               << b->StoredWidth() << " x " << b->StoredHeight();
    const auto* pa = static_cast<const uint8*>(a->Bits());
    const auto* pb = static_cast<const uint8*>(b->Bits());
    for (int32 i = 0; i < a->BitsLength(); i++) {
        if (pa[i] != pb[i]) {
            const int32 pixel = i / 4;
            return testing::AssertionFailure()
                   << "pixel (" << pixel % a->StoredWidth() << ", " << pixel / a->StoredWidth() << ") byte "
                   << i % 4 << ": " << int(pa[i]) << " and " << int(pb[i]);
        }
    }
    return testing::AssertionSuccess();
}

struct Case {
    const char* name;
    Layout layout;
    int orientation;
    Script (*script)(int components); // nullptr: libjpeg's standard progression
    unsigned int restart_interval;
    bool arithmetic = false;
    // A larger box takes a larger DCT scale (of the 1203 x 917 pictures): 250 takes 2/8, where the luma's
    // transform is 2 x 2 and a 4:2:0 file's chroma's 4 x 4; 500 takes 4/8.
    int32 box = kBox;
    unsigned int eighths = 1;
};

int Components(Layout layout)
{
    return layout == Layout::kGrey ? 1 : layout == Layout::kYcck ? 4 : 3;
}

const Case kCases[] = {
    {"Colour420", Layout::kYcc420, 0, nullptr, 0},
    {"Colour444", Layout::kYcc444, 0, nullptr, 0},
    {"Grey", Layout::kGrey, 0, nullptr, 0},
    {"Cmyk", Layout::kYcck, 0, nullptr, 0},
    {"TurnedByExif", Layout::kYcc420, 6, nullptr, 0},
    {"MirroredByExif", Layout::kGrey, 5, nullptr, 0},
    {"RestartMarkers", Layout::kYcc420, 0, nullptr, 7},
    {"RestartEveryMcu", Layout::kGrey, 0, nullptr, 1},
    {"SplitDc", Layout::kYcc420, 0, SplitDc, 0},
    {"SplitDcGrey", Layout::kGrey, 0, SplitDc, 0},
    {"SplitDcCmyk", Layout::kYcck, 8, SplitDc, 0},
    {"SeparateDc", Layout::kYcc444, 0, SeparateDc, 0},
    {"ManyScans", Layout::kYcc420, 0, ManyScans, 0},
    {"ManyScansWithRestarts", Layout::kGrey, 3, ManyScans, 5},
    {"RefinesASkippedBand", Layout::kYcc420, 0, RefinesASkippedBand, 0},
    {"Arithmetic", Layout::kYcc420, 0, nullptr, 0, true},
    {"ArithmeticWithRestarts", Layout::kGrey, 0, nullptr, 4, true},
    {"QuarterScale", Layout::kYcc420, 0, nullptr, 0, false, 250, 2},
    {"QuarterScaleSplitDc", Layout::kYcc444, 0, SplitDc, 0, false, 250, 2},
    {"HalfScale", Layout::kYcc420, 0, nullptr, 0, false, 500, 4},
    {"HalfScaleGrey", Layout::kGrey, 0, ManyScans, 0, false, 500, 4},
};

class ProgressiveJpegTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        baseline = EncodeBaseline(1203, 917, c.layout, c.orientation);
        progressive = Transcode(baseline, c.script != nullptr ? c.script(Components(c.layout)) : Script{},
                                c.restart_interval, c.arithmetic);
        ASSERT_GT(ScanOffsets(progressive).size(), 2u);
    }
    std::vector<uint8> baseline;
    std::vector<uint8> progressive;
};

// The thumbnail is the baseline file's, byte for byte; and, where libjpeg alone can make it, the one every
// scan decoded gives.
TEST_P(ProgressiveJpegTest, ThumbnailIsTheFullDecodes)
{
    const Case& c = GetParam();
    const std::unique_ptr<BBitmap> thumbnail = Thumbnail(progressive, c.box);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_TRUE(thumbnail->IsReduced());
    EXPECT_TRUE(SameBitmap(thumbnail.get(), Thumbnail(baseline, c.box).get()));
    if (c.orientation == 0 && c.layout != Layout::kYcck) {
        EXPECT_TRUE(SameBitmap(thumbnail.get(), ReferenceThumbnail(progressive, c.box, c.eighths).get()));
    }
}

// A file cut after any scan gives a thumbnail with the picture's bounds: until the scans the scale reads are
// all there, the one libjpeg makes of what there is, as before; from then on the whole file's.
TEST_P(ProgressiveJpegTest, CutAfterAnyScan)
{
    const Case& c = GetParam();
    const std::unique_ptr<BBitmap> whole = Thumbnail(progressive, c.box);
    ASSERT_NE(whole, nullptr);
    const std::vector<size_t> scans = ScanOffsets(progressive);
    bool complete_seen = false;
    // Every scan of an ordinary script; about 16 spread over a long one.
    const size_t stride = std::max<size_t>(1, scans.size() / 16);
    for (size_t i = 1; i <= scans.size(); i += (i + stride <= scans.size() ? stride : 1)) {
        // Up to the next scan's header (or the end-of-image marker), and into the middle of the scan's data,
        // which ends at the first marker (a restart marker's FF is followed by D0..D7, data's by 00).
        const size_t end = i < scans.size() ? scans[i] : progressive.size() - 2;
        size_t data =
            scans[i - 1] + 2 + (size_t(progressive[scans[i - 1] + 2]) << 8 | progressive[scans[i - 1] + 3]);
        size_t data_end = data;
        while (data_end + 1 < end
               && !(progressive[data_end] == 0xff && progressive[data_end + 1] != 0
                    && (progressive[data_end + 1] < 0xd0 || progressive[data_end + 1] > 0xd7)))
            data_end++;
        for (const size_t cut : {(data + data_end) / 2, end}) {
            const std::vector<uint8> part(progressive.begin(), progressive.begin() + std::ptrdiff_t(cut));
            const std::unique_ptr<BBitmap> thumbnail = Thumbnail(part, c.box);
            if (thumbnail != nullptr) {
                EXPECT_EQ(thumbnail->Bounds(), whole->Bounds());
            }
            const bool same = SameBitmap(thumbnail.get(), whole.get());
            if (cut == end) {
                complete_seen = complete_seen || same;
            } else if (complete_seen) {
                EXPECT_TRUE(same) << "cut at " << cut << " inside scan " << i;
            }
            if (complete_seen)
                continue;
            if (c.orientation == 0 && c.layout != Layout::kYcck) {
                const std::unique_ptr<BBitmap> reference = ReferenceThumbnail(part, c.box, c.eighths);
                if (reference == nullptr) {
                    EXPECT_EQ(thumbnail, nullptr) << "cut at " << cut;
                } else {
                    EXPECT_TRUE(SameBitmap(thumbnail.get(), reference.get())) << "cut at " << cut;
                }
            } else {
                EXPECT_TRUE(thumbnail != nullptr || c.restart_interval != 0) << "cut at " << cut;
            }
        }
    }
    EXPECT_TRUE(complete_seen);
}

INSTANTIATE_TEST_SUITE_P(Files, ProgressiveJpegTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Writes garbage over the data of the AC scans of the component numbered id (libjpeg numbers the luma 1,
// the chroma 2 and 3), with no FF, so no marker appears or goes; gives how many.
int SpoilAcScans(std::vector<uint8>* file, int id)
{
    std::vector<uint8>& bytes = *file;
    int spoilt = 0;
    for (const size_t scan : ScanOffsets(bytes)) {
        // FF DA, length, Ns, then Ns pairs of component id and tables, then Ss.
        const size_t header = size_t(bytes[scan + 2]) << 8 | bytes[scan + 3];
        const int ns = bytes[scan + 4];
        const int ss = bytes[scan + 5 + size_t(ns) * 2];
        if (ns != 1 || bytes[scan + 5] != id || ss == 0)
            continue;
        for (size_t b = scan + 2 + header; b < bytes.size() && bytes[b] != 0xff; b++)
            bytes[b] = uint8(b * 37 % 255); // 0..254
        spoilt++;
    }
    return spoilt;
}

// At 1/8 the luma's transform reads its DC alone, so its AC scans are skipped or never reached: garbage
// over their data leaves the thumbnail as it was.
TEST(ProgressiveJpegStopTest, LumaAcScansAreNotDecoded)
{
    for (const Layout layout : {Layout::kGrey, Layout::kYcc420}) {
        SCOPED_TRACE(layout == Layout::kGrey ? "grey" : "colour");
        const std::vector<uint8> clean = Transcode(EncodeBaseline(1600, 1200, layout));
        std::vector<uint8> spoiled = clean;
        EXPECT_GE(SpoilAcScans(&spoiled, 1), 3);
        EXPECT_TRUE(SameBitmap(Thumbnail(spoiled).get(), Thumbnail(clean).get()));

        // Decoded, the garbage breaks the full-size picture: for grey past the 100 warnings the translator
        // bears, so a thumbnail that had decoded it (even by falling back to a whole decode) would be none.
        static const JpegTranslator translator;
        std::unique_ptr<BBitmap> full_clean, full_spoiled;
        ASSERT_EQ(translator.Decode(clean.data(), clean.size(), &full_clean), B_OK);
        const status_t status = translator.Decode(spoiled.data(), spoiled.size(), &full_spoiled);
        if (layout == Layout::kGrey) {
            EXPECT_NE(status, B_OK);
        } else if (status == B_OK) {
            EXPECT_FALSE(SameBitmap(full_spoiled.get(), full_clean.get()));
        }
    }
}

// PhotoPixels with colour noise over two thirds of its 64-pixel squares, faint in some and strong in
// others: a 4:2:0 file of it has chroma coefficients, zero and not, in every row of its blocks.
std::vector<uint8> NoisyPixels(int32 width, int32 height)
{
    std::vector<uint8> bgra = PhotoPixels(width, height, false);
    uint32 state = 1;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            const int strength = (x / 64 + y / 64) % 3 * 48;
            uint8* pixel = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int i = 0; i < 3; i++) {
                state = state * 1664525u + 1013904223u;
                const int noise = strength == 0 ? 0 : int(state >> 24) % (strength + 1) - strength / 2;
                pixel[i] = uint8(std::clamp(int(pixel[i]) + noise, 0, 255));
            }
        }
    }
    return bgra;
}

// The DC, then the chroma's AC in two halves by successive approximation, then the luma's AC.
Script ChromaRefinedFirst(int components)
{
    Script script = {Scan(All(components), 0, 0, 0, 0)};
    for (int c = 1; c < components; c++)
        script.push_back(Scan({c}, 1, 63, 0, 1));
    for (int c = 1; c < components; c++)
        script.push_back(Scan({c}, 1, 63, 1, 0));
    script.push_back(Scan({0}, 1, 63, 0, 0));
    return script;
}

// A 4:2:0 file's chroma keeps only what its 2 x 2 transform reads, but its refinement scans refine the
// other coefficients too, and read a bit for each one not zero. The file ends before its last scan, the
// luma's AC: the thumbnail is still the baseline file's, which a decode of every scan would not give
// (libjpeg's block smoothing of a component without AC changes its DC), so it is made from the scans the
// thumbnail reads, refinements and all.
TEST(ProgressiveJpegStopTest, ChromaRefinementsOfCoefficientsNotKept)
{
    struct Coding {
        const char* name;
        unsigned int restart_interval;
        bool arithmetic;
    };
    // Both entropy codings refine: Huffman skips zero coefficients in its runs, arithmetic coding finds
    // the end of a block's band from the last one not zero.
    const Coding codings[] = {
        {"Huffman", 0, false},
        {"restart markers", 3, false},
        {"arithmetic", 0, true},
    };
    const std::vector<uint8> baseline = EncodePixels(NoisyPixels(1203, 917), 1203, 917, Layout::kYcc420);
    const std::unique_ptr<BBitmap> expected = Thumbnail(baseline);
    ASSERT_NE(expected, nullptr);
    for (const Coding& coding : codings) {
        SCOPED_TRACE(coding.name);
        const std::vector<uint8> file =
            Transcode(baseline, ChromaRefinedFirst(3), coding.restart_interval, coding.arithmetic);
        const std::vector<size_t> scans = ScanOffsets(file);
        ASSERT_GE(scans.size(), 3u);
        const std::vector<uint8> cut(file.begin(), file.begin() + std::ptrdiff_t(scans.back()));
        EXPECT_TRUE(SameBitmap(Thumbnail(cut).get(), expected.get()));
        EXPECT_FALSE(SameBitmap(ReferenceThumbnail(cut).get(), expected.get()))
            << "every scan decoded, the file's end must show";
    }
}

// The luma of a B, G, R pixel, in 1/1000 of a level.
int LumaMilli(const uint8* p)
{
    return 299 * p[2] + 587 * p[1] + 114 * p[0];
}

// Where a 4:2:0 file's chroma at 1/8, one DC a 16 x 16 block, is at least as fine as the thumbnail's store
// (a box of 40 for 1203 x 917: 76 x 58 blocks for a store of 41 x 32), the chroma's AC scans are not
// decoded, so garbage over them changes nothing; the thumbnail's luma is the full decode's, and its colours
// differ from it by a few levels where a store pixel cuts through a block. A larger box keeps the 2 x 2
// transform's coefficients, which the other tests of this file find pixel for pixel.
TEST(ProgressiveJpegStopTest, ChromaFromItsDcWhereThatIsFinerThanTheThumbnail)
{
    constexpr int32 kSmallBox = 40;
    struct Coding {
        const char* name;
        int orientation;
        unsigned int restart_interval;
        bool arithmetic;
    };
    const Coding codings[] = {
        {"Huffman", 0, 0, false},
        {"turned by EXIF", 6, 0, false},
        {"restart markers", 0, 3, false},
        {"arithmetic", 0, 0, true},
    };
    for (const Coding& coding : codings) {
        SCOPED_TRACE(coding.name);
        const std::vector<uint8> baseline =
            EncodePixels(NoisyPixels(1203, 917), 1203, 917, Layout::kYcc420, coding.orientation);
        const std::vector<uint8> file = Transcode(baseline, {}, coding.restart_interval, coding.arithmetic);
        const std::unique_ptr<BBitmap> thumbnail = Thumbnail(file, kSmallBox);
        const std::unique_ptr<BBitmap> every = Thumbnail(baseline, kSmallBox);
        ASSERT_NE(thumbnail, nullptr);
        ASSERT_NE(every, nullptr);
        ASSERT_EQ(thumbnail->StoredWidth(), every->StoredWidth());
        ASSERT_EQ(thumbnail->StoredHeight(), every->StoredHeight());
        EXPECT_EQ(thumbnail->Bounds(), every->Bounds());

        const auto* a = static_cast<const uint8*>(thumbnail->Bits());
        const auto* b = static_cast<const uint8*>(every->Bits());
        const int32 pixels = thumbnail->BitsLength() / 4;
        long total = 0;
        int worst = 0, worst_luma = 0;
        for (int32 i = 0; i < pixels; i++) {
            for (int c = 0; c < 3; c++) {
                const int difference = std::abs(int(a[i * 4 + c]) - int(b[i * 4 + c]));
                total += difference;
                worst = std::max(worst, difference);
            }
            worst_luma = std::max(worst_luma, std::abs(LumaMilli(&a[i * 4]) - LumaMilli(&b[i * 4])));
        }
        // Rounding of each channel and clamping at 0 and 255 move the luma by about a level at most.
        EXPECT_LE(worst_luma, 1500) << "luma, in 1/1000 of a level";
        EXPECT_LE(double(total) / (pixels * 3), 0.75) << "mean channel difference";
        EXPECT_LE(worst, 8) << "largest channel difference";
        EXPECT_GT(worst, 0) << "the chroma's AC would have made no difference: the fixture shows nothing";

        std::vector<uint8> spoiled = file;
        EXPECT_GE(SpoilAcScans(&spoiled, 2) + SpoilAcScans(&spoiled, 3), 2);
        EXPECT_TRUE(SameBitmap(Thumbnail(spoiled, kSmallBox).get(), thumbnail.get()));
    }
}

// The peak resident size of this process since the last reset, in KiB.
long PeakKiB()
{
    return StatusKiB("VmHWM:");
}

// Runs work in a child process and gives its result and how far the child's peak resident size grew
// while it ran, in KiB; {-1, 0} when the child could not report.
struct ChildRun {
    long result = -1;
    long peak_growth_kib = 0;
};

ChildRun InChild(const std::function<long()>& work)
{
    ChildRun run;
    int report[2];
    if (pipe(report) != 0)
        return run;
    const pid_t child = fork();
    if (child < 0)
        return run;
    if (child == 0) {
        close(report[0]);
        ResetPeakMemory(); // the peak starts again from here
        const long before = PeakKiB();
        ChildRun mine;
        mine.result = work();
        mine.peak_growth_kib = PeakKiB() - before;
        (void)!write(report[1], &mine, sizeof(mine));
        _exit(0);
    }
    close(report[1]);
    if (read(report[0], &run, sizeof(run)) != ssize_t(sizeof(run)))
        run = ChildRun();
    close(report[0]);
    int status = 0;
    (void)waitpid(child, &status, 0);
    return run;
}

// A scan bomb: a flat 4096 x 4096 grey file whose last scan comes a thousand times more. The scan limit
// still refuses the full-size decode; the thumbnail comes from the first scans, and a child process making
// it grows its peak by less than a child that only fills a bitmap of the picture's full size (64 MiB, what
// a decode without DCT scaling would need at least): the coefficients libjpeg keeps (32 MiB) and the
// thumbnail, however many scans follow. Measured against that peer in the same run, so that the
// sanitizers' shadow memory, which grows both, does not count.
TEST(ProgressiveJpegStopTest, ScanBombGivesAThumbnailInBoundedMemory)
{
    const std::vector<uint8> file = Transcode(EncodeBaseline(4096, 4096, Layout::kGrey, 0, true));
    const std::vector<size_t> scans = ScanOffsets(file);
    ASSERT_GT(scans.size(), 2u);
    std::vector<uint8> bomb(file.begin(), file.end() - 2);
    for (int i = 0; i < 1000; i++)
        bomb.insert(bomb.end(), file.begin() + std::ptrdiff_t(scans.back()), file.end() - 2);
    bomb.insert(bomb.end(), {0xff, 0xd9});

    static const JpegTranslator translator;
    std::unique_ptr<BBitmap> full;
    EXPECT_NE(translator.Decode(bomb.data(), bomb.size(), &full), B_OK);

    const ChildRun thumbnail = InChild([&bomb] {
        std::unique_ptr<BBitmap> bitmap;
        if (translator.DecodeThumbnail(bomb.data(), bomb.size(), kBox, kBox, &bitmap) != B_OK)
            return -1L;
        return long(bitmap->StoredWidth());
    });
    const ChildRun picture = InChild([] {
        std::unique_ptr<BBitmap> bitmap;
        if (AllocateBitmap(4096, 4096, B_RGB32, &bitmap) != B_OK)
            return -1L;
        std::memset(bitmap->Bits(), 0x80, size_t(bitmap->BitsLength()));
        return long(static_cast<volatile uint8*>(bitmap->Bits())[12345]);
    });
    EXPECT_EQ(thumbnail.result, long(kBox + 1)) << "the thumbnail's stored width";
    ASSERT_EQ(picture.result, 0x80);
    EXPECT_LT(thumbnail.peak_growth_kib, picture.peak_growth_kib)
        << "peak growth in KiB of the thumbnail decode and of the full-size bitmap";
}

// A component whose thumbnail reads only the DC keeps only the DC, not libjpeg's 64 coefficients a block:
// a flat 4096 x 4096 file, grey or 4:4:4 colour, whose coefficients would take 32 or 96 MiB, grows a child
// making its thumbnail by less than a child filling 8 MiB. Measured against that peer in the same run.
TEST(ProgressiveJpegStopTest, FullResolutionComponentsKeepOnlyTheirDc)
{
    // Mapped afresh: memory this process freed earlier would be filled without growing the peak.
    const ChildRun peer = InChild([] {
        constexpr size_t kBytes = size_t(8) << 20;
        void* bytes = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            return -1L;
        std::memset(bytes, 0x80, kBytes);
        return long(static_cast<volatile uint8*>(bytes)[12345]);
    });
    ASSERT_EQ(peer.result, 0x80);
    for (const Layout layout : {Layout::kGrey, Layout::kYcc444}) {
        SCOPED_TRACE(layout == Layout::kGrey ? "grey" : "4:4:4");
        const std::vector<uint8> file = Transcode(EncodeBaseline(4096, 4096, layout, 0, true));
        static const JpegTranslator translator;
        const ChildRun thumbnail = InChild([&file] {
            std::unique_ptr<BBitmap> bitmap;
            if (translator.DecodeThumbnail(file.data(), file.size(), kBox, kBox, &bitmap) != B_OK)
                return -1L;
            return long(bitmap->StoredWidth());
        });
        EXPECT_EQ(thumbnail.result, long(kBox + 1)) << "the thumbnail's stored width";
        EXPECT_LT(thumbnail.peak_growth_kib, peer.peak_growth_kib)
            << "peak growth in KiB of the thumbnail decode and of 8 MiB filled";
    }
}

// A decode that cannot get memory for the coefficients says so, B_NO_MEMORY, and not that the file is
// damaged, which would have it recorded as failed. In a fresh child process (this test program again, for
// this test alone, so that no memory freed by earlier tests is there to reuse), whose address space is
// capped a few MiB above what it has mapped: room for the thumbnail's bitmap, none for the 16 MiB of
// chroma coefficients, which a box of 300 needs beside the DC (a box of 100 would take the chroma's DC
// alone).
TEST(ProgressiveJpegStopTest, NoMemoryForTheCoefficientsIsNoDamage)
{
    constexpr int32 kLargerBox = 300;
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers map their own memory as the process goes, which a cap would deny";
    if (getenv("PICTAVO_CAPPED_DECODE") != nullptr) {
        const std::vector<uint8> file = Transcode(EncodeBaseline(4096, 4096, Layout::kYcc420, 0, true));
        const rlim_t cap = rlim_t(StatusKiB("VmSize:")) * 1024 + (rlim_t(4) << 20);
        const rlimit limit = {cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        static const JpegTranslator translator;
        std::unique_ptr<BBitmap> bitmap;
        const status_t status =
            translator.DecodeThumbnail(file.data(), file.size(), kLargerBox, kLargerBox, &bitmap);
        _exit(status == B_NO_MEMORY ? 0 : status == B_OK ? 3 : 1);
    }
    const int status = RunTestAlone("ProgressiveJpegStopTest.NoMemoryForTheCoefficientsIsNoDamage",
                                    "PICTAVO_CAPPED_DECODE", "1");
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error; 2: no cap; 3: decoded after all";
}

} // namespace
