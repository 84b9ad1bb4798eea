// A tiny PDF writer for test and benchmark fixtures: numbered objects, a correct cross-reference table
// and a few page shapes (coloured rectangles, text, an image, an annotation, rotation).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra::testpdf {

class PdfBuilder {
public:
    // Reserves an object number to be filled later with set().
    int reserve() {
        objects_.emplace_back();
        return static_cast<int>(objects_.size());
    }
    void set(int number, std::string body) { objects_.at(static_cast<std::size_t>(number - 1)) = std::move(body); }
    int add(std::string body) {
        int n = reserve();
        set(n, std::move(body));
        return n;
    }
    // A stream object; dict holds extra dictionary entries (without << >>).
    int add_stream(const std::string& dict, const std::string& data) {
        return add("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    }
    int add_flate_stream(const std::string& dict, const std::string& data) {
        return add_stream(dict + " /Filter /FlateDecode", deflate(data, Z_BEST_SPEED));
    }
    static std::string deflate(const std::string& data, int level) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), level) != Z_OK)
            throw std::runtime_error("compress2 failed");
        packed.resize(size);
        return packed;
    }
    std::string finish(int root, const std::string& trailer_extra = "") const {
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        std::size_t xref = out.size();
        out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t offset : offsets) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " + std::to_string(root) + " 0 R " +
               trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objects_;
};

struct PageSpec {
    double width = 612;
    double height = 792;
    int rotate = 0;
    std::string content;     // content stream; may use /F1 (Helvetica) and /Im1 (the document's image)
    std::string annotation;  // appearance stream of a Square annotation covering the page's lower-left 100 pt
};

struct DocSpec {
    std::vector<PageSpec> pages;
    // RGB samples of the image /Im1 (image_width x image_height x 3 bytes); none when empty.
    std::string image;
    int image_width = 0;
    int image_height = 0;
    std::string trailer_extra;
    std::string extra_object;  // added as the last object (e.g. an /Encrypt dictionary)
};

inline DocSpec doc_of(std::vector<PageSpec> pages) {
    DocSpec doc;
    doc.pages = std::move(pages);
    return doc;
}

inline std::string build_pdf(const DocSpec& doc) {
    PdfBuilder b;
    int catalog = b.reserve();
    int pages = b.reserve();
    int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int image = 0;
    if (!doc.image.empty())
        image = b.add_flate_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(doc.image_width) +
                                       " /Height " + std::to_string(doc.image_height) +
                                       " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                   doc.image);
    std::string resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >>";
    if (image) resources += " /XObject << /Im1 " + std::to_string(image) + " 0 R >>";
    resources += " >>";
    std::string kids;
    for (const PageSpec& page : doc.pages) {
        int content = b.add_flate_stream("", page.content);
        std::string annots;
        if (!page.annotation.empty()) {
            int ap = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", page.annotation);
            int annot = b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /F 4 /AP << /N " +
                              std::to_string(ap) + " 0 R >> >>");
            annots = " /Annots [" + std::to_string(annot) + " 0 R]";
        }
        char box[128];
        std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", page.width, page.height);
        int p = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox " + box + " /Rotate " +
                      std::to_string(page.rotate) + " /Resources " + resources + " /Contents " +
                      std::to_string(content) + " 0 R" + annots + " >>");
        kids += std::to_string(p) + " 0 R ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(doc.pages.size()) + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    std::string trailer = doc.trailer_extra;
    if (!doc.extra_object.empty()) {
        int extra = b.add(doc.extra_object);
        trailer += " /Encrypt " + std::to_string(extra) + " 0 R";
    }
    return b.finish(catalog, trailer);
}

// A page filled with one colour (components 0..1).
inline PageSpec solid_page(double r, double g, double bl, double width = 612, double height = 792) {
    char content[160];
    std::snprintf(content, sizeof content, "%.4f %.4f %.4f rg 0 0 %.4f %.4f re f", r, g, bl, width, height);
    return PageSpec{width, height, 0, content, {}};
}

// A page of text lines and, when the document has one, the image in the upper half.
inline PageSpec text_page(int number, bool with_image) {
    std::string content = "BT /F1 11 Tf 72 700 Td 14 TL\n";
    content += "(Page " + std::to_string(number) + ") Tj T*\n";
    for (int line = 0; line < 40; ++line)
        content += "(The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ".) ' \n";
    content += "ET\n";
    if (with_image) content += "q 300 0 0 200 250 560 cm /Im1 Do Q\n";
    return PageSpec{612, 792, 0, content, {}};
}

// RGB samples of a smooth gradient with a few stripes.
inline std::string gradient_image(int width, int height) {
    std::string samples;
    samples.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            samples.push_back(static_cast<char>(x * 255 / width));
            samples.push_back(static_cast<char>(y * 255 / height));
            samples.push_back(static_cast<char>(((x / 8 + y / 8) % 2) ? 200 : 40));
        }
    return samples;
}

inline DocSpec text_and_image_document(int page_count) {
    DocSpec doc;
    doc.image = gradient_image(256, 192);
    doc.image_width = 256;
    doc.image_height = 192;
    for (int i = 1; i <= page_count; ++i) doc.pages.push_back(text_page(i, true));
    return doc;
}

// Deflates `count` bytes of `fill` in one stream without holding them (zlib's best ratio).
inline std::string deflate_repeated(char fill, std::uint64_t count) {
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
    const std::string chunk(1 << 20, fill);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    for (std::uint64_t left = count;;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        left -= take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
            break;
        }
    }
    deflateEnd(&z);
    return out;
}

// A one-page PDF whose content stream, deflated twice, inflates to `inflated_bytes` of blanks: a few
// kilobytes on disk, gigabytes once a reader decodes it.
inline std::string decompression_bomb(std::uint64_t inflated_bytes) {
    const std::string twice = PdfBuilder::deflate(deflate_repeated(' ', inflated_bytes), Z_BEST_COMPRESSION);
    PdfBuilder b;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    const int content = b.add_stream("/Filter [/FlateDecode /FlateDecode]", twice);
    const int page =
        b.add("<< /Type /Page /Parent " + std::to_string(pages) +
              " 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents " + std::to_string(content) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.finish(catalog);
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace ovra::testpdf
