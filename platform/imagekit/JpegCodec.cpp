#include "platform/imagekit/JpegCodec.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/imagekit/ImageAccess.h"

// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours jumps back with longjmp to the setjmp in the one function that drives
// the library for a job. That function and every frame the jump may skip
// (only libjpeg's own and the plain callbacks below) hold no object with a
// destructor, and all state that outlives the jump lives in the job record.

namespace imagekit {
namespace {

// Largest memory libjpeg may take for one picture (its buffers, beyond the
// image itself); a larger need fails the decoding instead.
constexpr long kLibraryMemory = 512L * 1024 * 1024;
// A progressive file of more scans than this is refused (each scan may cost
// a pass over the whole picture).
constexpr int kMaxScans = 256;

struct ErrorManager {
    jpeg_error_mgr base;  // first, so the library's pointer is ours
    std::jmp_buf jump;
    const char* text;
};

void OnError(j_common_ptr cinfo) {
    ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (manager->text == nullptr) {
        switch (cinfo->err->msg_code) {
            case JERR_FILE_WRITE:
                manager->text = "write failed";
                break;
            case JERR_IMAGE_TOO_BIG:
                manager->text = "too large";
                break;
            case JERR_OUT_OF_MEMORY:
                manager->text = "no memory";
                break;
            default:
                manager->text = "corrupt jpeg";
                break;
        }
    }
    std::longjmp(manager->jump, 1);
}

// Warnings are silent; a file that ends before its data does fails.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
        manager->text = "truncated";
        std::longjmp(manager->jump, 1);
    }
}

void OnOutput(j_common_ptr) {}

void OnProgress(j_common_ptr cinfo) {
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        ErrorManager* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
        manager->text = "too many scans";
        std::longjmp(manager->jump, 1);
    }
}

void InstallErrorManager(ErrorManager* manager) {
    jpeg_std_error(&manager->base);
    manager->base.error_exit = OnError;
    manager->base.emit_message = OnMessage;
    manager->base.output_message = OnOutput;
    manager->text = nullptr;
}

struct DecodeJob {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    jpeg_progress_mgr progress;
    std::FILE* file;
    Image* image;
    bool created;
};

struct EncodeJob {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    std::FILE* file;
    const Image* image;
    bool created;
};

bool IsGreyTable(const Image& image) {
    if (image.GetBpp() != 8) {
        return false;
    }
    const RgbQuad* palette = image.GetPalette();
    for (int i = 0; i < 256; ++i) {
        if (palette[i].red != i || palette[i].green != i || palette[i].blue != i) {
            return false;
        }
    }
    return true;
}

int DpiFromDensity(int unit, int density) {
    return unit == 1 ? density : (density * 254 + 50) / 100;
}

// Drives libjpeg for one decoding; returns nullptr or the error text.
const char* RunDecode(DecodeJob* job) {
    InstallErrorManager(&job->error);
    job->cinfo.err = &job->error.base;
    if (setjmp(job->error.jump) != 0) {
        if (job->created) {
            jpeg_destroy_decompress(&job->cinfo);
        }
        return job->error.text != nullptr ? job->error.text : "corrupt jpeg";
    }
    jpeg_create_decompress(&job->cinfo);
    job->created = true;
    job->cinfo.mem->max_memory_to_use = kLibraryMemory;
    job->progress.progress_monitor = OnProgress;
    job->cinfo.progress = &job->progress;
    jpeg_stdio_src(&job->cinfo, job->file);
    jpeg_read_header(&job->cinfo, TRUE);
    if (!SizeWithinLimits(job->cinfo.image_width, job->cinfo.image_height)) {
        jpeg_destroy_decompress(&job->cinfo);
        return "too large";
    }
    int bpp;
    if (job->cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        job->cinfo.out_color_space = JCS_GRAYSCALE;
        bpp = 8;
    } else if (job->cinfo.jpeg_color_space == JCS_YCbCr || job->cinfo.jpeg_color_space == JCS_RGB) {
        job->cinfo.out_color_space = JCS_EXT_BGR;
        bpp = 24;
    } else {
        jpeg_destroy_decompress(&job->cinfo);
        return "bad colourspace";
    }
    jpeg_start_decompress(&job->cinfo);
    const std::int32_t width = static_cast<std::int32_t>(job->cinfo.output_width);
    const std::int32_t height = static_cast<std::int32_t>(job->cinfo.output_height);
    if (!ImageAccess::Allocate(*job->image, width, height, bpp, false)) {
        jpeg_destroy_decompress(&job->cinfo);
        return "no memory";
    }
    if (bpp == 8) {
        RgbQuad* palette = ImageAccess::Palette(*job->image);
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t v = static_cast<std::uint8_t>(i);
            palette[i] = RgbQuad{v, v, v, 0};
        }
    }
    std::uint8_t* bits = job->image->GetBits();
    const std::size_t stride = job->image->GetEffWidth();
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        // Scan lines come top first; stored rows are bottom first.
        JSAMPROW row =
            bits + static_cast<std::size_t>(height - 1 -
                                            static_cast<std::int32_t>(job->cinfo.output_scanline)) *
                       stride;
        jpeg_read_scanlines(&job->cinfo, &row, 1);
    }
    if (job->cinfo.saw_JFIF_marker &&
        (job->cinfo.density_unit == 1 || job->cinfo.density_unit == 2) &&
        job->cinfo.X_density != 0 && job->cinfo.Y_density != 0) {
        job->image->SetXDpi(DpiFromDensity(job->cinfo.density_unit, job->cinfo.X_density));
        job->image->SetYDpi(DpiFromDensity(job->cinfo.density_unit, job->cinfo.Y_density));
    }
    jpeg_finish_decompress(&job->cinfo);
    jpeg_destroy_decompress(&job->cinfo);
    return nullptr;
}

// Drives libjpeg for one encoding; returns nullptr or the error text.
const char* RunEncode(EncodeJob* job) {
    InstallErrorManager(&job->error);
    job->cinfo.err = &job->error.base;
    if (setjmp(job->error.jump) != 0) {
        if (job->created) {
            jpeg_destroy_compress(&job->cinfo);
        }
        return job->error.text != nullptr ? job->error.text : "corrupt jpeg";
    }
    jpeg_create_compress(&job->cinfo);
    job->created = true;
    jpeg_stdio_dest(&job->cinfo, job->file);
    job->cinfo.image_width = static_cast<JDIMENSION>(job->image->GetWidth());
    job->cinfo.image_height = static_cast<JDIMENSION>(job->image->GetHeight());
    if (job->image->GetBpp() == 24) {
        job->cinfo.input_components = 3;
        job->cinfo.in_color_space = JCS_EXT_BGR;
    } else {
        job->cinfo.input_components = 1;
        job->cinfo.in_color_space = JCS_GRAYSCALE;
    }
    jpeg_set_defaults(&job->cinfo);
    const int quality = job->image->GetJpegQuality();
    jpeg_set_quality(&job->cinfo, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    job->cinfo.write_JFIF_header = TRUE;
    job->cinfo.density_unit = 1;
    job->cinfo.X_density = static_cast<UINT16>(job->image->GetXDpi());
    job->cinfo.Y_density = static_cast<UINT16>(job->image->GetYDpi());
    jpeg_start_compress(&job->cinfo, TRUE);
    const std::uint8_t* bits = job->image->GetBits();
    const std::size_t stride = job->image->GetEffWidth();
    const std::int32_t height = job->image->GetHeight();
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // libjpeg only reads the rows it is given.
        JSAMPROW row = const_cast<JSAMPROW>(
            bits + static_cast<std::size_t>(height - 1 -
                                            static_cast<std::int32_t>(job->cinfo.next_scanline)) *
                       stride);
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_compress(&job->cinfo);
    jpeg_destroy_compress(&job->cinfo);
    return nullptr;
}

}  // namespace

const char* EncodeJpeg(const Image& image, std::FILE* file) {
    if (!image.IsValid()) {
        return "empty image";
    }
    if (image.GetBpp() != 24 && !IsGreyTable(image)) {
        return "bad depth";
    }
    EncodeJob job{};
    job.file = file;
    job.image = &image;
    return RunEncode(&job);
}

const char* DecodeJpeg(std::FILE* file, Image& image) {
    DecodeJob job{};
    job.file = file;
    job.image = &image;
    const char* error = RunDecode(&job);
    if (error != nullptr) {
        image.Destroy();
    }
    return error;
}

}  // namespace imagekit
