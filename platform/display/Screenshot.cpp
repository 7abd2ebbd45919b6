/*
 * Captures a GL framebuffer and writes it as a PNG. writeFramebufferPNG clears pending GL errors
 * and reads the pixels with the binding and pack alignment swapped in, then restores both. It
 * flips the rows top-down and hands them to writeRGBAPNG. writeRGBAPNG encodes into a temporary
 * file beside the target and renames it over the target only after flush, fsync and close all
 * succeed. encodePNG confines libpng's longjmp error path to its own frame.
 */
#include "platform/display/Screenshot.h"

#include <GLES2/gl2.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

// libpng reports errors through longjmp; keep everything the handler must see in plain locals.
bool encodePNG(FILE* f, const uint8_t* rgba, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng jumps back here on any later write error. Both structs are freed and false is
    // returned, so the caller deletes the temporary file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Screenshots are flat colours and text: zlib's fastest level with one filter packs them nearly as
    // small as the default (every filter tried on every row, level 6) at a fraction of the time.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    // Four bytes per RGBA pixel: a width of 640 gives rows of 2560 bytes.
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgba + stride * static_cast<size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writeRGBAPNG(const std::string& path, const uint8_t* rgba, int width, int height) {
    if (!rgba || width <= 0 || height <= 0 || path.empty()) return false;
    // mkstemp replaces the six X's in place. The file sits in the target's directory, so the later
    // rename stays on one filesystem.
    std::string tmpl = path + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        QNLog("brondix: cannot write screenshot %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // mkstemp creates the file with mode 0600. Widening it to 0644 here makes the final file
    // readable by others after the rename.
    fchmod(fd, 0644);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmpl.c_str());
        return false;
    }
    bool ok = encodePNG(f, rgba, width, height);
    // The call comes before the `&&` on each line, so every step runs even after an earlier
    // failure. The stream is therefore always closed, and ok stays true only if all steps
    // succeeded.
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(tmpl.c_str());
        QNLog("brondix: cannot write screenshot %s", path.c_str());
    }
    return ok;
}

bool writeFramebufferPNG(const std::string& path, unsigned framebuffer, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // A stale error flag from earlier drawing would make the read look failed.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Sets byte alignment so the rows come back tightly packed at exactly `stride` apart, as the
    // buffer size assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    const size_t stride = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    GLenum err = glGetError();

    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    // Both settings are restored before the error check, so the caller's state comes back even
    // when the read failed.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (err != GL_NO_ERROR) {
        QNLog("brondix: reading the framebuffer failed (GL error 0x%04X)", err);
        return false;
    }

    std::vector<uint8_t> upright(pixels.size());
    // GL gives the bottom row first. For a height of 3, upright row 0 takes read row 2 and row 2
    // takes row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(upright.data() + stride * static_cast<size_t>(y),
                    pixels.data() + stride * static_cast<size_t>(height - 1 - y), stride);
    return writeRGBAPNG(path, upright.data(), width, height);
}

}  // namespace platform
