// The libraries of the newer formats (HEIF, AVIF, JPEG XL, camera RAW, SVG) and of TIFF, WebP and GIF are
// opened the first time the program calls one of their functions, not when it starts. With the codecs and
// toolkits they bring along they are more than half of the program's libraries, and mapping and relocating
// them (and libjxl's and libde265's static initialisers, which time the clock and fill tables) took longer
// than the rest of the start to the first window; most folders never need them.
//
// Pango and the GLib it is built on (with HarfBuzz, FriBidi, GIO and what they bring, sixteen libraries) are
// opened the same way, by the first text measured or drawn: at start that is the fonts' set-up, on a thread
// of its own beside the display's opening (TextRenderer.cpp), where loading them before main held up
// everything else. The display kit shapes the text, but its functions are forwarded here, with the others.
//
// libjpeg, libdeflate and Nettle are opened the same way, by the first JPEG decoded, the first cache entry
// written or read and the first cache entry named: on the loader's threads, not before the first window.
//
// Each function the translators call is defined here under its own name, with the type its header
// declares (a definition that differs from the header does not compile), and forwards to the library's
// function, which it looks up once. The executable then needs no symbol of these libraries, and the
// linker, told --as-needed, leaves them out. A function used elsewhere but missing here still links
// against the library itself: the program then works as before, only without the saving, and the
// start-up test that lists the libraries loaded at start says so.
//
// The file names are the ones the linker would have recorded (the libraries' sonames), found by the
// build.

#include <avif/avif.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <gif_lib.h>
#include <libdeflate.h>
#include <nettle/md5.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <jpeglib.h> // after <cstdio>, which it needs

namespace {

// Constant-initialised: no static constructor runs for these.
struct Library {
    constexpr explicit Library(const char* file)
        : file(file)
    {
    }
    const char* const file;
    std::once_flag opened;
    void* handle = nullptr;
};

constinit Library heif(PICTAVO_HEIF_SONAME);
constinit Library avif(PICTAVO_AVIF_SONAME);
constinit Library jxl(PICTAVO_JXL_SONAME);
constinit Library raw(PICTAVO_RAW_SONAME);
constinit Library svg(PICTAVO_SVG_SONAME); // and, through it, the GIO it is built on
constinit Library libtiff(PICTAVO_TIFF_SONAME); // and the codecs only TIFF files use (LERC, JBIG)
constinit Library webp(PICTAVO_WEBP_SONAME);
constinit Library webp_demux(PICTAVO_WEBP_DEMUX_SONAME);
constinit Library gif(PICTAVO_GIF_SONAME);
constinit Library jpeg(PICTAVO_JPEG_SONAME);
constinit Library deflate(PICTAVO_DEFLATE_SONAME);
constinit Library nettle(PICTAVO_NETTLE_SONAME);
// Pango for Cairo, and through it Pango, GObject and GLib, whose functions are found through it too.
constinit Library text(PICTAVO_PANGOCAIRO_SONAME);

// The address of the library's function. A library that cannot be opened is an installation that lacks
// a library the program was built with: nothing can be decoded in its place, so the program says which
// and ends, as the dynamic loader would have at start.
// The library's handle, opened the first time it is asked for; null when it cannot be opened.
void* Handle(Library& library)
{
    std::call_once(library.opened,
                   [&library] { library.handle = dlopen(library.file, RTLD_LAZY | RTLD_LOCAL); });
    return library.handle;
}

void* Function(Library& library, const char* name)
{
    void* handle = Handle(library);
    void* function = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (function == nullptr) {
        const char* error = dlerror();
        fprintf(stderr, "%s: cannot load %s from %s: %s\n", program_invocation_short_name, name, library.file,
                error != nullptr ? error : "not found");
        abort();
    }
    return function;
}

} // namespace

// Defines the function `name` of `library`, with its return type, its parameters and their names.
#define LAZY(library, type, name, parameters, arguments)                                                     \
    extern "C" type name parameters                                                                          \
    {                                                                                                        \
        static const auto real = reinterpret_cast<decltype(&name)>(Function(library, #name));                \
        return real arguments;                                                                               \
    }

// The same, kept out of the program's exported symbols: where a library already loaded calls the function
// (GLib's own libraries call g_free as they load), it then reaches the library's function, not this one,
// which would open the library it is itself being called from.
#define LAZY_UNEXPORTED(library, type, name, parameters, arguments)                                          \
    extern "C" __attribute__((visibility("hidden"))) type name parameters                                    \
    {                                                                                                        \
        static const auto real = reinterpret_cast<decltype(&name)>(Function(library, #name));                \
        return real arguments;                                                                               \
    }

// HEIF (libheif)
LAZY(heif, heif_context*, heif_context_alloc, (), ())
LAZY(heif, void, heif_context_free, (heif_context * a), (a))
LAZY(heif, heif_error, heif_context_get_primary_image_handle, (heif_context * a, heif_image_handle** b),
     (a, b))
LAZY(heif, heif_error, heif_context_read_from_memory_without_copy,
     (heif_context * a, const void* b, size_t c, const heif_reading_options* d), (a, b, c, d))
LAZY(heif, void, heif_context_set_max_decoding_threads, (heif_context * a, int b), (a, b))
LAZY(heif, void, heif_context_set_maximum_image_size_limit, (heif_context * a, int b), (a, b))
LAZY(heif, heif_error, heif_decode_image,
     (const heif_image_handle* a, heif_image** b, heif_colorspace c, heif_chroma d,
      const heif_decoding_options* e),
     (a, b, c, d, e))
LAZY(heif, heif_decoding_options*, heif_decoding_options_alloc, (), ())
LAZY(heif, void, heif_decoding_options_free, (heif_decoding_options * a), (a))
LAZY(heif, int, heif_image_get_bits_per_pixel_range, (const heif_image* a, heif_channel b), (a, b))
LAZY(heif, int, heif_image_get_height, (const heif_image* a, heif_channel b), (a, b))
LAZY(heif, const uint8_t*, heif_image_get_plane_readonly, (const heif_image* a, heif_channel b, int* c),
     (a, b, c))
LAZY(heif, int, heif_image_get_width, (const heif_image* a, heif_channel b), (a, b))
LAZY(heif, int, heif_image_handle_get_height, (const heif_image_handle* a), (a))
LAZY(heif, int, heif_image_handle_get_list_of_thumbnail_IDs,
     (const heif_image_handle* a, heif_item_id* b, int c), (a, b, c))
LAZY(heif, int, heif_image_handle_get_luma_bits_per_pixel, (const heif_image_handle* a), (a))
LAZY(heif, heif_error, heif_image_handle_get_nclx_color_profile,
     (const heif_image_handle* a, heif_color_profile_nclx** b), (a, b))
LAZY(heif, int, heif_image_handle_get_number_of_thumbnails, (const heif_image_handle* a), (a))
LAZY(heif, heif_error, heif_image_handle_get_thumbnail,
     (const heif_image_handle* a, heif_item_id b, heif_image_handle** c), (a, b, c))
LAZY(heif, int, heif_image_handle_get_width, (const heif_image_handle* a), (a))
LAZY(heif, int, heif_image_handle_has_alpha_channel, (const heif_image_handle* a), (a))
LAZY(heif, int, heif_image_handle_is_premultiplied_alpha, (const heif_image_handle* a), (a))
LAZY(heif, void, heif_image_handle_release, (const heif_image_handle* a), (a))
LAZY(heif, void, heif_image_release, (const heif_image* a), (a))
LAZY(heif, heif_error, heif_init, (heif_init_params * a), (a))
LAZY(heif, void, heif_nclx_color_profile_free, (heif_color_profile_nclx * a), (a))

// AVIF (libavif)
LAZY(avif, avifBool, avifCropRectConvertCleanApertureBox,
     (avifCropRect * a, const avifCleanApertureBox* b, uint32_t c, uint32_t d, avifPixelFormat e,
      avifDiagnostics* f),
     (a, b, c, d, e, f))
LAZY(avif, avifDecoder*, avifDecoderCreate, (), ())
LAZY(avif, void, avifDecoderDestroy, (avifDecoder * a), (a))
LAZY(avif, avifResult, avifDecoderNextImage, (avifDecoder * a), (a))
LAZY(avif, avifResult, avifDecoderParse, (avifDecoder * a), (a))
LAZY(avif, avifResult, avifDecoderSetIOMemory, (avifDecoder * a, const uint8_t* b, size_t c), (a, b, c))
LAZY(avif, avifImage*, avifImageCreateEmpty, (), ())
LAZY(avif, void, avifImageDestroy, (avifImage * a), (a))
LAZY(avif, avifResult, avifImageSetViewRect, (avifImage * a, const avifImage* b, const avifCropRect* c),
     (a, b, c))
LAZY(avif, avifResult, avifImageYUVToRGB, (const avifImage* a, avifRGBImage* b), (a, b))
LAZY(avif, void, avifRGBImageSetDefaults, (avifRGBImage * a, const avifImage* b), (a, b))

// JPEG XL (libjxl)
LAZY(jxl, void, JxlDecoderCloseInput, (JxlDecoder * a), (a))
LAZY(jxl, JxlDecoder*, JxlDecoderCreate, (const JxlMemoryManager* a), (a))
LAZY(jxl, void, JxlDecoderDestroy, (JxlDecoder * a), (a))
LAZY(jxl, JxlDecoderStatus, JxlDecoderFlushImage, (JxlDecoder * a), (a))
LAZY(jxl, JxlDecoderStatus, JxlDecoderGetBasicInfo, (const JxlDecoder* a, JxlBasicInfo* b), (a, b))
LAZY(jxl, JxlDecoderStatus, JxlDecoderGetColorAsEncodedProfile,
     (const JxlDecoder* a, const JxlPixelFormat* b, JxlColorProfileTarget c, JxlColorEncoding* d), (a, b, c, d))
LAZY(jxl, size_t, JxlDecoderGetIntendedDownsamplingRatio, (JxlDecoder * a), (a))
LAZY(jxl, JxlDecoderStatus, JxlDecoderImageOutBufferSize,
     (const JxlDecoder* a, const JxlPixelFormat* b, size_t* c), (a, b, c))
LAZY(jxl, JxlDecoderStatus, JxlDecoderProcessInput, (JxlDecoder * a), (a))
LAZY(jxl, JxlDecoderStatus, JxlDecoderSetImageOutBuffer,
     (JxlDecoder * a, const JxlPixelFormat* b, void* c, size_t d), (a, b, c, d))
LAZY(jxl, JxlDecoderStatus, JxlDecoderSetInput, (JxlDecoder * a, const uint8_t* b, size_t c), (a, b, c))
LAZY(jxl, JxlDecoderStatus, JxlDecoderSetProgressiveDetail, (JxlDecoder * a, JxlProgressiveDetail b), (a, b))
LAZY(jxl, JxlDecoderStatus, JxlDecoderSetUnpremultiplyAlpha, (JxlDecoder * a, int b), (a, b))
LAZY(jxl, JxlDecoderStatus, JxlDecoderSubscribeEvents, (JxlDecoder * a, int b), (a, b))
LAZY(jxl, JxlSignature, JxlSignatureCheck, (const uint8_t* a, size_t b), (a, b))

// Camera RAW (libraw, the build for several threads)
LAZY(raw, void, libraw_close, (libraw_data_t * a), (a))
LAZY(raw, void, libraw_dcraw_clear_mem, (libraw_processed_image_t * a), (a))
LAZY(raw, libraw_processed_image_t*, libraw_dcraw_make_mem_image, (libraw_data_t * a, int* b), (a, b))
LAZY(raw, int, libraw_dcraw_process, (libraw_data_t * a), (a))
LAZY(raw, libraw_data_t*, libraw_init, (unsigned int a), (a))
LAZY(raw, int, libraw_open_buffer, (libraw_data_t * a, void* b, size_t c), (a, b, c))
LAZY(raw, int, libraw_unpack, (libraw_data_t * a), (a))
LAZY(raw, int, libraw_unpack_thumb, (libraw_data_t * a), (a))

// libraw's OpenMP runtime, where its build has one (Debian's does): the size of the teams the calling
// thread's next parallel steps start. It is looked up where libraw's own calls into the runtime are bound:
// the process's global scope first (a program built by clang with -fopenmp brings LLVM's runtime there,
// ahead of the GNU one libraw names), then libraw and what it brought along.
void RawOpenMpThreads(int count)
{
    static void* const function = [] {
        void* handle = Handle(raw);
        if (void* global = dlsym(RTLD_DEFAULT, "omp_set_num_threads"); global != nullptr)
            return global;
        return handle != nullptr ? dlsym(handle, "omp_set_num_threads") : nullptr;
    }();
    if (function != nullptr)
        reinterpret_cast<void (*)(int)>(function)(count);
}

// SVG (librsvg, and GIO for its input stream)
LAZY(svg, void, rsvg_handle_get_intrinsic_dimensions,
     (RsvgHandle * a, gboolean* b, RsvgLength* c, gboolean* d, RsvgLength* e, gboolean* f, RsvgRectangle* g),
     (a, b, c, d, e, f, g))
LAZY(svg, gboolean, rsvg_handle_get_intrinsic_size_in_pixels, (RsvgHandle * a, gdouble* b, gdouble* c),
     (a, b, c))
LAZY(svg, RsvgHandle*, rsvg_handle_new_from_stream_sync,
     (GInputStream * a, GFile* b, RsvgHandleFlags c, GCancellable* d, GError** e), (a, b, c, d, e))
LAZY(svg, gboolean, rsvg_handle_render_document,
     (RsvgHandle * a, cairo_t* b, const RsvgRectangle* c, GError** d), (a, b, c, d))
LAZY(svg, void, rsvg_handle_set_dpi, (RsvgHandle * a, double b), (a, b))
LAZY(svg, GInputStream*, g_memory_input_stream_new_from_data, (const void* a, gssize b, GDestroyNotify c),
     (a, b, c))

// TIFF (libtiff). The two functions that take the tag's values as variable arguments hand them on to the
// forms that take a va_list.
LAZY(libtiff, TIFF*, TIFFClientOpenExt,
     (const char* a, const char* b, thandle_t c, TIFFReadWriteProc d, TIFFReadWriteProc e, TIFFSeekProc f,
      TIFFCloseProc g, TIFFSizeProc h, TIFFMapFileProc i, TIFFUnmapFileProc j, TIFFOpenOptions* k),
     (a, b, c, d, e, f, g, h, i, j, k))
LAZY(libtiff, void, TIFFClose, (TIFF * a), (a))
LAZY(libtiff, int, TIFFVGetField, (TIFF * a, uint32_t b, va_list c), (a, b, c))
LAZY(libtiff, int, TIFFVGetFieldDefaulted, (TIFF * a, uint32_t b, va_list c), (a, b, c))
LAZY(libtiff, int, TIFFIsTiled, (TIFF * a), (a))
LAZY(libtiff, TIFFOpenOptions*, TIFFOpenOptionsAlloc, (), ())
LAZY(libtiff, void, TIFFOpenOptionsFree, (TIFFOpenOptions * a), (a))
LAZY(libtiff, void, TIFFOpenOptionsSetErrorHandlerExtR, (TIFFOpenOptions * a, TIFFErrorHandlerExtR b, void* c),
     (a, b, c))
LAZY(libtiff, void, TIFFOpenOptionsSetMaxSingleMemAlloc, (TIFFOpenOptions * a, tmsize_t b), (a, b))
LAZY(libtiff, void, TIFFOpenOptionsSetWarningHandlerExtR, (TIFFOpenOptions * a, TIFFErrorHandlerExtR b, void* c),
     (a, b, c))
LAZY(libtiff, int, TIFFRGBAImageBegin, (TIFFRGBAImage * a, TIFF* b, int c, char d[1024]), (a, b, c, d))
LAZY(libtiff, void, TIFFRGBAImageEnd, (TIFFRGBAImage * a), (a))
LAZY(libtiff, int, TIFFRGBAImageGet, (TIFFRGBAImage * a, uint32_t* b, uint32_t c, uint32_t d), (a, b, c, d))
LAZY(libtiff, int, TIFFRGBAImageOK, (TIFF * a, char b[1024]), (a, b))
LAZY(libtiff, int, TIFFReadScanline, (TIFF * a, void* b, uint32_t c, uint16_t d), (a, b, c, d))
LAZY(libtiff, tmsize_t, TIFFReadTile, (TIFF * a, void* b, uint32_t c, uint32_t d, uint32_t e, uint16_t f),
     (a, b, c, d, e, f))
LAZY(libtiff, tmsize_t, TIFFScanlineSize, (TIFF * a), (a))
LAZY(libtiff, TIFFErrorHandler, TIFFSetErrorHandler, (TIFFErrorHandler a), (a))
LAZY(libtiff, TIFFErrorHandler, TIFFSetWarningHandler, (TIFFErrorHandler a), (a))
LAZY(libtiff, tmsize_t, TIFFTileRowSize, (TIFF * a), (a))
LAZY(libtiff, tmsize_t, TIFFTileSize, (TIFF * a), (a))
LAZY(libtiff, uint64_t, TIFFTileSize64, (TIFF * a), (a))
LAZY(libtiff, uint64_t, TIFFStripSize64, (TIFF * a), (a))

extern "C" int TIFFGetField(TIFF* a, uint32_t b, ...)
{
    va_list values;
    va_start(values, b);
    const int found = TIFFVGetField(a, b, values);
    va_end(values);
    return found;
}

extern "C" int TIFFGetFieldDefaulted(TIFF* a, uint32_t b, ...)
{
    va_list values;
    va_start(values, b);
    const int found = TIFFVGetFieldDefaulted(a, b, values);
    va_end(values);
    return found;
}

// WebP (libwebp and libwebpdemux; the headers' inline functions call the versioned ones here)
LAZY(webp, VP8StatusCode, WebPGetFeaturesInternal, (const uint8_t* a, size_t b, WebPBitstreamFeatures* c, int d),
     (a, b, c, d))
LAZY(webp, int, WebPInitDecoderConfigInternal, (WebPDecoderConfig * a, int b), (a, b))
LAZY(webp, WebPIDecoder*, WebPIDecode, (const uint8_t* a, size_t b, WebPDecoderConfig* c), (a, b, c))
LAZY(webp, uint8_t*, WebPIDecGetRGB, (const WebPIDecoder* a, int* b, int* c, int* d, int* e), (a, b, c, d, e))
LAZY(webp, void, WebPIDelete, (WebPIDecoder * a), (a))
LAZY(webp, VP8StatusCode, WebPIUpdate, (WebPIDecoder * a, const uint8_t* b, size_t c), (a, b, c))
LAZY(webp_demux, WebPDemuxer*, WebPDemuxInternal, (const WebPData* a, int b, WebPDemuxState* c, int d),
     (a, b, c, d))
LAZY(webp_demux, void, WebPDemuxDelete, (WebPDemuxer * a), (a))
LAZY(webp_demux, int, WebPDemuxGetFrame, (const WebPDemuxer* a, int b, WebPIterator* c), (a, b, c))
LAZY(webp_demux, uint32_t, WebPDemuxGetI, (const WebPDemuxer* a, WebPFormatFeature b), (a, b))
LAZY(webp_demux, void, WebPDemuxReleaseIterator, (WebPIterator * a), (a))

// GIF (giflib)
LAZY(gif, int, DGifCloseFile, (GifFileType * a, int* b), (a, b))
LAZY(gif, int, DGifExtensionToGCB, (const size_t a, const GifByteType* b, GraphicsControlBlock* c), (a, b, c))
LAZY(gif, int, DGifGetExtension, (GifFileType * a, int* b, GifByteType** c), (a, b, c))
LAZY(gif, int, DGifGetExtensionNext, (GifFileType * a, GifByteType** b), (a, b))
LAZY(gif, int, DGifGetImageDesc, (GifFileType * a), (a))
LAZY(gif, int, DGifGetLine, (GifFileType * a, GifPixelType* b, int c), (a, b, c))
LAZY(gif, int, DGifGetRecordType, (GifFileType * a, GifRecordType* b), (a, b))
LAZY(gif, GifFileType*, DGifOpen, (void* a, InputFunc b, int* c), (a, b, c))

// JPEG (libjpeg-turbo)
LAZY(jpeg, jpeg_error_mgr*, jpeg_std_error, (jpeg_error_mgr * a), (a))
LAZY(jpeg, void, jpeg_CreateDecompress, (j_decompress_ptr a, int b, size_t c), (a, b, c))
LAZY(jpeg, void, jpeg_destroy_decompress, (j_decompress_ptr a), (a))
LAZY(jpeg, void, jpeg_mem_src, (j_decompress_ptr a, const unsigned char* b, unsigned long c), (a, b, c))
LAZY(jpeg, void, jpeg_save_markers, (j_decompress_ptr a, int b, unsigned int c), (a, b, c))
LAZY(jpeg, int, jpeg_read_header, (j_decompress_ptr a, boolean b), (a, b))
LAZY(jpeg, void, jpeg_calc_output_dimensions, (j_decompress_ptr a), (a))
LAZY(jpeg, boolean, jpeg_start_decompress, (j_decompress_ptr a), (a))
LAZY(jpeg, int, jpeg_consume_input, (j_decompress_ptr a), (a))
LAZY(jpeg, boolean, jpeg_start_output, (j_decompress_ptr a, int b), (a, b))
LAZY(jpeg, JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr a, JSAMPARRAY b, JDIMENSION c), (a, b, c))
LAZY(jpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr a), (a))

// Cache entries' compression (libdeflate)
LAZY(deflate, libdeflate_compressor*, libdeflate_alloc_compressor, (int a), (a))
LAZY(deflate, void, libdeflate_free_compressor, (libdeflate_compressor * a), (a))
LAZY(deflate, size_t, libdeflate_zlib_compress_bound, (libdeflate_compressor * a, size_t b), (a, b))
LAZY(deflate, size_t, libdeflate_zlib_compress, (libdeflate_compressor * a, const void* b, size_t c, void* d, size_t e),
     (a, b, c, d, e))
LAZY(deflate, libdeflate_decompressor*, libdeflate_alloc_decompressor, (), ())
LAZY(deflate, void, libdeflate_free_decompressor, (libdeflate_decompressor * a), (a))
LAZY(deflate, libdeflate_result, libdeflate_zlib_decompress,
     (libdeflate_decompressor * a, const void* b, size_t c, void* d, size_t e, size_t* f), (a, b, c, d, e, f))
LAZY(deflate, uint32_t, libdeflate_crc32, (uint32_t a, const void* b, size_t c), (a, b, c))

// Cache entries' names (Nettle's MD5)
LAZY(nettle, void, nettle_md5_init, (md5_ctx * a), (a))
LAZY(nettle, void, nettle_md5_update, (md5_ctx * a, size_t b, const uint8_t* c), (a, b, c))
LAZY(nettle, void, nettle_md5_digest, (md5_ctx * a, size_t b, uint8_t* c), (a, b, c))

// Text (Pango for Cairo, Pango, and the few GLib and GObject functions the program calls itself)
LAZY_UNEXPORTED(text, PangoFontMap*, pango_cairo_font_map_new, (), ())
LAZY_UNEXPORTED(text, void, pango_cairo_context_set_font_options, (PangoContext * a, const cairo_font_options_t* b),
                (a, b))
LAZY_UNEXPORTED(text, void, pango_cairo_context_set_resolution, (PangoContext * a, double b), (a, b))
LAZY_UNEXPORTED(text, void, pango_cairo_show_layout_line, (cairo_t * a, PangoLayoutLine* b), (a, b))
LAZY_UNEXPORTED(text, PangoFontMetrics*, pango_context_get_metrics,
     (PangoContext * a, const PangoFontDescription* b, PangoLanguage* c), (a, b, c))
LAZY_UNEXPORTED(text, void, pango_font_description_free, (PangoFontDescription * a), (a))
LAZY_UNEXPORTED(text, PangoFontDescription*, pango_font_description_new, (), ())
LAZY_UNEXPORTED(text, void, pango_font_description_set_family, (PangoFontDescription * a, const char* b), (a, b))
LAZY_UNEXPORTED(text, void, pango_font_description_set_size, (PangoFontDescription * a, gint b), (a, b))
LAZY_UNEXPORTED(text, void, pango_font_description_set_weight, (PangoFontDescription * a, PangoWeight b), (a, b))
LAZY_UNEXPORTED(text, PangoContext*, pango_font_map_create_context, (PangoFontMap * a), (a))
LAZY_UNEXPORTED(text, int, pango_font_metrics_get_ascent, (PangoFontMetrics * a), (a))
LAZY_UNEXPORTED(text, int, pango_font_metrics_get_descent, (PangoFontMetrics * a), (a))
LAZY_UNEXPORTED(text, int, pango_font_metrics_get_height, (PangoFontMetrics * a), (a))
LAZY_UNEXPORTED(text, void, pango_font_metrics_unref, (PangoFontMetrics * a), (a))
LAZY_UNEXPORTED(text, PangoLayoutLine*, pango_layout_get_line_readonly, (PangoLayout * a, int b), (a, b))
LAZY_UNEXPORTED(text, void, pango_layout_line_get_extents, (PangoLayoutLine * a, PangoRectangle* b, PangoRectangle* c),
     (a, b, c))
LAZY_UNEXPORTED(text, PangoLayout*, pango_layout_new, (PangoContext * a), (a))
LAZY_UNEXPORTED(text, void, pango_layout_set_font_description, (PangoLayout * a, const PangoFontDescription* b), (a, b))
LAZY_UNEXPORTED(text, void, pango_layout_set_single_paragraph_mode, (PangoLayout * a, gboolean b), (a, b))
LAZY_UNEXPORTED(text, void, pango_layout_set_text, (PangoLayout * a, const char* b, int c), (a, b, c))
LAZY_UNEXPORTED(text, gchar, g_ascii_tolower, (gchar a), (a))
LAZY_UNEXPORTED(text, void, g_clear_error, (GError * *a), (a))
LAZY_UNEXPORTED(text, void, g_free, (gpointer a), (a))
LAZY_UNEXPORTED(text, void, g_object_unref, (gpointer a), (a))
LAZY_UNEXPORTED(text, gchar*, g_utf8_casefold, (const gchar* a, gssize b), (a, b))
