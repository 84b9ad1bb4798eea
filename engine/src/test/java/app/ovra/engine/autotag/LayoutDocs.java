package app.ovra.engine.autotag;

import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.Color;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory;
import org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject;
import org.apache.pdfbox.pdmodel.interactive.action.PDActionURI;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink;

/**
 * Lays out untagged office-style PDFs from a small markup, and records the structure it laid out as the truth:
 * headings ("#", "##", "###"), paragraphs (wrapped, with hyphenation of long words, "**bold**" words), bullet,
 * numbered and lettered lists ("- ", "1. ", "a) "; nested by two-space indent), ruled tables with a bold header
 * row whose cells wrap ("| a | b |"), figures with or without a caption ("![caption]", "![]"), links
 * ("[text](url)" inside a paragraph), two-column sections (between "::: columns" and ":::"), a running header
 * and page numbers. Fonts are the embedded Liberation faces.
 *
 * <p>A first line "% option …" varies the way the document is drawn, as different producers do: "justified"
 * (each word its own text object, lines justified), "indent" (first-line indent, no space between paragraphs),
 * "numbered" (numbered headings), "smallh3" (level-3 headings at body size, bold), "borderless" (tables
 * aligned by white space only), "tablecaption" ("Table n: …" above each table), "centerfooter" (page numbers
 * "– n –" centred at the bottom, the running header at the right), "scramble" (header and footer drawn after
 * the body), "rightfirst" (in two-column sections the right column is drawn first), "serif" (Liberation Serif).
 *
 * <p>The truth lists, in reading order, one record per element: {type: H1..H3, P, LI, Table, Figure, Caption;
 * text; depth (LI); rows, cols (Table); caption (Figure)}.
 */
public final class LayoutDocs {
    private static final float W = 612;
    private static final float H = 792;
    private static final float MARGIN = 72;
    private static final float BODY = 11;
    private static final float LEADING = 1.3f;
    private static final String FONT_DIR = "/usr/share/fonts/truetype/liberation/";

    private final PDDocument doc = new PDDocument();
    private final PDFont regular;
    private final PDFont bold;
    private final PDFont italic;
    private final String title;
    private final ObjectMapper json = new ObjectMapper();
    private final ArrayNode truth = json.createArrayNode();
    private final java.util.Set<String> options;
    private final int[] headingNumbers = new int[4];
    private int tableNo;
    private PDPage page;
    private PDPageContentStream cs;
    private float y;
    private int figureNo;

    private record Run(String text, PDFont font, float size, String url) {}

    private LayoutDocs(String title, java.util.Set<String> options) throws IOException {
        this.title = title;
        this.options = options;
        String face = options.contains("serif") ? "LiberationSerif-" : "LiberationSans-";
        regular = PDType0Font.load(doc, new File(FONT_DIR + face + "Regular.ttf"));
        bold = PDType0Font.load(doc, new File(FONT_DIR + face + "Bold.ttf"));
        italic = PDType0Font.load(doc, new File(FONT_DIR + face + "Italic.ttf"));
    }

    /** Lays out {@code source} into {@code pdf} and writes the truth to {@code truthJson} (when not null). */
    public static void write(String source, Path pdf, Path truthJson) throws IOException {
        String[] all = source.split("\n", -1);
        java.util.Set<String> options = new java.util.HashSet<>();
        if (all.length > 0 && all[0].startsWith("%")) {
            options.addAll(List.of(all[0].substring(1).strip().split("\\s+")));
            all = java.util.Arrays.copyOfRange(all, 1, all.length);
        }
        String title = "Document";
        for (String l : all) {
            if (l.startsWith("# ")) {
                title = l.substring(2).strip();
                break;
            }
        }
        LayoutDocs d = new LayoutDocs(title, options);
        try {
            d.layout(all);
            d.endPage();
            d.doc.save(pdf.toFile());
            if (truthJson != null) {
                Files.writeString(truthJson, d.json.writerWithDefaultPrettyPrinter().writeValueAsString(d.truth));
            }
        } finally {
            d.doc.close();
        }
    }

    private void layout(String[] src) throws IOException {
        newPage();
        int i = 0;
        while (i < src.length) {
            String line = src[i];
            if (line.isBlank()) {
                i++;
            } else if (line.startsWith("#")) {
                int level = line.indexOf(' ');
                heading(level, line.substring(level + 1).strip());
                i++;
            } else if (line.startsWith("::: columns")) {
                List<String> paras = new ArrayList<>();
                i++;
                while (i < src.length && !src[i].startsWith(":::")) {
                    if (!src[i].isBlank()) {
                        paras.add(src[i].strip());
                    }
                    i++;
                }
                i++;
                columns(paras);
            } else if (line.startsWith("|")) {
                List<String[]> rows = new ArrayList<>();
                while (i < src.length && src[i].startsWith("|")) {
                    String r = src[i].strip();
                    String[] cells = r.substring(1, r.length() - 1).split("\\|");
                    for (int k = 0; k < cells.length; k++) {
                        cells[k] = cells[k].strip();
                    }
                    rows.add(cells);
                    i++;
                }
                table(rows);
            } else if (line.startsWith("![")) {
                figure(line.substring(2, line.lastIndexOf(']')));
                i++;
            } else if (isItem(line)) {
                while (i < src.length && isItem(src[i])) {
                    String s = src[i];
                    int depth = (s.length() - s.stripLeading().length()) / 2;
                    String t = s.strip();
                    String label;
                    if (t.startsWith("- ")) {
                        label = depth == 0 ? "\u2022" : "\u25e6";
                        t = t.substring(2);
                    } else {
                        label = t.substring(0, t.indexOf(' '));
                        t = t.substring(t.indexOf(' ') + 1);
                    }
                    listItem(depth, label, t);
                    i++;
                }
                y -= 6;
            } else {
                paragraph(line.strip(), MARGIN, W - 2 * MARGIN, true);
                i++;
            }
        }
    }

    private static boolean isItem(String s) {
        String t = s.strip();
        return t.startsWith("- ") || t.matches("^(\\d+\\.|[a-z]\\))\\s.*");
    }

    // ------------------------------------------------------------------ blocks

    private void heading(int level, String text) throws IOException {
        if (options.contains("numbered")) {
            headingNumbers[level]++;
            for (int k = level + 1; k < headingNumbers.length; k++) {
                headingNumbers[k] = 0;
            }
            StringBuilder num = new StringBuilder();
            for (int k = 1; k <= level; k++) {
                num.append(k > 1 ? "." : "").append(headingNumbers[k]);
            }
            text = num + " " + text;
        }
        float size = level == 1 ? 20 : level == 2 ? 15 : options.contains("smallh3") ? BODY : 12.5f;
        float before = level == 1 ? 14 : 10;
        ensure(before + size * 3);
        y -= before;
        List<List<Run>> lines = wrap(List.of(new Run(text, bold, size, null)), W - 2 * MARGIN);
        for (List<Run> l : lines) {
            y -= size * LEADING;
            draw(l, MARGIN, y);
        }
        y -= 6;
        record("H" + level, text);
    }

    private void paragraph(String text, float x, float width, boolean record) throws IOException {
        float indent = options.contains("indent") ? 18 : 0;
        List<List<Run>> lines = wrap(runs(text), width - indent);
        for (int k = 0; k < lines.size(); k++) {
            ensure(BODY * LEADING);
            y -= BODY * LEADING;
            float at = k == 0 ? x + indent : x;
            drawJustified(lines.get(k), at, y, k == 0 ? width - indent : width, k < lines.size() - 1);
        }
        y -= options.contains("indent") ? 0 : 7;
        if (record) {
            record("P", plain(text));
        }
    }

    private void listItem(int depth, String label, String text) throws IOException {
        float lx = MARGIN + 8 + 20 * depth;
        float tx = lx + 18;
        List<List<Run>> lines = wrap(runs(text), W - MARGIN - tx);
        boolean first = true;
        for (List<Run> l : lines) {
            ensure(BODY * LEADING);
            y -= BODY * LEADING;
            if (first) {
                draw(List.of(new Run(label, regular, BODY, null)), lx, y);
                first = false;
            }
            draw(l, tx, y);
        }
        y -= 3;
        ObjectNode o = record("LI", plain(text));
        o.put("depth", depth);
    }

    private void table(List<String[]> rows) throws IOException {
        int cols = rows.get(0).length;
        float width = W - 2 * MARGIN;
        float cw = width / cols;
        float rowH = BODY * LEADING + 8;
        ensure(rowH * rows.size() * 2 + 30);
        if (options.contains("tablecaption")) {
            tableNo++;
            String cap = "Table " + tableNo + ": " + rows.get(0)[0] + " by " + rows.get(0)[cols - 1];
            y -= 9 * LEADING + 4;
            draw(List.of(new Run(cap, italic, 9, null)), MARGIN, y);
            record("Caption", cap);
        }
        y -= 8;
        float top = y;
        cs.setLineWidth(0.75f);
        // Row heights follow the longest cell; cell text wraps inside its column.
        float[] rowTop = new float[rows.size() + 1];
        rowTop[0] = top;
        for (int r = 0; r < rows.size(); r++) {
            int most = 1;
            for (int c = 0; c < cols; c++) {
                String cell = c < rows.get(r).length ? rows.get(r)[c] : "";
                List<List<Run>> ls = cell.isEmpty() ? List.of() : wrap(List.of(new Run(cell, r == 0 ? bold : regular, BODY, null)), cw - 10);
                most = Math.max(most, ls.size());
                for (int k = 0; k < ls.size(); k++) {
                    draw(ls.get(k), MARGIN + c * cw + 5, rowTop[r] - 6 - (k + 1) * BODY * LEADING + 3);
                }
            }
            rowTop[r + 1] = rowTop[r] - (most * BODY * LEADING + 8);
        }
        // Borders, one segment per cell edge, as office suites draw them.
        for (int r = 0; r <= rows.size() && !options.contains("borderless"); r++) {
            for (int c = 0; c < cols; c++) {
                cs.moveTo(MARGIN + c * cw, rowTop[r]);
                cs.lineTo(MARGIN + (c + 1) * cw, rowTop[r]);
                cs.stroke();
            }
        }
        for (int c = 0; c <= cols && !options.contains("borderless"); c++) {
            for (int r = 0; r < rows.size(); r++) {
                cs.moveTo(MARGIN + c * cw, rowTop[r]);
                cs.lineTo(MARGIN + c * cw, rowTop[r + 1]);
                cs.stroke();
            }
        }
        y = rowTop[rows.size()] - 10;
        ObjectNode o = record("Table", String.join(" ", rows.get(0)));
        o.put("rows", rows.size());
        o.put("cols", cols);
    }

    private void figure(String caption) throws IOException {
        float fw = 220;
        float fh = 130;
        ensure(fh + 40);
        y -= 6;
        BufferedImage img = new BufferedImage(88, 52, BufferedImage.TYPE_INT_RGB);
        for (int a = 0; a < img.getWidth(); a++) {
            for (int b = 0; b < img.getHeight(); b++) {
                img.setRGB(a, b, new Color((a * 3) % 256, (b * 5) % 256, ((a + b) * 2) % 256).getRGB());
            }
        }
        PDImageXObject x = LosslessFactory.createFromImage(doc, img);
        cs.drawImage(x, (W - fw) / 2, y - fh, fw, fh);
        y -= fh + 4;
        if (caption.isEmpty()) {
            y -= 10;
            record("Figure", "").put("caption", "");
            return;
        }
        figureNo++;
        String text = "Figure " + figureNo + ": " + caption;
        y -= 9 * LEADING;
        float tw = italic.getStringWidth(text) / 1000 * 9;
        draw(List.of(new Run(text, italic, 9, null)), (W - tw) / 2, y);
        y -= 10;
        ObjectNode o = record("Figure", text);
        o.put("caption", text);
    }

    private void columns(List<String> paras) throws IOException {
        float gap = 18;
        float cw = (W - 2 * MARGIN - gap) / 2;
        List<List<List<Run>>> all = new ArrayList<>();
        int total = 0;
        for (String p : paras) {
            List<List<Run>> ls = wrap(runs(p), cw);
            all.add(ls);
            total += ls.size() + 1;
        }
        ensure(Math.min(H / 2, (total / 2f + 2) * BODY * LEADING));
        float top = y;
        float x = MARGIN;
        float limit = top - (total / 2f + 1) * BODY * LEADING;
        record Placed(List<Run> line, float x, float y, boolean full) {}
        List<Placed> left = new ArrayList<>();
        List<Placed> right = new ArrayList<>();
        for (int k = 0; k < all.size(); k++) {
            List<List<Run>> ls = all.get(k);
            for (int m = 0; m < ls.size(); m++) {
                if (y - BODY * LEADING < limit && x == MARGIN) {
                    x = MARGIN + cw + gap;
                    y = top;
                }
                y -= BODY * LEADING;
                (x == MARGIN ? left : right).add(new Placed(ls.get(m), x, y, m < ls.size() - 1));
            }
            y -= 7;
            record("P", plain(paras.get(k)));
        }
        List<Placed> order = new ArrayList<>(options.contains("rightfirst") ? right : left);
        order.addAll(options.contains("rightfirst") ? left : right);
        for (Placed pl : order) {
            drawJustified(pl.line(), pl.x(), pl.y(), cw, pl.full());
        }
        y = Math.min(y, limit) - 8;
    }

    // ------------------------------------------------------------------ text

    /** Runs of a paragraph: "[text](url)" is a link, "**text**" is set bold. */
    private List<Run> runs(String text) {
        List<Run> out = new ArrayList<>();
        int at = 0;
        java.util.regex.Matcher m = java.util.regex.Pattern.compile("\\[([^\\]]+)\\]\\(([^)]+)\\)|\\*\\*([^*]+)\\*\\*")
                .matcher(text);
        while (m.find()) {
            if (m.start() > at) {
                out.add(new Run(text.substring(at, m.start()), regular, BODY, null));
            }
            if (m.group(3) != null) {
                out.add(new Run(m.group(3), bold, BODY, null));
            } else {
                out.add(new Run(m.group(1), regular, BODY, m.group(2)));
            }
            at = m.end();
        }
        if (at < text.length()) {
            out.add(new Run(text.substring(at), regular, BODY, null));
        }
        return out;
    }

    private static String plain(String text) {
        return text.replaceAll("\\[([^\\]]+)\\]\\(([^)]+)\\)", "$1").replaceAll("\\*\\*([^*]+)\\*\\*", "$1");
    }

    private static float width(String s, PDFont f, float size) throws IOException {
        return f.getStringWidth(s) / 1000 * size;
    }

    /** Greedy line breaking word by word; a long word that does not fit is hyphenated. */
    private List<List<Run>> wrap(List<Run> runs, float width) throws IOException {
        List<List<Run>> lines = new ArrayList<>();
        List<Run> line = new ArrayList<>();
        float used = 0;
        for (Run r : runs) {
            for (String word : r.text().split("(?<= )")) {
                if (word.isEmpty()) {
                    continue;
                }
                float w = width(word.stripTrailing(), r.font(), r.size());
                if (used + w > width && used > 0) {
                    String bare = word.stripTrailing();
                    if (bare.length() >= 9) {
                        for (int cut = bare.length() - 3; cut >= 4; cut--) {
                            String head = bare.substring(0, cut) + "-";
                            if (used + width(head, r.font(), r.size()) <= width) {
                                line.add(new Run(head, r.font(), r.size(), r.url()));
                                word = bare.substring(cut) + word.substring(bare.length());
                                w = width(word.stripTrailing(), r.font(), r.size());
                                break;
                            }
                        }
                    }
                    lines.add(line);
                    line = new ArrayList<>();
                    used = 0;
                }
                line.add(new Run(word, r.font(), r.size(), r.url()));
                used += width(word, r.font(), r.size());
            }
        }
        if (!line.isEmpty()) {
            lines.add(line);
        }
        return lines;
    }

    /**
     * Draws a line of body text; with "justified", word by word (each word its own text object) with the spaces
     * widened so that a full line reaches the right edge.
     */
    private void drawJustified(List<Run> line, float x, float baseline, float width, boolean full) throws IOException {
        if (!options.contains("justified")) {
            draw(line, x, baseline);
            return;
        }
        List<Run> words = new ArrayList<>();
        float natural = 0;
        for (Run r : line) {
            for (String w : r.text().split("(?<= )")) {
                if (!w.isEmpty()) {
                    words.add(new Run(w, r.font(), r.size(), r.url()));
                    natural += width(w, r.font(), r.size());
                }
            }
        }
        float extra = full && words.size() > 1 ? Math.max(0, (width - natural) / (words.size() - 1)) : 0;
        float at = x;
        for (Run w : words) {
            draw(List.of(w), at, baseline);
            at += width(w.text(), w.font(), w.size()) + extra;
        }
    }

    /** Draws a line: one text object per stretch of one font and link, as office exports do. */
    private void draw(List<Run> line, float x, float baseline) throws IOException {
        List<Run> merged = new ArrayList<>();
        for (Run r : line) {
            Run last = merged.isEmpty() ? null : merged.get(merged.size() - 1);
            if (last != null && last.font() == r.font() && last.size() == r.size()
                    && java.util.Objects.equals(last.url(), r.url())) {
                merged.set(merged.size() - 1, new Run(last.text() + r.text(), r.font(), r.size(), r.url()));
            } else {
                merged.add(r);
            }
        }
        float at = x;
        for (Run r : merged) {
            String t = r.url() == null ? r.text() : r.text().stripTrailing();
            cs.beginText();
            cs.setFont(r.font(), r.size());
            if (r.url() != null) {
                cs.setNonStrokingColor(0f, 0.2f, 0.7f);
            }
            cs.newLineAtOffset(at, baseline);
            cs.showText(t);
            cs.endText();
            if (r.url() != null) {
                cs.setNonStrokingColor(0f, 0f, 0f);
                PDAnnotationLink link = new PDAnnotationLink();
                link.setRectangle(new PDRectangle(at, baseline - 3, width(t, r.font(), r.size()), r.size() + 3));
                PDActionURI uri = new PDActionURI();
                uri.setURI(r.url());
                link.setAction(uri);
                link.setBorderStyle(new org.apache.pdfbox.pdmodel.interactive.annotation.PDBorderStyleDictionary());
                link.getBorderStyle().setWidth(0);
                page.getAnnotations().add(link);
            }
            at += width(r.text(), r.font(), r.size());
        }
    }

    // ------------------------------------------------------------------ pages

    private void ensure(float room) throws IOException {
        if (y - room < MARGIN) {
            endPage();
            newPage();
        }
    }

    private void newPage() throws IOException {
        page = new PDPage(PDRectangle.LETTER);
        doc.addPage(page);
        cs = new PDPageContentStream(doc, page);
        if (!options.contains("scramble")) {
            running();
        }
        y = H - MARGIN;
    }

    private void endPage() throws IOException {
        if (options.contains("scramble")) {
            running();
        }
        cs.close();
    }

    /** The running header and the page number. */
    private void running() throws IOException {
        int n = doc.getNumberOfPages();
        String head = title + " \u2014 quality report";
        if (options.contains("centerfooter")) {
            draw(List.of(new Run(head, italic, 8, null)), W - MARGIN - width(head, italic, 8), H - 40);
            String num = "\u2013 " + n + " \u2013";
            draw(List.of(new Run(num, regular, 9, null)), (W - width(num, regular, 9)) / 2, 36);
        } else {
            draw(List.of(new Run(head, regular, 8, null)), MARGIN, H - 40);
            String num = "Page " + n;
            draw(List.of(new Run(num, regular, 8, null)), W - MARGIN - width(num, regular, 8), 40);
        }
    }

    private ObjectNode record(String type, String text) {
        ObjectNode o = truth.addObject();
        o.put("type", type);
        o.put("text", text);
        o.put("page", doc.getNumberOfPages());
        return o;
    }
}
