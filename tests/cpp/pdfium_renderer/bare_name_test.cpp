// A library directory whose copy lacks a function is passed over for the system's library search,
// which this test points at the real library through LD_LIBRARY_PATH.
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace ovra {
namespace {

TEST(BareNameFallback, AnIncompleteLibraryIsReplacedByTheSearchPathCopy) {
    testsupport::ScratchDir dir;
    std::string pdf = dir.pdf("two.pdf", testpdf::doc_of({testpdf::solid_page(1, 0, 0), testpdf::solid_page(0, 1, 0)}));
    PdfiumRenderer renderer(OVRA_TEST_STUB_PDFIUM_DIR);
    auto count = renderer.page_count(pdf);
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count.value(), 2u);
    auto page = renderer.render_page_png(pdf, 2, 200);
    ASSERT_TRUE(page.ok()) << page.error();
    auto png = testsupport::decode_png(testsupport::data_url_bytes(page.value().data_url, "data:image/png;base64,"));
    EXPECT_EQ(png.at(5, 5)[1], 255);
}

}  // namespace
}  // namespace ovra
