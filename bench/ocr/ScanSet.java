// The scanned documents of the "ocrTag" character-error-rate bench, and the text read back from its outputs.
// Run with the engine's jar on the class path (PDFBox):
//   java -cp engine/target/ovra-engine-all.jar bench/ocr/ScanSet.java make OUT_DIR
//       writes OUT_DIR/<name>.pdf (one image-only page: text typeset with Java2D at 200 dpi, turned by a small
//       skew, with noise and JPEG compression, as from a scanner) and OUT_DIR/<name>.txt (the text typeset, in
//       reading order, one line of the page per line), for a fixed set of samples;
//   java -cp engine/target/ovra-engine-all.jar bench/ocr/ScanSet.java text FILE.pdf
//       prints the text PDFBox extracts from the file (content order, as a reader of the text layer gets it);
//   java -cp engine/target/ovra-engine-all.jar bench/ocr/ScanSet.java many PAGES LINES OUT.pdf OUT.json
//       writes an image-only document of PAGES pages (a small grey scan image each) and, as OUT.json, the
//       "pages" of an "ocrTag" request with LINES recognised lines a page, for timing the engine alone.
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.AffineTransform;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.graphics.image.JPEGFactory;
import org.apache.pdfbox.text.PDFTextStripper;

public class ScanSet {
    static final int DPI = 200;
    static final String[] WORDS = ("the of and to in is was for on that with as by at from his her they which be this "
            + "have or had not are but were an one all their has been would there who more when will can no out so "
            + "said what up its about into than them only other new some could time these two may then first any "
            + "like now my such make over our even most after also made many before must through back years where "
            + "much your way well down should because each just those people how too little state good very world "
            + "still own see men work long here get both between life being under never day same another know while "
            + "last might us great old year off come since against go came right used take three himself few house "
            + "use during without again place American around however home small found thought went say part once "
            + "general high upon school every number does course water left system public (1998) 42% $3.50 e-mail "
            + "Dr. Smith's report, section 4.2; \"quoted\" words: ratio 3:1 and item #7").split(" ");

    /** Common Simplified Chinese words, for the samples whose name starts with "cjk-" (written without spaces). */
    static final String[] CJK_WORDS = ("我们 中国 工作 问题 发展 经济 社会 国家 人民 政府 企业 市场 技术 研究 "
            + "管理 教育 文化 历史 科学 环境 生活 时间 地方 学生 学校 老师 城市 农村 世界 国际 政策 计划 建设 "
            + "服务 质量 安全 健康 医院 银行 公司 产品 价格 资金 投资 能源 交通 信息 网络 数据 系统 设计 方法 "
            + "结果 报告 会议 文件 部门 重要 主要 基本 必须 可以 已经 进行 提高 加强 完成 通过 根据 由于 因此 "
            + "2024年 第3章 PDF 文档 OCR 识别").split(" ");

    /** One sample: its name, font, size in points, skew in degrees, noise (0..1), columns, seed of its words. */
    record Sample(String name, String font, int style, float sizePt, double skewDeg, double noise, int columns, long seed) {
        boolean cjk() {
            return name.startsWith("cjk-");
        }
    }

    static final List<Sample> SAMPLES = List.of(
            new Sample("serif-clean", Font.SERIF, Font.PLAIN, 11, 0.0, 0.0, 1, 1),
            new Sample("serif-noisy", Font.SERIF, Font.PLAIN, 11, 0.6, 0.5, 1, 2),
            new Sample("sans-skewed", Font.SANS_SERIF, Font.PLAIN, 10, -1.4, 0.3, 1, 3),
            new Sample("sans-small", Font.SANS_SERIF, Font.PLAIN, 8, 0.4, 0.3, 1, 4),
            new Sample("mono-noisy", Font.MONOSPACED, Font.PLAIN, 10, 1.0, 0.7, 1, 5),
            new Sample("serif-bold", Font.SERIF, Font.BOLD, 12, -0.8, 0.4, 1, 6),
            new Sample("two-column", Font.SERIF, Font.PLAIN, 10, 0.5, 0.4, 2, 7),
            new Sample("two-column-skewed", Font.SANS_SERIF, Font.PLAIN, 9, -1.2, 0.5, 2, 8),
            new Sample("serif-heavy", Font.SERIF, Font.PLAIN, 9, 1.8, 1.0, 1, 9),
            new Sample("sans-heavy-skewed", Font.SANS_SERIF, Font.PLAIN, 9, -2.5, 0.9, 1, 10),
            new Sample("cjk-clean", Font.SANS_SERIF, Font.PLAIN, 12, 0.0, 0.1, 1, 11),
            new Sample("cjk-noisy-skewed", Font.SANS_SERIF, Font.PLAIN, 11, 0.8, 0.4, 1, 12));

    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("make")) {
            Path dir = Path.of(args[1]);
            Files.createDirectories(dir);
            for (Sample s : SAMPLES) {
                make(s, dir);
            }
        } else if (args.length == 2 && args[0].equals("text")) {
            try (PDDocument doc = Loader.loadPDF(new File(args[1]))) {
                System.out.print(new PDFTextStripper().getText(doc));
            }
        } else if (args.length >= 3 && args[0].equals("wrap")) {
            List<Path> pngs = new ArrayList<>();
            for (int i = 1; i < args.length - 1; i++) {
                pngs.add(Path.of(args[i]));
            }
            wrap(pngs, Path.of(args[args.length - 1]));
        } else if (args.length == 5 && args[0].equals("many")) {
            many(Integer.parseInt(args[1]), Integer.parseInt(args[2]), Path.of(args[3]), Path.of(args[4]));
        } else {
            System.err.println("usage: ScanSet make OUT_DIR | ScanSet text FILE.pdf | ScanSet wrap PAGE.png... OUT.pdf | ScanSet many PAGES LINES OUT.pdf OUT.json");
            System.exit(2);
        }
    }

    static void make(Sample s, Path dir) throws Exception {
        int w = (int) (8.5 * DPI);
        int h = 11 * DPI;
        BufferedImage page = new BufferedImage(w, h, BufferedImage.TYPE_BYTE_GRAY);
        Graphics2D g = page.createGraphics();
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, w, h);
        g.setColor(Color.BLACK);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_FRACTIONALMETRICS, RenderingHints.VALUE_FRACTIONALMETRICS_ON);
        Font font = new Font(s.font(), s.style(), 1).deriveFont(s.sizePt() * DPI / 72f);
        g.setFont(font);
        FontMetrics fm = g.getFontMetrics();
        Random words = new Random(s.seed());
        int margin = DPI;
        int gutter = DPI / 3;
        int colW = (w - 2 * margin - (s.columns() - 1) * gutter) / s.columns();
        int lineH = (int) (fm.getHeight() * 1.15);
        List<String> truth = new ArrayList<>();
        // A title across the page, then the columns of paragraphs.
        String title = s.cjk() ? "报告" + s.seed() + "：" + cjkSentence(words, 5) : "Report " + s.seed() + ": " + sentence(words, 5);
        Font titleFont = font.deriveFont(Font.BOLD, font.getSize2D() * 1.6f);
        g.setFont(titleFont);
        g.drawString(title, margin, margin + g.getFontMetrics().getAscent());
        truth.add(title);
        int top = margin + (int) (g.getFontMetrics().getHeight() * 2);
        g.setFont(font);
        for (int c = 0; c < s.columns(); c++) {
            int x = margin + c * (colW + gutter);
            int y = top + fm.getAscent();
            while (y < h - margin) {
                // A paragraph of 3 to 7 lines, then a blank line.
                int lines = 3 + words.nextInt(5);
                for (int l = 0; l < lines && y < h - margin; l++) {
                    StringBuilder line = new StringBuilder();
                    while (true) {
                        String word = s.cjk() ? CJK_WORDS[words.nextInt(CJK_WORDS.length)] : WORDS[words.nextInt(WORDS.length)];
                        String next = line.length() == 0 || s.cjk() ? line + word : line + " " + word;
                        if (fm.stringWidth(next) > colW) {
                            break;
                        }
                        line.setLength(0);
                        line.append(next);
                    }
                    g.drawString(line.toString(), x, y);
                    truth.add(line.toString());
                    y += lineH;
                }
                y += lineH;
            }
        }
        g.dispose();
        BufferedImage scanned = degrade(page, s);
        try (PDDocument doc = new PDDocument()) {
            PDPage p = new PDPage(PDRectangle.LETTER);
            doc.addPage(p);
            try (PDPageContentStream cs = new PDPageContentStream(doc, p)) {
                cs.drawImage(JPEGFactory.createFromImage(doc, scanned, 0.85f, DPI), 0, 0, 612, 792);
            }
            doc.save(dir.resolve(s.name() + ".pdf").toFile());
        }
        Files.writeString(dir.resolve(s.name() + ".txt"), String.join("\n", truth) + "\n", StandardCharsets.UTF_8);
    }

    /** Page images (A4 pages at 200 dpi) as an image-only PDF, a page each, the way a scanner stores them. */
    static void wrap(List<Path> pngs, Path pdf) throws Exception {
        try (PDDocument doc = new PDDocument()) {
            for (Path png : pngs) {
                BufferedImage img = javax.imageio.ImageIO.read(png.toFile());
                PDPage p = new PDPage(PDRectangle.A4);
                doc.addPage(p);
                try (PDPageContentStream cs = new PDPageContentStream(doc, p)) {
                    cs.drawImage(JPEGFactory.createFromImage(doc, img, 0.85f, DPI), 0, 0, PDRectangle.A4.getWidth(),
                            PDRectangle.A4.getHeight());
                }
            }
            doc.save(pdf.toFile());
        }
    }

    static void many(int pages, int lines, Path pdf, Path json) throws Exception {
        Random words = new Random(pages * 31L + lines);
        StringBuilder req = new StringBuilder("[");
        try (PDDocument doc = new PDDocument()) {
            BufferedImage img = new BufferedImage(170, 220, BufferedImage.TYPE_BYTE_GRAY);
            Graphics2D g = img.createGraphics();
            g.setColor(Color.LIGHT_GRAY);
            g.fillRect(0, 0, 170, 220);
            g.dispose();
            for (int p = 1; p <= pages; p++) {
                PDPage page = new PDPage(PDRectangle.LETTER);
                doc.addPage(page);
                try (PDPageContentStream cs = new PDPageContentStream(doc, page)) {
                    cs.drawImage(JPEGFactory.createFromImage(doc, img, 0.8f, 20), 0, 0, 612, 792);
                }
                req.append(p == 1 ? "" : ",").append("{\"lines\":[");
                for (int l = 0; l < lines; l++) {
                    double y = 0.05 + 0.9 * l / lines;
                    req.append(l == 0 ? "" : ",").append("{\"box\":[0.1,").append(y).append(",0.8,")
                            .append(0.8 * 0.9 / lines).append("],\"confidence\":0.9,\"text\":\"")
                            .append(sentence(words, 8).replace("\\", "").replace("\"", "")).append("\"}");
                }
                req.append("],\"page\":").append(p).append('}');
            }
            doc.save(pdf.toFile());
        }
        Files.writeString(json, req.append(']').toString(), StandardCharsets.UTF_8);
    }

    static String cjkSentence(Random r, int n) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) {
            sb.append(CJK_WORDS[r.nextInt(CJK_WORDS.length)]);
        }
        return sb.toString();
    }

    static String sentence(Random r, int n) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) {
            sb.append(i == 0 ? "" : " ").append(WORDS[r.nextInt(WORDS.length)]);
        }
        return sb.toString();
    }

    /** Turns the page by the skew, then adds sensor noise, speckles and a slight grey background. */
    static BufferedImage degrade(BufferedImage src, Sample s) {
        int w = src.getWidth();
        int h = src.getHeight();
        BufferedImage out = new BufferedImage(w, h, BufferedImage.TYPE_BYTE_GRAY);
        Graphics2D g = out.createGraphics();
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, w, h);
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BILINEAR);
        g.drawImage(src, AffineTransform.getRotateInstance(Math.toRadians(s.skewDeg()), w / 2.0, h / 2.0), null);
        g.dispose();
        Random r = new Random(s.seed() * 7919);
        double sigma = 40 * s.noise();
        double speckle = 0.004 * s.noise();
        var raster = out.getRaster();
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                double v = raster.getSample(x, y, 0) * (1 - 0.08 * s.noise()) + r.nextGaussian() * sigma;
                if (r.nextDouble() < speckle) {
                    v = r.nextBoolean() ? 0 : 255;
                }
                raster.setSample(x, y, 0, (int) Math.max(0, Math.min(255, Math.round(v))));
            }
        }
        return out;
    }
}
