// The pdfium C functions the renderer uses, bound by name from a library loaded at run time, and small
// owners for documents, pages and rendered images. Private to the renderer module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common.hpp"

namespace ovra::pdfium {

inline constexpr const char* kLibraryFileName = "libpdfium.so";

// Opaque handles of the C interface.
using FPDF_DOCUMENT = void*;
using FPDF_PAGE = void*;
using FPDF_BITMAP = void*;

// Our own declarations of the functions bound by name (no pdfium header is used).
struct Api {
    void (*FPDF_InitLibrary)();
    void (*FPDF_DestroyLibrary)();
    FPDF_DOCUMENT (*FPDF_LoadMemDocument64)(const void* data, std::size_t size, const char* password);
    unsigned long (*FPDF_GetLastError)();
    void (*FPDF_CloseDocument)(FPDF_DOCUMENT document);
    int (*FPDF_GetPageCount)(FPDF_DOCUMENT document);
    FPDF_PAGE (*FPDF_LoadPage)(FPDF_DOCUMENT document, int page_index);
    void (*FPDF_ClosePage)(FPDF_PAGE page);
    float (*FPDF_GetPageWidthF)(FPDF_PAGE page);
    float (*FPDF_GetPageHeightF)(FPDF_PAGE page);
    FPDF_BITMAP (*FPDFBitmap_CreateEx)(int width, int height, int format, void* first_scan, int stride);
    int (*FPDFBitmap_FillRect)(FPDF_BITMAP bitmap, int left, int top, int width, int height, unsigned long color);
    void (*FPDF_RenderPageBitmap)(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                  int rotate, int flags);
    void* (*FPDFBitmap_GetBuffer)(FPDF_BITMAP bitmap);
    int (*FPDFBitmap_GetStride)(FPDF_BITMAP bitmap);
    void (*FPDFBitmap_Destroy)(FPDF_BITMAP bitmap);
};

// A loaded and initialised library. Destroying it shuts the library down and unloads it; every
// Document and Page made from it must be gone first.
class Library {
public:
    Library(void* handle, Api api);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const Api& api() const { return api_; }
    // The text of the library's last error code.
    std::string last_error_text() const;

private:
    void* handle_;
    Api api_;
};

// Loads <dir>/libpdfium.so, else the bare name through the system search, and initialises it.
Result<std::unique_ptr<Library>> bind_pdfium(const std::string& lib_dir);

// Texts of the library's error codes (1 unknown, 2 file, 3 format, 4 password, 5 security, 6 page).
std::string error_code_text(unsigned long code);

// An open document with the memory it was loaded from.
class Document {
public:
    Document(const Library& lib, FPDF_DOCUMENT doc, std::vector<unsigned char> bytes);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    FPDF_DOCUMENT handle() const { return doc_; }
    // Page count as the library reports it (negative counts read as 0).
    std::uint32_t page_count() const;

private:
    const Library& lib_;
    FPDF_DOCUMENT doc_;
    std::vector<unsigned char> bytes_;  // must outlive doc_
};

// Reads the whole file and opens it from memory; purpose ("for page render", "before", ...) names the
// load in its messages.
Result<std::unique_ptr<Document>> load_pdf_document(const Library& lib, const std::string& path,
                                                    const std::string& purpose);

class Page {
public:
    Page(const Library& lib, FPDF_PAGE page) : lib_(lib), page_(page) {}
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    FPDF_PAGE handle() const { return page_; }
    float width_pt() const;
    float height_pt() const;

private:
    const Library& lib_;
    FPDF_PAGE page_;
};

// Opens the page with the given index (from 0). Errors: "page index {i} is outside the document's {n} page(s)",
// "page {i + 1} cannot be read: the file's page tree is damaged".
Result<std::unique_ptr<Page>> open_page(const Library& lib, const Document& doc, std::uint64_t index);

// Pixels taken from a render, 8 bits per channel, rows packed.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 4;  // 4: RGBA, 3: RGB
    std::vector<std::uint8_t> pixels;
};

// Bitmaps larger than this fail as render failures instead of exhausting memory.
inline constexpr std::uint64_t kMaxBitmapPixels = 64ull * 1024 * 1024;

// Bitmap size for a target width and optional maximum height (0 = none): scale = target / width,
// lowered to max_height / height when the page would be taller; sizes rounded half away from zero.
// Fails on non-finite or non-positive page sizes and on bitmaps over kMaxBitmapPixels.
struct BitmapSize {
    std::uint32_t width;
    std::uint32_t height;
};
Result<BitmapSize> bitmap_size(float page_width_pt, float page_height_pt, std::uint32_t target_width,
                               std::uint32_t max_height);

// A page rendered into the library's bitmap: rows of BGRA pixels in a buffer this object owns, so that
// an encoder can read them where they are instead of from a converted copy.
class Bitmap {
public:
    Bitmap(const Library& lib, std::uint32_t width, std::uint32_t height);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // False when the pixels or the library's bitmap could not be allocated.
    bool usable() const { return bitmap_ != nullptr; }
    FPDF_BITMAP handle() const { return bitmap_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::uint8_t* row(std::uint32_t y) const { return pixels_.get() + static_cast<std::size_t>(y) * width_ * 4; }

private:
    const Library& lib_;
    std::uint32_t width_;
    std::uint32_t height_;
    // Not zeroed: the render fills every pixel with white first.
    std::unique_ptr<std::uint8_t[]> pixels_;
    FPDF_BITMAP bitmap_ = nullptr;
};

// Renders the page onto opaque white with annotations drawn. The error is the library's or the limit's
// text alone.
Result<std::unique_ptr<Bitmap>> render_bitmap(const Library& lib, const Page& page, std::uint32_t target_width,
                                              std::uint32_t max_height);

// Copies `width` BGRA pixels as RGB (channels 3) or RGBA (channels 4).
void bgra_to_rgb(const std::uint8_t* bgra, std::uint8_t* out, std::size_t width, unsigned channels);

// render_bitmap's pixels as RGBA (channels 4) or RGB (channels 3).
Result<Image> render_page(const Library& lib, const Page& page, std::uint32_t target_width, std::uint32_t max_height,
                          unsigned channels);

}  // namespace ovra::pdfium
