/*
 * Loads the pdfium shared library, binds the functions the renderer needs, and wraps documents,
 * pages and bitmaps in owners that release them through the same bound table. bind_pdfium tries
 * the directory's copy and then the system's library search. The Library it returns initialises
 * pdfium on construction and tears it down and unloads it on destruction, so every Document, Page
 * and Bitmap, which call through a reference to it when destroyed, must go first. A document's
 * bytes are read whole and kept inside the Document. Rendering sizes a bitmap from the page's
 * points, fills it white, renders, reports progress, and render_page repacks the BGRA rows as RGB
 * or RGBA.
 */
#include "pdfium_library.hpp"

#include "isolated_render.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <type_traits>
#include <utility>

namespace ovra::pdfium {
namespace {

// The pixel format passed to FPDFBitmap_CreateEx; bgra_to_rgb relies on the B, G, R, A byte order
// it gives.
constexpr int kBitmapFormatBGRA = 4;
constexpr int kRenderFlagAnnotations = 0x01;
// The background filled in before rendering, so areas the page leaves untouched come out white
// rather than as the buffer's uninitialised bytes.
constexpr unsigned long kOpaqueWhite = 0xFFFFFFFFul;

// dlerror returns the loader's latest message and clears it, or null when there is none, in which
// case the caller's fallback is used.
std::string loader_error(const char* fallback) {
    const char* text = dlerror();
    return text ? std::string(text) : std::string(fallback);
}

// Looks up one function by name and stores it in `slot`, a function-pointer field of Api; on
// failure `error` gets the loader's text or "undefined symbol: <name>".
template <class Fn>
bool bind_symbol(void* handle, const char* name, Fn& slot, std::string& error) {
    dlerror();  // clear any stale message
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        error = loader_error((std::string("undefined symbol: ") + name).c_str());
        return false;
    }
    slot = reinterpret_cast<Fn>(symbol);
    return true;
}

// One load of the library from `file` and the binding of every function; nothing is left loaded on failure.
Result<std::pair<void*, Api>> attempt_bind(const std::string& file) {
    // c_str() would end the path at the first NUL and load a different file than the one named.
    if (file.find('\0') != std::string::npos) return err("library path contains a NUL byte");
    dlerror();
    // RTLD_LOCAL keeps the library's symbols out of the global namespace, and RTLD_LAZY defers
    // resolving its own functions until they are first called.
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return err(loader_error("the library could not be loaded"));

    Api api{};
    std::string error;
    // The && chain stops at the first missing function, so `error` names that one and a partly
    // filled Api is never returned.
    bool bound = bind_symbol(handle, "FPDF_InitLibrary", api.FPDF_InitLibrary, error) &&
                 bind_symbol(handle, "FPDF_DestroyLibrary", api.FPDF_DestroyLibrary, error) &&
                 bind_symbol(handle, "FPDF_LoadMemDocument64", api.FPDF_LoadMemDocument64, error) &&
                 bind_symbol(handle, "FPDF_GetLastError", api.FPDF_GetLastError, error) &&
                 bind_symbol(handle, "FPDF_CloseDocument", api.FPDF_CloseDocument, error) &&
                 bind_symbol(handle, "FPDF_GetPageCount", api.FPDF_GetPageCount, error) &&
                 bind_symbol(handle, "FPDF_LoadPage", api.FPDF_LoadPage, error) &&
                 bind_symbol(handle, "FPDF_ClosePage", api.FPDF_ClosePage, error) &&
                 bind_symbol(handle, "FPDF_GetPageWidthF", api.FPDF_GetPageWidthF, error) &&
                 bind_symbol(handle, "FPDF_GetPageHeightF", api.FPDF_GetPageHeightF, error) &&
                 bind_symbol(handle, "FPDFBitmap_CreateEx", api.FPDFBitmap_CreateEx, error) &&
                 bind_symbol(handle, "FPDFBitmap_FillRect", api.FPDFBitmap_FillRect, error) &&
                 bind_symbol(handle, "FPDF_RenderPageBitmap", api.FPDF_RenderPageBitmap, error) &&
                 bind_symbol(handle, "FPDFBitmap_GetBuffer", api.FPDFBitmap_GetBuffer, error) &&
                 bind_symbol(handle, "FPDFBitmap_GetStride", api.FPDFBitmap_GetStride, error) &&
                 bind_symbol(handle, "FPDFBitmap_Destroy", api.FPDFBitmap_Destroy, error);
    if (!bound) {
        // Unloads the library again so a failed attempt leaves nothing loaded.
        dlclose(handle);
        return err(error);
    }
    return std::make_pair(handle, api);
}

}  // namespace

// Initialisation runs before any other pdfium call can be made through this object; the destructor
// tears pdfium down before dlclose, while its code is still mapped.
Library::Library(void* handle, Api api) : handle_(handle), api_(api) { api_.FPDF_InitLibrary(); }

Library::~Library() {
    api_.FPDF_DestroyLibrary();
    dlclose(handle_);
}

std::string Library::last_error_text() const { return error_code_text(api_.FPDF_GetLastError()); }

// Texts for the codes FPDF_GetLastError reports; any other code, 0 included, gives "unknown
// error".
std::string error_code_text(unsigned long code) {
    switch (code) {
        case 2:
            return "file error: file not found or could not be opened";
        case 3:
            return "format error: file not in PDF format or corrupted";
        case 4:
            return "password error: password required or incorrect password";
        case 5:
            return "security error: unsupported security scheme";
        case 6:
            return "page error: page not found or content error";
        default:
            return "unknown error";
    }
}

// The first attempt uses the full path in the directory; the second passes the bare file name so
// dlopen searches the system's usual paths. Only the second attempt's error reaches the message,
// prefixed with the quoted directory.
Result<std::unique_ptr<Library>> bind_pdfium(const std::string& lib_dir) {
    std::string dir = strip_windows_verbatim_prefix(lib_dir);
    std::string file = (std::filesystem::path(dir) / kLibraryFileName).string();
    auto first = attempt_bind(file);
    if (first.ok()) return std::make_unique<Library>(first.value().first, first.value().second);
    // The directory's copy is missing or unusable: let the system's library search find one.
    auto second = attempt_bind(kLibraryFileName);
    if (second.ok()) return std::make_unique<Library>(second.value().first, second.value().second);
    return err("Failed to bind PDFium library (" + quoted_path(dir) + "): " + second.error());
}

Document::Document(const Library& lib, FPDF_DOCUMENT doc, std::vector<unsigned char> bytes)
    : lib_(lib), doc_(doc), bytes_(std::move(bytes)) {}

Document::~Document() { lib_.api().FPDF_CloseDocument(doc_); }

// A negative count from pdfium becomes 0, so open_page then rejects every index.
std::uint32_t Document::page_count() const {
    int count = lib_.api().FPDF_GetPageCount(doc_);
    return count < 0 ? 0u : static_cast<std::uint32_t>(count);
}

// Reserves the size fstat reports for a regular file but still reads in 64 KiB chunks until end of
// file, so a file that is not regular, or whose size changes, is read in full; EINTR retries the
// read.
static Result<std::vector<unsigned char>> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return err(os_error_text(errno));
    std::vector<unsigned char> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    unsigned char chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return err(os_error_text(error));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// `purpose` names the file's role in every error message; the open fails with the bytes freed and
// nothing passed to pdfium.
Result<std::unique_ptr<Document>> load_pdf_document(const Library& lib, const std::string& path,
                                                    const std::string& purpose) {
    std::string normalised = strip_windows_verbatim_prefix(path);
    if (normalised.find('\0') != std::string::npos)
        return err("Failed to read PDF " + purpose + " (" + quoted_path(normalised) + "): path contains a NUL byte");
    auto bytes = read_whole_file(normalised);
    if (!bytes.ok())
        return err("Failed to read PDF " + purpose + " (" + quoted_path(normalised) + "): " + bytes.error());
    std::vector<unsigned char> buffer = std::move(bytes).value();
    // No password is given, so an encrypted file that needs one fails here with the password error
    // text.
    FPDF_DOCUMENT doc = lib.api().FPDF_LoadMemDocument64(buffer.data(), buffer.size(), nullptr);
    if (!doc)
        return err("PDFium failed to open " + purpose + " (" + quoted_path(normalised) + "): " + lib.last_error_text());
    // Moving the vector keeps its heap block, so the library's pointer into it stays valid.
    return std::make_unique<Document>(lib, doc, std::move(buffer));
}

Page::~Page() { lib_.api().FPDF_ClosePage(page_); }

float Page::width_pt() const { return lib_.api().FPDF_GetPageWidthF(page_); }
float Page::height_pt() const { return lib_.api().FPDF_GetPageHeightF(page_); }

// `index` counts from 0; the message for an unreadable page reports index + 1 as the page number.
// An empty document rejects every index.
Result<std::unique_ptr<Page>> open_page(const Library& lib, const Document& doc, std::uint64_t index) {
    std::uint32_t count = doc.page_count();
    if (index >= count)
        return err("page index " + std::to_string(index) + " is outside the document's " + std::to_string(count) +
                   " page(s)");
    // The cast cannot overflow: index is below a count that came from an int.
    FPDF_PAGE page = lib.api().FPDF_LoadPage(doc.handle(), static_cast<int>(index));
    // The count came from the page tree; a page it counts but cannot give is lost in a broken tree (a loop, a
    // kid that is no page), which the library reports as no error at all.
    if (!page) return err("page " + std::to_string(index + 1) + " cannot be read: the file's page tree is damaged");
    return std::make_unique<Page>(lib, page);
}

// Scales the page to target_width and, when max_height is nonzero and the result is taller,
// rescales to fit max_height instead. A 612x792 pt page at width 1000 gives 1000x1294; with
// max_height 1000 the scale becomes 1000/792, giving 773x1000.
Result<BitmapSize> bitmap_size(float page_width_pt, float page_height_pt, std::uint32_t target_width,
                               std::uint32_t max_height) {
    if (!std::isfinite(page_width_pt) || !std::isfinite(page_height_pt) || page_width_pt <= 0.0f ||
        page_height_pt <= 0.0f)
        return err("page size is not a finite positive number of points");
    float scale = static_cast<float>(target_width) / page_width_pt;
    if (max_height > 0 && page_height_pt * scale > static_cast<float>(max_height))
        scale = static_cast<float>(max_height) / page_height_pt;
    double width = std::round(static_cast<double>(page_width_pt * scale));
    double height = std::round(static_cast<double>(page_height_pt * scale));
    // A tiny page size with a large target can push the scale to infinity, which this rejects.
    if (!std::isfinite(width) || !std::isfinite(height)) return err("page size gives a bitmap of no finite size");
    // A sliver of a page still gets one row or column rather than an empty image.
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    // The pixel cap is checked before any memory is allocated for the bitmap.
    if (width * height > static_cast<double>(kMaxBitmapPixels))
        return err("a bitmap of " + std::to_string(static_cast<std::uint64_t>(width)) + "x" +
                   std::to_string(static_cast<std::uint64_t>(height)) + " pixels exceeds the limit of " +
                   std::to_string(kMaxBitmapPixels) + " pixels");
    return BitmapSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The pixel buffer is owned here and allocated without throwing, so an allocation failure leaves
// both the buffer and the pdfium handle null; the pdfium bitmap wraps this buffer with rows width
// * 4 bytes apart.
Bitmap::Bitmap(const Library& lib, std::uint32_t width, std::uint32_t height)
    : lib_(lib),
      width_(width),
      height_(height),
      pixels_(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(width) * height * 4]) {
    if (pixels_)
        bitmap_ = lib.api().FPDFBitmap_CreateEx(static_cast<int>(width), static_cast<int>(height), kBitmapFormatBGRA,
                                                pixels_.get(), static_cast<int>(width * 4));
}

// A bitmap whose buffer could not be allocated was never created, so there is nothing to destroy.
Bitmap::~Bitmap() {
    if (bitmap_) lib_.api().FPDFBitmap_Destroy(bitmap_);
}

// The white fill comes first because pdfium draws onto the bitmap's existing contents; rotation is
// 0 and annotations are drawn. note_progress then restarts the parent's per-page clock inside a
// render child and does nothing elsewhere.
Result<std::unique_ptr<Bitmap>> render_bitmap(const Library& lib, const Page& page, std::uint32_t target_width,
                                              std::uint32_t max_height) {
    auto size = bitmap_size(page.width_pt(), page.height_pt(), target_width, max_height);
    if (!size.ok()) return err(size.error());
    const int w = static_cast<int>(size.value().width);
    const int h = static_cast<int>(size.value().height);
    auto bitmap = std::make_unique<Bitmap>(lib, size.value().width, size.value().height);
    if (!bitmap->usable())
        return err("could not allocate a " + std::to_string(w) + "x" + std::to_string(h) + " bitmap");
    const Api& api = lib.api();
    api.FPDFBitmap_FillRect(bitmap->handle(), 0, 0, w, h, kOpaqueWhite);
    api.FPDF_RenderPageBitmap(bitmap->handle(), page.handle(), 0, 0, w, h, 0, kRenderFlagAnnotations);
    renderer_internal::note_progress();
    return bitmap;
}

// Swaps the blue and red bytes of each 4-byte source pixel: source bytes 10, 20, 30, 255 become
// 30, 20, 10 for RGB. With channels 4 alpha is copied as the fourth byte; any other value writes 3
// bytes per pixel.
void bgra_to_rgb(const std::uint8_t* src, std::uint8_t* dst, std::size_t width, unsigned channels) {
    if (channels == 4) {
        for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            dst[3] = src[3];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

// Rows are read one at a time through row(y), so the bitmap's stride is honoured, and written
// tightly packed: at width 773 and 3 channels each output row is 2319 bytes. The bitmap is freed
// when `rendered` goes out of scope, after the copy.
Result<Image> render_page(const Library& lib, const Page& page, std::uint32_t target_width, std::uint32_t max_height,
                          unsigned channels) {
    auto rendered = render_bitmap(lib, page, target_width, max_height);
    if (!rendered.ok()) return err(rendered.error());
    const Bitmap& bitmap = *rendered.value();
    Image image;
    image.width = bitmap.width();
    image.height = bitmap.height();
    image.channels = channels;
    const std::size_t row_bytes = static_cast<std::size_t>(image.width) * channels;
    image.pixels.resize(row_bytes * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        bgra_to_rgb(bitmap.row(y), image.pixels.data() + y * row_bytes, image.width, channels);
    return image;
}

}  // namespace ovra::pdfium
