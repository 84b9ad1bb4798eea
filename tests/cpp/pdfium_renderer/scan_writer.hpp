// Image-only PDFs made from rendered text pages: scans with a known text, for the OCR tests and benchmarks.
// Needs libpng and the renderer.
#pragma once

#include <png.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pdf_writer.hpp"
#include "pdfium_renderer.hpp"

namespace ovra::testpdf {

// A full page of body text (a heading line and 40 lines) in /F1, the text the OCR benchmarks scan.
inline PageSpec body_text_page() {
    std::string content = "BT /F1 11 Tf 72 720 Td 15 TL\n(Quarterly report on regional water quality) Tj T*\n";
    for (int line = 0; line < 40; ++line)
        content += "(Sample " + std::to_string(line) + " was taken at the northern inlet and tested for nitrate.) ' \n";
    content += "ET\n";
    return PageSpec{612, 792, 0, content, {}};
}

// A text page rendered `pixels_wide` wide, as RGB samples placed over a page of the same size: what a scanner
// would give for it. `text_page` draws with /F1 (Helvetica).
inline PageSpec scanned_page(PdfiumRenderer& renderer, const std::string& scratch_pdf, const PageSpec& text_page,
                             int pixels_wide, std::string& samples, int& width, int& height) {
    write_file(scratch_pdf, build_pdf(doc_of({text_page})));
    auto rendered = renderer.render_page_png_bytes(scratch_pdf, 1, static_cast<std::uint16_t>(pixels_wide));
    if (!rendered.ok()) throw std::runtime_error(rendered.error());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const auto& png = rendered.value().png;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) throw std::runtime_error(image.message);
    image.format = PNG_FORMAT_RGB;
    samples.assign(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) throw std::runtime_error(image.message);
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    char content[96];
    std::snprintf(content, sizeof content, "q %.4f 0 0 %.4f 0 0 cm /Im1 Do Q", text_page.width, text_page.height);
    return PageSpec{text_page.width, text_page.height, 0, content, {}};
}

// A document whose pages all show the one scanned image of `text_page`, after `digital_pages` (drawn as they
// are, before the scans).
inline std::string scanned_document(PdfiumRenderer& renderer, const std::string& scratch_pdf, const PageSpec& text_page,
                                    int scanned_pages, const std::vector<PageSpec>& digital_pages = {},
                                    int pixels_wide = 1224) {
    DocSpec doc;
    const PageSpec scan =
        scanned_page(renderer, scratch_pdf, text_page, pixels_wide, doc.image, doc.image_width, doc.image_height);
    doc.pages = digital_pages;
    for (int i = 0; i < scanned_pages; ++i) doc.pages.push_back(scan);
    return build_pdf(doc);
}

}  // namespace ovra::testpdf
