#include "platform/JpegImage.h"

#include "platform/LoadedLibrary.h"

#include <QtGlobal>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace platform {

namespace {

// The library is loaded by its soname, that of the package the program depends on
// (libjpeg62-turbo ships libjpeg.so.62). The soname is the ABI, not JPEG_LIB_VERSION: a
// library built with the interface of version 7 or 8 calls itself libjpeg.so.8 (not .80),
// and its structures differ from the ones this file is built with. So the headers must be
// those of that ABI, or jpeg_CreateDecompress would refuse every picture.
constexpr const char* JpegSoname = "libjpeg.so.62";
static_assert(JPEG_LIB_VERSION == 62, "built against libjpeg headers of another ABI than libjpeg.so.62");

// Loaded for the first picture: the clock shows one only in its About box.
#define BRINLOW_JPEG_FUNCTIONS(F)                                                                         \
    F(jpeg_std_error) F(jpeg_CreateDecompress) F(jpeg_destroy_decompress) F(jpeg_mem_src)                 \
    F(jpeg_read_header) F(jpeg_start_decompress) F(jpeg_read_scanlines) F(jpeg_finish_decompress)
BRINLOW_LOADED_LIBRARY(JpegLibrary, JpegSoname, BRINLOW_JPEG_FUNCTIONS)
const JpegLibrary* jpeg = nullptr;

// libjpeg reports a fatal error by calling error_exit, which must not return. We jump
// back to the decode call, which then throws the picture away.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    qWarning("JPEG picture not decoded: %s", text);
    std::longjmp(err->jump, 1);
}

void warn(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    qWarning("JPEG picture: %s", text);
}

// Only plain C objects live in this frame past setjmp, and the image is the caller's, so
// the jump skips no destructor and leaves nothing half-built behind it.
bool decodeInto(const QByteArray& data, QImage* image)
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg->jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpOut;
    err.pub.output_message = warn;
    if (setjmp(err.jump)) {
        jpeg->jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg->jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg->jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg->jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB; // grey pictures are widened; CMYK ones are refused
    jpeg->jpeg_start_decompress(&cinfo);

    *image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg->jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image->scanLine(int(cinfo.output_scanline));
        if (jpeg->jpeg_read_scanlines(&cinfo, &row, 1) == 0)
            break; // only a suspending source returns no row; ours never does, but a loop must end
    }
    jpeg->jpeg_finish_decompress(&cinfo);
    jpeg->jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data)
{
    std::string unavailable;
    if (!jpeg && !(jpeg = JpegLibrary::load(unavailable))) {
        qWarning("JPEG picture not decoded: %s", unavailable.c_str());
        return {};
    }
    QImage image;
    if (!decodeInto(data, &image))
        return {};
    return image;
}

} // namespace platform
